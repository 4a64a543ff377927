#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SIGTERM, SIGINT and SIGHUP while a bank is sent, while one is received and
# while a directory is listed: the program ends with 128 + the signal's
# number, the terminal's modes are as they were before it started, the
# listing file is gone, the bank being sent is as it was, and no partial
# bank and no temporary file is left behind. SIGTSTP and then SIGCONT at the
# main menu: stopped with the terminal given back, then raw again with the
# whole screen drawn anew.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"
E2E_PROGRAM=$(realpath "$E2E_PROGRAM")  # each case runs in a directory of its own

readonly kListingFile='TXFILES.$$$'
readonly kListedFiles=5000  # enough for the listing to take a moment

sim_make_bank_files  # ALLDATA.TXZ, an All-Data bank the simulator's way

# The program's process: the one child of the wrapper in the tmux pane.
program_pid() {
  pgrep -P "$(e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_pid}')" | head -n 1
}

# What lies in the directory besides the names given (hidden files too).
leftovers() {
  local dir=$1
  shift
  local keep=" $* " name
  for name in $(ls -A "$dir"); do
    [[ "$keep" == *" $name "* ]] || echo "$name"
  done
}

# On the main menu: brings the program to the moment PHASE is under way.
start_phase() {
  case $1 in
    send)
      send_from_screen ALL.TXZ "F3 - Send Data" || return 1
      e2e_wait_for_text "Sending Data ..." || return 1
      sleep 0.3  # the voices are on the wire
      ;;
    receive)
      e2e_keys F4
      e2e_wait_for_text "F5  - All-Data" || return 1
      e2e_keys F5
      e2e_wait_for_text "Enter TX81Z All-DATA File Name :" || return 1
      e2e_keys -l BANK
      e2e_keys Enter
      sleep 0.5  # the voice bank dump is coming in
      ;;
    listing)
      e2e_keys F2
      e2e_wait_for_text "Enter Filespec :" || return 1
      e2e_keys Enter
      sleep 0.02
      ;;
  esac
}

for signal in TERM INT HUP; do
  number=$(kill -l "$signal")
  for phase in send receive listing; do
    echo "--- SIG$signal during the $phase"
    work=$E2E_DIR/$signal-$phase
    mkdir -p "$work"
    cp "$E2E_DIR/ALLDATA.TXZ" "$work/ALL.TXZ"
    keep=(ALL.TXZ)
    if [ "$phase" = listing ]; then
      (cd "$work" && seq -f "F%04g.SYX" "$kListedFiles" | xargs touch)
      keep+=($(cd "$work" && ls F*.SYX))
    fi
    cd "$work" || exit 1
    e2e_start --midi sim
    if ! e2e_wait_for_text "Main Menu" || ! start_phase "$phase"; then
      e2e_fail "the $phase never got under way"
      e2e_stop
      continue
    fi
    pid=$(program_pid)
    if [ -z "$pid" ]; then
      e2e_fail "no program process found"
      e2e_stop
      continue
    fi
    kill -s "$signal" "$pid"
    if ! e2e_wait_for_exit; then
      e2e_fail "SIG$signal did not end the program during the $phase"
      e2e_stop
      continue
    fi
    e2e_check_equal "exit status after SIG$signal" $((128 + number)) "$(e2e_exit_status)"
    e2e_check "terminal modes restored after SIG$signal" e2e_modes_restored
    e2e_check "no alternate screen after SIG$signal" eval '! e2e_alternate_screen'
    e2e_check "no listing file left" test ! -e "$work/$kListingFile"
    e2e_check "the bank being sent is as it was" cmp -s "$work/ALL.TXZ" "$E2E_DIR/ALLDATA.TXZ"
    e2e_check_equal "nothing else left in the directory" "" "$(leftovers "$work" "${keep[@]}")"
    e2e_stop
  done
done

# The process's state letter as ps gives it: T while it is stopped.
process_state() { ps -o stat= -p "$1" | cut -c1; }

wait_for_state() {
  local pid=$1 wanted=$2 deadline=$((SECONDS + E2E_TIMEOUT))
  while [ "$SECONDS" -le "$deadline" ]; do
    local state
    state=$(process_state "$pid")
    if [ "$wanted" = T ]; then [ "$state" = T ] && return 0; else [ "$state" != T ] && return 0; fi
    sleep 0.05
  done
  return 1
}

# SIGTSTP from outside, then SIGCONT as the shell's fg sends it: stopped, the
# terminal is as it was before the program; continued, it is raw again, the
# screen the shell wrote over is drawn anew, and the program still ends by a
# key, Ctrl+C or SIGTERM with the terminal given back.
for ending in F10 C-c TERM; do
  echo "--- SIGTSTP and SIGCONT at the main menu, then $ending"
  work=$E2E_DIR/suspend-$ending
  mkdir -p "$work"
  cd "$work" || exit 1
  e2e_start --midi sim
  if ! e2e_wait_for_text "Main Menu" || [ -z "$(program_pid)" ]; then
    e2e_fail "the main menu never came up"
    e2e_stop
    continue
  fi
  pid=$(program_pid)
  tty=$(e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_tty}')
  raw_modes=$(stty -F "$tty" -g)
  kill -TSTP "$pid"
  e2e_check "SIGTSTP stops the program" wait_for_state "$pid" T
  e2e_check_equal "stopped, the terminal has its modes from before" \
    "$(cat "$E2E_DIR/stty.before")" "$(stty -F "$tty" -g)"
  # What the shell writes meanwhile, over the screen.
  printf '\033[H\033[2J[1]+  Stopped                 patchferry\r\n$ fg\r\n' >"$tty"
  kill -CONT "$pid"
  e2e_check "SIGCONT makes it go on" wait_for_state "$pid" running
  e2e_check "the screen is drawn anew" e2e_wait_for_text "F1 - Help"
  e2e_check "the shell's text is gone" eval '! e2e_screen | grep -qF Stopped'
  e2e_check "the main menu is back" eval 'e2e_screen | grep -qF "Main Menu"'
  e2e_check_equal "the terminal is raw again" "$raw_modes" "$(stty -F "$tty" -g)"
  if [ "$ending" = TERM ]; then kill -TERM "$pid"; else e2e_keys "$ending"; fi
  if ! e2e_wait_for_exit; then
    e2e_fail "$ending did not end the program after it went on"
    kill -KILL "$pid" 2>/dev/null
    e2e_stop
    continue
  fi
  case $ending in
    F10) expected=0 ;;
    C-c) expected=$((128 + $(kill -l INT))) ;;
    TERM) expected=$((128 + $(kill -l TERM))) ;;
  esac
  e2e_check_equal "exit status after $ending" "$expected" "$(e2e_exit_status)"
  e2e_check "terminal modes restored after $ending" e2e_modes_restored
  e2e_stop
done

e2e_done
