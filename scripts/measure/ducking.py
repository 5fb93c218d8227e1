#!/usr/bin/env python3
"""Measured runs of halvo-voice-media on the simulated machine (not tests):
main-thread CPU while ducking and while idle, reaction from SIGTERM and from a
stale heartbeat to the restored line, and an endurance run of rebuilds with the
default output device flapping between two devices.

usage: ducking.py HELPER [--runs 20] [--rebuilds 500] [--cpu-seconds 20]"""

import argparse
import json
import random
import os
import signal
import statistics
import subprocess
import tempfile
import threading
import time

def machine(default_output=41, chrome_playing=True):
    return json.dumps({
        "devices": [
            {"id": 41, "uid": "BuiltInSpeakerDevice", "rate": 48000, "buffer_frames": 512},
            {"id": 42, "uid": "HeadphonesDevice", "transport": "usb ", "rate": 48000, "buffer_frames": 512},
        ],
        "default_output": default_output,
        "processes": [
            {"id": 97, "bundle": "com.google.Chrome", "playing": chrome_playing, "level": 0.5},
            {"id": 130, "bundle": "com.apple.Music", "playing": True, "level": 0.6},
        ],
    })


def write_atomically(path, text):
    with open(path + ".writing", "w") as out:
        out.write(text)
    os.replace(path + ".writing", path)


class Helper:
    def __init__(self, binary, folder, description, journal=False):
        self.folder = folder
        self.machine = os.path.join(folder, "machine.json")
        self.heartbeat = os.path.join(folder, "heartbeat")
        self.journal = os.path.join(folder, "journal.jsonl")
        write_atomically(self.machine, description)
        with open(self.heartbeat, "w"):
            pass
        future = time.time() + 3600
        os.utime(self.heartbeat, (future, future))
        env = dict(os.environ, HALVO_SIM_AUDIO_MACHINE=self.machine)
        if journal:
            env["HALVO_SIM_AUDIO_JOURNAL"] = self.journal
        else:
            env.pop("HALVO_SIM_AUDIO_JOURNAL", None)
        self.lines = []
        self.changed = threading.Condition()
        self.process = subprocess.Popen([binary, self.heartbeat], stderr=subprocess.PIPE, text=True, env=env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.changed:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self.changed.notify_all()

    def wait_for(self, text, count=1, timeout=10.0):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                matching = [stamp for stamp, line in self.lines if text in line]
                if len(matching) >= count:
                    return matching[count - 1]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {count}x '{text}' in {self.lines}")
                self.changed.wait(left)

    def main_thread_cpu_seconds(self):
        # schedstat counts nanoseconds on the CPU; stat's clock ticks are too coarse here.
        with open(f"/proc/{self.process.pid}/task/{self.process.pid}/schedstat") as stat:
            return int(stat.read().split()[0]) / 1e9

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=10)
        self.reader.join(timeout=5)
        return status


def main_thread_cpu_percent(helper, seconds):
    """Share of one core the helper's main thread used over the next `seconds`."""
    before, began = helper.main_thread_cpu_seconds(), time.monotonic()
    time.sleep(seconds)
    used = helper.main_thread_cpu_seconds() - before
    return 100.0 * used / (time.monotonic() - began)


def cpu(binary, seconds, playing):
    with tempfile.TemporaryDirectory() as folder:
        helper = Helper(binary, folder, machine(chrome_playing=playing))
        if playing:
            helper.wait_for("browser-duck-callbacks=")
        else:
            time.sleep(1.0)
        percent = main_thread_cpu_percent(helper, seconds)
        helper.end()
        return percent


def reaction(binary, runs, how):
    delays = []
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as folder:
            helper = Helper(binary, folder, machine())
            helper.wait_for("browser-duck-started")
            # A random moment within the slices, so the figures cover every phase.
            time.sleep(random.uniform(0.3, 0.8))
            began = time.monotonic()
            if how == "sigterm":
                helper.process.send_signal(signal.SIGTERM)
            else:
                past = time.time() - 60
                os.utime(helper.heartbeat, (past, past))
            restored = helper.wait_for("browser-duck-restored")
            delays.append(restored - began)
            helper.end()
    return delays


def endurance(binary, rebuilds):
    with tempfile.TemporaryDirectory() as folder:
        helper = Helper(binary, folder, machine(), journal=True)
        helper.wait_for("browser-duck-started")
        samples = [(0, helper.rss_kib())]
        began = time.monotonic()
        for build in range(1, rebuilds + 1):
            write_atomically(helper.machine, machine(default_output=42 if build % 2 else 41))
            helper.wait_for("browser-duck-started", count=build + 1, timeout=10)
            if build % 100 == 0:
                samples.append((build, helper.rss_kib()))
        elapsed = time.monotonic() - began
        status = helper.end()
        live = None
        with open(helper.journal) as journal:
            for text in journal:
                entry = json.loads(text)
                if entry.get("event") == "heard":
                    live = entry["live"]
        return samples, elapsed, status, live


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("helper")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--rebuilds", type=int, default=500)
    parser.add_argument("--cpu-seconds", type=float, default=20)
    options = parser.parse_args()

    ducking = cpu(options.helper, options.cpu_seconds, True)
    idle = cpu(options.helper, options.cpu_seconds, False)
    print(f"main-thread CPU while ducking one browser: {ducking:.3f}% of one core")
    print(f"main-thread CPU while idle (no browser playing): {idle:.3f}% of one core")

    for how, label in (("sigterm", "SIGTERM"), ("stale", "heartbeat stale")):
        delays = reaction(options.helper, options.runs, how)
        print(f"{label} -> restored line over {len(delays)} runs: median {statistics.median(delays) * 1000:.0f} ms, "
              f"worst {max(delays) * 1000:.0f} ms")

    samples, elapsed, status, live = endurance(options.helper, options.rebuilds)
    print(f"{options.rebuilds} rebuilds (default device flapping) in {elapsed:.1f} s, exit status {status}, "
          f"left alive at the end: {live}")
    print("resident memory (KiB) after N rebuilds: " + ", ".join(f"{n}: {kib}" for n, kib in samples))


if __name__ == "__main__":
    main()
