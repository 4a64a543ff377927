#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Started with standard input, output or error closed, the program and the
# simulator never let a descriptor they open take their place: the console
# text of a batch send does not reach the MIDI link, and the simulator's
# record holds nothing but what it received.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"

sim_make_bank_files
cd "$E2E_DIR" || exit 1

# The program's batch send with the descriptors CLOSED ("1", "0 1 2") closed.
send_with_closed() {
  local closed=$1 record=$E2E_DIR/record.${1// /}
  sim_start --record "$record"
  local redirections=()
  for fd in $closed; do redirections+=("$fd>&-"); done
  eval "timeout 30 \"\$E2E_PROGRAM\" --midi \"\$SIM_PTY\" S voice.txz nope.txz ${redirections[*]}"
  local status=$?
  sleep 0.2
  sim_stop
  e2e_check_equal "exit status with $closed closed" 1 "$status"
  e2e_check "with $closed closed the file reached the simulator" \
    record_ends_with "$record" "$E2E_DIR/VOICE.TXZ"
  e2e_check_equal "with $closed closed nothing but MIDI went to the link" \
    $((15 + kVoiceBankSize)) "$(file_size "$record")"
}

send_with_closed "1"
send_with_closed "0 1 2"

# The simulator with its output closed: the path it prints does not go into
# the record.
"$E2E_SIM" --pty --record "$E2E_DIR/sim.record" >&- 2>"$E2E_DIR/sim.err" &
sim_pid=$!
sleep 0.3
kill -TERM "$sim_pid"
wait "$sim_pid"
e2e_check_equal "the simulator with its output closed ends cleanly" 0 "$?"
e2e_check_equal "the simulator's record holds nothing it did not receive" \
  0 "$(file_size "$E2E_DIR/sim.record")"

e2e_done
