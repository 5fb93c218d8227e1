'use strict';
// index.d.ts is written by hand (no TypeScript compiler in this repository's
// tests): it must declare exactly what index.js exports.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

test('index.d.ts declares every export of index.js, and nothing else', () => {
  const text = fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8');
  const declared = [...text.matchAll(/^export (?:function|const|class) (\w+)/gm)].map((match) => match[1]);
  assert.deepEqual(new Set(declared), new Set(Object.keys(require('..'))));
});
