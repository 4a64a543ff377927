#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the full-screen program on a pseudo-terminal of 80x25.

  start-up   time from starting the program to the drawn main menu (goal < 40 ms)
  key        time from a key press (F1) to the updated screen     (goal < 10 ms)
  idle CPU   share of one core used while it sits at the main menu  (goal < 0.5 %)

Usage: bench/idle_and_latency.py [PROGRAM] [--runs N] [--idle-seconds S] [--midi LINK]
PROGRAM defaults to build/patchferry. Prints one line a figure.
"""

import argparse
import fcntl
import glob
import os
import pty
import select
import signal
import statistics
import struct
import termios
import time

MENU_DRAWN = b"F10 - Exit"  # on the main menu's bar; the output then pauses
F1 = b"\x1bOP"
ESC = b"\x1b"
QUIET_S = 0.05  # output that pauses this long is taken to be complete


class Session:
    """The program on the slave side of a pseudo-terminal, read by its master."""

    def __init__(self, program, midi):
        self.started = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = os.environ.get("BENCH_TERM", "xterm-256color")
            os.execv(program, [program, "--midi", midi])
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.output = b""

    def read_until(self, marker, timeout=10.0):
        """Seconds from `since` until `marker` is seen and the output then pauses."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            wait = QUIET_S if last is not None and marker in self.output else 0.5
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                if last is not None and marker in self.output:
                    return last
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.output += chunk
            last = time.monotonic()
        raise RuntimeError("never saw %r" % marker)

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.monotonic()))
            if ready:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    return

    def press(self, key):
        """Seconds from writing `key` until the screen update it caused has arrived."""
        self.drain(0.02)
        before = len(self.output)
        pressed = time.monotonic()
        os.write(self.fd, key)
        last = None
        while True:
            ready, _, _ = select.select([self.fd], [], [], QUIET_S if last else 2.0)
            if not ready:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.output += chunk
            last = time.monotonic()
        if last is None or len(self.output) == before:
            raise RuntimeError("the key changed nothing on the screen")
        return last - pressed

    def cpu_seconds(self):
        """CPU time of all the program's threads, from the scheduler's nanoseconds."""
        total = 0
        for path in glob.glob("/proc/%d/task/*/schedstat" % self.pid):
            try:
                with open(path) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
        return total / 1e9

    def end(self):
        try:
            os.write(self.fd, ESC)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                pid, _ = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    break
                self.drain(0.05)
            else:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
        finally:
            os.close(self.fd)


def ms(seconds):
    return "%.2f ms" % (seconds * 1000)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?", default="build/patchferry")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--midi", default="none")
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    starts, keys = [], []
    for _ in range(args.runs):
        session = Session(program, args.midi)
        try:
            starts.append(session.read_until(MENU_DRAWN) - session.started)
            keys.append(session.press(F1))
        finally:
            session.end()

    session = Session(program, args.midi)
    try:
        session.read_until(MENU_DRAWN)
        session.drain(0.5)
        cpu_before, wall_before = session.cpu_seconds(), time.monotonic()
        session.drain(args.idle_seconds)
        cpu_after, wall_after = session.cpu_seconds(), time.monotonic()
    finally:
        session.end()
    idle = (cpu_after - cpu_before) / (wall_after - wall_before)

    print("start-up to drawn main menu (--midi %s): median %s, worst %s over %d runs (goal < 40 ms)"
          % (args.midi, ms(statistics.median(starts)), ms(max(starts)), len(starts)))
    print("F1 to updated screen: median %s, worst %s over %d runs (goal < 10 ms)"
          % (ms(statistics.median(keys)), ms(max(keys)), len(keys)))
    print("CPU at the main menu: %.3f %% of one core over %.1f s (goal < 0.5 %%)"
          % (idle * 100, wall_after - wall_before, ))


if __name__ == "__main__":
    main()
