'use strict';
// The hook worker inside node: started and stopped from the JavaScript thread,
// its callback counting on the worker thread, events posted through
// libuiohook's hook_post_event.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, EVENT, waitFor, runNode } = require('../support/addon');

const { hook } = load();

// What the add-on adds up over an event's fields, computed here independently.
function fingerprint(type, fields) {
  const f = { mask: 0, ...fields };
  switch (type) {
    case EVENT.KEY_TYPED:
    case EVENT.KEY_PRESSED:
    case EVENT.KEY_RELEASED:
      return f.mask + (f.keycode ?? 0) + (f.rawcode ?? 0) + (f.keychar ?? 0);
    case EVENT.MOUSE_WHEEL:
      return f.mask + (f.clicks ?? 0) + (f.x ?? 0) + (f.y ?? 0) + (f.scroll ?? 0) + (f.amount ?? 0) +
        (f.rotation ?? 0) + (f.direction ?? 0);
    default:
      return f.mask + (f.button ?? 0) + (f.clicks ?? 0) + (f.x ?? 0) + (f.y ?? 0);
  }
}

// Distinct fields per kind, negative coordinates included, so a record that
// arrives altered or as another kind changes a sum.
const samples = [
  [EVENT.KEY_TYPED, { keycode: 30, rawcode: 0x61, keychar: 97, mask: 1 }],
  [EVENT.KEY_PRESSED, { keycode: 31, rawcode: 0x62, keychar: 0xffff, mask: 2 }],
  [EVENT.KEY_RELEASED, { keycode: 32, rawcode: 0x63, keychar: 0xffff, mask: 4 }],
  [EVENT.MOUSE_CLICKED, { button: 1, clicks: 2, x: 100, y: -40, mask: 256 }],
  [EVENT.MOUSE_PRESSED, { button: 2, clicks: 1, x: -7, y: 12 }],
  [EVENT.MOUSE_RELEASED, { button: 3, clicks: 1, x: 640, y: 480 }],
  [EVENT.MOUSE_MOVED, { x: 1234, y: -1234 }],
  [EVENT.MOUSE_DRAGGED, { button: 1, x: 32767, y: -32768, mask: 256 }],
  [EVENT.MOUSE_WHEEL, { clicks: 1, x: 5, y: 6, scroll: 1, amount: 3, rotation: -2, direction: 3 }],
];

function zeroes() {
  return new Array(12).fill(0);
}

// A typed key waits for the main queue, which this thread serves only when it
// asks to: a host's main thread in Electron serves it whenever it is idle.
function waitServing(probe, describe, timeoutMs) {
  return waitFor(() => {
    hook.serveMainQueue(4);
    return probe();
  }, describe, timeoutMs);
}

// A stop drops what the hook has not dispatched yet, as libuiohook's does, so
// a test that counts an event waits for it before stopping. Synchronous, for
// loops that must not yield; only for kinds that do not need the main queue.
function spinUntil(probe, describe, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!probe()) {
    if (Date.now() > deadline) assert.fail(`timed out after ${timeoutMs} ms: ${describe()}`);
  }
}

function stopIfRunning() {
  // Stop is 0 on an idle worker too, so this is always safe between tests.
  assert.equal(hook.stop(), 0);
  hook.resetCounts();
}

test.beforeEach(stopIfRunning);
test.after(stopIfRunning);

test('events of every kind posted while the worker runs reach the callback once each, unaltered, off the JavaScript thread', async () => {
  assert.equal(hook.start(0), 0);
  const rounds = 3;
  const expectedCount = zeroes();
  const expectedPayload = zeroes();
  for (let round = 0; round < rounds; round++) {
    for (const [type, fields] of samples) {
      hook.post(type, fields);
      expectedCount[type] += 1;
      expectedPayload[type] += fingerprint(type, fields);
    }
  }
  await waitServing(
    () => samples.every(([type]) => hook.counts(0).count[type] >= rounds),
    () => `counts so far ${JSON.stringify(hook.counts(0).count)}`,
  );
  let seen = hook.counts(0);
  // Running: the enabled notice was consumed by the worker, nothing is disabled yet.
  assert.deepEqual(seen.count, expectedCount);
  assert.deepEqual(seen.payload, expectedPayload);

  assert.equal(hook.stop(), 0);
  seen = hook.counts(0);
  expectedCount[EVENT.HOOK_DISABLED] = 1;
  assert.deepEqual(seen.count, expectedCount, 'stop adds exactly the disabled notice');
  assert.deepEqual(seen.payload, expectedPayload);
  assert.equal(seen.onJavaScriptThread, 0, 'the callback ran on the JavaScript thread');
  assert.deepEqual(hook.counts(1).count, zeroes(), 'the other callback was never installed');
});

test('a second start while the worker runs gives 1 and leaves the first callback in place', async () => {
  assert.equal(hook.start(0), 0);
  assert.equal(hook.start(1), 1);
  assert.equal(hook.start(0), 1);

  hook.post(EVENT.KEY_PRESSED, { keycode: 9 });
  hook.post(EVENT.MOUSE_MOVED, { x: 1, y: 2 });
  await waitFor(
    () => hook.counts(0).count[EVENT.MOUSE_MOVED] === 1,
    () => `first callback counts ${JSON.stringify(hook.counts(0).count)}`,
  );
  assert.equal(hook.counts(0).count[EVENT.KEY_PRESSED], 1);
  assert.deepEqual(hook.counts(1).count, zeroes(), 'the refused start installed its callback');

  assert.equal(hook.stop(), 0);
  assert.equal(hook.counts(0).count[EVENT.HOOK_DISABLED], 1);
  // The refused starts left no second worker behind to stop.
  assert.equal(hook.stop(), 0);
  assert.equal(hook.counts(0).count[EVENT.HOOK_DISABLED], 1);
  assert.deepEqual(hook.counts(1).count, zeroes());
});

test('stop without a start gives 0 and delivers nothing', () => {
  assert.equal(hook.stop(), 0);
  assert.equal(hook.stop(), 0);
  assert.deepEqual(hook.counts(0).count, zeroes());
});

test('after a stop, a start begins again with the callback it is given', async () => {
  assert.equal(hook.start(0), 0);
  assert.equal(hook.stop(), 0);
  assert.equal(hook.start(1), 0);
  hook.post(EVENT.KEY_TYPED, { keycode: 4 });
  await waitServing(() => hook.counts(1).count[EVENT.KEY_TYPED] === 1, () => JSON.stringify(hook.counts(1).count));
  assert.equal(hook.stop(), 0);
  assert.equal(hook.counts(0).count[EVENT.HOOK_DISABLED], 1);
  assert.equal(hook.counts(0).count[EVENT.KEY_TYPED], 0);
  assert.equal(hook.counts(1).count[EVENT.HOOK_DISABLED], 1);
});

test('1,000 starts and stops in a row each succeed, each with its own worker', () => {
  const cycles = 1000;
  for (let cycle = 0; cycle < cycles; cycle++) {
    const started = hook.start(0);
    if (started !== 0) assert.fail(`start ${cycle} gave ${started}`);
    // Stop returns after the thread is joined, with everything dispatched before it counted.
    hook.post(EVENT.KEY_PRESSED, { keycode: cycle % 100 });
    spinUntil(() => hook.counts(0).count[EVENT.KEY_PRESSED] === cycle + 1, () => `cycle ${cycle}: key not in`);
    const stopped = hook.stop();
    if (stopped !== 0) assert.fail(`stop ${cycle} gave ${stopped}`);
  }
  const seen = hook.counts(0);
  assert.equal(seen.count[EVENT.HOOK_DISABLED], cycles, 'one disabled notice per worker');
  assert.equal(seen.count[EVENT.KEY_PRESSED], cycles);
  assert.equal(seen.count[EVENT.HOOK_ENABLED], 0, 'the enabled notice is the worker\'s own');
  let keycodes = 0;
  for (let cycle = 0; cycle < cycles; cycle++) keycodes += cycle % 100;
  assert.equal(seen.payload[EVENT.KEY_PRESSED], keycodes);
  assert.equal(seen.onJavaScriptThread, 0);
});

test('a burst of 20,000 events is delivered without loss', async () => {
  assert.equal(hook.start(0), 0);
  const burst = 20000;
  const expected = zeroes();
  for (let i = 0; i < burst; i++) {
    const [type, fields] = samples[i % samples.length];
    hook.post(type, fields);
    expected[type] += 1;
  }
  await waitServing(
    () => hook.counts(0).count.reduce((a, b) => a + b, 0) === burst,
    () => `delivered ${hook.counts(0).count.reduce((a, b) => a + b, 0)} of ${burst}`,
    20000,
  );
  assert.deepEqual(hook.counts(0).count, expected);
  assert.equal(hook.stop(), 0);
});

test('a stop on the JavaScript thread while a typed key waits for the main queue returns instead of freezing node', () => {
  // In a node of its own: a frozen one is killed at the time limit instead of hanging the runner.
  const run = runNode(`
    if (addon.hook.start(0) !== 0) throw new Error('start');
    addon.hook.post(${EVENT.KEY_TYPED}, { keychar: 97 });
    addon.hook.post(${EVENT.MOUSE_MOVED}, { x: 1 });
    // Long enough for the hook to reach the look-up; this thread serves nothing meanwhile.
    const until = Date.now() + 100;
    while (Date.now() < until);
    const began = Date.now();
    const stopped = addon.hook.stop();
    const tookMs = Date.now() - began;
    console.log(JSON.stringify({ stopped, tookMs, counts: addon.hook.counts(0).count }));`, { timeoutMs: 10000 });
  assert.equal(run.timedOut, false, 'node froze in the stop');
  assert.equal(run.status, 0, run.stderr);
  const { stopped, tookMs, counts } = JSON.parse(run.stdout);
  assert.equal(stopped, 0);
  assert.ok(tookMs < 2000, `stop took ${tookMs} ms`);
  // The key in flight completes; what queued behind it may be dropped.
  assert.equal(counts[EVENT.KEY_TYPED], 1);
  assert.equal(counts[EVENT.HOOK_DISABLED], 1);
});

test('the add-on refuses malformed events instead of posting them', () => {
  assert.throws(() => hook.post(0), TypeError);
  assert.throws(() => hook.post(12), TypeError);
  assert.throws(() => hook.post('4'), TypeError);
  assert.throws(() => hook.post(EVENT.MOUSE_MOVED, { x: 40000 }), TypeError);
  assert.throws(() => hook.start(2), TypeError);
});
