'use strict';
// Drives test/support/host.js from a test: its events as they come, and
// commands to send.
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

class HostProcess {
  constructor(t, options) {
    this.events = [];
    this.waiters = [];
    this.child = spawn(process.execPath, [path.join(__dirname, 'host.js'), JSON.stringify(options)], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.closed = new Promise((resolve) => this.child.on('close', (status, signal) => resolve({ status, signal })));
    t.after(() => {
      if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    });
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      this.events.push(JSON.parse(line));
      this.waiters = this.waiters.filter((waiter) => !waiter());
    });
  }

  // The first event of that name (after `after` events), or a rejection
  // after `ms`.
  waitFor(name, ms = 15000, after = 0) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no '${name}' from the host within ${ms} ms; it said ${JSON.stringify(this.events)}`)),
        ms,
      );
      const check = () => {
        const event = this.events.slice(after).find((entry) => entry.event === name);
        if (event) {
          clearTimeout(timer);
          resolve(event);
        }
        return Boolean(event);
      };
      if (!check()) this.waiters.push(check);
    });
  }

  send(command) {
    this.child.stdin.write(`${command}\n`);
  }

  names() {
    return this.events.map((event) => event.event);
  }
}

module.exports = { HostProcess };
