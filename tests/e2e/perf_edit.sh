#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# edit FILE P04 and edit --synth --performance against tx81z-sim in a
# terminal: the performance of an All-Data bank shown with its voices'
# names, a change heard in the simulator's performance edit buffer and
# saved into its slot with nothing else of the file changed, read back with
# --synth --performance; an instrument's voice opened in the voice editor;
# the arguments refused; the terminal's modes as they were.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"
E2E_PROGRAM=$(realpath "$E2E_PROGRAM")

sim_make_bank_files  # ALLDATA.TXZ: the simulator's own voices and performances
cd "$E2E_DIR" || exit 1
cp ALLDATA.TXZ ORIGINAL.TXZ
sim_start

differing() { cmp -l "$1" "$2" | awk '{print $1}'; }
# Instrument 1's volume as the table shows it (row 6, columns 57-60).
volume_shown() { e2e_row 6 | cut -c 57-60 | tr -d ' '; }

echo "--- a performance of an All-Data bank, edited and saved into its slot"
e2e_start --midi "$SIM_PTY" edit ALLDATA.TXZ P04
e2e_check "the editor opens on the performance" e2e_wait_for_text "P04 Unchanged"
e2e_check "the voices' names from the same file" e2e_wait_for_text "Voices I01-I32: ALLDATA.TXZ"
e2e_check "the synthesizer answers: nothing on row 25" \
  eval '[ -z "$(e2e_row 25 | tr -d " ")" ]'
echo "screen of the performance editor on P04 (eight instruments) of the simulator's All-Data bank:"
e2e_screen
for _ in 1 2 3 4 5 6 7 8; do e2e_keys Right; done  # instrument 1's volume
before=$(volume_shown)
e2e_keys -l ',,,'  # , steps down as - does
e2e_check "instrument 1's volume stepped down by 3" \
  eval '[ "$(volume_shown)" = "$((before - 3))" ]'
e2e_keys F2
e2e_check "saved into its slot" e2e_wait_for_text "Saved into P04 of ALLDATA.TXZ"
first=$((4104 + 16 + 3 * 76 + 1))
changed=$(differing ORIGINAL.TXZ ALLDATA.TXZ | awk -v a=$first -v b=$((first + 75)) \
  '$1 < a || $1 > b { if ($1 != 4104 + 2449) print "outside: " $1 }')
e2e_check_equal "only P04's record and the checksum changed" "" "$changed"
e2e_check "and P04's record did change" eval '! cmp -s ORIGINAL.TXZ ALLDATA.TXZ'

echo "--- Enter on the voice's name opens it in the voice editor"
for _ in 1 2 3 4 5 6; do e2e_keys Left; done  # instrument 1's voice name
e2e_keys Enter
e2e_check "the voice editor on the instrument's voice" e2e_wait_for_text "Voice Editor"
echo "screen of the voice editor opened from the performance:"
e2e_screen
e2e_keys Escape
e2e_check "back in the performance editor" e2e_wait_for_text "Performance Editor"
e2e_keys Escape
e2e_check "leaves without a question once saved" e2e_wait_for_exit
e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
e2e_check "terminal modes restored" e2e_modes_restored
e2e_stop

echo "--- the simulator's performance edit buffer, read back with --synth --performance"
e2e_start --midi "$SIM_PTY" edit --synth --performance
e2e_check "the editor opens on the edit buffer" e2e_wait_for_text "TX81Z Unchanged"
e2e_check "the volume as saved" eval '[ "$(volume_shown)" = "$((before - 3))" ]'
e2e_check "the voices' names from the TX81Z's bank" \
  e2e_wait_for_text "Voices I01-I32: the TX81Z's bank"
echo "screen of the performance editor on the simulator's edit buffer:"
e2e_screen
e2e_keys Escape
e2e_wait_for_exit
e2e_check_equal "exit status of --synth --performance" 0 "$(e2e_exit_status)"
e2e_stop
e2e_check "no Midi Buffer Full" eval '! grep -q "Midi Buffer Full" sim.err'

echo "--- arguments refused"
for args in "--performance ALLDATA.TXZ P01" "- P01" "ALLDATA.TXZ P25" "VOICE.TXZ P01" "NOSUCH.TXZ P01"; do
  # shellcheck disable=SC2086
  e2e_start --midi none edit $args
  e2e_wait_for_exit
  case $args in
    "VOICE.TXZ P01" | "NOSUCH.TXZ P01") expected=1 ;;
    *) expected=2 ;;
  esac
  e2e_check_equal "exit status of edit $args" "$expected" "$(e2e_exit_status)"
  e2e_check "a line saying why for edit $args" eval 'e2e_screen | grep -q "^patchferry"'
  e2e_stop
done

echo "--- no synthesizer: the editor works, row 25 says so"
e2e_start --midi none edit ALLDATA.TXZ P02
e2e_check "opens" e2e_wait_for_text "P02 Unchanged"
e2e_check "nothing is heard, it says" e2e_wait_for_text "No TX81Z answers"
e2e_keys Escape
e2e_wait_for_exit
e2e_check_equal "exit status without a synthesizer" 0 "$(e2e_exit_status)"
e2e_stop

e2e_done
