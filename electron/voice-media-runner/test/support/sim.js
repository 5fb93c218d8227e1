'use strict';
// A helper run on a simulated machine of the test's own: a scratch folder
// with the machine description, the journal, and the runner's heartbeat
// folder; and what the journal says was heard.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');

const helperPath =
  process.env.HALVO_VOICE_MEDIA ??
  path.resolve(__dirname, '../../../../build/electron/native/voice-media/halvo-voice-media');

const chrome = 97;
const music = 130;
const speakers = { id: 41, uid: 'BuiltInSpeakerDevice', transport: 'bltn', rate: 48000, buffer_frames: 256 };
const chromeAndMusic = [
  { id: chrome, pid: 1097, bundle: 'com.google.Chrome', playing: true, level: 0.5 },
  { id: music, pid: 1130, bundle: 'com.apple.Music', playing: true, level: 0.6 },
];

function machine(extra = {}) {
  return { devices: [speakers], default_output: speakers.id, processes: chromeAndMusic, ...extra };
}

// CLOCK_MONOTONIC seconds, as the journal's `mono`.
function mono() {
  return Number(process.hrtime.bigint()) / 1e9;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function waitFor(emitter, event, ms = 15000) {
  return once(emitter, event, { signal: AbortSignal.timeout(ms) }).then((values) => values[0]);
}

class SimRun {
  constructor(t, description = machine()) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-runner-test-'));
    t.after(() => fs.rmSync(this.dir, { recursive: true, force: true }));
    this.machinePath = path.join(this.dir, 'machine.json');
    this.journalPath = path.join(this.dir, 'journal.jsonl');
    this.tmpDir = path.join(this.dir, 'tmp');
    fs.mkdirSync(this.tmpDir);
    this.setMachine(description);
    this.env = {
      ...process.env,
      HALVO_SIM_AUDIO_MACHINE: this.machinePath,
      HALVO_SIM_AUDIO_JOURNAL: this.journalPath,
    };
  }

  // Written whole and renamed over the watched file, as a running helper
  // must never read half a description.
  setMachine(description) {
    const temporary = `${this.machinePath}.new`;
    fs.writeFileSync(temporary, typeof description === 'string' ? description : JSON.stringify(description));
    fs.renameSync(temporary, this.machinePath);
  }

  options(extra = {}) {
    return { helperPath, env: this.env, tmpDir: this.tmpDir, ...extra };
  }

  // An executable script in the scratch folder.
  script(name, text) {
    const file = path.join(this.dir, name);
    fs.writeFileSync(file, text, { mode: 0o755 });
    return file;
  }

  journal(event) {
    let text = '';
    try {
      text = fs.readFileSync(this.journalPath, 'utf8');
    } catch {
      return [];
    }
    return text
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => JSON.parse(line))
      .filter((entry) => event === undefined || entry.event === event);
  }

  heard() {
    return this.journal('heard').map((entry) => ({
      mono: entry.mono,
      levels: entry.levels,
      nothingAlive: entry.live.taps === 0 && entry.live.aggregates === 0 && entry.live.ioprocs === 0,
    }));
  }

  heardBetween(process, from, to) {
    return this.heard()
      .filter((line) => line.mono >= from && line.mono <= to)
      .map((line) => line.levels[process]);
  }

  // The first moment from `from` on when the browser and Music are heard at
  // their own levels with nothing of the helper's left; null if never.
  restoredAt(from) {
    const line = this.heard().find(
      (entry) => entry.mono >= from && entry.nothingAlive && entry.levels[chrome] === 0.5 && entry.levels[music] === 0.6,
    );
    return line ? line.mono : null;
  }
}

// Chrome heard at half and Music at its own level on every heard line from
// `from` to `to`.
function assertDucked(run, from, to) {
  const chromeLevels = run.heardBetween(chrome, from, to);
  assert.ok(chromeLevels.length >= 2, `heard lines between ${from} and ${to}: ${chromeLevels.length}`);
  assert.deepEqual(new Set(chromeLevels), new Set([0.25]), 'Chrome at half throughout');
  assert.deepEqual(new Set(run.heardBetween(music, from, to)), new Set([0.6]), 'Music at its own level');
}

// The last heard line: nothing of the helpers left, everyone at their own level.
function assertRestoredAtEnd(run) {
  const heard = run.heard();
  const last = heard[heard.length - 1];
  assert.ok(last.nothingAlive, 'nothing of the helper left in Core Audio');
  assert.equal(last.levels[chrome], 0.5);
  assert.equal(last.levels[music], 0.6);
}

// Every event of a runner handle, in order, with its moment.
function record(handle) {
  const events = [];
  for (const name of ['started', 'health', 'restored', 'unavailable', 'unrecognized', 'exit']) {
    handle.on(name, (detail) => events.push({ name, detail, mono: mono() }));
  }
  return events;
}

function names(events) {
  return events.map((event) => event.name);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  // A zombie waiting for a reaper runs nothing any more.
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

module.exports = {
  helperPath,
  chrome,
  music,
  machine,
  mono,
  sleep,
  waitFor,
  SimRun,
  assertDucked,
  assertRestoredAtEnd,
  record,
  names,
  alive,
};
