#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# audition against tx81z-sim on a pseudo-terminal, in a terminal: the note
# heard with the voice sent in the edit buffer, and the note-off and All
# Notes Off sent however the audition ends (its length, a key, Ctrl+C,
# SIGTERM), with the terminal's modes as they were.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"
E2E_PROGRAM=$(realpath "$E2E_PROGRAM")

sim_make_bank_files  # VOICE.TXZ: the simulator's own bank, V02 "Tide Organ"
cd "$E2E_DIR" || exit 1
sim_start channel=2

# The simulator's lines of notes since it started.
notes() { grep -E '^(note-on|note-off|all-notes-off) ' "$E2E_DIR/sim.err"; }
count() { notes | grep -c -- "$1"; }

# Waits until the simulator has printed LINES lines of notes.
wait_for_notes() {
  local lines=$1 deadline=$((SECONDS + E2E_TIMEOUT))
  while [ "$SECONDS" -le "$deadline" ]; do
    [ "$(notes | wc -l)" -ge "$lines" ] && return 0
    sleep 0.05
  done
  return 1
}

echo "--- the whole length, a chord"
e2e_start --midi "$SIM_PTY" --channel 2 audition VOICE.TXZ V02 --note A2 --chord --length 0.3
e2e_check "ends by itself" e2e_wait_for_exit
e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
e2e_check "the triad heard with the voice sent" wait_for_notes 7
e2e_check_equal "note-ons of the triad on channel 2, with the voice" 3 \
  "$(count '^note-on channel 2 \(A2 (57)\|C#3 (61)\|E3 (64)\) velocity 100 at .* voice "Tide Organ"$')"
e2e_check_equal "their note-offs" 3 "$(count '^note-off channel 2 ')"
e2e_check_equal "All Notes Off last" "all-notes-off channel 2" "$(notes | tail -n 1 | cut -d ' ' -f 1-3)"
e2e_check "terminal modes restored" e2e_modes_restored
e2e_stop

for ending in key C-c TERM; do
  echo "--- stopped by $ending"
  before=$(notes | wc -l)
  e2e_start --midi "$SIM_PTY" --channel 2 audition VOICE.TXZ V02 --length 30
  if ! e2e_wait_for_text "(a key stops it)" || ! wait_for_notes $((before + 1)); then
    e2e_fail "the note never sounded before $ending"
    e2e_stop
    continue
  fi
  case $ending in
    key) e2e_keys -l q ;;
    C-c) e2e_keys C-c ;;
    TERM) pkill -TERM -P "$(e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_pid}')" ;;
  esac
  if ! e2e_wait_for_exit; then
    e2e_fail "$ending did not stop the audition"
    e2e_stop
    continue
  fi
  case $ending in
    key) expected=0 ;;
    C-c) expected=$((128 + $(kill -l INT))) ;;
    TERM) expected=$((128 + $(kill -l TERM))) ;;
  esac
  e2e_check_equal "exit status after $ending" "$expected" "$(e2e_exit_status)"
  e2e_check "note-off and All Notes Off after $ending" wait_for_notes $((before + 3))
  e2e_check_equal "what was heard after $ending" "note-on note-off all-notes-off" \
    "$(notes | tail -n +$((before + 1)) | cut -d ' ' -f 1 | paste -sd ' ')"
  e2e_check "terminal modes restored after $ending" e2e_modes_restored
  if [ "$ending" = key ]; then
    e2e_check "says a key stopped it, on a line of its own" \
      eval 'e2e_screen | grep -q "^patchferry: the note was stopped by a key$"'
    e2e_check "the line before it is whole" \
      eval 'e2e_screen | grep -q "^patchferry: playing C3 at velocity 100 for 30 s on channel 2 (a key stops it)$"'
  fi
  e2e_stop
done

e2e_done
