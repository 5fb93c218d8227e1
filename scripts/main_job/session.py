#!/usr/bin/env python3
"""A scripted session on the simulated machine: a browser plays, the helper
ducks it while the heartbeat is kept fresh, then the heartbeat is let go and
the helper restores and ends. Writes the helper's lines, the journal and a
picture of the level at which each app is heard over time."""

import json
import os
import subprocess
import sys
import threading
import time

# The default simulated machine's processes (its README lists them).
names = {"97": "Chrome helper", "98": "Chrome", "99": "Safari (idle)", "101": "Music"}


def main():
    helper, out_dir, fresh_seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    os.makedirs(out_dir, exist_ok=True)
    journal = os.path.join(out_dir, "journal.jsonl")
    heartbeat = os.path.join(out_dir, "heartbeat")
    for stale in (journal,):
        if os.path.exists(stale):
            os.remove(stale)
    open(heartbeat, "w").close()

    env = dict(os.environ, HALVO_SIM_AUDIO_JOURNAL=journal)
    env.pop("HALVO_SIM_AUDIO_MACHINE", None)  # the default machine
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
    print(f"keeping the heartbeat fresh for {fresh_seconds:.0f} s, then letting it go")
    while time.monotonic() - began < fresh_seconds:
        os.utime(heartbeat)
        time.sleep(0.5)
    status = child.wait(timeout=30)
    reader.join()
    print(f"helper exited with status {status} after {time.monotonic() - began:.2f} s")

    heard = []
    with open(journal) as entries:
        for text in entries:
            entry = json.loads(text)
            if entry.get("event") == "heard":
                heard.append(entry)
    processes = sorted({key for entry in heard for key in entry["levels"]}, key=int)

    data = os.path.join(out_dir, "heard.dat")
    with open(data, "w") as table:
        for entry in heard:
            row = [f"{entry['mono'] - began:.3f}"] + [f"{entry['levels'].get(p, 0):.4f}" for p in processes]
            table.write(" ".join(row) + "\n")
    marks = [(stamp - began, text.split("] ", 1)[-1].split("=")[0]) for stamp, text in lines
             if "started" in text or "restored" in text]

    picture = os.path.join(out_dir, "heard-levels.png")
    plot = [
        "set terminal pngcairo size 1000,480 font 'sans,10'",
        f"set output '{picture}'",
        "set title 'Level at which each app is heard (simulated default machine)'",
        "set xlabel 'seconds since the helper started'",
        "set ylabel 'heard level (peak amplitude)'",
        "set yrange [0:*]",
        "set offsets 0, 0, graph 0.1, 0",
        "set key outside bottom center horizontal",
        "set bmargin 6",
        "set grid",
    ]
    for number, (when, label) in enumerate(marks, 1):
        plot.append(f"set arrow {number} from {when:.3f}, graph 0 to {when:.3f}, graph 1 nohead dt 2 lc rgb '#888888'")
        # The first mark's text goes right of its line, later ones left, so
        # the last one stays inside the plot.
        side = "left offset 0.5,0" if number == 1 else "right offset -0.5,0"
        plot.append(f"set label {number} '{label}' at {when:.3f}, graph 0.97 {side} textcolor rgb '#444444'")
    series = [f"'{data}' using 1:{column + 2} with steps lw 2 title '{names.get(p, p)}'"
              for column, p in enumerate(processes)]
    plot.append("plot " + ", ".join(series))
    subprocess.run(["gnuplot"], input="\n".join(plot), text=True, check=True)
    print(f"picture: {picture}")
    return status


if __name__ == "__main__":
    sys.exit(main())
