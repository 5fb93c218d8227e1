'use strict';
// One run of the helper in normal mode: the child process, its heartbeat, its
// status lines as events, and its end.
const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const { Heartbeat } = require('./heartbeat');
const { LineSplitter, parseLine } = require('./lines');
const { outcomeOf } = require('./outcome');

// After SIGTERM the helper restores within about 0.3 s; if its main thread is
// held up, its watchdog ends it 1.0–1.25 s after it saw the signal. Killing it
// before that could cut its own teardown short, so the escalation waits well
// past the watchdog's bound, also on a loaded machine.
const watchdogBoundMs = 1250;
const defaultKillAfterMs = 5000;

class VoiceMediaSession extends EventEmitter {
  constructor(helperPath, { env, tmpDir, killAfterMs = defaultKillAfterMs }) {
    super();
    if (!Number.isFinite(killAfterMs) || killAfterMs < 2 * watchdogBoundMs) {
      throw new RangeError(`killAfterMs must be at least ${2 * watchdogBoundMs} ms, past the helper's own watchdog`);
    }
    this.killAfterMs = killAfterMs;
    this.heartbeat = new Heartbeat(tmpDir);
    this.heartbeatPath = this.heartbeat.path;
    this.lastReason = null;
    this.stopRequested = false;
    this.stopping = null;
    this.killTimer = null;
    this.result = null;
    this.exited = new Promise((resolve) => {
      this.resolveExited = resolve;
    });

    try {
      this.child = spawn(helperPath, [this.heartbeat.path], {
        env: env ?? process.env,
        stdio: ['ignore', 'ignore', 'pipe'],
      });
    } catch (error) {
      this.heartbeat.remove();
      throw error;
    }
    this.pid = this.child.pid;
    const lines = new LineSplitter((line) => this.onLine(line));
    this.child.stderr.on('data', (chunk) => lines.push(chunk));
    this.child.stderr.on('end', () => lines.end());
    // 'close' comes after the helper has exited and its standard error has
    // been read to the end, so every line is reported before the end.
    this.child.on('close', (status, signal) => this.finish({ status, signal, spawnError: null }));
    this.child.on('error', (error) => {
      if (this.child.pid === undefined) this.finish({ status: null, signal: null, spawnError: error });
    });
  }

  get running() {
    return this.result === null;
  }

  onLine(line) {
    const { event, detail } = parseLine(line);
    if (event === 'unavailable') this.lastReason = detail.reason;
    if (detail === undefined) this.emit(event);
    else this.emit(event, detail);
  }

  finish({ status, signal, spawnError }) {
    if (this.result !== null) return;
    clearTimeout(this.killTimer);
    this.heartbeat.remove();
    const exit = { status, signal, reason: this.lastReason, stopRequested: this.stopRequested, spawnError };
    this.result = { status, signal, reason: this.lastReason, outcome: outcomeOf(exit) };
    if (spawnError) this.result.error = spawnError;
    // Resolved first, so that a listener that throws cannot leave stop() waiting.
    this.resolveExited(this.result);
    this.emit('exit', this.result);
  }

  // Ends the helper in order; resolves with the same result as 'exit'. Any
  // later call, or one after the helper ended by itself, gets that result.
  stop() {
    if (this.stopping === null) {
      if (this.result === null) {
        this.stopRequested = true;
        this.heartbeat.stop();
        this.child.kill('SIGTERM');
        this.killTimer = setTimeout(() => this.child.kill('SIGKILL'), this.killAfterMs);
      }
      this.stopping = this.exited;
    }
    return this.stopping;
  }
}

module.exports = { VoiceMediaSession, defaultKillAfterMs, watchdogBoundMs };
