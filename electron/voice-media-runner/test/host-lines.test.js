'use strict';
// The lines the repository's README gives host engineers, run as they stand
// against the real helper on the simulated machine: Electron's dialog and the
// console are recorders, and the app's executable sits beside the helper.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const sim = require('./support/sim');

const { mono, sleep, assertDucked, assertRestoredAtEnd } = sim;

const readme = path.resolve(__dirname, '../../../README.md');

// The first JavaScript block of the README's section on the runner.
function hostLines() {
  const text = fs.readFileSync(readme, 'utf8');
  const section = text.slice(text.indexOf("## Running the helper from Electron's main process"));
  const block = /```js\n([\s\S]*?)```/.exec(section);
  assert.ok(block, 'the README shows the host lines');
  return block[1];
}

// A fresh copy of the runner for each host, since the runner remembers a
// refused capture for the life of its process.
function freshRunner() {
  const folder = path.resolve(__dirname, '..');
  for (const file of Object.keys(require.cache)) {
    if (file.startsWith(`${folder}/`) && !file.includes('/test/')) delete require.cache[file];
  }
  return require('..');
}

// The host lines of one main process: each session the lines start is kept
// with the moments it was spawned and ended.
function host(run) {
  const runner = freshRunner();
  const sessions = [];
  const dialogs = [];
  const warnings = [];
  const modules = {
    'node:path': path,
    electron: { dialog: { showMessageBox: (options) => dialogs.push(options) } },
    'halvo-voice-media-runner': {
      ...runner,
      start(options) {
        const session = runner.start(run.options(options));
        // Heard from the spawn on: the tests find the session by polling,
        // and a fast machine can start ducking before the next look.
        const heard = (event) => new Promise((resolve) => session.once(event, resolve));
        const entry = { session, spawnedAt: mono(), started: heard('started'), health: heard('health'), endedAt: null };
        session.exited.then(() => (entry.endedAt = mono()));
        sessions.push(entry);
        return session;
      },
    },
  };
  const requireOf = (name) => {
    assert.ok(name in modules, `the host lines need only ${Object.keys(modules)}; not ${name}`);
    return modules[name];
  };
  const fakeProcess = { execPath: path.join(path.dirname(sim.helperPath), 'Halvo') };
  const fakeConsole = { warn: (...words) => warnings.push(words.join(' ')) };
  const body = `${hostLines()}\nreturn { whenVoiceStarts, whenVoiceEnds };`;
  const lines = new Function('require', 'process', 'console', body);
  return { ...lines(requireOf, fakeProcess, fakeConsole), sessions, dialogs, warnings };
}

async function until(condition, what, ms = 15000) {
  const deadline = mono() + ms / 1000;
  while (!condition()) {
    assert.ok(mono() < deadline, `${what} within ${ms} ms`);
    await sleep(20);
  }
}

describe("the README's host lines", { concurrency: 3, timeout: 60000 }, () => {
  test('voice ends and starts again while its helper restores: one helper at a time, ducked again', async (t) => {
    const run = new sim.SimRun(t);
    const lines = host(run);
    lines.whenVoiceStarts();
    await until(() => lines.sessions.length === 1, 'a helper');
    await lines.sessions[0].health;

    // Push-to-talk let go and pressed again at once.
    lines.whenVoiceEnds();
    lines.whenVoiceStarts();
    await until(() => lines.sessions.length === 2, 'a second helper for the second session');
    const [first, second] = lines.sessions;
    assert.ok(first.endedAt !== null && first.endedAt <= second.spawnedAt, 'the first had ended before the second began');
    await second.health;
    const healthAt = mono();
    await sleep(400);
    assertDucked(run, healthAt, mono());

    lines.whenVoiceEnds();
    const result = await second.session.exited;
    assert.equal(result.outcome.kind, 'stopped');
    assertRestoredAtEnd(run);
    assert.deepEqual([lines.dialogs, lines.warnings], [[], []]);
  });

  test('voice starts and ends again while its last helper restores: no helper is started', async (t) => {
    const run = new sim.SimRun(t);
    const lines = host(run);
    lines.whenVoiceStarts();
    await until(() => lines.sessions.length === 1, 'a helper');
    await lines.sessions[0].started;

    lines.whenVoiceEnds();
    lines.whenVoiceStarts();
    lines.whenVoiceEnds();
    await lines.sessions[0].session.exited;
    await sleep(500);
    assert.equal(lines.sessions.length, 1, 'voice is not in use');
    assertRestoredAtEnd(run);
  });

  test('audio capture not permitted: the person is told once, later voice sessions only log it', async (t) => {
    const run = new sim.SimRun(t, sim.machine({ capture_permission: 'denied' }));
    const lines = host(run);
    lines.whenVoiceStarts();
    await until(() => lines.dialogs.length === 1, 'the notice');
    assert.match(lines.dialogs[0].message, /System Audio Recording Only/);
    lines.whenVoiceEnds();

    await lines.whenVoiceStarts();
    lines.whenVoiceEnds();
    assert.equal(lines.sessions.length, 1, 'no helper spawned again');
    assert.equal(lines.dialogs.length, 1);
    assert.equal(lines.warnings.length, 1);
    assert.match(lines.warnings[0], /^browser ducking: /);
  });
});
