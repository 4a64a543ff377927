#!/usr/bin/env bash
# Batch send over a pseudo-terminal to tx81z-sim: every file named after S
# reaches the simulator whole and in order, a missing one is reported and
# makes the exit status 1, and no screen is drawn.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"

record=$E2E_DIR/record
sim_make_bank_files
sim_start --record "$record"
cd "$E2E_DIR" || exit 1

timeout 30 "$E2E_PROGRAM" --midi "$SIM_PTY" S voice.txz nofile alldata.txz >"$E2E_DIR/out" 2>&1 </dev/null
status=$?
sleep 0.2
e2e_check_equal "exit status with a missing file" 1 "$status"
e2e_check "the missing file is named" grep -qF "NOFILE Not Found" "$E2E_DIR/out"

cat VOICE.TXZ ALLDATA.TXZ >"$E2E_DIR/both"
e2e_check "the simulator received both files, whole and in order" \
  record_ends_with "$record" "$E2E_DIR/both"
request_size=$(($(file_size "$record") - $(file_size "$E2E_DIR/both")))
e2e_check_equal "only the set-up request came before them" 15 "$request_size"

e2e_check "the simulator ends cleanly on SIGTERM" sim_stop
if [ "$E2E_FAILURES" -ne 0 ]; then
  echo "program output:" >&2
  cat "$E2E_DIR/out" >&2
fi
e2e_done
