'use strict';
// A worker thread's body: starts the hook worker from this thread's
// environment, posts one event, and ends without stopping it.
const { load, EVENT } = require('../addon');

const { hook } = load();
const status = hook.start(0);
if (status !== 0) throw new Error(`start in the worker thread gave ${status}`);
hook.post(EVENT.KEY_RELEASED, { keycode: 7 });
