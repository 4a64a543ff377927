#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A bank of one's own from four files of a small library (tests/e2e/library.py):
# a factory bank, an All-Data bank, a bank in a sequencer's MIDI file and an old
# DX100 bank. It is sent to the simulated TX81Z with --verify and held; a name
# the TX81Z cannot show and too many voices write nothing; rename and sort
# rewrite a file where it stands.

source "$(dirname "$0")/lib.sh" "$@"

P=$E2E_PROGRAM
lib=$E2E_DIR/lib
python3 "$(dirname "$0")/library.py" "$lib" || { echo "cannot make the library" >&2; exit 1; }
cd "$lib" || exit 1

run() {
  "$P" "$@" >"$E2E_DIR/out" 2>"$E2E_DIR/err" </dev/null
  status=$?
  out=$(cat "$E2E_DIR/out")
  err=$(cat "$E2E_DIR/err")
}

has_line() { grep -qxF -- "$1" <<<"$2"; }

echo "--- compose"
run compose MINE.TXZ factory/voices-a.syx:V05 "MY TUBA=studio/ALLDATA.TXZ:V17" \
  studio/from-sequencer.mid:V03 old/dx100-bank.syx:2
echo "$err"
e2e_check_equal "compose: exit status" 0 "$status"
e2e_check "compose: says where each voice came from" has_line \
  "MINE.TXZ  V02  MY TUBA  from studio/ALLDATA.TXZ  V17  TUBA, renamed" "$err"
e2e_check "compose: a DX100 voice as a TX81Z keeps it" grep -qF \
  "MINE.TXZ  V04  DX PIANO  from old/dx100-bank.syx  V02 (a DX21, DX27 or DX100 voice" <<<"$err"
e2e_check_equal "compose: a Voice bank" 4104 "$(stat -c %s MINE.TXZ)"
run info MINE.TXZ
e2e_check "info: the send screen takes it" has_line "MINE.TXZ  send screen: takes it as a Voice bank" "$out"
e2e_check "info: the voices in order" test "$(grep -c -E '  V0[1-4]  (GLASS BELL|MY TUBA|ARP BELL|DX PIANO)$' <<<"$out")" -eq 4
e2e_check "info: the other slots initialised" has_line "MINE.TXZ  V05  INIT VOICE" "$out"

echo "--- sent and verified"
run --midi sim --verify S MINE.TXZ
echo "$out"
e2e_check_equal "send --verify: exit status" 0 "$status"
e2e_check "send --verify: the TX81Z holds it" has_line "Verified: the TX81Z holds this bank" "$out"

echo "--- what is refused"
cp MINE.TXZ kept.TXZ
run compose MINE.TXZ "CAFÉ=factory/voices-a.syx:1"
e2e_check_equal "a name a TX81Z cannot show: exit status" 2 "$status"
e2e_check "a name a TX81Z cannot show: why" grep -qF "a TX81Z cannot show character 4" <<<"$err"
run compose MINE.TXZ --at 31 factory/voices-a.syx:1 factory/voices-a.syx:2 factory/voices-a.syx:3
e2e_check_equal "too many voices: exit status" 2 "$status"
run compose MINE.TXZ factory/voices-a.syx:V40
e2e_check_equal "a bad slot: exit status" 2 "$status"
e2e_check "nothing written" cmp -s MINE.TXZ kept.TXZ

echo "--- rename and sort in place"
cp studio/from-sequencer.mid seq.mid
run rename seq.mid V03 "BELL TREE"
e2e_check_equal "rename: exit status" 0 "$status"
e2e_check "rename: the MIDI file holds the new name" has_line "seq.mid  V03  BELL TREE" "$("$P" info seq.mid)"
e2e_check_equal "rename: only the name and the checksum changed" 10 "$(cmp -l studio/from-sequencer.mid seq.mid | wc -l)"
cp studio/ALLDATA.TXZ all.TXZ
run sort all.TXZ --by name
e2e_check_equal "sort: exit status" 0 "$status"
e2e_check "sort: numbers as numbers" has_line "all.TXZ  V03  STUDIO 2  (was V02)" "$err"
e2e_check "sort: the Performance bank untouched" cmp -s <(tail -c 2450 studio/ALLDATA.TXZ) <(tail -c 2450 all.TXZ)
run --midi sim:fast --verify S all.TXZ
e2e_check_equal "sort: the bank sent and verified" 0 "$status"

e2e_done
