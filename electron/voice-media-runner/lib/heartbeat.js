'use strict';
// The heartbeat file: in a fresh folder only this user can enter, touched from
// the main process's own event loop. That is deliberate: the helper is meant
// to outlive a stall of the host by a few seconds, not a hung host. The helper
// counts the file fresh while its modification time, in whole seconds, is at
// most 5 s behind the clock; touched every 0.5 s, any stall shorter than
// about 4.5 s passes unnoticed, and one of 6 s or more ends the ducking.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const refreshMs = 500;

class Heartbeat {
  constructor(parent = os.tmpdir()) {
    this.dir = fs.mkdtempSync(path.join(path.resolve(parent), 'halvo-voice-media-'));
    try {
      // mkdtemp makes it 0700 already; a umask cannot widen that, but say it.
      fs.chmodSync(this.dir, 0o700);
      this.path = path.join(this.dir, 'heartbeat');
      fs.writeFileSync(this.path, '', { flag: 'wx', mode: 0o600 });
    } catch (error) {
      fs.rmSync(this.dir, { recursive: true, force: true });
      throw error;
    }
    this.timer = setInterval(() => this.touch(), refreshMs);
    // The helper's pipe keeps the loop alive while it runs; the timer must not
    // hold a host's process open by itself.
    this.timer.unref();
  }

  touch() {
    const now = new Date();
    try {
      fs.utimesSync(this.path, now, now);
    } catch {
      // Gone or unreachable: the helper sees the same and ends in order,
      // which the runner reports.
    }
  }

  // Stops the refreshes; the file goes stale 6 s later at the latest.
  stop() {
    clearInterval(this.timer);
  }

  remove() {
    this.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

module.exports = { Heartbeat, refreshMs };
