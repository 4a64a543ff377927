#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""MIDI throughput of the real program through a pseudo-terminal.

Sends and receives a Voice bank and an All-Data bank between patchferry and
tx81z-sim, and prints for each transfer its time as a ratio to the physical
limit of the MIDI wire (31,250 bit/s, 320 us a byte), the bytes lost, for a
send the banks the simulator stored (a bank that comes while it is still busy
storing the last one is refused, "Midi Buffer Full"), and the CPU the program
used meanwhile, as a share of one core (for batch sends also
that of the whole run, start-up and exit included).

  bench/midi_throughput.py [BUILD_DIR]      (default: build)

For the floor, a plain writer (bench/paced_writer) sends the Voice bank in
slices of 28, 60 and 240 bytes, each on its last byte's deadline, and
nothing else. Sends are timed on the wire: from the first byte's arrival at the simulator
to the last's, plus one byte time, from the simulator's timed record. Batch
send has no All-Data pause, so its All-Data limit is 6554 x 320 us; the send
screen's limit adds the 0.99 s pause. Receives are timed from the Enter that
ends the file name to the bank file appearing; their limit is the request
and the dump on the wire. Needs tmux.
"""

import difflib
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

BYTE_S = 320e-6
PAUSE_S = 18 / (1193182 / 65536)  # 18 ticks of the 18.2 Hz timer
VOICE_REQUEST = bytes([0xF0, 0x43, 0x20, 0x04, 0xF7])
PERFORMANCE_REQUEST = bytes([0xF0, 0x43, 0x20, 0x7E]) + b"LM  8976PM" + bytes([0xF7])
SETUP_REQUEST_SIZE = 15
# The simulator is busy this long after it took a bank (it stores it, as the
# synthesizer does) and answers no request meanwhile.
SIM_BUSY_S = 0.8
VOICE_SIZE = 4104
PERFORMANCE_SIZE = 2450
ALL_DATA_SIZE = VOICE_SIZE + PERFORMANCE_SIZE
# The simulator's display, on its standard error, after it took a bank.
DISPLAY = "display: "
STORED = "Midi Received"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SCHEDSTAT = os.path.exists("/proc/self/schedstat")


class Simulator:
    def __init__(self, program, work, *args):
        self.times = os.path.join(work, "times")
        self.process = subprocess.Popen(
            [program, "--pty", "--record-times", self.times, *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.pty = self.process.stdout.readline().strip()
        # What its display showed, in order: a bank stored, or why not.
        self.displays = []
        self.reader = threading.Thread(target=self.read_displays, daemon=True)
        self.reader.start()

    def read_displays(self):
        for line in self.process.stderr:
            if line.startswith(DISPLAY):
                self.displays.append(line[len(DISPLAY):].strip().strip('"').strip())

    def banks_stored(self):
        return sum(1 for text in self.displays if text == STORED)

    def arrivals(self):
        """[(seconds, byte)] of everything received so far."""
        with open(self.times) as f:
            lines = f.read().split("\n")[:-1]  # the last may still be being written
        return [(int(t) / 1e6, int(b, 16)) for t, b in (line.split() for line in lines)]

    def count(self):
        with open(self.times, "rb") as f:
            return f.read().count(b"\n")

    def cpu_seconds(self):
        return cpu_seconds(self.process.pid)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def cpu_seconds(pid):
    """CPU time of the process's live threads, to the nanosecond where the
    kernel keeps schedstat (the clock ticks of /proc/PID/stat, 10 ms each, are
    about 1 % of a transfer); else in ticks, threads that ended included."""
    return live_threads_cpu(pid)[1]


def live_threads_cpu(pid):
    """(how many threads, CPU seconds) as cpu_seconds takes it."""
    if not SCHEDSTAT:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[17]), (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    total = 0
    tasks = os.listdir(f"/proc/{pid}/task")
    for task in tasks:
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return len(tasks), total / 1e9


def dump_from(program, work, request, size):
    """What a fast simulator sends for `request`: a bank straight from the model."""
    sim = Simulator(program, work, "fast")
    fd = os.open(sim.pty, os.O_RDWR | os.O_NOCTTY)
    os.write(fd, request)
    got = b""
    deadline = time.monotonic() + 5
    while len(got) < size and time.monotonic() < deadline:
        got += os.read(fd, size - len(got))
    os.close(fd)
    sim.stop()
    return got


def bytes_lost(expected, got):
    """Bytes of `expected` missing from `got` or changed in it."""
    if expected == got:
        return 0
    matcher = difflib.SequenceMatcher(None, expected, got, autojunk=False)
    return len(expected) - sum(block.size for block in matcher.get_matching_blocks())


def wire_seconds(arrivals):
    return arrivals[-1][0] - arrivals[0][0] + BYTE_S if arrivals else 0.0


class Screen:
    """The program in a detached 80x25 tmux session of its own. Keys go
    through one control-mode client that stays attached, so that a key that
    starts a timed transfer reaches the program without a tmux client being
    started for it first (that takes milliseconds)."""

    def __init__(self, program, work, link):
        self.socket = os.path.join(work, "tmux.sock")
        self.tmux("new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", "-c", work,
                  f"exec {program} --midi {link}")
        self.pid = int(self.tmux("display-message", "-p", "-t", "bench", "#{pane_pid}"))
        self.control = subprocess.Popen(["tmux", "-u", "-S", self.socket, "-C", "attach",
                                         "-t", "bench"], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, text=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def command(self, *words):
        self.control.stdin.write(" ".join(words) + "\n")
        self.control.stdin.flush()

    def keys(self, *keys):
        self.command("send-keys", "-t", "bench", *keys)

    def text(self, *keys):
        self.command("send-keys", "-t", "bench", "-l", *("'" + k + "'" for k in keys))

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.tmux("capture-pane", "-p", "-t", "bench"):
                return
            time.sleep(0.02)
        raise RuntimeError(f"the screen never showed {text!r}")

    def cpu_seconds(self):
        return cpu_seconds(self.pid)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        self.control.wait()


results = []


def share(cpu, wall):
    return cpu / wall if wall > 0 else 0.0


def report(what, seconds, limit, lost, cpu, cpu_wall, run=None, stored=None):
    """`stored`: (banks the simulator stored, banks sent) for a send."""
    results.append((what, seconds, limit, lost, share(cpu, cpu_wall),
                    share(*run) if run else None, stored))


def batch_send(patchferry, simulator, work, name, data):
    """The CPU is taken over the transfer, from its first byte's arrival to its
    last's, as on the send screen; the whole run's (start-up and exit too)
    comes with it."""
    sim = Simulator(simulator, work)
    start = time.monotonic()
    child = subprocess.Popen([patchferry, "--midi", sim.pty, "S", name], cwd=work,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    first = last = ending = None  # (seconds, CPU) at the bank's first and last byte, and lately
    threads = 0
    # Looked at without reaping it, so that its threads can still be read;
    # once a thread has ended (the MIDI thread at exit) its time is no longer
    # among them, and the last look before is taken.
    while last is None and os.waitid(os.P_PID, child.pid,
                                     os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
        count = sim.count()
        try:
            alive, cpu = live_threads_cpu(child.pid)
        except OSError:
            break  # it is ending
        if alive < threads:
            break
        threads = alive
        sample = (time.monotonic(), cpu)
        if first is None and count > SETUP_REQUEST_SIZE:
            first = sample
        elif first is not None:
            last = sample if count >= SETUP_REQUEST_SIZE + len(data) else None
            ending = sample
        time.sleep(0.02)  # as seldom as the send screen is looked at: a busy bench skews the CPU
    _, _, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    time.sleep(0.1)
    arrived = sim.arrivals()[SETUP_REQUEST_SIZE:]
    stored = sim.banks_stored()
    sim.stop()
    run = (usage.ru_utime + usage.ru_stime, wall)
    last = last or ending  # it ended before the record showed the last byte
    during = (last[1] - first[1], last[0] - first[0]) if first and last else run
    return (wire_seconds(arrived), bytes_lost(data, bytes(b for _, b in arrived)), during, run,
            stored)


def peer_send(writer, simulator, work, name, data, slice_bytes):
    """The floor: a writer that only hands the pseudo-terminal a slice of the
    file on each deadline; its CPU over its whole run."""
    sim = Simulator(simulator, work)
    start = time.monotonic()
    child = subprocess.Popen([writer, sim.pty, name, str(slice_bytes)], cwd=work)
    _, _, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    time.sleep(0.1)
    arrived = sim.arrivals()
    stored = sim.banks_stored()
    sim.stop()
    return (wire_seconds(arrived), bytes_lost(data, bytes(b for _, b in arrived)),
            usage.ru_utime + usage.ru_stime, wall, stored)


def screen_send(screen, sim, name, bar, data, timeout=10):
    screen.keys("F3")
    screen.wait_for("Enter TX81Z SYSEX File Name")
    screen.text(name)
    screen.keys("Enter")
    screen.wait_for(bar)
    before = sim.count()
    stored = sim.banks_stored()
    cpu = screen.cpu_seconds()
    start = time.monotonic()
    screen.keys("F3")
    deadline = start + timeout
    while sim.count() < before + len(data) and time.monotonic() < deadline:
        time.sleep(0.02)
    wall = time.monotonic() - start
    cpu = screen.cpu_seconds() - cpu
    screen.wait_for("F1 - Help")
    time.sleep(0.2)
    arrived = sim.arrivals()[before:]
    stored = sim.banks_stored() - stored
    return wire_seconds(arrived), bytes_lost(data, bytes(b for _, b in arrived)), cpu, wall, stored


def screen_receive(screen, work, key, prompt, name, expected, timeout=10):
    screen.keys("F4")
    screen.wait_for("F5  - All-Data")
    screen.keys(key)
    screen.wait_for(prompt)
    screen.text(name)
    path = os.path.join(work, name + ".TXZ")
    cpu = screen.cpu_seconds()
    start = time.monotonic()
    screen.keys("Enter")
    deadline = start + timeout
    while not (os.path.exists(path) and os.path.getsize(path) >= len(expected)):
        if time.monotonic() > deadline:
            break
        time.sleep(0.001)
    seconds = time.monotonic() - start
    cpu = screen.cpu_seconds() - cpu
    screen.wait_for("F1 - Help")
    time.sleep(0.1)
    got = open(path, "rb").read() if os.path.exists(path) else b""
    return seconds, bytes_lost(expected, got), cpu, seconds


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    patchferry = os.path.abspath(os.path.join(build, "patchferry"))
    simulator = os.path.abspath(os.path.join(build, "tx81z-sim"))
    writer = os.path.abspath(os.path.join(build, "bench", "paced_writer"))
    for program in (patchferry, simulator, writer):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is not built")
    if shutil.which("tmux") is None:
        sys.exit("tmux is needed")

    work = tempfile.mkdtemp(prefix="patchferry-bench.")
    try:
        voice = dump_from(simulator, work, VOICE_REQUEST, VOICE_SIZE)
        performance = dump_from(simulator, work, PERFORMANCE_REQUEST, PERFORMANCE_SIZE)
        all_data = voice + performance
        open(os.path.join(work, "VOICE.TXZ"), "wb").write(voice)
        open(os.path.join(work, "ALLDATA.TXZ"), "wb").write(all_data)

        s, lost, during, run, stored = batch_send(patchferry, simulator, work, "VOICE.TXZ", voice)
        report("send Voice bank (batch)", s, VOICE_SIZE * BYTE_S, lost, *during, run, (stored, 1))
        s, lost, during, run, stored = batch_send(patchferry, simulator, work, "ALLDATA.TXZ",
                                                  all_data)
        report("send All-Data bank (batch)", s, ALL_DATA_SIZE * BYTE_S + PAUSE_S, lost, *during,
               run, (stored, 2))

        # The program's own sender takes 240 bytes a pass; 28 and 60 were its
        # slices before.
        for slice_bytes in (28, 60, 240):
            s, lost, cpu, wall, stored = peer_send(writer, simulator, work, "VOICE.TXZ", voice,
                                                   slice_bytes)
            report(f"peer: paced writer, {slice_bytes} B a deadline", s, VOICE_SIZE * BYTE_S,
                   lost, cpu, wall, stored=(stored, 1))

        sim = Simulator(simulator, work)
        screen = Screen(patchferry, work, sim.pty)
        try:
            screen.wait_for("Main Menu")
            s, lost, cpu, wall, stored = screen_send(screen, sim, "VOICE.TXZ",
                                                     "F3 - Send Voice Bank", voice)
            report("send Voice bank (send screen)", s, VOICE_SIZE * BYTE_S, lost, cpu, wall,
                   stored=(stored, 1))
            s, lost, cpu, wall, stored = screen_send(screen, sim, "ALLDATA.TXZ", "F3 - Send Data",
                                                     all_data)
            report("send All-Data bank (send screen)", s, ALL_DATA_SIZE * BYTE_S + PAUSE_S, lost,
                   cpu, wall, stored=(stored, 2))
            time.sleep(SIM_BUSY_S)  # the receives are timed from a simulator ready to answer
            s, lost, cpu, wall = screen_receive(screen, work, "F3", "Enter Voice Bank File Name :",
                                                "RVOICE", voice)
            report("receive Voice bank", s, (len(VOICE_REQUEST) + VOICE_SIZE) * BYTE_S, lost,
                   cpu, wall)
            s, lost, cpu, wall = screen_receive(screen, work, "F5",
                                                "Enter TX81Z All-DATA File Name :", "RALL",
                                                all_data)
            limit = (len(VOICE_REQUEST) + len(PERFORMANCE_REQUEST) + ALL_DATA_SIZE) * BYTE_S
            report("receive All-Data bank", s, limit, lost, cpu, wall)
            screen.keys("Escape")
        finally:
            screen.close()
            sim.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'transfer':<38} {'time s':>8} {'limit s':>8} {'ratio':>7} {'lost':>5} {'stored':>6} "
          f"{'CPU':>7} {'run CPU':>8}")
    for what, seconds, limit, lost, cpu, run, stored in results:
        whole = f"{run * 100:7.2f}%" if run is not None else ""
        banks = f"{stored[0]}/{stored[1]}" if stored is not None else "-"
        print(f"{what:<38} {seconds:8.3f} {limit:8.3f} {seconds / limit:7.4f} {lost:5d} "
              f"{banks:>6} {cpu * 100:6.2f}% {whole}")
    print("goals: ratio within 0.5 % of the limit (at most 1.005), 0 bytes lost, every bank sent "
          "stored by the simulator, CPU during the transfer at most 0.6 % of one core")
    print("(stored: banks the simulator stored / banks sent; run CPU: the whole batch run, "
          "start-up and exit included)")


if __name__ == "__main__":
    main()
