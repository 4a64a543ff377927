#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The emulated USB MIDI interface unplugged in the middle of a transfer
# (its far end, tx81z-sim, goes away): during a receive and during a send.
# The program neither hangs nor crashes, tells of the lost link on row 25,
# saves nothing half-received, and Esc still ends it with exit status 0.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"
source "$(dirname "$0")/alsa.bash"

readonly kLinkNotice="MIDI link hw:0,0: "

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
alsa_start --midi hw:0,0
e2e_wait_for_text "Main Menu" || { e2e_fail "main menu never came up"; e2e_done; }
e2e_keys F4
e2e_wait_for_text "F5  - All-Data" || e2e_fail "no Receive screen"
e2e_keys F5
e2e_wait_for_text "Enter TX81Z All-DATA File Name :" || e2e_fail "no file-name prompt"
e2e_keys -l CUT
e2e_keys Enter
sleep 0.6  # a third of the Voice bank dump is on its way
sim_stop
e2e_check "the interface is unplugged" alsa_logged "unplugged" 2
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
e2e_check "the Receive screen or the main menu is back" e2e_wait_for_text "F10 - Exit" 3
check_esc_ends_it
e2e_stop

echo "--- unplugged during a send"
sim_start
alsa_start --midi hw:0,0
e2e_wait_for_text "Main Menu" || { e2e_fail "main menu never came up"; e2e_done; }
if send_from_screen alldata.txz && e2e_wait_for_text "Sending Data ..." 2; then
  sleep 0.6
  sim_stop
  e2e_check "the interface is unplugged" alsa_logged "unplugged" 2
  e2e_check "the send ends at the main menu" e2e_wait_for_text "F1 - Help" 8
  if link_notice_within 8; then
    e2e_pass "row 25 tells of the lost link: $(row_25)"
  else
    e2e_fail "row 25 never told of the lost link; it reads: '$(row_25)'"
  fi
else
  e2e_fail "the send did not start"
fi
check_esc_ends_it

e2e_done
