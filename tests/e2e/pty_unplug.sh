#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The synthesizer's link going away in the middle of a transfer, as when a
# USB MIDI interface is unplugged: tx81z-sim is ended during a receive,
# during a send and during a batch send. The program neither hangs nor
# crashes, tells of the lost link on row 25 for every send over it, saves
# nothing half-received, and Esc still ends it with exit status 0. Batch
# send tells of it on standard error for every file and ends with status 1.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"

readonly kLinkNotice="MIDI link"

# Whether row 25 tells of the lost link within TIMEOUT seconds.
link_notice_within() {
  local deadline=$((SECONDS + $1))
  while [ "$SECONDS" -le "$deadline" ]; do
    e2e_row 25 | grep -qF "$kLinkNotice" && return 0
    sleep 0.1
  done
  return 1
}

row_25() { e2e_row 25 | sed 's/ *$//'; }

# Esc (as many as the screens need) ends the program with exit status 0.
check_esc_ends_it() {
  local tries
  for tries in 1 2 3; do
    e2e_keys Escape
    e2e_wait_for_exit 2 && break
  done
  e2e_check "Esc ends the program" test -f "$E2E_DIR/status"
  e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
}

sim_make_bank_files
cd "$E2E_DIR" || exit 1

echo "--- unplugged during a receive"
sim_start
e2e_start --midi "$SIM_PTY"
e2e_wait_for_text "Main Menu" || { e2e_fail "main menu never came up"; e2e_done; }
e2e_keys F4
e2e_wait_for_text "F5  - All-Data" || e2e_fail "no Receive screen"
e2e_keys F5
e2e_wait_for_text "Enter TX81Z All-DATA File Name :" || e2e_fail "no file-name prompt"
e2e_keys -l CUT
e2e_keys Enter
sleep 0.6  # a third of the Voice bank dump is on its way
sim_stop
# The receive gives up with a message that waits for a key; the lost link is
# told with it, or at the latest once that key is pressed.
if link_notice_within 8; then
  e2e_pass "row 25 tells of the lost link: $(row_25)"
  e2e_keys x
else
  e2e_keys x
  if link_notice_within 3; then
    e2e_pass "row 25 tells of the lost link after the message's key: $(row_25)"
  else
    e2e_fail "row 25 never told of the lost link; it reads: '$(row_25)'"
  fi
fi
e2e_check "nothing half-received was saved" test ! -e "$E2E_DIR/CUT.TXZ"
e2e_check "the Receive screen or the main menu is back" \
  e2e_wait_for_text "F10 - Exit" 3
check_esc_ends_it
e2e_stop

echo "--- unplugged during a send"
sim_start
e2e_start --midi "$SIM_PTY"
e2e_wait_for_text "Main Menu" || { e2e_fail "main menu never came up"; e2e_done; }
if send_from_screen alldata.txz && e2e_wait_for_text "Sending Data ..." 2; then
  sleep 0.6
  sim_stop
  e2e_check "the send ends at the main menu" e2e_wait_for_text "F1 - Help" 8
  if link_notice_within 8; then
    e2e_pass "row 25 tells of the lost link: $(row_25)"
  else
    e2e_fail "row 25 never told of the lost link; it reads: '$(row_25)'"
  fi
  # The send screen blanks row 25 once the name is typed; a later send over
  # the dead link tells of it again.
  if send_from_screen alldata.txz && link_notice_within 8; then
    e2e_pass "a later send tells of the lost link again: $(row_25)"
  else
    e2e_fail "a later send did not tell of the lost link; row 25 reads: '$(row_25)'"
  fi
else
  e2e_fail "the send did not start"
fi
check_esc_ends_it
e2e_stop

echo "--- unplugged during a batch send"
sim_start
# Three All-Data banks take 6.3 s on the wire; the first is a little more
# than half-way out when the simulator ends.
(sleep 1.5 && kill -TERM "$SIM_PID") &
killer=$!
timeout 30 "$E2E_PROGRAM" --midi "$SIM_PTY" S alldata.txz alldata.txz alldata.txz \
  >"$E2E_DIR/batch.out" 2>"$E2E_DIR/batch.err" </dev/null
status=$?
wait "$killer"
wait "$SIM_PID" 2>/dev/null
SIM_PID=
e2e_check_equal "exit status of a batch send over a lost link" 1 "$status"
e2e_check_equal "each file says Sending Data" 3 "$(grep -c "Sending Data" "$E2E_DIR/batch.out")"
e2e_check_equal "each file tells of the lost link on standard error" 3 \
  "$(grep -c "^patchferry: ALLDATA.TXZ: $kLinkNotice" "$E2E_DIR/batch.err")"
if [ "$E2E_FAILURES" -ne 0 ]; then
  echo "standard output:" >&2
  cat "$E2E_DIR/batch.out" >&2
  echo "standard error:" >&2
  cat "$E2E_DIR/batch.err" >&2
fi

e2e_done
