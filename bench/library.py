#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The library commands against the floor of plain tools on the same tree.

Makes real-looking libraries of 1,000, 20,000 and 100,000 bank files
(bench/make_library.py, kept in a folder of the temporary directory so that
the next run finds them) and times, warm cache, in pairs of runs one after
the other:

  patchferry info FILE...    against  cat FILE...          (the same files)
  patchferry find TEXT DIR   against  grep -rc TEXT DIR    (the same tree)
  patchferry dups DIR        against  grep -rc TEXT DIR

Each figure is the median over the runs; each ratio the median of the
ratios pair by pair, so that a comparison holds while the machine's speed
drifts. Times are whole-process wall-clock times; memory is the peak
resident set of the largest process (as GNU time, /usr/bin/time, tells it). Every command's output is read
through a pipe and thrown away, as a terminal or a pager would take it
(grep writing to /dev/null would stop at a file's first match). The file
lists of info and cat go through xargs alike, since 100,000 names do not
fit one command line.

  bench/library.py [BUILD_DIR] [--sizes 1000,20000,100000] [--runs 5]
                   [--cache DIR]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_library  # noqa: E402

SEED = 1
TEXT = "PAD"
# Bumped whenever make_library changes what it writes, so that an old
# cached library is not taken for a new one.
LIBRARY_VERSION = 1


def library(cache, count):
    """The folder of a library of `count` files, made unless cached, and
    the list of its files (NUL-separated, in name order) for xargs."""
    folder = os.path.join(cache, "library-%d-seed%d-v%d" % (count, SEED, LIBRARY_VERSION))
    done = folder + ".made"
    names = folder + ".files"
    if not os.path.exists(done):
        if os.path.exists(names):
            os.unlink(names)
        if os.path.exists(folder):
            subprocess.run(["rm", "-rf", "--", folder], check=True)
        print("(making a library of %d files in %s)" % (count, folder), file=sys.stderr)
        make_library.make_library(folder, count, SEED)
        with open(done, "w") as f:
            f.write("made\n")
    if not os.path.exists(names):
        paths = []
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            paths.extend(os.path.join(root, f) for f in sorted(files))
        with open(names, "wb") as f:
            f.write(b"".join(p.encode() + b"\0" for p in paths))
    return folder, names


GNU_TIME = "/usr/bin/time"
MEMORY_FILE = os.path.join(tempfile.gettempdir(), "patchferry-library-bench-%d.rss" % os.getpid())


def run(command):
    """Runs `command` with its output read through a pipe; returns the wall
    time in seconds, the peak resident set in KiB and the bytes it wrote.
    The peak is GNU time's: a process forked from this one would count this
    interpreter's memory as its own until its exec."""
    wrapped = command
    if os.access(GNU_TIME, os.X_OK):
        wrapped = [GNU_TIME, "-f", "%M", "-o", MEMORY_FILE, *command]
    start = time.perf_counter()
    process = subprocess.Popen(wrapped, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    written = 0
    while True:
        chunk = process.stdout.read1(1 << 20)
        if not chunk:
            break
        written += len(chunk)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    process.stdout.close()
    peak = usage.ru_maxrss
    if wrapped is not command:
        with open(MEMORY_FILE) as f:
            peak = int(f.read().split()[-1])
    return wall, peak, written


def paired(a, b, runs):
    """A and B in turn after one warm-up of each: the medians of their times
    and of the ratios A/B pair by pair, the peak memory of each."""
    run(a)
    run(b)
    times_a, times_b, ratios, rss_a, rss_b = [], [], [], 0, 0
    for _ in range(runs):
        ta, ma, _ = run(a)
        tb, mb, _ = run(b)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb)
        rss_a, rss_b = max(rss_a, ma), max(rss_b, mb)
    return (statistics.median(times_a), statistics.median(times_b), statistics.median(ratios),
            rss_a, rss_b)


def per_file(seconds, count):
    return "%.1f µs a file" % (seconds / count * 1e6)


def mib(kib):
    return "%.0f MiB" % (kib / 1024)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--sizes", default="1000,20000,100000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(),
                                                        "patchferry-library-bench"))
    args = parser.parse_args(argv)
    program = os.path.abspath(os.path.join(args.build, "patchferry"))
    if not os.access(program, os.X_OK):
        parser.error("no program at " + program)
    sizes = [int(s) for s in args.sizes.split(",")]
    os.makedirs(args.cache, exist_ok=True)

    rows = []
    for count in sizes:
        folder, names = library(args.cache, count)
        works = [
            ("`info` on %d files" % count, ["xargs", "-0", "-a", names, program, "info"],
             "`cat` of the same files", ["xargs", "-0", "-a", names, "cat"]),
            ("`find %s` on %d files" % (TEXT, count), [program, "find", TEXT, folder],
             "`grep -rc %s` over the same tree" % TEXT, ["grep", "-rc", TEXT, folder]),
            ("`dups` on %d files" % count, [program, "dups", folder],
             "`grep -rc %s` over the same tree" % TEXT, ["grep", "-rc", TEXT, folder]),
        ]
        for work, ours, peer_name, peer in works:
            ta, tb, ratio, rss_a, rss_b = paired(ours, peer, args.runs)
            rows.append((work, "%s, %s" % (per_file(ta, count), mib(rss_a)),
                         "%s: %s, %s" % (peer_name, per_file(tb, count), mib(rss_b)),
                         "%.2fx" % ratio))
            print("  " + " | ".join(rows[-1]), file=sys.stderr)

    print("%d paired runs each after a warm-up, warm cache; wall-clock medians, peak memory"
          % args.runs)
    print()
    print("| work | Patchferry | floor or peer, same run | ratio |")
    print("| --- | --- | --- | --- |")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    if os.path.exists(MEMORY_FILE):
        os.unlink(MEMORY_FILE)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
