#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the voice editor (patchferry edit) on a pseudo-terminal of 80x25,
against tx81z-sim with its realistic timing, through a relay that times every
byte the program puts on the wire:

  key to wire   from a key press ('+' on a value) to the first byte of its
                parameter change on the wire, with the queue idle (goal < 5 ms)
  key held      '+' held for 3 s at a terminal's repeat rate (25 a second):
                the changes sent, "Midi Buffer Full" on the simulator's display
                (goal: never), and whether the simulator's edit buffer, asked
                for one pacing interval after the key is let go, holds the
                voice the screen shows (written by F4 to compare)

Usage: bench/voice_editor.py [BUILD-DIR] [--rounds N]
Prints one line a figure.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty

VOICE_BANK_REQUEST = b"\xF0\x43\x20\x04\xF7"
EDIT_BUFFER_REQUEST = b"\xF0\x43\x20\x7ELM  8976AE\xF7"
VOICE_BANK_SIZE = 4104
EDIT_BUFFER_SIZE = 41 + 101
PACING_INTERVAL_S = 0.100  # the paced queue's interval after a parameter change
REPEAT_PER_S = 25
HELD_S = 3.0
DOWN, RIGHT, ENTER, F4 = b"\x1b[B", b"\x1b[C", b"\r", b"\x1bOS"


class Simulator:
    def __init__(self, program, *args):
        self.process = subprocess.Popen([program, "--pty", *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.pty = self.process.stdout.readline().strip()
        self.lines = []
        threading.Thread(target=self.read_lines, daemon=True).start()

    def read_lines(self):
        for line in self.process.stderr:
            self.lines.append(line.rstrip("\n"))

    def stop(self):
        self.process.terminate()
        self.process.wait()


def bank_from(program):
    """The simulator's own Voice bank, to edit a voice of."""
    sim = Simulator(program, "fast")
    fd = os.open(sim.pty, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    os.write(fd, VOICE_BANK_REQUEST)
    got = b""
    deadline = time.monotonic() + 5
    while len(got) < VOICE_BANK_SIZE and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.2)[0]:
            got += os.read(fd, VOICE_BANK_SIZE - len(got))
    os.close(fd)
    sim.stop()
    return got


class Relay:
    """The program's MIDI link: a pseudo-terminal whose bytes are timed and
    passed on to the simulator's, and the simulator's answers passed back.
    While `asking`, the simulator's answers are kept here instead."""

    def __init__(self, sim_pty):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.sim = os.open(sim_pty, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.sim)
        self.sent = []  # (monotonic seconds, byte) from the program
        self.asking = False
        self.answer = b""
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while self.running:
            ready, _, _ = select.select([self.master, self.sim], [], [], 0.05)
            if self.master in ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                now = time.monotonic()
                with self.lock:
                    self.sent.extend((now, b) for b in data)
                os.write(self.sim, data)
            if self.sim in ready:
                data = os.read(self.sim, 4096)
                with self.lock:
                    if self.asking:
                        self.answer += data
                        continue
                os.write(self.master, data)

    def count(self):
        with self.lock:
            return len(self.sent)

    def since(self, n):
        with self.lock:
            return list(self.sent[n:])

    def ask(self, request, size, timeout=3.0):
        with self.lock:
            self.asking, self.answer = True, b""
        os.write(self.sim, request)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.answer) >= size:
                    break
            time.sleep(0.005)
        with self.lock:
            self.asking = False
            return self.answer[:size]

    def close(self):
        self.running = False


class Editor:
    def __init__(self, program, work, midi, *args):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TERM"] = os.environ.get("BENCH_TERM", "xterm-256color")
            os.execv(program, [program, "--midi", midi, "edit", *args])
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.output = b""
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        start = len(self.output)
        while time.monotonic() < deadline:
            if text in self.output[max(0, start - 200):]:
                return True
            time.sleep(0.01)
        raise SystemExit(f"the editor never showed {text!r}: {self.output[-300:]!r}")

    def keys(self, *keys):
        for key in keys:
            os.write(self.fd, key)
            time.sleep(0.02)

    def end(self):
        try:
            os.kill(self.pid, 15)
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def wait_quiet(relay, seconds=0.6, timeout=10):
    """Until the program has sent nothing for `seconds`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        n = relay.count()
        time.sleep(seconds)
        if relay.count() == n:
            return
    raise SystemExit("the program never stopped sending")


def parameter_changes(timed):
    """[(seconds of its F0, group, number, value)] of the 7-byte changes."""
    changes = []
    for i in range(len(timed) - 6):
        b = [x for _, x in timed[i:i + 7]]
        if b[0] == 0xF0 and b[1] == 0x43 and b[2] & 0xF0 == 0x10 and b[6] == 0xF7:
            changes.append((timed[i][0], b[3], b[4], b[5]))
    return changes


def kept(dumps):
    """What of ACED + VCED a TX81Z keeps: the 23 ACED values and VCED 0-86
    (the DX21's chorus, 70, is sent back as 0)."""
    aced, vced = dumps[16:39], dumps[41 + 6:41 + 6 + 87]
    return aced + vced[:70] + vced[71:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=20)
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "patchferry"))
    simulator = os.path.abspath(os.path.join(args.build, "tx81z-sim"))
    work = tempfile.mkdtemp(prefix="voice-editor-bench.")
    try:
        with open(os.path.join(work, "VOICE.TXZ"), "wb") as f:
            f.write(bank_from(simulator))
        sim = Simulator(simulator)
        relay = Relay(sim.pty)
        editor = Editor(program, work, relay.path, "VOICE.TXZ", "V02")
        editor.wait_for(b"V02")
        wait_quiet(relay)
        # The cursor to LFO speed (the voice's column, fourth row), set to 0.
        editor.keys(RIGHT, RIGHT, RIGHT, RIGHT, DOWN, DOWN, DOWN, ENTER, b"0", ENTER)
        wait_quiet(relay)

        latencies = []
        for _ in range(args.rounds):
            n = relay.count()
            pressed = time.monotonic()
            os.write(editor.fd, b"+")
            deadline = pressed + 2
            while time.monotonic() < deadline:
                changes = parameter_changes(relay.since(n))
                if changes:
                    latencies.append(changes[0][0] - pressed)
                    break
                time.sleep(0.0005)
            time.sleep(PACING_INTERVAL_S + 0.2)
        print(f"key to wire, queue idle: median {statistics.median(latencies) * 1e3:.2f} ms, "
              f"worst {max(latencies) * 1e3:.2f} ms over {len(latencies)} presses (goal < 5 ms)")

        editor.keys(ENTER, b"0", ENTER)
        wait_quiet(relay, 1.0)
        sim.lines.clear()
        n = relay.count()
        presses = int(HELD_S * REPEAT_PER_S)
        start = time.monotonic()
        for i in range(presses):
            target = start + i / REPEAT_PER_S
            time.sleep(max(0.0, target - time.monotonic()))
            os.write(editor.fd, b"+")
        released = time.monotonic()
        time.sleep(max(0.0, released + PACING_INTERVAL_S - time.monotonic()))
        held = relay.ask(EDIT_BUFFER_REQUEST, EDIT_BUFFER_SIZE)
        changes = parameter_changes(relay.since(n))
        full = sum(1 for line in sim.lines if "Midi Buffer Full" in line)
        last = changes[-1] if changes else None
        print(f"key held {HELD_S:.0f} s at {REPEAT_PER_S} a second: {presses} presses, "
              f"{len(changes)} parameter changes sent, the last (value {last[3] if last else '-'}) "
              f"{(last[0] - released) * 1e3 if last else 0:+.0f} ms from the release; "
              f"\"Midi Buffer Full\" {full} times")

        editor.keys(F4)
        editor.wait_for(b"Enter")
        editor.keys(b"SCREEN", ENTER)
        editor.wait_for(b"written")
        with open(os.path.join(work, "SCREEN.TXZ"), "rb") as f:
            shown = f.read()
        same = len(held) == EDIT_BUFFER_SIZE and kept(held) == kept(shown)
        print(f"simulator's edit buffer {PACING_INTERVAL_S * 1e3:.0f} ms after the release: "
              f"{'the voice the screen shows' if same else 'NOT the voice the screen shows'}"
              f" (LFO speed {held[41 + 6 + 54] if len(held) == EDIT_BUFFER_SIZE else '-'}, "
              f"on the screen {shown[41 + 6 + 54]})")
        editor.end()
        relay.close()
        sim.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
