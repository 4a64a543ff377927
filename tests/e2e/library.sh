#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The library screen of the real program against tx81z-sim on a
# pseudo-terminal, on a real-looking collection (bench/make_library.py):
# the header counts every voice the library commands find, typing filters,
# Enter plays the voice (the simulator hears it in its edit buffer), F4 puts
# voices into the bank, F9 writes it, F3 sends it with --verify, Ctrl+E
# opens the voice editor and Ctrl+S stores a voice into one slot, Esc asks
# before leaving and ends with the terminal as it was. The screen is printed
# once, as the collection first shows.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"

lib=$E2E_DIR/collection
python3 - "$lib" <<PY || { echo "cannot make the collection" >&2; exit 1; }
import sys
sys.path.insert(0, "$(cd "$(dirname "$0")/../../bench" && pwd)")
from make_library import make_library
make_library(sys.argv[1], 40, seed=3)
PY
cd "$E2E_DIR" || exit 1

# The voices as the library commands count them: every voice line of find.
voices=$("$E2E_PROGRAM" find "" "$lib" 2>/dev/null | grep -cE '  ([0-9]+:)?V[0-9][0-9]  ')
voices_shown=$(python3 -c 'import sys; print(f"{int(sys.argv[1]):,}")' "$voices")

sim_start
e2e_start --midi "$SIM_PTY" --verify library "$lib"
if ! e2e_wait_for_text "$voices_shown voices" 10; then
  e2e_fail "the collection never came up"
  e2e_done
fi
sleep 0.3
echo "--- the screen"
e2e_screen
echo "---"
e2e_check "the header box counts the voices find lists" grep -qF "$voices_shown voices" <<<"$(e2e_row 2)"
e2e_check "the bar" grep -qF "F1 Help F2 Order" <<<"$(e2e_row 24)"
e2e_check "a synthesizer answers: nothing on row 25" eval '[ -z "$(e2e_row 25 | tr -d " ")" ]'
e2e_check "the bank box" grep -qF "New bank" <<<"$(e2e_row 5)"

echo "--- filtering"
e2e_keys -l pad
e2e_wait_for_text "Find: PAD" 5 || e2e_fail "the filter is not shown"
sleep 0.2
# The names of the list (the 10 characters after the list box's border).
names() { sed -E 's/^║ (.{10}).*/\1/'; }
list=$(e2e_screen | sed -n '6,21p' | names)
e2e_check "every voice shown holds PAD" eval '! grep -v "PAD" <<<"$list" | grep -q "[^ ]"'
first=$(e2e_row 6 | names | sed "s/ *$//")

echo "--- hearing it"
e2e_keys Enter
deadline=$((SECONDS + 5))
until grep -qF "note-off" "$E2E_DIR/sim.err" || [ "$SECONDS" -gt "$deadline" ]; do sleep 0.05; done
e2e_check "the simulator heard the voice under the cursor" \
  grep -qF "voice \"$first" "$E2E_DIR/sim.err"
e2e_check "and its note-off" grep -qF "note-off channel 1" "$E2E_DIR/sim.err"

echo "--- building, writing and sending a bank"
e2e_keys F4 Down F4 Down F4
e2e_wait_for_text "into slot 03" 5 || e2e_fail "three voices not put"
e2e_keys F9
e2e_wait_for_text "File Name" 5 || e2e_fail "no file name prompt"
e2e_keys -l MINE
e2e_keys Enter
e2e_wait_for_text "Bank written to" 5 || e2e_fail "the bank not written"
e2e_check_equal "the bank file" 4104 "$(stat -c %s "$E2E_DIR/MINE.TXZ" 2>/dev/null)"
e2e_check "the file holds the first voice" \
  grep -qF "V01  $first" <<<"$("$E2E_PROGRAM" info MINE.TXZ)"
e2e_keys F3
e2e_check "sent and read back" e2e_wait_for_text "Verified: the TX81Z holds this bank" 20

echo "--- the voice under the cursor in the editor, and stored"
e2e_keys C-e
e2e_wait_for_text "Voice Editor" 5 || e2e_fail "Ctrl+E did not open the voice editor"
e2e_keys Escape
e2e_wait_for_text "F1 Help F2 Order" 5 || e2e_fail "leaving the editor did not come back"
e2e_keys C-s
e2e_wait_for_text "Store into which internal voice" 5 || e2e_fail "Ctrl+S asked for no slot"
e2e_keys -l I05
e2e_keys Enter
e2e_check "stored and read back" e2e_wait_for_text "Verified: I05 holds" 30

echo "--- leaving"
e2e_keys Tab Delete Escape
e2e_wait_for_text "Leave without writing" 5 || e2e_fail "no question before leaving"
e2e_keys y Enter
e2e_wait_for_exit || e2e_fail "the program did not end"
e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
e2e_check "terminal modes restored" e2e_modes_restored

e2e_done
