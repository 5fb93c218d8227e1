'use strict';
// The two focus queries inside node, against the simulated Accessibility
// interface and NSWorkspace, which the tests script through the add-on.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { load, addonPath } = require('../support/addon');
const {
  AX, FRONT, BEHIND, CONTROL, OTHER_CONTROL, button, standardDesktop, FULL_CHECK,
} = require('../support/desktop');

const { focus } = load();
const { desktop } = focus;

// Every Core Foundation object a query obtained was released exactly once, and
// every NSRunningApplication AppKit handed out has been freed: the queries'
// own autorelease pool drained inside node.
function assertAllReleased() {
  for (const handout of desktop.handouts()) {
    assert.equal(handout.releases, 1, `${handout.what} released ${handout.releases} times`);
  }
  assert.equal(desktop.liveRunningApplications(), 0);
}

// Resets the desktop to `description` and runs one check on it.
function checkOn(description) {
  desktop.reset(description);
  const answer = focus.focusedControlIsNoneditable();
  assertAllReleased();
  return answer;
}

test.afterEach(() => desktop.reset());

test('a button in the frontmost application gives true after the full sequence of calls', () => {
  assert.equal(checkOn(standardDesktop()), true);
  assert.deepEqual(desktop.journal(), FULL_CHECK);
  const requests = desktop.requests();
  assert.ok(requests.length > 0);
  for (const request of requests) assert.equal(request.timeout, Math.fround(0.02), request.what);
});

test('every way out of the check gives the host its process-wide Accessibility timeout back', () => {
  const focusedApplication = (reply) => ({
    ...standardDesktop(),
    systemWide: { attributes: { AXFocusedApplication: { value: { pid: FRONT }, ...reply } } },
  });
  const ways = [
    ['untrusted', { ...standardDesktop(), trusted: false }],
    ['no application in front', { ...standardDesktop(), frontmost: null }],
    ['system-wide timeout refused', { ...standardDesktop(), systemWide: { timeoutStatus: AX.failure } }],
    ['focused application failing', focusedApplication({ status: AX.cannotComplete })],
    ['focused application not answering', focusedApplication({ delay: Infinity })],
    ['focused application behind AppKit\'s', { ...standardDesktop(), frontmost: BEHIND }],
    ['focus on a text field', { ...standardDesktop(), bringToFront: BEHIND }],
    ['a button', standardDesktop()],
  ];
  for (const [way, description] of ways) {
    desktop.reset(description);
    focus.focusedControlIsNoneditable();
    assert.equal(desktop.globalTimeout(), desktop.defaultTimeout, way);
    assertAllReleased();
  }
  assert.ok(desktop.defaultTimeout > 1, 'the default is the platform\'s seconds, not the check\'s 0.02');
});

test('the frontmost process identifier follows the desktop', () => {
  desktop.reset(standardDesktop());
  assert.equal(focus.frontmostApplicationPid(), FRONT);
  desktop.change({ bringToFront: BEHIND });
  assert.equal(focus.frontmostApplicationPid(), BEHIND);
  desktop.change({ frontmost: 4242 });
  assert.equal(focus.frontmostApplicationPid(), 4242);
  desktop.change({ frontmost: null });
  assert.equal(focus.frontmostApplicationPid(), 0);
  assert.equal(desktop.liveRunningApplications(), 0);
});

test('without Accessibility trust the check gives false and creates nothing', () => {
  assert.equal(checkOn({ ...standardDesktop(), trusted: false }), false);
  assert.deepEqual(desktop.journal(), ['AXIsProcessTrusted']);
  assert.deepEqual(desktop.handouts(), []);
});

test('with no application in front the identifier is 0 and the check gives false', () => {
  desktop.reset({ ...standardDesktop(), frontmost: null });
  assert.equal(focus.frontmostApplicationPid(), 0);
  assert.equal(focus.focusedControlIsNoneditable(), false);
  assertAllReleased();
});

test('the check follows the focused element\'s role, editability and value settability', () => {
  const withFocus = (element) => ({
    ...standardDesktop(),
    elements: [...standardDesktop().elements, { pid: FRONT, id: 9, ...element }],
    moveFocus: [{ pid: FRONT, id: 9 }],
  });
  const webArea = (editable, settable) => withFocus({
    attributes: { AXRole: { value: 'AXWebArea' }, AXEditable: { value: editable } },
    settability: { AXValue: { settable } },
  });
  assert.equal(checkOn(webArea(false, false)), true, 'web area, not editable, value not settable');
  assert.equal(checkOn(webArea(true, false)), false, 'web area marked editable');
  assert.equal(checkOn(webArea(false, true)), false, 'web area whose value is settable');

  const textField = withFocus({
    attributes: { AXRole: { value: 'AXTextField' }, AXEditable: { status: AX.attributeUnsupported } },
    settability: { AXValue: { status: AX.attributeUnsupported, settable: null } },
  });
  assert.equal(checkOn(textField), false, 'a role that takes text');

  const editableAs = (value) => withFocus({
    attributes: { AXRole: { value: 'AXCheckBox' }, AXEditable: { value } },
    settability: { AXValue: { settable: false } },
  });
  assert.equal(checkOn(editableAs(false)), true, 'check box not editable');
  assert.equal(checkOn(editableAs(0)), false, 'AXEditable given as a number');
  assert.equal(checkOn(editableAs('false')), false, 'AXEditable given as a string');
  assert.equal(checkOn(editableAs(null)), false, 'AXEditable null');

  const roleAs = (value) => withFocus({
    attributes: { AXRole: { value }, AXEditable: { status: AX.noValue } },
    settability: { AXValue: { status: AX.noValue, settable: null } },
  });
  assert.equal(checkOn(roleAs('AXImage')), true, 'image with no editability and no value');
  assert.equal(checkOn(roleAs(7)), false, 'a role that is not a string');
  assert.equal(checkOn(roleAs(null)), false, 'a null role');
});

test('AppKit and Accessibility disagreeing on the frontmost application gives false', () => {
  assert.equal(checkOn({ ...standardDesktop(), frontmost: BEHIND }), false);
  assert.ok(!desktop.journal().some((line) => line.startsWith('AXUIElementCreateApplication')));
});

test('the focus moving to another element during the check gives false', () => {
  // Five answered requests, then the focus moves, before the focus is read again.
  desktop.reset(standardDesktop());
  desktop.afterReads(5, { moveFocus: OTHER_CONTROL });
  assert.equal(focus.focusedControlIsNoneditable(), false);
  assert.deepEqual(desktop.journal(), FULL_CHECK.slice(0, -1), 'the second frontmost query is skipped');
  assertAllReleased();

  // The same edit leaving the focus where it was changes nothing.
  desktop.reset(standardDesktop());
  desktop.afterReads(5, { moveFocus: CONTROL });
  assert.equal(focus.focusedControlIsNoneditable(), true);
  assertAllReleased();
});

test('another application coming to the front during the check gives false', () => {
  desktop.reset(standardDesktop());
  desktop.afterReads(6, { bringToFront: BEHIND });
  assert.equal(focus.focusedControlIsNoneditable(), false);
  assert.deepEqual(desktop.journal(), FULL_CHECK);
  assertAllReleased();
});

test('an application that does not answer within 0.02 s gives false after about that long', () => {
  const slowRole = (delay) => ({
    ...standardDesktop(),
    elements: [
      ...standardDesktop().elements,
      { ...button(CONTROL), attributes: { ...button(CONTROL).attributes, AXRole: { value: 'AXButton', delay } } },
    ],
  });
  const started = process.hrtime.bigint();
  assert.equal(checkOn(slowRole(Infinity)), false);
  const waitedMs = Number(process.hrtime.bigint() - started) / 1e6;
  assert.ok(waitedMs >= 15 && waitedMs < 1000, `waited ${waitedMs} ms`);

  assert.equal(checkOn(slowRole(0.005)), true, 'an answer within the timeout');
});

test('1,000 checks in a row all answer and release everything', () => {
  desktop.reset(standardDesktop());
  for (let i = 0; i < 1000; i++) {
    if (focus.focusedControlIsNoneditable() !== true) assert.fail(`check ${i} gave false`);
    if (focus.frontmostApplicationPid() !== FRONT) assert.fail(`query ${i} did not give ${FRONT}`);
  }
  const handouts = desktop.handouts();
  assert.equal(handouts.length, 1000 * 6);
  assertAllReleased();
});

test('both queries answer alike from a worker thread, which loads the add-on for its own environment', async () => {
  desktop.reset(standardDesktop());
  const source = `
    const { parentPort } = require('node:worker_threads');
    const { focus } = require(${JSON.stringify(addonPath)});
    parentPort.on('message', (step) => {
      if (step === 'done') return parentPort.close();
      parentPort.postMessage([focus.frontmostApplicationPid(), focus.focusedControlIsNoneditable()]);
    });`;
  const worker = new Worker(source, { eval: true });
  const ask = () => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.postMessage('ask');
  });
  try {
    assert.deepEqual(await ask(), [FRONT, true]);
    desktop.change({ bringToFront: BEHIND });
    assert.deepEqual(await ask(), [BEHIND, false], 'the text field behind is now in front');
    desktop.change({ trusted: false });
    assert.deepEqual(await ask(), [BEHIND, false]);
  } finally {
    worker.postMessage('done');
  }
  assert.equal(await new Promise((resolve) => worker.once('exit', resolve)), 0);
  assertAllReleased();
});
