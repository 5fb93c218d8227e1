#!/usr/bin/env python3
"""Measured runs of halvo-voice-media on a busy simulated machine (not tests).

The machine has 40 audio clients; while "ducking" three of them are browsers
that play, while "idle" none does (two other apps play in both). The runs give:

- Core Audio calls per supervisor pass and per second, by function and
  selector, counted from the simulated machine's journal, so a reader sees
  what grows with the number of clients; and what those calls would cost at
  10 us and 100 us a call (the figures do not depend on the machine);
- the helper's main-thread CPU with the simulated machine charging every call
  a latency (its `call_latency_us` key; the calls sleep it, see the audio
  README), for each latency asked.

With --slices LATENCY it measures only the supervisor's 0.25 s slices at that
call latency, idle and ducking: how long each pass spends in its calls, what
share of the pass period that is, and whether any period overruns the slice by
more than OVERRUN_MS.

usage: hal_calls.py HELPER [--count-seconds 10] [--cpu-seconds 20] [--cpu-runs 3] [--latencies 0,10,100]
       hal_calls.py HELPER --slices 150 [--count-seconds 10]"""

import argparse
import collections
import json
import os
import statistics
import tempfile
import time

from ducking import Helper, main_thread_cpu_percent

CLIENTS = 40
PLAYING_BROWSERS = ["com.google.Chrome.helper", "org.mozilla.firefox", "company.thebrowser.browser.helper"]
OTHERS_PLAYING = ["com.apple.Music", "us.zoom.xos"]
OTHERS_IDLE = [
    "com.google.Chrome", "com.apple.Safari", "com.brave.Browser", "com.apple.WebKit.GPU",
    "com.apple.controlcenter", "com.apple.notificationcenterui", "com.apple.Siri", "com.apple.assistantd",
    "com.apple.corespeechd", "com.apple.FaceTime", "com.apple.systemsoundserver", "com.apple.loginwindow",
    "com.apple.universalaccessd", "com.apple.accessibility.heard", "com.apple.Photos", "com.apple.QuickTimePlayerX",
    "com.apple.iWork.Keynote", "com.apple.mail", "com.apple.Messages", "com.tinyspeck.slackmacgap",
    "com.spotify.client", "com.microsoft.teams2", "com.hnc.Discord", "ai.halvo.desktop", "com.apple.Terminal",
    "com.apple.dt.Xcode", "com.apple.garageband10", "com.apple.Notes",
]
FIRST_PROCESS = 300
DEVICE = 41
SLICE_MS = 250
OVERRUN_MS = 50


def busy_machine(browsers_playing, latency_us):
    processes = []
    for bundle in PLAYING_BROWSERS:
        processes.append({"bundle": bundle, "playing": browsers_playing, "level": 0.5})
    for bundle in OTHERS_PLAYING:
        processes.append({"bundle": bundle, "playing": True, "level": 0.6})
    for bundle in OTHERS_IDLE:
        processes.append({"bundle": bundle, "playing": False})
    while len(processes) < CLIENTS:
        processes.append({"bundle": None, "playing": False})  # daemons without a bundle
    for index, process in enumerate(processes):
        process["id"] = FIRST_PROCESS + index
    return json.dumps({
        "devices": [{"id": DEVICE, "uid": "BuiltInSpeakerDevice", "rate": 48000, "buffer_frames": 512}],
        "default_output": DEVICE,
        "processes": processes,
        "call_latency_us": latency_us,
    })


def kind(object_id):
    if object_id == 1:
        return "system"
    if FIRST_PROCESS <= object_id < FIRST_PROCESS + CLIENTS:
        return "process"
    if object_id == DEVICE:
        return "device"
    return "aggregate"


LABELS = {
    ("size", "system", "prs#"): "process list, size",
    ("get", "system", "prs#"): "process list, read",
    ("get", "process", "piro"): "is-running, per client",
    ("get", "process", "pbid"): "bundle ID, per playing client",
    ("get", "system", "dOut"): "default output device",
    ("get", "device", "nsrt"): "nominal sample rate",
}


def label(call):
    key = (call["fn"], kind(call["object"]), call.get("selector"))
    return LABELS.get(key, " ".join(str(part) for part in key))


def passes_of(calls, gap=0.1):
    """Splits calls into supervisor passes: a pass's calls come within a few
    milliseconds, and passes are a 0.25 s slice apart."""
    passes = []
    for call in calls:
        if not passes or call["mono"] - passes[-1][-1]["mono"] > gap:
            passes.append([])
        passes[-1].append(call)
    return passes


def settle(helper, ducking):
    if ducking:
        helper.wait_for("browser-duck-callbacks=")  # past the health pass: steady state
    else:
        time.sleep(1.5)


def count(binary, seconds, ducking, latency_us):
    with tempfile.TemporaryDirectory() as folder:
        helper = Helper(binary, folder, busy_machine(ducking, latency_us), journal=True)
        settle(helper, ducking)
        offset = os.path.getsize(helper.journal)
        time.sleep(seconds)
        with open(helper.journal) as journal:
            journal.seek(offset)
            lines = [json.loads(text) for text in journal.read().splitlines() if text]
        helper.end()
    calls = [line for line in lines if line.get("event") == "call"]
    # The window may cut the first and last pass; count whole ones only.
    whole = passes_of(calls)[1:-1]
    if len(whole) < 3:
        raise RuntimeError(f"only {len(whole)} whole passes in {seconds} s")
    measured = whole[:-1]
    span = whole[-1][0]["mono"] - whole[0][0]["mono"]
    per_pass = [len(one) for one in measured]
    breakdown = collections.Counter(label(call) for one in measured for call in one)
    failed = sum(1 for one in measured for call in one if call["status"] != 0)
    return {
        "passes": len(measured),
        "per_pass": per_pass,
        "per_second": sum(per_pass) / span,
        "passes_per_second": len(measured) / span,
        "breakdown": {name: n / len(measured) for name, n in breakdown.items()},
        "failed": failed,
        # A call's journal line is written as it returns, after its latency:
        # the first call of a pass began one latency before its line.
        "busy_ms": [1000 * (one[-1]["mono"] - one[0]["mono"]) + latency_us / 1000 for one in measured],
        "period_ms": [1000 * (later[0]["mono"] - one[0]["mono"]) for one, later in zip(whole, whole[1:])],
    }


def cpu(binary, seconds, ducking, latency_us):
    with tempfile.TemporaryDirectory() as folder:
        helper = Helper(binary, folder, busy_machine(ducking, latency_us))
        settle(helper, ducking)
        load_before = os.getloadavg()[0]
        percent = main_thread_cpu_percent(helper, seconds)
        load_after = os.getloadavg()[0]
        helper.end()
        return percent, (load_before, load_after)


def report_counts(state, latency_us, counted):
    per_pass = counted["per_pass"]
    print(f"{state}, latency {latency_us} us: {counted['passes']} passes, "
          f"{statistics.median(per_pass):g} calls a pass (min {min(per_pass)}, max {max(per_pass)}), "
          f"{counted['per_second']:.1f} calls/s at {counted['passes_per_second']:.2f} passes/s, "
          f"{counted['failed']} failed; calls of a pass span median {statistics.median(counted['busy_ms']):.2f} ms")
    for name, mean in sorted(counted["breakdown"].items(), key=lambda item: -item[1]):
        print(f"    {mean:6.2f} a pass  {mean * counted['passes_per_second']:7.1f}/s  {name}")
    for cost_us in (10, 100):
        busy = counted["per_second"] * cost_us / 1e6
        print(f"    at {cost_us} us a call: {busy * 1000:.2f} ms of calls per second = {100 * busy:.2f}% of one core "
              f"if all of it were CPU; {statistics.median(per_pass) * cost_us / 1000:.2f} ms of waiting a pass")


def report_slices(state, latency_us, counted):
    busy, periods = counted["busy_ms"], counted["period_ms"]
    shares = [100 * b / p for b, p in zip(busy, periods)]
    overruns = sum(1 for period in periods if period > SLICE_MS + OVERRUN_MS)
    print(f"{state}, {latency_us} us a call: {counted['passes']} passes, "
          f"{statistics.median(counted['per_pass']):g} calls a pass; in calls "
          f"{statistics.median(busy):.2f} ms a pass (max {max(busy):.2f}), "
          f"{statistics.median(shares):.2f}% of the pass period (max {max(shares):.2f}%); "
          f"period median {statistics.median(periods):.1f} ms, max {max(periods):.1f} ms; "
          f"{overruns} periods over {SLICE_MS + OVERRUN_MS} ms", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("helper")
    parser.add_argument("--count-seconds", type=float, default=10)
    parser.add_argument("--cpu-seconds", type=float, default=20)
    parser.add_argument("--cpu-runs", type=int, default=3)
    parser.add_argument("--latencies", default="0,10,100", help="call latencies in microseconds, comma-separated")
    parser.add_argument("--slices", type=int, help="only the slice shares, at this call latency in microseconds")
    options = parser.parse_args()
    latencies = [int(text) for text in options.latencies.split(",")]
    if options.slices is not None:
        print(f"machine: {CLIENTS} audio clients, every call sleeping {options.slices} us; {os.cpu_count()} CPUs")
        for ducking, state in ((False, "idle"), (True, "ducking")):
            report_slices(state, options.slices, count(options.helper, options.count_seconds, ducking, options.slices))
        return

    print(f"machine: {CLIENTS} audio clients; ducking: {len(PLAYING_BROWSERS)} browsers playing; "
          f"{len(OTHERS_PLAYING)} other apps playing throughout; {os.cpu_count()} CPUs")
    rates = {}
    for ducking, state in ((False, "idle"), (True, "ducking")):
        for latency_us in latencies:
            counted = count(options.helper, options.count_seconds, ducking, latency_us)
            report_counts(state, latency_us, counted)
            rates[(state, latency_us)] = counted["per_second"]
    for ducking, state in ((False, "idle"), (True, "ducking")):
        baseline = None
        for latency_us in latencies:
            shares, loads = [], []
            for _ in range(options.cpu_runs):
                share, load = cpu(options.helper, options.cpu_seconds, ducking, latency_us)
                shares.append(share)
                loads.extend(load)
            share = statistics.median(shares)
            line = (f"main-thread CPU, {state}, latency {latency_us} us: median {share:.3f}% of one core over "
                    f"{len(shares)} runs of {options.cpu_seconds:g} s ({min(shares):.3f}-{max(shares):.3f}; "
                    f"load average {min(loads):.1f}-{max(loads):.1f})")
            if latency_us == 0:
                baseline = share
            elif baseline is not None:
                # What blocking and waking costs the caller, per call, on this machine.
                extra_us = (share - baseline) / 100 / rates[(state, latency_us)] * 1e6
                line += f"; {extra_us:.1f} us more CPU per call than without latency"
            print(line, flush=True)


if __name__ == "__main__":
    main()
