'use strict';
// A worker thread's body: loads the add-on for its own environment, sets the
// standard one-button desktop when asked to, and posts both focus answers.
const { parentPort, workerData } = require('node:worker_threads');
const { load } = require('../addon');

const { focus } = load();
if (workerData?.setDesktop) {
  focus.desktop.reset({
    trusted: true,
    elements: [{ pid: 501, id: 1, attributes: { AXRole: { value: 'AXButton' } } }],
    bringToFront: 501,
    moveFocus: { pid: 501, id: 1 },
  });
}
parentPort.postMessage([focus.frontmostApplicationPid(), focus.focusedControlIsNoneditable()]);
