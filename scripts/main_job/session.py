#!/usr/bin/env python3
"""A scripted session on the simulated machine: a browser plays, the helper
ducks it while the heartbeat is kept fresh, then the heartbeat is let go and
the helper restores and ends. Writes the helper's lines, the journal and a
picture of the level at which each app is heard over time.

With --headset the default output is a Bluetooth headset whose microphone
opens half a second into ducking: it switches to hands-free (48 kHz stereo to
24 kHz mono, its IO stalled 200 ms), and the helper must build again and duck
on. The picture shows the levels around the switch, with the switch and the
rebuild marked.

With --denied the machine withholds audio capture from the helper (as a Mac
whose host app is not allowed under System Audio Recording): the helper must
refuse at once, and the picture shows the browsers staying at their own level
for the whole of its short life."""

import json
import os
import subprocess
import sys
import threading
import time

# The default simulated machine's processes (its README lists them).
names = {"97": "Chrome helper", "98": "Chrome", "99": "Safari (idle)", "101": "Music",
         "102": "Safari page (WebKit GPU process)", "103": "Mail sound (WebKit GPU process)"}
# Of those, the ones the helper ducks.
browser_sounds = {"97", "98", "102"}

# The default machine with audio capture refused.
denied_machine = {
    "devices": [{"id": 41, "uid": "BuiltInSpeakerDevice", "name": "MacBook Pro Speakers"}],
    "default_output": 41,
    "processes": [
        {"id": 97, "pid": 1201, "bundle": "com.google.Chrome.helper", "playing": True, "level": 0.4},
        {"id": 98, "pid": 1188, "bundle": "com.google.Chrome", "playing": True, "level": 0.3},
        {"id": 99, "pid": 1302, "bundle": "com.apple.Safari", "playing": False, "level": 0.5},
        {"id": 101, "pid": 1410, "bundle": "com.apple.Music", "playing": True, "level": 0.6},
        {"id": 102, "pid": 1350, "bundle": "com.apple.WebKit.GPU", "playing": True, "level": 0.5, "responsible": 1302},
        {"id": 103, "pid": 1544, "bundle": "com.apple.WebKit.GPU", "playing": True, "level": 0.35,
         "responsible": 1520},
    ],
    "apps": [{"pid": 1520, "bundle": "com.apple.mail"}],
    "capture_permission": "denied",
    # Each call costs what a message to a Mac's audio server does, so the
    # helper's steps spread out enough to be told apart in the picture.
    "call_latency_us": 150,
}


def headset_machine(rate, channels):
    """The default machine's processes playing into AirPods as the default output."""
    return {
        "devices": [{"id": 41, "uid": "AirPods", "name": "AirPods Pro", "transport": "blue", "rate": rate,
                     "output_channels": channels}],
        "default_output": 41,
        "processes": denied_machine["processes"],
        "apps": denied_machine["apps"],
    }


# What the headset picture marks, from the machine's journal; the first of
# each at or after the switch.
headset_steps = {"format_change": "microphone opens: hands-free", "format_changed": "IO back: 24 kHz mono",
                 "stop": "torn down", "start": "rebuilt"}

# What the denied picture marks, from the machine's journal.
denied_steps = {"create_tap": "tap made", "create_aggregate": "aggregate made", "create_ioproc": "IOProc made",
                "destroy_tap": "torn down"}


def write_atomically(path, description):
    """A half-written description would be a bad one: write, then rename."""
    with open(path + ".tmp", "w") as file:
        json.dump(description, file)
    os.replace(path + ".tmp", path)


def main():
    helper, out_dir, fresh_seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    denied = sys.argv[4:] == ["--denied"]
    headset = sys.argv[4:] == ["--headset"]
    suffix = "-denied" if denied else "-headset" if headset else ""
    os.makedirs(out_dir, exist_ok=True)
    journal = os.path.join(out_dir, f"journal{suffix}.jsonl")
    heartbeat = os.path.join(out_dir, f"heartbeat{suffix}")
    for stale in (journal,):
        if os.path.exists(stale):
            os.remove(stale)
    open(heartbeat, "w").close()

    env = dict(os.environ, HALVO_SIM_AUDIO_JOURNAL=journal)
    env.pop("HALVO_SIM_AUDIO_MACHINE", None)  # the default machine
    if denied:
        machine = os.path.join(out_dir, "machine-denied.json")
        with open(machine, "w") as description:
            json.dump(denied_machine, description)
        env["HALVO_SIM_AUDIO_MACHINE"] = machine
    if headset:
        machine = os.path.join(out_dir, "machine-headset.json")
        write_atomically(machine, headset_machine(48000, 2))
        env["HALVO_SIM_AUDIO_MACHINE"] = machine
    began = time.monotonic()
    child = subprocess.Popen([helper, heartbeat], stderr=subprocess.PIPE, env=env, text=True)
    lines = []

    def read_lines():
        for line in child.stderr:
            stamp = time.monotonic()
            lines.append((stamp, line.rstrip("\n")))
            print(f"  +{stamp - began:5.2f}s  {line.rstrip()}", flush=True)

    reader = threading.Thread(target=read_lines)
    reader.start()
    print(f"keeping the heartbeat fresh for {fresh_seconds:.0f} s{' or until the helper ends' if denied else ''}, then letting it go")
    switch_due = None
    while time.monotonic() - began < fresh_seconds and child.poll() is None:
        os.utime(heartbeat)
        if headset and switch_due is None and any("started" in text for _, text in lines):
            switch_due = time.monotonic() + 0.5
        if switch_due is not None and time.monotonic() >= switch_due:
            print("  the microphone opens: the headset switches to hands-free (24 kHz, mono)", flush=True)
            write_atomically(machine, headset_machine(24000, 1))
            switch_due = float("inf")
        time.sleep(0.05 if denied or headset else 0.5)
    status = child.wait(timeout=30)
    reader.join()
    print(f"helper exited with status {status} after {time.monotonic() - began:.2f} s")

    heard = []
    steps = []
    with open(journal) as entries:
        for text in entries:
            entry = json.loads(text)
            if entry.get("event") == "heard":
                heard.append(entry)
            elif headset and entry.get("event") in headset_steps:
                steps.append((entry["mono"], headset_steps[entry["event"]]))
            elif denied and entry.get("event") in denied_steps:
                steps.append((entry["mono"], denied_steps[entry["event"]]))
            elif entry.get("event") == "call" and entry.get("fn") == "set" and entry.get("selector") == "tdsc":
                answer = "refused (!hog)" if entry["status"] == 560492391 else f"status {entry['status']}"
                steps.append((entry["mono"], f"description written back: {answer}"))
    processes = sorted({key for entry in heard for key in entry["levels"]}, key=int)

    # The refused helper is done within milliseconds of its first call, so
    # that picture counts milliseconds from the machine's first journal line
    # and marks the helper's steps instead of its lines.
    if denied:
        origin = heard[0]["mono"] if heard else began
        scale, unit = 1000.0, "milliseconds since the first heard line of the simulated machine"
        marks = [((stamp - origin) * scale, label) for stamp, label in steps]
    elif headset:
        # Milliseconds around the switch: the full-level moment is short.
        switched = [stamp for stamp, label in steps if label == headset_steps["format_change"]]
        origin = switched[0] if switched else began
        scale, unit = 1000.0, "milliseconds since the headset switched to hands-free"
        marks = []
        for label in headset_steps.values():
            after = [stamp for stamp, step in steps if step == label and stamp >= origin]
            if after:
                marks.append(((after[0] - origin) * scale, label))
        full = sum(later["mono"] - entry["mono"] for entry, later in zip(heard, heard[1:])
                   if entry["mono"] >= origin and entry["levels"].get("98") == 0.3)
        print(f"Chrome heard at its full level for {full * 1000:.1f} ms after the switch")
        heard = [entry for entry in heard if -400 <= (entry["mono"] - origin) * scale <= 1200]
    else:
        origin = began
        scale, unit = 1.0, "seconds since the helper started"
        marks = [(stamp - began, text.split("] ", 1)[-1].split("=")[0]) for stamp, text in lines
                 if "started" in text or "restored" in text]
    data = os.path.join(out_dir, f"heard{suffix}.dat")
    with open(data, "w") as table:
        for entry in heard:
            row = [f"{(entry['mono'] - origin) * scale:.3f}"] + [f"{entry['levels'].get(p, 0):.4f}" for p in processes]
            table.write(" ".join(row) + "\n")

    picture = os.path.join(out_dir, f"heard-levels{suffix}.png")
    title = ("Audio capture denied: the helper refuses, every app stays at its own level" if denied else
             "Bluetooth headset switching to hands-free while ducking: silent during the stall, rebuilt at 24 kHz mono"
             if headset else "Level at which each app is heard (simulated default machine)")
    plot = [
        "set terminal pngcairo size 1000,480 font 'sans,10'",
        f"set output '{picture}'",
        f"set title '{title}'",
        f"set xlabel '{unit}'",
        "set ylabel 'heard level (peak amplitude)'",
        # Room above the levels for the headset's step labels.
        "set yrange [0:1]" if headset else "set yrange [0:*]",
        "set offsets graph 0.03, graph 0.03, graph 0.1, 0" if denied else "set offsets 0, 0, graph 0.1, 0",
        "set key outside bottom center horizontal",
        "set bmargin 6",
        "set grid",
    ]
    for number, (when, label) in enumerate(marks, 1):
        plot.append(f"set arrow {number} from {when:.3f}, graph 0 to {when:.3f}, graph 1 nohead dt 2 lc rgb '#888888'")
        # The first mark's text goes right of its line, later ones left, so
        # the last one stays inside the plot.
        if headset:
            # A few steps within milliseconds of each other: one line of text
            # each, stepping down the plot.
            plot.append(f"set label {number} '{label}' at {when:.3f}, graph {0.97 - 0.07 * number:.2f} "
                        "left offset 0.5,0 textcolor rgb '#444444'")
            continue
        if denied:
            # Many steps close together: upright labels beside their lines.
            plot.append(f"set label {number} '{label}' at {when:.3f}, graph 0.03 rotate by 90 left offset -0.8,0 "
                        "textcolor rgb '#444444'")
            continue
        side = "left offset 0.5,0" if number == 1 else "right offset -0.5,0"
        plot.append(f"set label {number} '{label}' at {when:.3f}, graph 0.97 {side} textcolor rgb '#444444'")
    series = [f"'{data}' using 1:{column + 2} with steps lw 2 title '{names.get(p, p)}'"
              for column, p in enumerate(processes)]
    plot.append("plot " + ", ".join(series))
    subprocess.run(["gnuplot"], input="\n".join(plot), text=True, check=True)
    print(f"picture: {picture}")
    if headset:
        # Survived as it should be: built again, no error line, orderly end.
        texts = [text for _, text in lines]
        survived = (status == 0 and sum("started" in text for text in texts) >= 2
                    and not any("unavailable" in text for text in texts))
        print("the helper built again after the switch and ducked on" if survived
              else "the helper did not survive the switch")
        return 0 if survived else 1
    if denied:
        # Refused as it should be: one error line, status 1, nobody muted.
        refused = (status == 1 and [text for _, text in lines] ==
                   ["[voice-media] browser-duck-unavailable: audio-capture-not-permitted"]
                   and not any(entry["muted"] for entry in heard))
        print("the helper refused and muted nothing" if refused else "the helper did not refuse as it should")
        return 0 if refused else 1
    # What the picture is for: while the helper ducks, each browser's sound
    # (Safari's page through its WebKit GPU process among them) at half its
    # own level, and every other app's (Mail's WebKit GPU process among them)
    # at its own.
    expected = {str(process["id"]): process["level"] * (0.5 if str(process["id"]) in browser_sounds else 1.0)
                for process in denied_machine["processes"] if process["playing"]}
    started = [stamp for stamp, text in lines if text.endswith("browser-duck-started")]
    restored = [stamp for stamp, text in lines if text.endswith("browser-duck-restored")]
    ducked = [entry["levels"] for entry in heard
              if started and restored and started[0] + 0.3 <= entry["mono"] <= restored[0] - 0.2]
    as_drawn = bool(ducked) and all(abs(levels.get(process, 0) - level) < 0.005
                                    for levels in ducked for process, level in expected.items())
    print("the browsers heard at half while ducked, Safari's page among them; Mail's sound and Music at full"
          if as_drawn else "the picture does not show the browsers at half and the other apps at full while ducked")
    return status if as_drawn else 1


if __name__ == "__main__":
    sys.exit(main())
