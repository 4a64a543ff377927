#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The library commands on a small library of bank files that the test makes
# (tests/e2e/library.py): their lines, their exit statuses, a command's
# --help, a bad option named in the error, the JSON of info, the bash
# completion; and the program's own forms beside them: -S and SEND x start
# the full-screen program, S FILE... is batch send, info after S is a file.

source "$(dirname "$0")/lib.sh" "$@"

P=$E2E_PROGRAM
lib=$E2E_DIR/lib
python3 "$(dirname "$0")/library.py" "$lib" || { echo "cannot make the library" >&2; exit 1; }
cd "$lib" || exit 1

# Runs the program with the arguments; its output in $out, its complaints in
# $err, its exit status in $status.
run() {
  "$P" "$@" >"$E2E_DIR/out" 2>"$E2E_DIR/err" </dev/null
  status=$?
  out=$(cat "$E2E_DIR/out")
  err=$(cat "$E2E_DIR/err")
}

has_line() { grep -qxF -- "$1" <<<"$2"; }

echo "--- info"
run info factory/voices-a.syx old/broken.syx studio/from-sequencer.mid old/dx100-bank.syx old/cut.syx
e2e_check_equal "info: exit status" 0 "$status"
e2e_check "info: a clean bank" has_line \
  "factory/voices-a.syx  offset 0: Voice bank, device 0, 4104 bytes, checksum right" "$out"
e2e_check "info: the send screen takes it" has_line \
  "factory/voices-a.syx  send screen: takes it as a Voice bank" "$out"
e2e_check "info: one line a voice" has_line "factory/voices-a.syx  V02  E.PIANO 1" "$out"
e2e_check "info: a dump after junk, wrong checksum" grep -qF \
  "old/broken.syx  offset 11: Voice bank, device 1, 4104 bytes, checksum wrong (" <<<"$out"
e2e_check "info: a MIDI file" has_line \
  "studio/from-sequencer.mid  offset 43 (MIDI file): Voice bank, device 3, 4104 bytes, checksum right" "$out"
e2e_check "info: a DX100 bank" grep -qF "Voice bank from a DX21, DX27 or DX100" <<<"$out"
e2e_check "info: a cut bank" has_line \
  "old/cut.syx  offset 0: Performance bank, device 0, cut after 1200 of 2450 bytes" "$out"
e2e_check "grep finds a voice" test "$(grep -c '  V02  ' <<<"$out")" -eq 4
run info old/notes.txt nofile
e2e_check_equal "info of a missing file: exit status" 1 "$status"
e2e_check_equal "info of a missing file: the message" "patchferry: nofile: No such file or directory" "$err"
run info --json studio/ALLDATA.TXZ old/cut.syx
e2e_check "info --json is JSON" python3 -c '
import json, sys
doc = json.loads(sys.argv[1])
all_data, cut = doc["files"]
assert all_data["send_screen"] == {"takes": True, "as": "all-data", "fits_dump_buffer": True}
assert [m["kind"] for m in all_data["messages"]] == ["voice-bank", "performance-bank"]
assert all_data["messages"][1]["slots"][23]["name"] == "PAD+BELL  "
assert cut["messages"][0]["truncated"] and cut["messages"][0]["checksum"] is None
' "$out"

echo "--- find, dups, diff"
run find bell .
e2e_check_equal "find: exit status" 0 "$status"
e2e_check "find: in a directory below" has_line "./studio/from-sequencer.mid  V03  ARP BELL" "$out"
e2e_check "find: capitals and small letters alike" has_line "./factory/perfs-a.syx  P15  BELLS" "$out"
run find bell . nothing
e2e_check_equal "find past a missing path: exit status" 2 "$status"
e2e_check "find past a missing path: still finds" has_line "./factory/voices-a.syx  V05  GLASS BELL" "$out"
run dups factory studio
e2e_check_equal "dups: exit status" 0 "$status"
e2e_check "dups: the same sound under another name" grep -qzF \
  $'factory/voices-a.syx  V05  GLASS BELL\nstudio/from-sequencer.mid  V05  GLASS BELL\nstudio/voices-a-edited.syx  V05  CRYSTAL\n' \
  "$E2E_DIR/out"
run dups old
e2e_check "dups: a DX100 bank's copies of voice 1" test "$(grep -c 'V[0-9]*  DX BASS$' <<<"$out")" -eq 9
run diff factory/voices-a.syx studio/voices-a-edited.syx
e2e_check_equal "diff: the slots and both names" \
  $'V02  E.PIANO 1   RHODESY     name only\nV05  GLASS BELL  CRYSTAL     name only\nV07  FLUTE       FLUTE       sound only\nvoices: 3 of 32 differ' \
  "$out"
e2e_check_equal "diff of banks that differ: exit status" 1 "$status"
run diff factory/voices-a.syx factory/voices-a.syx
e2e_check_equal "diff of banks that agree: exit status" 0 "$status"
run find zither .
e2e_check_equal "find of nothing: exit status" 1 "$status"
run diff factory/voices-a.syx factory/perfs-a.syx
e2e_check_equal "diff of two kinds: exit status" 2 "$status"

echo "--- convert, extract"
run convert old/broken.syx "$E2E_DIR/clean.txz"
e2e_check_equal "convert: exit status" 0 "$status"
e2e_check "convert: tells what it fixed, on standard error" grep -qE \
  "^old/broken.syx  offset 11: Voice bank taken, device 1 made 0, checksum .. was wrong, now ..$" <<<"$err"
e2e_check_equal "convert: nothing on standard output" "" "$out"
run info "$E2E_DIR/clean.txz"
e2e_check "convert: the send screen takes what it wrote" grep -qF "send screen: takes it as a Voice bank" <<<"$out"
run convert old/cut.syx "$E2E_DIR/none.txz"
e2e_check_equal "convert of a cut bank: exit status" 1 "$status"
e2e_check "convert of a cut bank: nothing written" test ! -e "$E2E_DIR/none.txz"
run convert studio/ALLDATA.TXZ studio/alldata.txz
e2e_check_equal "convert onto the file read: exit status" 2 "$status"
run extract factory/voices-a.syx V02 "$E2E_DIR/epiano.syx"
e2e_check_equal "extract: exit status" 0 "$status"
e2e_check_equal "extract: a single-voice file" 142 "$(stat -c %s "$E2E_DIR/epiano.syx")"
run info "$E2E_DIR/epiano.syx"
e2e_check "extract: ACED, VCED and the name" grep -qzE \
  'Voice extras \(ACED\).*Single voice \(VCED\).*  VE  E\.PIANO 1' "$E2E_DIR/out"

echo "--- standard input and output"
"$P" convert - - <old/broken.syx >"$E2E_DIR/piped.txz" 2>/dev/null
e2e_check_equal "convert - -: exit status" 0 "$?"
e2e_check "convert - -: the bank on standard output" cmp -s "$E2E_DIR/piped.txz" "$E2E_DIR/clean.txz"
piped=$("$P" info - <"$E2E_DIR/clean.txz")
e2e_check "info -: standard input" has_line "-  send screen: takes it as a Voice bank" "$piped"
piped=$("$P" extract - V02 - <factory/voices-a.syx 2>/dev/null | "$P" info -)
e2e_check "extract - V02 - | info -" has_line "-  VE  E.PIANO 1" "$piped"

echo "--- write errors"
for words in "info --json factory/voices-a.syx" "info factory/voices-a.syx" "find bell ." "dups factory studio" \
  "diff factory/voices-a.syx studio/voices-a-edited.syx" "--help" "info --help" "--midi sim:fast doctor" \
  "convert factory/voices-a.syx -"; do
  "$P" $words >/dev/full 2>"$E2E_DIR/err"
  status=$?
  case $words in find* | diff*) want=2 ;; *) want=1 ;; esac
  e2e_check_equal "'$words' to a full disk: exit status" "$want" "$status"
  e2e_check "'$words' to a full disk: the write error" grep -qxF \
    "patchferry: write error: No space left on device" "$E2E_DIR/err"
done
head -c 1048576 /dev/zero | tr '\0' '\360' >"$E2E_DIR/f0.bin"
run info --json "$E2E_DIR/f0.bin"
e2e_check "a file of F0 bytes: one counted run" grep -qF '"kind":"counted","count":1048576' <<<"$out"
e2e_check "a file of F0 bytes: short JSON" test "${#out}" -lt 4096

echo "--- channels and options"
run --midi sim:fast,channel=10 --channel 010 doctor
e2e_check "--channel 010 is channel 10" grep -qE "^Channel asked on: +10$" <<<"$out"
e2e_check_equal "--channel 010: ready on the channel given" 0 "$status"
run --channel 0x5 info factory/voices-a.syx
e2e_check_equal "--channel 0x5: exit status" 2 "$status"
e2e_check "--channel 0x5: named" grep -qF -- "--channel: 0x5 is not a channel 1-16" <<<"$err"
for value in abc 99; do
  PATCHFERRY_CHANNEL=$value run --help
  e2e_check_equal "PATCHFERRY_CHANNEL=$value: --help still works" 0 "$status"
  PATCHFERRY_CHANNEL=$value run info factory/voices-a.syx
  e2e_check_equal "PATCHFERRY_CHANNEL=$value: info still works" 0 "$status"
  PATCHFERRY_CHANNEL=$value run --midi sim:fast doctor
  e2e_check_equal "PATCHFERRY_CHANNEL=$value: doctor: exit status" 2 "$status"
  e2e_check_equal "PATCHFERRY_CHANNEL=$value: doctor: the variable named" \
    "patchferry: PATCHFERRY_CHANNEL: $value is not a channel 1-16" "$err"
done
PATCHFERRY_CHANNEL=7 run --midi sim:fast,channel=7 doctor
e2e_check_equal "PATCHFERRY_CHANNEL=7: the doctor finds it on 7" 0 "$status"
run --frobnicate
e2e_check_equal "an unknown option: exit status" 2 "$status"
e2e_check_equal "an unknown option: named" "patchferry: unknown option --frobnicate (see patchferry --help)" "$err"
e2e_start --midi none --frobnicate
e2e_check "an unknown option with a terminal: ends" e2e_wait_for_exit
e2e_check_equal "an unknown option with a terminal: exit status" 2 "$(e2e_exit_status)"
e2e_stop
LD_LIBRARY_PATH=/nonexistent run --list-midi
if [ -z "$out" ]; then
  e2e_check "--list-midi with no port: says where to look" grep -qF "/proc/asound/cards" <<<"$err"
fi

echo "--- the command line"
run info --help
e2e_check_equal "info --help: exit status" 0 "$status"
e2e_check "info --help: its usage" has_line "Usage: patchferry info [--json] FILE..." "$out"
run --help
e2e_check "--help lists the commands" grep -qE '^  extract +one voice of a bank' <<<"$out"
run info --bogus factory/voices-a.syx
e2e_check_equal "a bad option: exit status" 2 "$status"
e2e_check "a bad option is named" grep -qF -- "--bogus" <<<"$err"
run convert a b --kind voices
e2e_check_equal "a bad --kind: exit status" 2 "$status"
e2e_check "a bad --kind is named" grep -qF -- "--kind: voices not in {voice,performance,all}" <<<"$err"
run diff a
e2e_check_equal "a missing argument: exit status" 2 "$status"
e2e_check "a missing argument is named" grep -qF "B is required" <<<"$err"

for words in "-S x" "SEND x" "Info x"; do
  run --midi none $words
  e2e_check_equal "'$words' is the program's: exit status without a terminal" 2 "$status"
  e2e_check "'$words' is the program's: the terminal is asked for" grep -qF "must be a terminal" <<<"$err"
done
e2e_start --midi none SEND x
e2e_check "SEND x starts the full-screen program" e2e_wait_for_text "MPU co-processor NOT FOUND"
e2e_keys Escape
e2e_check "Esc ends it" e2e_wait_for_exit
e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
e2e_stop

cp factory/voices-a.syx "$E2E_DIR/VOICE.TXZ"
cd "$E2E_DIR" || exit 1
run --midi sim:fast s voice.txz clean.txz info
e2e_check_equal "batch send with s, info a file after it: exit status" 1 "$status"
e2e_check "batch send: info is a file name" has_line "INFO Not Found" "$out"
e2e_check "batch send: the files are sent" grep -qF "Sending Data" <<<"$out"

echo "--- receive, backup, restore, audition, store"
run --midi sim:fast receive all fromsynth
e2e_check "receive: the name cut to seven characters" test -f fromsyn.TXZ
e2e_check_equal "receive: exit status" 0 "$status"
e2e_check_equal "receive: an All-Data bank" 6554 "$(stat -c %s fromsyn.TXZ)"
e2e_check_equal "receive: nothing on standard output" "" "$out"
run --midi sim:fast backup .
e2e_check_equal "backup: exit status" 0 "$status"
backup=$(ls TX81Z-*.syx)
e2e_check_equal "backup: seven dumps" 7262 "$(stat -c %s "$backup")"
run --midi sim:fast restore "$backup" --verify
e2e_check_equal "restore --verify: exit status" 0 "$status"
e2e_check "restore --verify: says the banks are held" grep -qF "holds the banks as sent" <<<"$err"
# The program's options mean the same before a command's name and after it.
run --midi sim:fast --verify restore "$backup"
e2e_check_equal "--verify restore: exit status" 0 "$status"
e2e_check "--verify restore: says the banks are held" grep -qF "holds the banks as sent" <<<"$err"
run receive voice after.TXZ --midi sim:fast,channel=5 --channel 5
e2e_check_equal "receive, --midi and --channel after the name: exit status" 0 "$status"
e2e_check "receive, --midi and --channel after the name: saved" test -f after.TXZ
run info after.TXZ --midi none
e2e_check_equal "info, --midi after the name: exit status" 0 "$status"
run --midi sim:fast audition VOICE.TXZ V02
e2e_check_equal "audition: exit status" 0 "$status"
run --midi sim:fast store VOICE.TXZ V02 --to I07
e2e_check_equal "store: exit status" 0 "$status"
e2e_check "store: checked by reading back" grep -qF "Verified: I07 holds" <<<"$err"
run --midi sim:fast,protect store VOICE.TXZ V02 --to I07
e2e_check_equal "store with memory protect on: exit status" 1 "$status"
e2e_check "store with memory protect on: says so" grep -qF "memory protect is on: nothing stored" <<<"$err"
run --midi sim:fast store VOICE.TXZ V02
e2e_check_equal "store without --to: exit status" 2 "$status"
run --midi sim:fast,silent backup .
e2e_check_equal "backup from a silent synthesizer: exit status" 1 "$status"
# Noise on the cable is no answer, and it does not keep the wait alive.
timeout 20 "$P" --midi /dev/urandom backup . >/dev/null 2>"$E2E_DIR/err" </dev/null
e2e_check_equal "backup from noise: ends, failed" 1 "$?"
# A bank with a wrong checksum never takes the place of a file.
cp fromsyn.TXZ kept.TXZ
run --midi sim:fast,badsum receive voice kept.TXZ
e2e_check_equal "receive of a damaged bank: exit status" 1 "$status"
e2e_check "receive of a damaged bank: the file left as it was" cmp -s fromsyn.TXZ kept.TXZ
run --midi none receive voice x
e2e_check_equal "receive without an interface: exit status" 2 "$status"
run --midi sim:fast receive vox x
e2e_check_equal "receive of an unknown kind: exit status" 2 "$status"

echo "--- bash completion"
completion=$(dirname "$0")/../../doc/patchferry.bash-completion
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _patchferry; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
e2e_check_equal "completes the commands" "dups diff doctor" "$(complete_words patchferry d)"
e2e_check_equal "completes --kind" "voice" "$(complete_words patchferry convert a b --kind v)"
e2e_check_equal "completes the options of a command" "--json" "$(complete_words patchferry info --j)"
e2e_check_equal "completes the kind to receive" "performance" "$(complete_words patchferry receive p)"
e2e_check_equal "completes restore --verify" "--verify" "$(complete_words patchferry restore b.syx --v)"
e2e_check_equal "completes the program's options" "--verify --version" "$(complete_words patchferry --ver)"
e2e_check_equal "completes --channel" "1 10 11 12 13 14 15 16" "$(complete_words patchferry --channel 1)"
e2e_check_equal "completes the slots of a bank after audition FILE" "V30 V31 V32" \
  "$(PATH=$(dirname "$P"):$PATH complete_words patchferry audition "$lib/factory/voices-a.syx" V3)"
e2e_check_equal "completes the options of audition" "--note" "$(complete_words patchferry audition --n)"
e2e_check_equal "completes the note names from C-2" "C-2 C-1" "$(complete_words patchferry audition --note C-)"
e2e_check_equal "completes the note names up to G8" "G#7 G8" "$(complete_words patchferry audition --note G | grep -o 'G#7 G8$')"
e2e_check_equal "completes the slots after audition --note NOTE FILE" "V30 V31 V32" \
  "$(PATH=$(dirname "$P"):$PATH complete_words patchferry audition --note C3 "$lib/factory/voices-a.syx" V3)"
e2e_check_equal "completes store --to" "I30 I31 I32" "$(complete_words patchferry store a.syx V01 --to I3)"
e2e_check_equal "completes the slots after store --to I07 FILE" "V30 V31 V32" \
  "$(PATH=$(dirname "$P"):$PATH complete_words patchferry store --to I07 "$lib/factory/voices-a.syx" V3)"

e2e_done
