'use strict';
// What the end of a helper means for the host, as data. The runner never
// starts the helper again by itself: a retry, where one makes sense, belongs
// to the next voice session, so a fault can never turn into a restart loop.

const captureSettings =
  'System Settings → Privacy & Security → Screen & System Audio Recording → System Audio Recording Only';

const notPermitted = 'audio-capture-not-permitted';

// `exit`: { status, signal, reason, stopRequested, spawnError }.
function outcomeOf(exit) {
  if (exit.spawnError) {
    return {
      kind: 'host-fault',
      retry: 'never',
      message: `the helper could not be started: ${exit.spawnError.message}`,
    };
  }
  if (exit.status === 64) {
    return {
      kind: 'host-fault',
      retry: 'never',
      message: 'the helper was started with a wrong argument count (exit status 64): a fault in the host, not the Mac',
    };
  }
  if (exit.status === 1 && exit.reason === notPermitted) {
    return {
      kind: 'capture-not-permitted',
      retry: 'after-relaunch',
      settings: captureSettings,
      message:
        `browser audio cannot be lowered: this app may not record system audio. Switch it on in ${captureSettings}, ` +
        'then quit and reopen the app (the setting reaches a running app only after a relaunch)',
    };
  }
  if (exit.status === 1) {
    return {
      kind: 'error',
      retry: 'next-session',
      message: `browser audio could not be lowered (${exit.reason ?? 'no reason given'}); the next voice session tries again`,
    };
  }
  if (exit.status === 0) {
    return exit.stopRequested
      ? { kind: 'stopped', retry: 'next-session', message: 'stopped; browsers play at their own level again' }
      : {
          kind: 'heartbeat-lapsed',
          retry: 'next-session',
          message:
            'the helper ended by itself: the heartbeat went stale (the main process stalled for about 6 s or more)',
        };
  }
  if (exit.signal !== null && exit.signal !== undefined) {
    return {
      kind: 'killed',
      retry: 'next-session',
      message: `the helper was ended by ${exit.signal}`,
    };
  }
  return {
    kind: 'error',
    retry: 'next-session',
    message: `the helper ended with an unexpected status ${exit.status}`,
  };
}

module.exports = { outcomeOf, captureSettings, notPermitted };
