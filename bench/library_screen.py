#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the library screen on collections of 1,000, 20,000 and 100,000
bank files made by bench/make_library.py, on a warm cache:

  on screen   time from starting `patchferry library DIR` in an 80x25 tmux
              window until the whole collection is on the screen, sorted by
              name (the real program, looked at every few ms; its peak memory)
  keystroke   time from one keystroke of filtering to the screen drawn
              again (build/bench/library_screen, the screen's own code on the
              headless platform: a first letter over the whole list, letters
              that narrow it, letters taken back), the slowest of them
  reading     the same program's time until the collection is read and
              sorted, and its peak memory

Usage: bench/library_screen.py [--build DIR] [--sizes N...] [--libraries DIR]
                               [--runs N]
Libraries are made in a temporary directory and removed afterwards, unless
--libraries names a directory to keep them in (and to find them next time).
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_library import make_library  # noqa: E402

def warm(directory):
    """Reads every file once, so that the runs find them in the page cache."""
    for root, _, files in os.walk(directory):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                while f.read(1 << 20):
                    pass


def measure_headless(program, directory):
    out = subprocess.run([program, directory], check=True, capture_output=True, text=True).stdout
    figures = {"strokes": []}
    for line in out.splitlines():
        key, _, rest = line.partition(" ")
        if key == "keystroke_ms":
            figures["strokes"].append(line)
        else:
            figures[key] = rest
    return figures


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Tmux:
    """A tmux server of its own, its socket in a temporary directory."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="patchferry-bench-tmux-")
        self.socket = os.path.join(self.dir, "tmux.sock")

    def run(self, *words):
        return subprocess.run(["tmux", "-S", self.socket, *words], check=True,
                              capture_output=True, text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def measure_program(program, directory, voices):
    """Seconds from starting the program in an 80x25 tmux window until its
    header box counts every voice and the reading line is gone (the whole
    collection on the screen, sorted), looked at every few milliseconds; and
    the program's peak memory (KiB)."""
    count = f"{voices:,} voices"
    tmux = Tmux()
    try:
        started = time.monotonic()
        tmux.run("new-session", "-d", "-x", "80", "-y", "25",
                 f"exec {program} --midi none library {directory}")
        pid = int(tmux.run("list-panes", "-F", "#{pane_pid}").strip())
        deadline = started + 300
        while time.monotonic() < deadline:
            rows = tmux.run("capture-pane", "-p").split("\n")
            if len(rows) > 22 and count in rows[1] and "Reading" not in rows[22]:
                shown = time.monotonic() - started
                peak = peak_memory_kib(pid)
                tmux.run("send-keys", "Escape")
                return shown, peak
            time.sleep(0.005)
        raise RuntimeError(f"{program} never showed {count}")
    finally:
        tmux.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 20000, 100000])
    parser.add_argument("--libraries")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = os.path.join(args.build, "patchferry")
    bench = os.path.join(args.build, "bench", "library_screen")
    home = args.libraries or tempfile.mkdtemp(prefix="patchferry-library-")
    try:
        print(f"{'files':>8} {'voices':>10} {'on screen':>10} {'memory':>9}"
              f" {'reading':>9} {'memory':>9} {'keystroke':>10}")
        print(f"{'':>8} {'':>10} {'(program)':>10} {'(peak)':>9}"
              f" {'(screen)':>9} {'(peak)':>9} {'(slowest)':>10}")
        details = []
        for size in args.sizes:
            directory = os.path.join(home, f"library-{size}")
            if not os.path.isdir(directory):
                make_library(directory, size)
            warm(directory)
            runs = [measure_headless(bench, directory) for _ in range(args.runs)]
            voices = int(runs[0]["voices"])
            reading = statistics.median(float(r["on_screen_sorted_ms"]) for r in runs)
            stroke = statistics.median(float(r["slowest_keystroke_ms"]) for r in runs)
            memory = max(float(r["peak_resident_mib"]) for r in runs)
            shown = [measure_program(program, directory, voices) for _ in range(args.runs)]
            on_screen = statistics.median(s for s, _ in shown)
            program_memory = max(p for _, p in shown) / 1024
            print(f"{size:>8,} {voices:>10,} {on_screen:>9.2f}s {program_memory:>6.0f} MiB"
                  f" {reading / 1000:>8.2f}s {memory:>5.0f} MiB {stroke:>8.1f}ms")
            details.append((size, runs[-1]["strokes"]))
        print()
        for size, strokes in details:
            print(f"keystrokes at {size:,} files (last run):")
            for line in strokes:
                print("  " + re.sub(r"^keystroke_ms ", "", line).replace(" ", " ms ", 1))
    finally:
        if not args.libraries:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
