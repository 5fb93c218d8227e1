'use strict';
// Loads the test add-on built by scripts/test-addon.sh, and the small helpers
// the tests share.
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const addonPath = process.env.HALVO_TEST_ADDON ||
  path.resolve(__dirname, '../../../build-addon/tests/addon/halvo_test_addon.node');

function load() {
  try {
    return require(addonPath);
  } catch (error) {
    error.message = `cannot load the test add-on ${addonPath} (build it with scripts/test-addon.sh): ${error.message}`;
    throw error;
  }
}

// libuiohook 1.2's event types.
const EVENT = Object.freeze({
  HOOK_ENABLED: 1,
  HOOK_DISABLED: 2,
  KEY_TYPED: 3,
  KEY_PRESSED: 4,
  KEY_RELEASED: 5,
  MOUSE_CLICKED: 6,
  MOUSE_PRESSED: 7,
  MOUSE_RELEASED: 8,
  MOUSE_MOVED: 9,
  MOUSE_DRAGGED: 10,
  MOUSE_WHEEL: 11,
});

// Waits on the event loop, never blocking it, until `probe` returns a truthy
// value; fails with `describe()` once `timeoutMs` has passed.
async function waitFor(probe, describe, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out after ${timeoutMs} ms: ${describe()}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// Runs `source` in a fresh node and reports how it ended. With `preload`,
// the script starts with the add-on loaded as `addon`; `threads` is the
// folder of worker-thread bodies either way.
function runNode(source, { timeoutMs = 20000, preload = true } = {}) {
  const preamble = `const threads = ${JSON.stringify(path.join(__dirname, 'threads'))};\n` +
    (preload ? `const addon = require(${JSON.stringify(addonPath)});\n` : '');
  const started = Date.now();
  const child = spawnSync(process.execPath, ['-e', preamble + source], {
    encoding: 'utf8',
    timeout: timeoutMs,
    killSignal: 'SIGKILL',
    env: { ...process.env, HALVO_TEST_ADDON: addonPath },
  });
  return {
    status: child.status,
    signal: child.signal,
    stdout: child.stdout,
    stderr: child.stderr,
    elapsedMs: Date.now() - started,
    timedOut: child.error?.code === 'ETIMEDOUT',
  };
}

module.exports = { addonPath, load, EVENT, waitFor, runNode };
