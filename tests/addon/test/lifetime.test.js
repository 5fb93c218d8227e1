'use strict';
// Loading and unloading: each case runs in a node of its own, which must end
// with the expected status, promptly, and without a word on standard error.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runNode, EVENT } = require('../support/addon');

const desktop = `
  addon.focus.desktop.reset({
    trusted: true,
    elements: [{ pid: 501, id: 1, attributes: { AXRole: { value: 'AXButton' } } }],
    bringToFront: 501,
    moveFocus: { pid: 501, id: 1 },
  });`;

function assertEndedCleanly(run, status = 0) {
  assert.equal(run.timedOut, false, `hung; stdout: ${run.stdout}`);
  assert.equal(run.signal, null, `killed by ${run.signal}; stderr: ${run.stderr}`);
  assert.equal(run.status, status, `stderr: ${run.stderr}`);
  assert.ok(run.elapsedMs < 10000, `took ${run.elapsedMs} ms`);
}

test('loading the add-on and using both modules, then ending, exits 0 with nothing on standard error', () => {
  const run = runNode(`${desktop}
    const answers = [addon.focus.frontmostApplicationPid(), addon.focus.focusedControlIsNoneditable()];
    if (addon.hook.start(0) !== 0) throw new Error('start');
    addon.hook.post(${EVENT.KEY_PRESSED}, { keycode: 1 });
    // A stop drops what the hook has not dispatched yet.
    const deadline = Date.now() + 5000;
    while (addon.hook.counts(0).count[${EVENT.KEY_PRESSED}] === 0 && Date.now() < deadline);
    if (addon.hook.stop() !== 0) throw new Error('stop');
    console.log(JSON.stringify({ answers, counts: addon.hook.counts(0).count }));`);
  assertEndedCleanly(run);
  // libuiohook's debug and information chatter, and any complaint of GNUstep's, would land here.
  assert.equal(run.stderr, '');
  const { answers, counts } = JSON.parse(run.stdout);
  assert.deepEqual(answers, [501, true]);
  assert.equal(counts[EVENT.KEY_PRESSED], 1);
  assert.equal(counts[EVENT.HOOK_DISABLED], 1);
});

test('a worker still running when the script ends is stopped with the environment', () => {
  const run = runNode(`
    if (addon.hook.start(0) !== 0) throw new Error('start');
    addon.hook.post(${EVENT.MOUSE_MOVED}, { x: 3, y: 4 });
    console.log('started');`);
  assertEndedCleanly(run);
  assert.equal(run.stdout, 'started\n');
  assert.equal(run.stderr, '');
});

test('process.exit() with the worker running exits with its status instead of hanging', () => {
  for (const status of [0, 3]) {
    const run = runNode(`
      if (addon.hook.start(0) !== 0) throw new Error('start');
      addon.hook.post(${EVENT.KEY_TYPED}, { keycode: 2 });
      setTimeout(() => process.exit(${status}), 20);`);
    assertEndedCleanly(run, status);
    assert.equal(run.stderr, '');
  }
});

test('an uncaught exception with the worker running ends node with status 1, not a hang', () => {
  const run = runNode(`
    if (addon.hook.start(0) !== 0) throw new Error('start');
    setTimeout(() => { throw new Error('thrown on purpose'); }, 20);`);
  assertEndedCleanly(run, 1);
  assert.match(run.stderr, /thrown on purpose/);
});

test('a worker thread that started the hook worker stops it when the thread ends', () => {
  const run = runNode(`
    const { Worker } = require('node:worker_threads');
    const worker = new Worker(require('node:path').join(threads, 'start-hook.js'));
    worker.on('exit', (code) => {
      const disabled = addon.hook.counts(0).count[${EVENT.HOOK_DISABLED}];
      // Free again: the thread's environment took its worker with it.
      const again = addon.hook.start(1);
      const stopped = addon.hook.stop();
      console.log(JSON.stringify({ code, disabled, again, stopped }));
    });`);
  assertEndedCleanly(run);
  assert.deepEqual(JSON.parse(run.stdout), { code: 0, disabled: 1, again: 0, stopped: 0 });
  assert.equal(run.stderr, '');
});

test('an add-on first loaded by a worker thread that has ended stays usable, and node exits 0', () => {
  // Node unloads an add-on with the last environment that loaded it, and the
  // Objective-C runtime and GNUstep leave thread-exit work in the threads that
  // used them: the code that work runs must still be there.
  const run = runNode(`
    const { Worker } = require('node:worker_threads');
    const body = require('node:path').join(threads, 'focus-answers.js');
    const answers = {};
    const first = new Worker(body, { workerData: { setDesktop: true } });
    first.on('message', (m) => { answers.first = m; });
    first.on('exit', (code) => {
      answers.firstExit = code;
      const second = new Worker(body);
      second.on('message', (m) => { answers.second = m; });
      second.on('exit', (code) => {
        answers.secondExit = code;
        const addon = require(process.env.HALVO_TEST_ADDON);
        answers.main = [addon.focus.frontmostApplicationPid(), addon.focus.focusedControlIsNoneditable()];
        console.log(JSON.stringify(answers));
      });
    });`, { preload: false });
  assertEndedCleanly(run);
  assert.deepEqual(JSON.parse(run.stdout), {
    first: [501, true], firstExit: 0, second: [501, true], secondExit: 0, main: [501, true],
  });
  assert.equal(run.stderr, '');
});
