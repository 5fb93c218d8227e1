'use strict';
// index.d.ts is written by hand (no TypeScript compiler in this repository's
// tests): it must declare exactly what index.js exports, and the members of
// the objects the runner hands out must be the ones it declares.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const runner = require('..');

const declarations = fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8');

// The members of `export interface NAME { ... }`: required and optional.
function interfaceMembers(name) {
  const opening = `^export interface ${name} (?:extends [\\w.]+ )?\\{\\n`;
  const body = new RegExp(`${opening}([\\s\\S]*?)^\\}`, 'm').exec(declarations);
  assert.ok(body, `index.d.ts declares ${name}`);
  const members = { required: new Set(), optional: new Set() };
  for (const [, member, optional] of body[1].matchAll(/^ {2}(?:readonly )?(\w+)(\?)?:/gm)) {
    members[optional ? 'optional' : 'required'].add(member);
  }
  return members;
}

// The object shapes of `export type NAME = | { ... } | { ... };`, each as its
// member names and the string literals it fixes.
function unionShapes(name) {
  const body = new RegExp(`^export type ${name} =\\n([\\s\\S]*?);\\n\\n`, 'm').exec(declarations);
  assert.ok(body, `index.d.ts declares ${name}`);
  return [...body[1].matchAll(/\{([^{}]*)\}/g)].map(([, shape]) => {
    const text = shape.replace(/\/\*\*[\s\S]*?\*\//g, '');
    const members = [...text.matchAll(/(\w+)\??:\s*('[^']*'|[^;]+)/g)];
    return {
      keys: new Set(members.map((member) => member[1])),
      literals: Object.fromEntries(
        members.filter((member) => member[2].startsWith("'")).map((member) => [member[1], member[2].slice(1, -1)]),
      ),
    };
  });
}

function assertMembers(name, value) {
  const { required, optional } = interfaceMembers(name);
  const keys = new Set(Object.keys(value));
  for (const key of required) {
    assert.ok(keys.has(key), `${name}.${key} is declared but missing from ${JSON.stringify(value)}`);
  }
  for (const key of keys) assert.ok(required.has(key) || optional.has(key), `${name} does not declare ${key}`);
}

function assertOneOf(name, value) {
  const fits = unionShapes(name).filter(
    (shape) =>
      shape.keys.size === Object.keys(value).length &&
      Object.keys(value).every((key) => shape.keys.has(key)) &&
      Object.entries(shape.literals).every(([key, literal]) => value[key] === literal),
  );
  assert.equal(fits.length, 1, `${JSON.stringify(value)} fits ${fits.length} of ${name}'s shapes`);
}

// A stand-in helper in a scratch folder: a shell script.
function scratchHelper(t, text) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-declarations-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'helper');
  fs.writeFileSync(file, `#!/bin/sh\n${text}\n`, { mode: 0o755 });
  return { file, dir };
}

test('index.d.ts declares every export of index.js, and nothing else', () => {
  const declared = [...declarations.matchAll(/^export (?:function|const|class) (\w+)/gm)].map((match) => match[1]);
  assert.deepEqual(new Set(declared), new Set(Object.keys(runner)));
});

test('the health line and each kind of unavailable line have the declared members', () => {
  const health = '[voice-media] browser-duck-callbacks=3 running=1 input-peak=0.5000 gain=0.5';
  assertMembers('Health', runner.parseLine(health).detail);
  const reasons = ['-50', '!hog', 'no-audio-callbacks', 'thread constructor failed: Resource temporarily unavailable'];
  for (const reason of reasons) {
    assertOneOf('Unavailable', runner.parseLine(`[voice-media] browser-duck-unavailable: ${reason}`).detail);
  }
});

test('every outcome fits one declared shape', () => {
  const exits = [
    { status: 0, signal: null, reason: null, stopRequested: true },
    { status: 0, signal: null, reason: null, stopRequested: false },
    { status: 1, signal: null, reason: 'no-audio-callbacks', stopRequested: false },
    { status: 1, signal: null, reason: runner.notPermitted, stopRequested: false },
    { status: 64, signal: null, reason: null, stopRequested: false },
    { status: null, signal: 'SIGKILL', reason: null, stopRequested: true },
    { status: 3, signal: null, reason: null, stopRequested: false },
    { status: null, signal: null, reason: null, stopRequested: false, spawnError: new Error('EACCES') },
  ];
  for (const exit of exits) assertOneOf('Outcome', runner.outcomeOf(exit));
});

test("a session's end and the probe's figures have the declared members", async (t) => {
  const ending = scratchHelper(t, "echo '[voice-media] browser-duck-unavailable: -50' >&2\nexit 1");
  const session = runner.start({ helperPath: ending.file, tmpDir: ending.dir });
  assertMembers('ExitResult', await session.exited);

  const probing = scratchHelper(
    t,
    'echo eligible-browser-processes=1\necho browser-output-running=1\necho output-transport=1651274862',
  );
  assertMembers('ProbeFigures', await runner.probe({ helperPath: probing.file }));
});
