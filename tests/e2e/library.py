#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a small library of TX81Z bank files into the folder given, the way
one grows on a disk: factory-style banks, an All-Data bank, a bank inside a
sequencer's MIDI file, an old DX100 bank, a bank with junk before it and a
wrong checksum, a cut Performance bank and a bank with a few voices renamed
or changed."""

import os
import random
import sys

VOICE_NAMES = [
    "WARM PAD", "E.PIANO 1", "SYN BASS 2", "BRASS ENS", "GLASS BELL", "SOFT STRGS",
    "FLUTE", "PICKED GTR", "ORGAN 3", "CLAV WAH", "MARIMBA", "SAW LEAD", "CHOIR",
    "HARP", "FRETLESS", "KALIMBA", "TUBA", "E.PIANO 2", "VIBES", "STEEL DRUM",
    "PLUCK", "SWEEP PAD", "OBOE", "TIMPANI", "SITAR", "BOTTLE", "ACCORDION",
    "BANJO", "NOISE FX", "PIPES", "TOY PIANO", "INIT VOICE",
]
PERFORMANCE_NAMES = [
    "PAD+BELL", "SPLIT BASS", "ORCHESTRA", "LAYER EP", "MONO LEAD", "DRUMKIT",
    "BIG BRASS", "STRG+FLUT", "DUAL PIANO", "8 VOICES", "WIDE PAD", "FX WORLD",
    "ORGAN SPLT", "GUITARS", "BELLS", "WINDS", "PERC SET", "DETUNED", "CHOIR+PAD",
    "BASS+LEAD", "SEQUENCE", "AMBIENT", "UNISON", "INIT PERF",
]


def name_bytes(name):
    return name.ljust(10)[:10].encode("ascii")


def voice_record(number, name, dx=False):
    """A plausible 128-byte VMEM record, its sound drawn from its name."""
    rng = random.Random(name)
    r = bytearray(128)
    for op in range(4):
        b = op * 10
        r[b + 0] = rng.randint(12, 31)             # AR
        r[b + 1] = rng.randint(0, 31)              # D1R
        r[b + 2] = rng.randint(0, 20)              # D2R
        r[b + 3] = rng.randint(1, 15)              # RR
        r[b + 4] = rng.randint(0, 15)              # D1L
        r[b + 5] = rng.randint(0, 40)              # LS
        r[b + 6] = (rng.randint(0, 1) << 6) | (rng.randint(0, 7) << 3) | rng.randint(0, 7)
        r[b + 7] = 99 if op == 3 else rng.randint(50, 99)
        r[b + 8] = rng.randint(0, 24)              # CRS
        r[b + 9] = (rng.randint(0, 3) << 3) | rng.randint(0, 6)
    r[40] = (rng.randint(0, 1) << 6) | (rng.randint(0, 7) << 3) | rng.randint(0, 7)
    r[41], r[42], r[43], r[44] = rng.randint(0, 99), rng.randint(0, 99), rng.randint(0, 20), 0
    r[45] = (rng.randint(0, 7) << 4) | (rng.randint(0, 3) << 2) | rng.randint(0, 3)
    r[46], r[47], r[48], r[49] = 24, rng.randint(0, 12), 0x04, rng.randint(0, 30)
    r[50], r[51], r[52], r[53], r[54], r[55], r[56] = 40, 50, 0, 0, 0, 50, 0
    r[57:67] = name_bytes(name)
    if dx:
        r[67:73] = bytes([rng.randint(50, 99), 70, 60, 50, 50, 50])
        return r
    r[67:73] = bytes([99, 99, 99, 50, 50, 50])
    for op in range(4):
        shift = rng.randint(0, 3) if op != 3 else 0
        r[73 + 2 * op] = (shift << 4) | (rng.randint(0, 5) == 0) << 3 | rng.randint(0, 7)
        r[74 + 2 * op] = (rng.randint(0, 7) << 4) | rng.randint(0, 15)
    r[81], r[82], r[83] = rng.randint(0, 7), 0, 0
    return r


def performance_record(number, name):
    r = bytearray(76)
    for i in range(64):
        r[i] = (number * 13 + i * 5) % 100
    r[66:76] = name_bytes(name)
    return r


def checksum(data):
    return (-sum(data)) & 0x7F


def voice_bank(names, device=0, dx=False, records=None, bad_checksum=False):
    data = b"".join(records or [voice_record(i + 1, n, dx) for i, n in enumerate(names)])
    sum_byte = checksum(data) ^ (0x15 if bad_checksum else 0)
    return bytes([0xF0, 0x43, device, 0x04, 0x20, 0x00]) + data + bytes([sum_byte, 0xF7])


def performance_bank(names, device=0):
    records = [performance_record(i + 1, n) for i, n in enumerate(names)]
    records += [bytes(76)] * (32 - len(records))
    body = b"LM  8976PM" + b"".join(records)
    return bytes([0xF0, 0x43, device, 0x7E, 0x13, 0x0A]) + body + bytes([checksum(body), 0xF7])


def varlen(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def midi_file(message):
    """A sequencer's file: a tempo, a few notes, then the dump as a SysEx event."""
    track = b"\x00\xFF\x51\x03\x07\xA1\x20"
    track += b"\x00\x90\x3C\x64\x60\x3C\x00\x00\x3E\x64\x60\x3E\x00"
    track += b"\x00\xF0" + varlen(len(message) - 1) + message[1:]
    track += b"\x00\xFF\x2F\x00"
    header = b"MThd" + (6).to_bytes(4, "big") + b"\x00\x00\x00\x01\x00\x60"
    return header + b"MTrk" + len(track).to_bytes(4, "big") + track


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(folder):
    factory = voice_bank(VOICE_NAMES)
    write(folder, "factory/voices-a.syx", factory)
    write(folder, "factory/perfs-a.syx", performance_bank(PERFORMANCE_NAMES))

    studio_names = ["STUDIO " + str(i + 1) for i in range(32)]
    studio_names[16:18] = VOICE_NAMES[16:18]
    write(folder, "studio/ALLDATA.TXZ",
          voice_bank(studio_names) + performance_bank(PERFORMANCE_NAMES[::-1]))

    seq_names = ["SEQ PAD", "SEQ BASS", "ARP BELL"] + ["SEQ " + str(i) for i in range(4, 33)]
    seq_names[4] = VOICE_NAMES[4]
    write(folder, "studio/from-sequencer.mid", midi_file(voice_bank(seq_names, device=3)))

    # Two voices renamed, one sound changed: the same bank after an evening.
    records = [voice_record(i + 1, n) for i, n in enumerate(VOICE_NAMES)]
    records[1] = voice_record(2, "E.PIANO 1")[:57] + name_bytes("RHODESY") + records[1][67:]
    records[4] = records[4][:57] + name_bytes("CRYSTAL") + records[4][67:]
    changed = bytearray(records[6])
    changed[41] = 70  # a faster LFO
    records[6] = bytes(changed)
    write(folder, "studio/voices-a-edited.syx", voice_bank(VOICE_NAMES, records=records))

    # A DX100 bank: 24 voices, the last eight copies of the first.
    dx_names = ["DX BASS", "DX PIANO", "DX BRASS", "DX STRING"] + ["DX " + str(i) for i in range(5, 25)]
    dx = [voice_record(i + 1, n, dx=True) for i, n in enumerate(dx_names)]
    dx += [dx[0]] * 8
    write(folder, "old/dx100-bank.syx", voice_bank(None, records=dx))

    old_names = ["OLD " + str(i) for i in range(1, 32)] + ["WARM PAD"]
    write(folder, "old/broken.syx", b"saved by X\n" + voice_bank(old_names, device=1,
                                                                 bad_checksum=True))
    write(folder, "old/cut.syx", performance_bank(PERFORMANCE_NAMES)[:1200])
    write(folder, "old/notes.txt", b"banks from the old studio, 1989\n")


if __name__ == "__main__":
    main(sys.argv[1])
