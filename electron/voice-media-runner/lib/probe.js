'use strict';
// The helper's --probe: what it would duck, and on what kind of device.
const { spawn } = require('node:child_process');
const { checkHelperPath, VoiceMediaError } = require('./helper-path');
const { LineSplitter, parseLine, fourCharCode } = require('./lines');

// The probe has no watchdog and ignores SIGTERM by design, and it creates
// nothing that needs tearing down, so a probe stuck in Core Audio is killed.
const defaultTimeoutMs = 10000;

function probe({ helperPath, env, timeoutMs = defaultTimeoutMs } = {}) {
  try {
    checkHelperPath(helperPath);
  } catch (error) {
    return Promise.reject(error);
  }
  return new Promise((resolve, reject) => {
    const figures = {
      eligibleBrowserProcesses: null,
      browserOutputRunning: [],
      outputTransport: null,
      outputTransportCode: null,
      unrecognized: [],
    };
    let unavailable = null;
    const out = new LineSplitter((line) => {
      const field = /^([a-z-]+)=(\d+)$/.exec(line);
      if (field && field[1] === 'eligible-browser-processes') figures.eligibleBrowserProcesses = Number(field[2]);
      else if (field && field[1] === 'browser-output-running') figures.browserOutputRunning.push(Number(field[2]));
      else if (field && field[1] === 'output-transport') {
        figures.outputTransport = Number(field[2]);
        figures.outputTransportCode = fourCharCode(figures.outputTransport);
      } else figures.unrecognized.push(line);
    });
    const err = new LineSplitter((line) => {
      const { event, detail } = parseLine(line);
      if (event === 'unavailable') unavailable = detail;
      else figures.unrecognized.push(line);
    });
    let timedOut = false;
    const child = spawn(helperPath, ['--probe'], { env: env ?? process.env, stdio: ['ignore', 'pipe', 'pipe'] });
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stdout.on('end', () => out.end());
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.stderr.on('end', () => err.end());
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(new VoiceMediaError('PROBE_FAILED', `the probe could not be started: ${error.message}`, { figures }));
    });
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      if (status === 0 && figures.eligibleBrowserProcesses !== null && figures.outputTransport !== null) {
        resolve(figures);
        return;
      }
      const why = timedOut
        ? `no answer within ${timeoutMs} ms`
        : unavailable
          ? unavailable.reason
          : signal
            ? `ended by ${signal}`
            : `exit status ${status}`;
      reject(new VoiceMediaError('PROBE_FAILED', `the probe failed: ${why}`, { status, signal, unavailable, figures }));
    });
  });
}

module.exports = { probe };
