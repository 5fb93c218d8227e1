'use strict';
// Reading the helper's lines: every form it writes, and a stream cut at every
// byte. The runner's tests against the helper cover the same end to end; these
// reach the forms a simulated machine does not write.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { parseLine } = require('..');
const { LineSplitter } = require('../lib/lines');

test('each form of line', () => {
  const cases = [
    ['[voice-media] browser-duck-started', { event: 'started' }],
    ['[voice-media] browser-duck-restored', { event: 'restored' }],
    [
      '[voice-media] browser-duck-callbacks=187 running=1 input-peak=0.4000 gain=0.5',
      { event: 'health', detail: { callbacks: 187, running: 1, inputPeak: 0.4, gain: 0.5 } },
    ],
    [
      '[voice-media] browser-duck-callbacks=0 running=0 input-peak=nan gain=0.5',
      { event: 'health', detail: { callbacks: 0, running: 0, inputPeak: NaN, gain: 0.5 } },
    ],
    [
      '[voice-media] browser-duck-unavailable: 560492391',
      { event: 'unavailable', detail: { reason: '560492391', kind: 'core-audio-status', status: 560492391, code: '!hog' } },
    ],
    [
      '[voice-media] browser-duck-unavailable: -10851',
      { event: 'unavailable', detail: { reason: '-10851', kind: 'core-audio-status', status: -10851, code: null } },
    ],
    [
      '[voice-media] browser-duck-unavailable: aggregate-not-ready',
      { event: 'unavailable', detail: { reason: 'aggregate-not-ready', kind: 'reason' } },
    ],
    [
      '[voice-media] browser-duck-unavailable: thread constructor failed: Resource temporarily unavailable',
      {
        event: 'unavailable',
        detail: { reason: 'thread constructor failed: Resource temporarily unavailable', kind: 'message' },
      },
    ],
    // Out of a 32-bit status's range: not a Core Audio status.
    [
      '[voice-media] browser-duck-unavailable: 99999999999',
      { event: 'unavailable', detail: { reason: '99999999999', kind: 'message' } },
    ],
  ];
  const others = [
    '',
    'simulated audio machine: bad description',
    '[voice-media] browser-duck-something-new',
    '[voice-media] browser-duck-callbacks=1 running=1 input-peak=high gain=0.5',
    'browser-duck-started',
  ];
  for (const [line, expected] of cases) assert.deepEqual(parseLine(line), expected, line);
  for (const line of others) assert.deepEqual(parseLine(line), { event: 'unrecognized', detail: { line } }, line);
});

test('a stream cut at every byte gives the same lines, a character of several bytes included', () => {
  const text =
    '[voice-media] browser-duck-started\n[voice-media] browser-duck-unavailable: thread constructor failed: ressource indisponible — réessayer\nno newline at the end';
  const bytes = Buffer.from(text);
  const expected = text.split('\n');
  for (let cut = 0; cut <= bytes.length; cut++) {
    const lines = [];
    const splitter = new LineSplitter((line) => lines.push(line));
    splitter.push(bytes.subarray(0, cut));
    splitter.push(bytes.subarray(cut));
    splitter.end();
    assert.deepEqual(lines, expected, `cut at byte ${cut}`);
  }
  const lines = [];
  const splitter = new LineSplitter((line) => lines.push(line));
  for (const byte of bytes) splitter.push(Buffer.of(byte));
  splitter.end();
  assert.deepEqual(lines, expected, 'one byte at a time');
});
