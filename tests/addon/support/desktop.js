'use strict';
// Simulated desktops for the focus queries, as plain descriptions the add-on
// hands to the simulated Accessibility interface.

const AX = Object.freeze({
  success: 0,
  failure: -25200,
  invalidUIElement: -25202,
  cannotComplete: -25204,
  attributeUnsupported: -25205,
  noValue: -25212,
});

const FRONT = 501;
const BEHIND = 502;
// The control that has the focus in FRONT, and a second one it can move to.
const CONTROL = Object.freeze({ pid: FRONT, id: 1 });
const OTHER_CONTROL = Object.freeze({ pid: FRONT, id: 2 });
const FIELD = Object.freeze({ pid: BEHIND, id: 1 });

// A button that says neither whether it is editable nor whether its value is settable.
function button(at) {
  return {
    ...at,
    attributes: {
      AXRole: { value: 'AXButton' },
      AXEditable: { status: AX.attributeUnsupported },
    },
    settability: { AXValue: { status: AX.attributeUnsupported, settable: null } },
  };
}

function textField(at) {
  return {
    ...at,
    attributes: { AXRole: { value: 'AXTextField' }, AXEditable: { value: true } },
    settability: { AXValue: { settable: true } },
  };
}

// FRONT is in front for AppKit and Accessibility with its focus on CONTROL, a
// button; BEHIND runs behind with its focus on a text field.
function standardDesktop() {
  return {
    trusted: true,
    elements: [button(CONTROL), button(OTHER_CONTROL), textField(FIELD)],
    bringToFront: FRONT,
    moveFocus: [FIELD, CONTROL],
  };
}

// The calls a full check of standardDesktop() makes, in order.
const FULL_CHECK = Object.freeze([
  'AXIsProcessTrusted',
  'frontmostApplication',
  'AXUIElementCreateSystemWide',
  'AXUIElementSetMessagingTimeout system-wide 0.02',
  'AXUIElementCopyAttributeValue system-wide AXFocusedApplication',
  'AXUIElementGetPid application 501',
  'AXUIElementSetMessagingTimeout system-wide 0',
  'AXUIElementCreateApplication 501',
  'AXUIElementSetMessagingTimeout application 501 0.02',
  'AXUIElementCopyAttributeValue application 501 AXFocusedUIElement',
  'AXUIElementSetMessagingTimeout element 501.1 0.02',
  'AXUIElementCopyAttributeValue element 501.1 AXRole',
  'AXUIElementCopyAttributeValue element 501.1 AXEditable',
  'AXUIElementIsAttributeSettable element 501.1 AXValue',
  'AXUIElementCopyAttributeValue application 501 AXFocusedUIElement',
  'frontmostApplication',
]);

module.exports = { AX, FRONT, BEHIND, CONTROL, OTHER_CONTROL, FIELD, button, textField, standardDesktop, FULL_CHECK };
