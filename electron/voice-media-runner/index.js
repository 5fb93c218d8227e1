'use strict';
// Runs halvo-voice-media from Electron's main process: the heartbeat, the
// status lines as events, an orderly stop, and what each end means.
//
// CommonJS, because every Electron version loads it in the main process with
// require(), and an ES module main process can still import it; an ES module
// would shut out the many apps whose main process is still CommonJS.
// An EventEmitter, because that is what the main process's own objects are
// (app, BrowserWindow, ipcMain, ChildProcess): a host wires these events the
// way it wires those, and several listeners may watch one helper.
const { checkHelperPath, VoiceMediaError } = require('./lib/helper-path');
const { VoiceMediaSession } = require('./lib/session');
const { outcomeOf, captureSettings, notPermitted } = require('./lib/outcome');
const { probe } = require('./lib/probe');
const { parseLine } = require('./lib/lines');

// The capture permission is the app's, and a change in System Settings
// reaches a running app only after a relaunch: once the helper reports it
// missing, no later start in this process can succeed.
let captureRefused = null;

function start({ helperPath, env, tmpDir, killAfterMs } = {}) {
  if (captureRefused) {
    throw new VoiceMediaError('AUDIO_CAPTURE_NOT_PERMITTED', captureRefused.message, { outcome: captureRefused });
  }
  checkHelperPath(helperPath);
  const session = new VoiceMediaSession(helperPath, { env, tmpDir, killAfterMs });
  session.on('exit', ({ outcome }) => {
    if (outcome.kind === 'capture-not-permitted') captureRefused = outcome;
  });
  return session;
}

module.exports = { start, probe, outcomeOf, parseLine, VoiceMediaError, captureSettings, notPermitted };
