'use strict';
// The helper's standard error, cut into lines and each line read as one of the
// helper's status lines. A pipe hands data over in whatever pieces the kernel
// chose, so a line may arrive in several chunks, or several lines in one.
const { StringDecoder } = require('node:string_decoder');

const prefix = '[voice-media] ';
// The peak is printed with %.4f, which spells a non-finite value "nan" or "inf".
const healthPattern = /^browser-duck-callbacks=(\d+) running=(\d+) input-peak=(\S+) gain=(\S+)$/;
const nonFinite = { nan: NaN, '-nan': NaN, inf: Infinity, '-inf': -Infinity };

function printedNumber(text) {
  return text in nonFinite ? nonFinite[text] : /^-?\d+(?:\.\d+)?$/.test(text) ? Number(text) : null;
}
const statusPattern = /^-?\d+$/;
const reasonPattern = /^[a-z][a-z0-9]*(?:-[a-z0-9]+)*$/;

// Four printable ASCII characters, as Core Audio spells most statuses
// ('!hog', 'who?'); null when the value is not such a code.
function fourCharCode(value) {
  const unsigned = value >>> 0;
  let text = '';
  for (let shift = 24; shift >= 0; shift -= 8) {
    const byte = (unsigned >>> shift) & 0xff;
    if (byte < 0x20 || byte > 0x7e) return null;
    text += String.fromCharCode(byte);
  }
  return text;
}

// What the text of an error line is: a Core Audio status in signed decimal,
// one of the helper's hyphenated reason words, or some other message (a
// system error's description, for one).
function unavailableReason(text) {
  if (statusPattern.test(text)) {
    const status = Number(text);
    if (Number.isSafeInteger(status) && status >= -(2 ** 31) && status < 2 ** 31) {
      return { reason: text, kind: 'core-audio-status', status, code: fourCharCode(status) };
    }
  }
  return { reason: text, kind: reasonPattern.test(text) ? 'reason' : 'message' };
}

// One line, without its newline, as { event, detail }. A line of any other
// form comes back as the 'unrecognized' event with the line itself.
function parseLine(line) {
  if (line.startsWith(prefix)) {
    const body = line.slice(prefix.length);
    if (body === 'browser-duck-started') return { event: 'started' };
    if (body === 'browser-duck-restored') return { event: 'restored' };
    if (body.startsWith('browser-duck-unavailable: ')) {
      return { event: 'unavailable', detail: unavailableReason(body.slice('browser-duck-unavailable: '.length)) };
    }
    const health = healthPattern.exec(body);
    const inputPeak = health && printedNumber(health[3]);
    const gain = health && printedNumber(health[4]);
    if (health && inputPeak !== null && gain !== null) {
      return {
        event: 'health',
        detail: { callbacks: Number(health[1]), running: Number(health[2]), inputPeak, gain },
      };
    }
  }
  return { event: 'unrecognized', detail: { line } };
}

// Feeds chunks in, hands whole lines out. `end()` hands out what is left of a
// last line that had no newline.
class LineSplitter {
  constructor(onLine) {
    this.onLine = onLine;
    this.decoder = new StringDecoder('utf8');
    this.pending = '';
  }

  push(chunk) {
    this.pending += typeof chunk === 'string' ? chunk : this.decoder.write(chunk);
    let newline;
    while ((newline = this.pending.indexOf('\n')) !== -1) {
      const line = this.pending.slice(0, newline);
      this.pending = this.pending.slice(newline + 1);
      this.onLine(line);
    }
  }

  end() {
    this.pending += this.decoder.end();
    const rest = this.pending;
    this.pending = '';
    if (rest !== '') this.onLine(rest);
  }
}

module.exports = { parseLine, LineSplitter, fourCharCode, unavailableReason };
