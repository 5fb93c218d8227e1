'use strict';
// The add-on brings no libuv of its own: the hook worker's libuv calls bind to
// the libuv inside the node executable, as they would inside the host.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { load, addonPath } = require('../support/addon');

const { libuv, hook } = load();

// Everything the hook worker calls in libuv.
const WORKER_CALLS = [
  'uv_mutex_init', 'uv_cond_init', 'uv_mutex_lock', 'uv_mutex_unlock', 'uv_cond_wait', 'uv_cond_timedwait',
  'uv_cond_signal', 'uv_thread_create', 'uv_thread_join', 'uv_mutex_destroy', 'uv_cond_destroy',
];

// [{start, end, path}] of this process's file mappings.
function mappings() {
  return fs.readFileSync('/proc/self/maps', 'utf8').split('\n').filter(Boolean).map((line) => {
    const [range, , , , , ...rest] = line.split(/\s+/);
    const [start, end] = range.split('-').map((hex) => BigInt(`0x${hex}`));
    return { start, end, path: rest.join(' ') };
  });
}

function readelf(...args) {
  const run = spawnSync('readelf', [...args, addonPath], { encoding: 'utf8' });
  assert.equal(run.status, 0, `readelf ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

test('every libuv function the worker calls is defined in the node executable', () => {
  // With the worker used once, so nothing is left to bind lazily.
  assert.equal(hook.start(0), 0);
  assert.equal(hook.stop(), 0);

  const executable = fs.realpathSync(process.execPath);
  const maps = mappings();
  const origins = new Map(libuv.origins().map((origin) => [origin.name, origin]));
  for (const name of WORKER_CALLS) {
    const origin = origins.get(name);
    assert.ok(origin, `${name} not reported`);
    assert.equal(origin.symbol, name, `${name} resolves to another symbol`);
    assert.equal(origin.inMainProgram, true, `${name} is defined in ${origin.object}`);
    // Checked apart from the dynamic linker's own account too: the page it lies in.
    const mapping = maps.find((m) => m.start <= origin.address && origin.address < m.end);
    assert.ok(mapping, `${name} at 0x${origin.address.toString(16)} lies in no mapping`);
    assert.equal(mapping.path, executable, `${name} lies in ${mapping.path}`);
  }
});

test('no libuv shared library is loaded into the process', () => {
  const loaded = mappings().map((m) => m.path).filter((p) => /(^|\/)libuv\.so/.test(p));
  assert.deepEqual([...new Set(loaded)], []);
});

test('the libuv that answers inside the add-on is node\'s own', () => {
  const { runtime, headers } = libuv.versions();
  assert.equal(runtime, process.versions.uv);
  // The worker is compiled against libuv's headers; its thread, mutex and
  // condition variable types are the platform's own in every libuv 1.x.
  assert.match(headers, /^1\.\d+\.\d+$/);
});

test('the add-on file names no libuv library and leaves the uv_ functions undefined', () => {
  const needed = [...readelf('-d', '-W').matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  assert.ok(needed.length > 0, 'readelf listed no NEEDED entries at all');
  assert.deepEqual(needed.filter((library) => /uv/.test(library)), []);

  const undefinedSymbols = new Set();
  const definedSymbols = new Set();
  for (const line of readelf('--dyn-syms', '-W').split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields.length < 8 || !/^\d+:$/.test(fields[0])) continue;
    const name = fields[7].replace(/@.*$/, '');
    (fields[6] === 'UND' ? undefinedSymbols : definedSymbols).add(name);
  }
  for (const name of WORKER_CALLS) {
    assert.ok(undefinedSymbols.has(name), `${name} is not left for node to define`);
    assert.ok(!definedSymbols.has(name), `${name} is defined inside the add-on`);
  }
  assert.ok(undefinedSymbols.has('napi_create_function'), 'Node-API itself comes from node too');
});
