#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Batch send over a pseudo-terminal to tx81z-sim, without a terminal of its
# own: every file named after S reaches the simulator whole and in order; a
# missing one is reported, a disk error is told on standard error with the
# file's name, a name's control characters reach the output as "?", each
# of them makes the exit status 1, and no screen is drawn.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"

record=$E2E_DIR/record
sim_make_bank_files
sim_start --record "$record"
cd "$E2E_DIR" || exit 1

escape_name=$'\e]2;OWNED\a.TXZ'
printf x >"$escape_name"
timeout 30 "$E2E_PROGRAM" --midi "$SIM_PTY" S voice.txz nofile "$escape_name" nodir/bank.txz \
  alldata.txz >"$E2E_DIR/out" 2>"$E2E_DIR/err" </dev/null
status=$?
sleep 0.2
e2e_check_equal "exit status with files not sent" 1 "$status"
e2e_check "the missing file is named" grep -qF "NOFILE Not Found" "$E2E_DIR/out"
e2e_check "a disk error names the file on standard error" \
  grep -qxF "patchferry: NODIR/BANK.TXZ: Path Not Found" "$E2E_DIR/err"
e2e_check "control characters in a name are shown as ?" \
  grep -qxF "?]2;OWNED?.TXZ is Not a System Exclusive File!" "$E2E_DIR/out"
e2e_check "no control character but line ends reaches the output" \
  test "$(tr -d '\n' <"$E2E_DIR/out" | tr -d '[:print:]' | wc -c)" -eq 0

cat VOICE.TXZ ALLDATA.TXZ >"$E2E_DIR/both"
e2e_check "the simulator received both files, whole and in order" \
  record_ends_with "$record" "$E2E_DIR/both"
request_size=$(($(file_size "$record") - $(file_size "$E2E_DIR/both")))
e2e_check_equal "only the set-up request came before them" 15 "$request_size"

e2e_check "the simulator ends cleanly on SIGTERM" sim_stop
if [ "$E2E_FAILURES" -ne 0 ]; then
  echo "program output:" >&2
  cat -v "$E2E_DIR/out" "$E2E_DIR/err" >&2
fi
e2e_done
