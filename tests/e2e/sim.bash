# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for end-to-end tests that put the real program against tx81z-sim
# on a pseudo-terminal. Source it after lib.sh:
#
#   source "$(dirname "$0")/lib.sh" "$@"
#   source "$(dirname "$0")/sim.bash"
#   sim_start --record "$E2E_DIR/record"
#   e2e_start --midi "$SIM_PTY"
#
# The simulator is ended on every way out of the script.

E2E_SIM=$E2E_BUILD_DIR/tx81z-sim
SIM_PID=
SIM_PTY=

[ -x "$E2E_SIM" ] || { echo "no simulator at $E2E_SIM" >&2; exit 1; }

sim_cleanup() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
  fi
  e2e_cleanup
}
trap sim_cleanup EXIT

# Starts the simulator on a new pseudo-terminal with the given arguments and
# sets SIM_PTY to the path the program is to open.
sim_start() {
  : >"$E2E_DIR/sim.out"
  "$E2E_SIM" --pty "$@" >"$E2E_DIR/sim.out" 2>"$E2E_DIR/sim.err" &
  SIM_PID=$!
  local deadline=$((SECONDS + 5))
  while [ "$SECONDS" -le "$deadline" ]; do
    SIM_PTY=$(head -n 1 "$E2E_DIR/sim.out")
    [ -n "$SIM_PTY" ] && return 0
    sleep 0.02
  done
  echo "tx81z-sim did not start: $(cat "$E2E_DIR/sim.err")" >&2
  exit 1
}

# Ends the simulator with SIGTERM; its exit status is the result.
sim_stop() {
  local pid=$SIM_PID status
  SIM_PID=
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  return "$status"
}

# Writes to FILE what a fast simulator sends for the request given in hex
# (as printf escapes), COUNT bytes: a bank file straight from the model.
sim_dump_to_file() {
  local request=$1 count=$2 file=$3
  sim_start fast
  exec {pty}<>"$SIM_PTY"
  printf "$request" >&$pty
  timeout 5 head -c "$count" <&$pty >"$file"
  exec {pty}>&-
  sim_stop
  [ "$(stat -c %s "$file")" -eq "$count" ] || {
    echo "the simulator sent $(stat -c %s "$file") of $count bytes" >&2
    exit 1
  }
}

readonly kVoiceRequest='\xF0\x43\x20\x04\xF7'
readonly kPerformanceRequest='\xF0\x43\x20\x7ELM  8976PM\xF7'
readonly kVoiceBankSize=4104
readonly kPerformanceBankSize=2450
readonly kAllDataBankSize=$((kVoiceBankSize + kPerformanceBankSize))

# Bank files made from the simulator's own dumps: VOICE.TXZ and ALLDATA.TXZ
# in the test's directory.
sim_make_bank_files() {
  sim_dump_to_file "$kVoiceRequest" "$kVoiceBankSize" "$E2E_DIR/VOICE.TXZ"
  sim_dump_to_file "$kPerformanceRequest" "$kPerformanceBankSize" "$E2E_DIR/perf.part"
  cat "$E2E_DIR/VOICE.TXZ" "$E2E_DIR/perf.part" >"$E2E_DIR/ALLDATA.TXZ"
  rm "$E2E_DIR/perf.part"
}

file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Waits until FILE holds at least SIZE bytes; false after TIMEOUT seconds.
wait_for_size() {
  local file=$1 size=$2 timeout=${3:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + timeout))
  while [ "$SECONDS" -le "$deadline" ]; do
    [ "$(file_size "$file")" -ge "$size" ] && return 0
    sleep 0.05
  done
  return 1
}

# Whether the last bytes of RECORD are the bytes of FILE.
record_ends_with() {
  local record=$1 file=$2
  tail -c "$(file_size "$file")" "$record" | cmp -s - "$file"
}

# On the main menu: sends FILE from the send screen (F3, its name, Enter,
# F3 once BAR, the send screen's bar for the bank, is shown). False when a
# step did not show what it should.
send_from_screen() {
  local name=$1 bar=${2:-F3 - Send Data}
  e2e_keys F3
  e2e_wait_for_text "Enter TX81Z SYSEX File Name" || return 1
  e2e_keys -l "$name"
  e2e_keys Enter
  e2e_wait_for_text "$bar" || return 1
  e2e_keys F3
}
