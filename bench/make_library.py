#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes a real-looking library of TX81Z bank files for the library benches.

A library as years of collecting leave one on a disk: collections in nested
folders, mostly Voice banks, some Performance and All-Data banks, files
named .syx, .SYX, .TXZ or .mid (a sequencer's file with the dump as a SysEx
event), a few files holding two Voice banks, some banks of the DX21 family,
the same voice under other names in other banks, whole banks copied under
another name, and a few files that hold no bank at all.

    bench/make_library.py DIR COUNT [--seed N]

or, from another script, make_library(directory, count, seed=1). The same
count and seed make the same files, byte for byte.
"""

import argparse
import os
import random
import sys

VOICE_RECORD = 128
PERFORMANCE_RECORD = 76

NAME_WORDS = [
    "WARM", "SOFT", "BRIGHT", "DARK", "FAT", "THIN", "BIG", "SMALL", "HARD", "WIDE",
    "OLD", "NEW", "DEEP", "HOLLOW", "METAL", "GLASS", "WOODY", "NASAL", "BREATHY", "PLUCKED",
    "SLOW", "FAST", "SWEEP", "DIGI", "ANALOG", "FM", "SYN", "SUPER", "MELLOW", "HOT",
]
NAME_NOUNS = [
    "PAD", "BASS", "PIANO", "E.PIANO", "BRASS", "STRINGS", "STRGS", "BELL", "BELLS", "ORGAN",
    "LEAD", "FLUTE", "CLAV", "MARIMBA", "VIBES", "HARP", "GUITAR", "GTR", "CHOIR", "VOX",
    "SITAR", "KOTO", "TUBA", "HORN", "OBOE", "SAX", "FX", "NOISE", "DRUM", "TOM",
    "SNARE", "KICK", "PERC", "CELLO", "VIOLIN", "KALIMBA", "STEEL", "PIPES", "ACCORD", "BANJO",
]
PERFORMANCE_NOUNS = [
    "SPLIT", "LAYER", "STACK", "KIT", "ENS", "DUO", "TRIO", "WORLD", "SET", "MIX",
]
FOLDER_WORDS = [
    "factory", "patches", "studio", "live", "old", "backup", "downloads", "sounds", "banks",
    "tx81z", "synth", "collection", "user", "archive", "gig", "demo", "presets", "misc",
]
FILE_WORDS = [
    "bank", "voices", "sounds", "pads", "basses", "keys", "leads", "fx", "brass", "strings",
    "organs", "bells", "mix", "set", "gig", "studio", "user", "new", "old", "best",
]

# A record's bytes 0-83 and the largest value each may take: four operators
# of ten bytes, then the voice's own parameters (57-66 are the name).
OPERATOR_RANGES = [31, 31, 31, 15, 15, 99, 0x7F, 99, 63, 31]
VOICE_RANGES = [0x7F, 99, 99, 99, 99, 0x7F, 48, 12, 0x1F, 99, 99, 99, 99, 99, 99, 99]
EXTRA_RANGES = [0x3F, 0x7F, 0x3F, 0x7F, 0x3F, 0x7F, 0x3F, 0x7F, 7, 48, 0]
PERCENT = bytes(i % 100 for i in range(256))  # any byte to a value 0-99


def checksum(data):
    return (-sum(data)) & 0x7F


def name_bytes(name):
    return name.ljust(10)[:10].encode("ascii")


def voice_bank_message(records, device=0):
    data = b"".join(records)
    return bytes([0xF0, 0x43, device, 0x04, 0x20, 0x00]) + data + bytes([checksum(data), 0xF7])


def performance_bank_message(records, device=0):
    records = list(records) + [bytes(PERFORMANCE_RECORD)] * (32 - len(records))
    body = b"LM  8976PM" + b"".join(records)
    return bytes([0xF0, 0x43, device, 0x7E, 0x13, 0x0A]) + body + bytes([checksum(body), 0xF7])


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def midi_file(messages):
    """A sequencer's file: a tempo, a few notes, then each dump as a SysEx event."""
    track = b"\x00\xFF\x51\x03\x07\xA1\x20"
    track += b"\x00\x90\x3C\x64\x60\x3C\x00\x00\x3E\x64\x60\x3E\x00"
    for message in messages:
        track += b"\x00\xF0" + varlen(len(message) - 1) + message[1:]
    track += b"\x00\xFF\x2F\x00"
    header = b"MThd" + (6).to_bytes(4, "big") + b"\x00\x00\x00\x01\x00\x60"
    return header + b"MTrk" + len(track).to_bytes(4, "big") + track


class LibraryMaker:
    """Draws every file of one library from one random stream."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.serial = 0  # makes every new sound different from all before it
        self.cores = [self._core(dx=False) for _ in range(600)]
        self.dx_cores = [self._core(dx=True) for _ in range(100)]
        self.recent = []  # sounds of recent banks, for the same voice under another name
        self.banks = []   # whole Voice bank messages made so far, for copies

    def _core(self, dx):
        """A voice record's sound drawn with real ranges, its name blank."""
        rng = self.rng
        r = bytearray(VOICE_RECORD)
        for op in range(4):
            for i, top in enumerate(OPERATOR_RANGES):
                r[op * 10 + i] = rng.randint(0, top)
            r[op * 10 + 7] = 99 if op == 3 else rng.randint(40, 99)  # carrier level
        for i, top in enumerate(VOICE_RANGES):
            r[40 + i] = rng.randint(0, top)
        r[48] &= 0x0F  # chorus off
        r[57:67] = b" " * 10
        if dx:
            r[67:73] = bytes(rng.randint(0, 99) for _ in range(6))
            return bytes(r)
        r[67:73] = bytes([99, 99, 99, 50, 50, 50])
        for i, top in enumerate(EXTRA_RANGES):
            r[73 + i] = rng.randint(0, top)
        r[73] |= 0x01  # never all zero, as a TX81Z's own records
        return bytes(r)

    def new_sound(self, dx=False):
        """A sound not made before: a core with a few parameters set from a
        serial number."""
        core = bytearray(self.rng.choice(self.dx_cores if dx else self.cores))
        n = self.serial
        self.serial += 1
        core[41] = n % 100             # LFO speed
        core[42] = n // 100 % 100      # LFO delay
        core[1] = n // 10000 % 32      # OP4's decay 1 rate
        core[11] = n // 320000 % 32    # OP2's decay 1 rate
        core[21] = n // 10240000 % 32  # OP3's decay 1 rate
        return bytes(core)

    def voice_name(self):
        rng = self.rng
        kind = rng.random()
        if kind < 0.5:
            name = rng.choice(NAME_WORDS) + " " + rng.choice(NAME_NOUNS)
        elif kind < 0.8:
            name = rng.choice(NAME_NOUNS) + " " + str(rng.randint(1, 12))
        else:
            name = rng.choice(NAME_WORDS)[:4] + rng.choice(NAME_NOUNS)[:5] + str(rng.randint(1, 9))
        return name[:10]

    def performance_name(self):
        rng = self.rng
        return (rng.choice(NAME_NOUNS)[:5] + "+" + rng.choice(PERFORMANCE_NOUNS))[:10]

    def voice_records(self, dx=False):
        """32 named voices, a few of them sounds of earlier banks under new names."""
        rng = self.rng
        records = []
        for _ in range(32):
            if self.recent and rng.random() < 0.04:
                sound = rng.choice(self.recent)
                if (sound[73:84] == bytes(11)) != dx:
                    sound = self.new_sound(dx)
            else:
                sound = self.new_sound(dx)
            if rng.random() < 0.01:
                self.recent.append(sound)
                if len(self.recent) > 500:
                    del self.recent[: len(self.recent) - 500]
            records.append(sound[:57] + name_bytes(self.voice_name()) + sound[67:])
        return records

    def voice_bank(self, dx=False):
        message = voice_bank_message(self.voice_records(dx), device=self._device())
        if len(self.banks) < 2000:
            self.banks.append(message)
        else:
            self.banks[self.rng.randrange(len(self.banks))] = message
        return message

    def performance_bank(self):
        rng = self.rng
        records = []
        for _ in range(24):
            r = rng.randbytes(66).translate(PERCENT)
            records.append(r + name_bytes(self.performance_name()))
        return performance_bank_message(records, device=self._device())

    def _device(self):
        return 0 if self.rng.random() < 0.9 else self.rng.randint(1, 15)

    def bank_file(self):
        """A file's bytes and the ending of its name."""
        rng = self.rng
        pick = rng.random()
        if pick < 0.05 and self.banks:  # a whole bank copied
            return rng.choice(self.banks), rng.choice([".syx", ".SYX"])
        if pick < 0.62:
            return self.voice_bank(), ".syx"
        if pick < 0.70:
            return self.voice_bank(), ".SYX"
        if pick < 0.78:
            return self.performance_bank(), ".syx"
        if pick < 0.86:
            return self.voice_bank() + self.performance_bank(), ".TXZ"
        if pick < 0.90:
            return midi_file([self.voice_bank()]), ".mid"
        if pick < 0.93:
            return self.voice_bank() + self.voice_bank(), ".syx"
        if pick < 0.96:
            return self.voice_bank(dx=True), ".syx"
        if pick < 0.97:
            return b"saved by a sequencer\r\n" + self.voice_bank(), ".syx"
        return self.other_file()

    def other_file(self):
        rng = self.rng
        pick = rng.random()
        if pick < 0.5:
            text = "Banks from the %s, %d.\nVoices 1-32, see the sheet.\n" % (
                rng.choice(FOLDER_WORDS), rng.randint(1985, 1999))
            return text.encode("ascii"), ".txt"
        if pick < 0.8:
            return rng.randbytes(rng.randint(200, 6000)), ".jpg"
        return midi_file([]), ".mid"  # a song with no dump in it

    def folder(self, index):
        """The folder of the index-th file: collections of 20-60 files, some
        with subfolders."""
        rng = self.rng
        if not hasattr(self, "_left") or self._left == 0:
            self._left = rng.randint(20, 60)
            depth = rng.choice([1, 2, 2, 3])
            parts = [rng.choice(FOLDER_WORDS) + "-" + str(index)]
            for _ in range(depth - 1):
                parts.append(rng.choice(FOLDER_WORDS) + str(rng.randint(1, 9)))
            self._folder = os.path.join(*parts)
        self._left -= 1
        return self._folder


def make_library(directory, count, seed=1):
    """Writes `count` files under `directory` (made when missing) and
    returns their paths, in the order written."""
    maker = LibraryMaker(seed)
    paths = []
    made = set()
    for index in range(count):
        folder = os.path.join(directory, maker.folder(index))
        data, ending = maker.bank_file()
        name = "%s-%03d%s" % (maker.rng.choice(FILE_WORDS), index % 1000, ending)
        path = os.path.join(folder, name)
        if folder not in made:
            os.makedirs(folder, exist_ok=True)
            made.add(folder)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def main(argv):
    parser = argparse.ArgumentParser(description="Makes a real-looking library of TX81Z bank files.")
    parser.add_argument("directory")
    parser.add_argument("count", type=int)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    if args.count < 0:
        parser.error("COUNT must not be negative")
    make_library(args.directory, args.count, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
