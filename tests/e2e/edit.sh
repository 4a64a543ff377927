#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# edit against tx81z-sim on a pseudo-terminal, in a terminal: the voice of a
# bank file shown whole, edits heard in the simulator's edit buffer, saved
# back into the slot with nothing else of the file changed, --synth starting
# from what the simulator holds, the question before leaving unsaved, the
# arguments refused, and the terminal's modes as they were.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"
E2E_PROGRAM=$(realpath "$E2E_PROGRAM")

sim_make_bank_files  # VOICE.TXZ: the simulator's own bank, V02 "Tide Organ"
cd "$E2E_DIR" || exit 1
cp VOICE.TXZ ORIGINAL.TXZ
sim_start

# Waits until TEXT has gone from the screen; false after the time-out.
wait_for_no_text() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [ "$SECONDS" -le "$deadline" ]; do
    e2e_screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  return 1
}

# The bytes where two files differ, as "OFFSET" lines (1-based, cmp's).
differing() { cmp -l "$1" "$2" | awk '{print $1}'; }

# Asks the simulator, through the program's own command, for the voice in
# its edit buffer as a single-voice file.
held_by_sim() {
  e2e_start --midi "$SIM_PTY" edit --synth
  e2e_wait_for_text "TX81Z Unchanged" || return 1
  e2e_keys F4
  e2e_wait_for_text "Enter Voice File Name" || return 1
  e2e_keys -l "$1"
  e2e_keys Enter
  e2e_wait_for_text "Voice written to" || return 1
  e2e_keys Escape
  e2e_wait_for_exit
}

echo "--- a voice of a bank file, edited and saved into its slot"
e2e_start --midi "$SIM_PTY" edit VOICE.TXZ V02
e2e_check "the editor opens on the voice" e2e_wait_for_text "V02 Unchanged"
e2e_check "its name" e2e_wait_for_text "Name: Tide Organ"
e2e_check "the synthesizer answers: nothing on row 25" \
  eval '[ -z "$(e2e_row 25 | tr -d " ")" ]'
echo "screen of the editor on V02 of the simulator's bank:"
e2e_screen
# OP1's output level up by 3.
for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do e2e_keys Down; done
before=$(e2e_row 17 | cut -c 8-14 | tr -d ' ')
e2e_keys -l '+++'
e2e_check "OP1's output level stepped up by 3" \
  e2e_wait_for_text "Out    $(printf '%7s' $((before + 3)))"
e2e_keys F2
e2e_check "saved into its slot" e2e_wait_for_text "Saved into V02 of VOICE.TXZ"
first_record_byte=$((6 + 128 + 1))
changed=$(differing ORIGINAL.TXZ VOICE.TXZ | awk -v a=$first_record_byte -v b=$((first_record_byte + 127)) \
  '$1 < a || $1 > b { if ($1 != 4103) print "outside: " $1 }')
e2e_check_equal "only V02's record and the checksum changed" "" "$changed"
e2e_check "and V02's record did change" eval '! cmp -s ORIGINAL.TXZ VOICE.TXZ'
e2e_keys Escape
e2e_check "leaves without a question once saved" e2e_wait_for_exit
e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
e2e_check "terminal modes restored" e2e_modes_restored
e2e_stop

echo "--- what the simulator holds after the edits"
e2e_check "the edit buffer read back with --synth" held_by_sim HELD.TXZ
e2e_stop
e2e_start --midi none extract VOICE.TXZ V02 SAVED.TXZ
e2e_wait_for_exit
e2e_check "the simulator holds the voice saved" cmp -s HELD.TXZ SAVED.TXZ
e2e_stop
e2e_check "no Midi Buffer Full" eval '! grep -q "Midi Buffer Full" sim.err'

echo "--- open, then save with no edit: the file byte for byte"
cp VOICE.TXZ BEFORE.TXZ
e2e_start --midi "$SIM_PTY" edit VOICE.TXZ 7
e2e_wait_for_text "V07 Unchanged"
e2e_keys F2
e2e_check "saved" e2e_wait_for_text "Saved into V07"
e2e_keys Escape
e2e_wait_for_exit
e2e_check "the file as it was" cmp -s BEFORE.TXZ VOICE.TXZ
e2e_stop

echo "--- leaving with changes not saved asks first"
e2e_start --midi "$SIM_PTY" edit VOICE.TXZ 7
e2e_wait_for_text "V07 Unchanged"
e2e_keys -l '+'
e2e_keys Escape
e2e_check "the question" e2e_wait_for_text "Leave without saving? (Y/N)"
e2e_keys -l n
e2e_keys Enter
# A question flushes what was typed before it: the next key waits for it.
e2e_check "the question answered" wait_for_no_text "Leave without saving?"
e2e_check "still editing" e2e_wait_for_text "Edited"
e2e_keys Escape
e2e_wait_for_text "Leave without saving? (Y/N)"
e2e_keys -l y
e2e_keys Enter
e2e_check "leaves on Y" e2e_wait_for_exit
e2e_check "the file untouched" cmp -s BEFORE.TXZ VOICE.TXZ
e2e_check "terminal modes restored after the question" e2e_modes_restored
e2e_stop

echo "--- Ctrl+C ends it, the terminal given back"
e2e_start --midi "$SIM_PTY" edit VOICE.TXZ 7
e2e_wait_for_text "V07 Unchanged"
e2e_keys -l 2
e2e_keys C-c
e2e_check "Ctrl+C ends it" e2e_wait_for_exit
e2e_check_equal "exit status after Ctrl+C" $((128 + $(kill -l INT))) "$(e2e_exit_status)"
e2e_check "terminal modes restored after Ctrl+C" e2e_modes_restored
e2e_stop

echo "--- arguments refused"
for args in "VOICE.TXZ 33" "VOICE.TXZ" "NOSUCH.TXZ 1" "--synth VOICE.TXZ 1" "- 1"; do
  # shellcheck disable=SC2086
  e2e_start --midi none edit $args
  e2e_wait_for_exit
  case $args in
    "NOSUCH.TXZ 1") expected=1 ;;
    *) expected=2 ;;
  esac
  e2e_check_equal "exit status of edit $args" "$expected" "$(e2e_exit_status)"
  e2e_check "a line saying why for edit $args" eval 'e2e_screen | grep -q "^patchferry"'
  e2e_stop
done

echo "--- no synthesizer: the editor works, row 25 says so"
e2e_start --midi none edit VOICE.TXZ 2
e2e_check "opens" e2e_wait_for_text "V02 Unchanged"
e2e_check "nothing is heard, it says" e2e_wait_for_text "No TX81Z answers"
e2e_keys Escape
e2e_wait_for_exit
e2e_check_equal "exit status without a synthesizer" 0 "$(e2e_exit_status)"
e2e_stop

e2e_done
