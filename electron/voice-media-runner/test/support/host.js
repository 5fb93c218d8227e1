'use strict';
// A stand-in host: a Node process that runs the helper through the runner the
// way an Electron main process would, reports every event on standard output
// as a JSON line, and takes commands on standard input ("block <ms>" holds
// its event loop, "stop", "start" tries a new session).
const readline = require('node:readline');
const runner = require('../..');

const options = JSON.parse(process.argv[2]);
const report = (event, fields = {}) =>
  process.stdout.write(`${JSON.stringify({ event, mono: Number(process.hrtime.bigint()) / 1e9, ...fields })}\n`);

function begin() {
  let handle;
  try {
    handle = runner.start(options);
  } catch (error) {
    report('start-refused', { code: error.code, outcome: error.outcome ?? null });
    return;
  }
  report('spawned', { pid: handle.pid, heartbeatPath: handle.heartbeatPath });
  for (const name of ['started', 'health', 'restored', 'unavailable', 'unrecognized', 'exit']) {
    handle.on(name, (detail) => report(name, { detail: detail ?? null }));
  }
  return handle;
}

let handle = begin();
readline.createInterface({ input: process.stdin }).on('line', async (line) => {
  const [command, argument] = line.split(' ');
  if (command === 'block') {
    report('blocking');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, Number(argument));
    report('unblocked');
  } else if (command === 'stop') {
    report('stopped', { result: await handle.stop() });
  } else if (command === 'start') {
    handle = begin() ?? handle;
  }
});
