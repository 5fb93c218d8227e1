'use strict';
// The runner against the real halvo-voice-media on the simulated machine. The
// machine's journal says what a person heard: Chrome plays at 0.5 and Music
// at 0.6, so a ducked Chrome is heard at 0.25 and Music never changes.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const runner = require('..');
const { HostProcess } = require('./support/host-process');
const sim = require('./support/sim');

const { chrome, mono, sleep, waitFor, record, names, assertDucked, assertRestoredAtEnd } = sim;

const captureNotPermitted = {
  kind: 'capture-not-permitted',
  retry: 'after-relaunch',
  settings: runner.captureSettings,
};

// The runner never starts the helper again by itself: after its end the
// journal stays still.
async function assertNoRestart(run) {
  const lines = run.journal().length;
  await sleep(700);
  assert.equal(run.journal().length, lines, 'no new helper after the end');
}

// Four at a time: this process hosts the in-process sessions, and spawning
// every test's processes at once on a loaded 2-core machine held its event
// loop for over 5 s, long enough for the helpers' heartbeats to lapse as a
// stalled host's should.
describe('the runner', { concurrency: 4, timeout: 90000 }, () => {
  test('a voice session: ducked while it runs, at full level once stop() resolves, events in order', async (t) => {
    const run = new sim.SimRun(t);
    const handle = runner.start(run.options());
    const events = record(handle);
    const folder = path.dirname(handle.heartbeatPath);
    assert.equal(fs.statSync(folder).mode & 0o777, 0o700, 'a folder only this user can enter');
    assert.deepEqual(fs.readdirSync(run.tmpDir), [path.basename(folder)]);

    const health = await waitFor(handle, 'health');
    const healthAt = mono();
    await sleep(600);
    assert.ok(handle.running, JSON.stringify(events));
    const stopAt = mono();
    const result = await handle.stop();
    const stoppedAt = mono();

    assert.deepEqual(names(events), ['started', 'health', 'restored', 'exit']);
    assert.ok(health.callbacks > 0);
    assert.deepEqual({ ...health, callbacks: 1 }, { callbacks: 1, running: 1, inputPeak: 0.5, gain: 0.5 });
    assert.equal(result.status, 0);
    assert.equal(result.signal, null);
    assert.equal(result.outcome.kind, 'stopped');
    assert.equal(events[3].detail, result);
    assert.equal(handle.running, false);

    assertDucked(run, healthAt, stopAt);
    const restoredAt = run.restoredAt(stopAt);
    assert.ok(restoredAt !== null && restoredAt <= stoppedAt, 'restored before stop() resolved');
    assertRestoredAtEnd(run);
    assert.deepEqual(fs.readdirSync(run.tmpDir), [], 'the heartbeat folder is gone');
  });

  // The stall tests hold the loop at one moment only; this pins the period
  // itself, since any stall shorter than 5 s less the period must pass.
  test('the heartbeat is touched about twice a second while the session runs', async (t) => {
    const run = new sim.SimRun(t);
    const handle = runner.start(run.options());
    await waitFor(handle, 'started');
    const touches = [fs.statSync(handle.heartbeatPath).mtimeMs];
    const until = mono() + 2.5;
    while (mono() < until) {
      await sleep(20);
      const mtime = fs.statSync(handle.heartbeatPath).mtimeMs;
      if (mtime !== touches[touches.length - 1]) touches.push(mtime);
    }
    await handle.stop();
    const gaps = touches.slice(1).map((mtime, index) => mtime - touches[index]);
    assert.ok(gaps.length >= 3, `touched ${gaps.length} times in 2.5 s`);
    assert.ok(Math.max(...gaps) < 1500, `gaps between touches: ${gaps.join(', ')} ms`);
  });

  test('the host is killed mid-session: the orphaned helper restores within the heartbeat bound and exits', async (t) => {
    const run = new sim.SimRun(t);
    const host = new HostProcess(t, run.options());
    const { pid } = await host.waitFor('spawned');
    await host.waitFor('health');
    const killedAt = mono();
    host.child.kill('SIGKILL');
    await host.closed;

    // Last refreshed about 0.5 s before the kill at most: fresh for some 4.5 s
    // more (less if the host's timer ran late), stale 6 s after that refresh,
    // then one slice and the teardown.
    const deadline = Date.now() + 12000;
    while (sim.alive(pid) && Date.now() < deadline) await sleep(100);
    assert.equal(sim.alive(pid), false, 'the helper is gone');
    assertDucked(run, killedAt, killedAt + 3.5);
    const restoredAt = run.restoredAt(killedAt);
    assert.ok(restoredAt !== null, 'restored');
    assert.ok(restoredAt - killedAt < 7.5, `restored ${(restoredAt - killedAt).toFixed(2)} s after the kill`);
    assertRestoredAtEnd(run);
  });

  describe('the host main process stalls', { concurrency: true }, () => {
    test('for 3 s, longer than the refresh period: ducking goes on', async (t) => {
      const run = new sim.SimRun(t);
      const host = new HostProcess(t, run.options());
      await host.waitFor('health');
      host.send('block 3000');
      const { mono: unblockedAt } = await host.waitFor('unblocked');
      // Past 6 s since the start, so only the refreshes kept it fresh.
      await sleep(2500);
      const stopAt = mono();
      host.send('stop');
      const { result } = await host.waitFor('stopped');

      assert.deepEqual(
        host.names().filter((name) => !['spawned', 'blocking', 'unblocked'].includes(name)),
        ['started', 'health', 'restored', 'exit', 'stopped'],
      );
      assert.equal(result.outcome.kind, 'stopped');
      assert.ok(stopAt - unblockedAt > 2);
      const { mono: healthAt } = await host.waitFor('health');
      assertDucked(run, healthAt, stopAt);
      assert.equal(run.journal('create_aggregate').length, 1, 'never torn down and built again');
      assertRestoredAtEnd(run);
    });

    test('for 8 s: the helper restores by itself, and the runner reports its end when the loop returns', async (t) => {
      const run = new sim.SimRun(t);
      const host = new HostProcess(t, run.options());
      const { pid } = await host.waitFor('spawned');
      const { mono: healthAt } = await host.waitFor('health');
      host.send('block 8000');
      const { mono: blockedAt } = await host.waitFor('blocking');
      const { mono: unblockedAt } = await host.waitFor('unblocked', 20000);
      const exit = await host.waitFor('exit');

      const restoredAt = run.restoredAt(healthAt);
      assert.ok(restoredAt !== null && restoredAt < unblockedAt, 'restored while the host was still stalled');
      assert.ok(restoredAt - blockedAt > 3.5, `restored ${(restoredAt - blockedAt).toFixed(2)} s into the stall`);
      assertDucked(run, healthAt, blockedAt + 3.5);
      assert.equal(sim.alive(pid), false);
      const after = host.events.slice(host.names().indexOf('unblocked'));
      assert.deepEqual(
        after.map((event) => event.event),
        ['unblocked', 'restored', 'exit'],
      );
      assert.equal(exit.detail.status, 0);
      assert.equal(exit.detail.outcome.kind, 'heartbeat-lapsed');
      assert.equal(exit.detail.outcome.retry, 'next-session');
      assertRestoredAtEnd(run);
      assert.deepEqual(fs.readdirSync(run.tmpDir), [], 'the heartbeat folder is gone');
    });
  });

  test('audio capture not permitted: final, and no later start in this host spawns the helper', async (t) => {
    const run = new sim.SimRun(t, sim.machine({ capture_permission: 'denied' }));
    const host = new HostProcess(t, run.options());
    const exit = await host.waitFor('exit');
    const unavailable = await host.waitFor('unavailable');
    assert.deepEqual(unavailable.detail, { reason: 'audio-capture-not-permitted', kind: 'reason' });
    assert.equal(exit.detail.status, 1);
    assert.deepEqual({ ...exit.detail.outcome, message: undefined }, { ...captureNotPermitted, message: undefined });
    assert.match(exit.detail.outcome.message, /Screen & System Audio Recording/);

    const before = run.journal().length;
    host.send('start');
    const refused = await host.waitFor('start-refused');
    assert.equal(refused.code, 'AUDIO_CAPTURE_NOT_PERMITTED');
    assert.equal(refused.outcome.kind, 'capture-not-permitted');
    await sleep(300);
    assert.equal(run.journal().length, before, 'no second helper');
    assert.deepEqual(new Set(run.heard().map((line) => line.levels[chrome])), new Set([0.5]), 'never ducked');
    assert.deepEqual(host.names().filter((name) => name === 'spawned').length, 1);
  });

  describe('an error mid-session', { concurrency: true }, () => {
    const cases = [
      {
        // A layout flag on the same device and rate is given one rebuild;
        // the rebuild raising it again is the error.
        name: 'a reason word',
        change: { aggregate: { layout_change_after_cycles: 1 } },
        seen: ['started', 'health', 'started', 'unavailable', 'exit'],
        unavailable: { reason: 'output-layout-changed', kind: 'reason' },
      },
      {
        name: 'a Core Audio status',
        change: {
          faults: [{ call: 'AudioObjectGetPropertyData', selector: 'dOut', status: '!obj', times: 'always' }],
        },
        seen: ['started', 'health', 'unavailable', 'exit'],
        unavailable: { reason: '560947818', kind: 'core-audio-status', status: 560947818, code: '!obj' },
      },
    ];
    for (const { name, change, seen, unavailable } of cases) {
      test(name, async (t) => {
        const run = new sim.SimRun(t);
        const handle = runner.start(run.options());
        const events = record(handle);
        await waitFor(handle, 'health');
        const changedAt = mono();
        run.setMachine(sim.machine(change));
        const result = await waitFor(handle, 'exit');

        assert.deepEqual(names(events), seen);
        assert.deepEqual(events[seen.indexOf('unavailable')].detail, unavailable);
        assert.equal(result.status, 1);
        assert.equal(result.reason, unavailable.reason);
        assert.equal(result.outcome.kind, 'error');
        assert.equal(result.outcome.retry, 'next-session');
        assert.ok(run.restoredAt(changedAt) !== null);
        assertRestoredAtEnd(run);
        assert.deepEqual(fs.readdirSync(run.tmpDir), []);
        await assertNoRestart(run);
      });
    }
  });

  test('status lines that reach the runner a byte at a time, and a line of another form', async (t) => {
    const run = new sim.SimRun(t);
    // Relays the helper's standard error one byte per write, 2 ms apart, and
    // passes the stop signal on.
    const relay = run.script(
      'relay',
      `#!${process.execPath}
const { spawn } = require('node:child_process');
const helper = spawn(${JSON.stringify(sim.helperPath)}, process.argv.slice(2), { stdio: ['ignore', 'ignore', 'pipe'] });
process.on('SIGTERM', () => helper.kill('SIGTERM'));
let queue = Promise.resolve();
helper.stderr.on('data', (chunk) => {
  for (const byte of chunk) {
    queue = queue.then(() => new Promise((resolve) => { process.stderr.write(Buffer.of(byte)); setTimeout(resolve, 2); }));
  }
});
helper.on('close', (status) => queue.then(() => process.exit(status ?? 2)));
`,
    );
    const handle = runner.start(run.options({ helperPath: relay }));
    const events = record(handle);
    let chunks = 0;
    handle.child.stderr.on('data', () => chunks++);

    const health = await waitFor(handle, 'health');
    run.setMachine('{"not-a-machine-key": 1}');
    const other = await waitFor(handle, 'unrecognized');
    run.setMachine(
      sim.machine({ faults: [{ call: 'AudioObjectGetPropertyData', selector: 'dOut', status: -50, times: 'always' }] }),
    );
    const result = await waitFor(handle, 'exit');

    assert.deepEqual(names(events), ['started', 'health', 'unrecognized', 'unavailable', 'exit']);
    assert.deepEqual({ ...health, callbacks: 1 }, { callbacks: 1, running: 1, inputPeak: 0.5, gain: 0.5 });
    assert.match(other.line, /^simulated audio machine: /);
    assert.deepEqual(events[3].detail, { reason: '-50', kind: 'core-audio-status', status: -50, code: null });
    assert.equal(result.status, 1);
    assert.ok(chunks > 100, `the lines came in ${chunks} pieces`);
    assertRestoredAtEnd(run);
  });

  test('a line that reaches the runner after the helper has exited still comes before the end', async (t) => {
    const run = new sim.SimRun(t);
    // Its standard error outlives it: the child's exit is seen first.
    const late = run.script(
      'late',
      "#!/bin/sh\n(sleep 0.3; echo '[voice-media] browser-duck-unavailable: aggregate-not-ready' >&2) &\nexit 1\n",
    );
    const handle = runner.start(run.options({ helperPath: late }));
    const events = record(handle);
    const result = await waitFor(handle, 'exit');
    assert.deepEqual(names(events), ['unavailable', 'exit']);
    assert.equal(result.reason, 'aggregate-not-ready');
    assert.equal(result.outcome.kind, 'error');
    assert.deepEqual(fs.readdirSync(run.tmpDir), []);
  });

  test('stop twice, and once more after the end: one stop, one result', async (t) => {
    const run = new sim.SimRun(t);
    const handle = runner.start(run.options());
    const events = record(handle);
    await waitFor(handle, 'started');
    const first = handle.stop();
    const second = handle.stop();
    assert.equal(first, second);
    const result = await first;
    const third = await handle.stop();
    assert.equal(third, result);
    assert.equal(result.outcome.kind, 'stopped');
    assert.deepEqual(names(events).filter((name) => name === 'exit'), ['exit']);
    assert.equal(run.journal('create_aggregate').length, 1);
    assertRestoredAtEnd(run);
  });

  test('a helper that ignores SIGTERM is killed, but only past the bound its watchdog makes safe', async (t) => {
    const run = new sim.SimRun(t);
    // What a helper whose signal never lands would look like: still there
    // after SIGTERM.
    const deaf = run.script('deaf', "#!/bin/sh\ntrap '' TERM\nexec sleep 30\n");
    assert.throws(() => runner.start(run.options({ helperPath: deaf, killAfterMs: 1000 })), RangeError);
    assert.deepEqual(fs.readdirSync(run.tmpDir), []);
    const handle = runner.start(run.options({ helperPath: deaf, killAfterMs: 2500 }));
    await sleep(200);
    const stopAt = mono();
    const result = await handle.stop();
    const waited = mono() - stopAt;
    assert.ok(waited >= 2.4, `killed ${waited.toFixed(2)} s after SIGTERM`);
    assert.deepEqual(
      { status: result.status, signal: result.signal, kind: result.outcome.kind },
      { status: null, signal: 'SIGKILL', kind: 'killed' },
    );
    assert.deepEqual(fs.readdirSync(run.tmpDir), []);
  });

  describe('stop after the helper ended by itself', { concurrency: true }, () => {
    const cases = [
      {
        name: 'an error at its first Core Audio call',
        machine: sim.machine({
          faults: [{ call: 'AudioObjectGetPropertyDataSize', selector: 'prs#', status: '!obj', times: 'always' }],
        }),
        wrap: false,
        expected: { status: 1, reason: '560947818', kind: 'error', retry: 'next-session' },
      },
      {
        name: 'a wrong argument count (a host fault)',
        machine: sim.machine(),
        wrap: true,
        expected: { status: 64, reason: null, kind: 'host-fault', retry: 'never' },
      },
    ];
    for (const { name, machine, wrap, expected } of cases) {
      test(name, async (t) => {
        const run = new sim.SimRun(t, machine);
        const helperPath = wrap
          ? run.script('two-arguments', `#!/bin/sh\nexec ${JSON.stringify(sim.helperPath)} "$1" extra\n`)
          : sim.helperPath;
        const handle = runner.start(run.options({ helperPath }));
        const result = await waitFor(handle, 'exit');
        const stopped = await handle.stop();
        assert.equal(stopped, result);
        assert.deepEqual(
          { status: result.status, reason: result.reason, kind: result.outcome.kind, retry: result.outcome.retry },
          expected,
        );
        assert.deepEqual(fs.readdirSync(run.tmpDir), []);
        await assertNoRestart(run);
      });
    }
  });

  describe('a bad helper path is a clear error at start', () => {
    const cases = [
      { name: 'missing', helper: (dir) => path.join(dir, 'no-such-helper'), code: 'HELPER_NOT_FOUND' },
      { name: 'a folder', helper: (dir) => dir, code: 'HELPER_NOT_EXECUTABLE' },
      {
        name: 'not executable',
        helper: (dir) => {
          const file = path.join(dir, 'halvo-voice-media');
          fs.writeFileSync(file, '#!/bin/sh\n', { mode: 0o644 });
          return file;
        },
        code: 'HELPER_NOT_EXECUTABLE',
      },
      { name: 'relative', helper: () => 'halvo-voice-media', code: 'HELPER_PATH_INVALID' },
    ];
    for (const { name, helper, code } of cases) {
      test(name, (t) => {
        const run = new sim.SimRun(t);
        const helperPath = helper(run.dir);
        assert.throws(() => runner.start(run.options({ helperPath })), (error) => {
          assert.equal(error.code, code);
          assert.ok(error.message.includes(helperPath), error.message);
          return true;
        });
        assert.deepEqual(fs.readdirSync(run.tmpDir), [], 'no heartbeat folder left');
      });
    }
  });

  describe('probe', { concurrency: true }, () => {
    test('the figures of a machine with two Chrome processes on USB', async (t) => {
      const run = new sim.SimRun(
        t,
        sim.machine({
          devices: [{ id: 42, uid: 'Headphones', transport: 'usb ', rate: 48000 }],
          default_output: 42,
          processes: [
            { id: 97, bundle: 'com.google.Chrome.helper', playing: true, level: 0.4 },
            { id: 98, bundle: 'com.google.Chrome', playing: true, level: 0.3 },
            { id: 130, bundle: 'com.apple.Music', playing: true, level: 0.6 },
          ],
        }),
      );
      const figures = await runner.probe(run.options());
      assert.deepEqual(figures, {
        eligibleBrowserProcesses: 2,
        browserOutputRunning: [1, 1],
        outputTransport: 0x75736220,
        outputTransportCode: 'usb ',
        unrecognized: [],
      });
    });

    test('a failing read: the reason and the figures written before it', async (t) => {
      const run = new sim.SimRun(
        t,
        sim.machine({ faults: [{ call: 'AudioObjectGetPropertyData', selector: 'dOut', status: '!obj' }] }),
      );
      await assert.rejects(runner.probe(run.options()), (error) => {
        assert.equal(error.code, 'PROBE_FAILED');
        assert.equal(error.status, 1);
        assert.deepEqual(error.unavailable, { reason: '560947818', kind: 'core-audio-status', status: 560947818, code: '!obj' });
        assert.equal(error.figures.eligibleBrowserProcesses, 1);
        assert.equal(error.figures.outputTransport, null);
        return true;
      });
    });
  });
});
