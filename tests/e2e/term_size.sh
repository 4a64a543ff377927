#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A terminal of 80x24 is asked to become 80x25. xterm with its window
# operations allowed grows and shows the main menu; xterm as it comes and
# tmux ignore the request, and the notice stays. The program asks once.
# xterm runs under a virtual X server (Xvfb); where xterm, Xvfb or xwininfo
# are missing and cannot be installed, that half is skipped with the reason.

source "$(dirname "$0")/lib.sh" "$@"

readonly kNotice="needs a terminal of 80 x 25"
readonly kMenu="MPU co-processor NOT FOUND"
readonly kRequest=$'\e[8;25;80t'
readonly kRepo=$(cd "$(dirname "$0")/../.." && pwd)

XVFB_PID=
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  e2e_cleanup
}
trap cleanup EXIT

# How often TEXT occurs in FILE.
occurrences() { grep -oF -- "$2" "$1" 2>/dev/null | wc -l; }

# Waits until COMMAND succeeds; false after the time-out.
wait_until() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while [ "$SECONDS" -le "$deadline" ]; do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

echo "--- tmux at 80x24: the request is ignored and the notice stays"
cat >"$E2E_DIR/tmux.conf" <<'CONF'
set -g status off
CONF
command=$(printf '%q ' bash -c '"$1" --midi none; echo $? >"$2/status"; exec sleep 600' \
  - "$E2E_PROGRAM" "$E2E_DIR")
e2e_tmux -f "$E2E_DIR/tmux.conf" new-session -d -s "$E2E_SESSION" -x 80 -y 24 "$command"
if e2e_wait_for_text "$kNotice"; then
  e2e_check "the size in the notice" grep -qF "This one is 80 x 24." <<<"$(e2e_screen)"
  sleep 1  # well past the wait for the resize
  e2e_check "the notice stays" grep -qF "$kNotice" <<<"$(e2e_screen)"
  e2e_check "no screen drawn into 24 rows" eval '! e2e_screen | grep -qF "$kMenu"'
  e2e_check_equal "the pane's rows" 24 \
    "$(e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_height}')"
  e2e_keys Escape  # the main menu runs behind the notice
  e2e_check "Esc ends the program" e2e_wait_for_exit
  e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
else
  e2e_fail "no notice in an 80x24 tmux"
fi
e2e_stop

# Whether xterm, Xvfb and xwininfo are here, installing them as root.
x_tools_ready() {
  local tool
  for tool in xterm Xvfb xwininfo; do
    command -v "$tool" >/dev/null || {
      "$kRepo/tools/install-deps" xterm xvfb x11-utils >"$E2E_DIR/install.log" 2>&1 || return 1
      break
    }
  done
  command -v xterm >/dev/null && command -v Xvfb >/dev/null && command -v xwininfo >/dev/null
}

# The size of the xterm's window in characters, as its size hints give it:
# "80x25".
window_size() {
  xwininfo -name patchferry-e2e 2>/dev/null | sed -n 's/^ *-geometry \([0-9]*x[0-9]*\).*/\1/p'
}

# Runs the program in an 80x24 xterm whose window operations are allowed
# (true) or not (false), until it has shown the main menu or the notice and
# the xterm's window size is WANT; then ends it with SIGTERM. Leaves the
# xterm's log of what the program wrote in $run/xterm.log, the terminal's
# size before and after ("24 80") in $run/size.before and $run/size.after.
run_in_xterm() {
  local allow=$1 want=$2
  run="$E2E_DIR/xterm-$allow"
  mkdir -p "$run"
  cat >"$run/inner.sh" <<'INNER'
run=$1
shift
stty size >"$run/size.before"
bash -c 'echo $$ >"$0/pid"; exec "$@"' "$run" "$@"
stty size >"$run/size.after"
INNER
  xterm -geometry 80x24 -T patchferry-e2e -xrm "XTerm*allowWindowOps: $allow" \
    -l -lf "$run/xterm.log" -e bash "$run/inner.sh" "$run" "$E2E_PROGRAM" --midi none \
    2>"$run/xterm.err" &
  local xterm_pid=$!
  wait_until test -s "$run/pid" || e2e_fail "the program never started in xterm"
  wait_until eval '[ "$(window_size)" = "$want" ]' || e2e_fail "the window is $(window_size)"
  wait_until eval 'grep -qF -e "$kMenu" -e "$kNotice" "$run/xterm.log"'
  [ -s "$run/pid" ] && kill -TERM "$(cat "$run/pid")" 2>/dev/null
  wait_until eval '! kill -0 $xterm_pid 2>/dev/null' || {
    e2e_fail "xterm did not end"
    kill "$xterm_pid" 2>/dev/null
  }
  wait "$xterm_pid" 2>/dev/null
}

if ! x_tools_ready; then
  reason=$(tail -n 1 "$E2E_DIR/install.log" 2>/dev/null)
  echo "SKIP: xterm under Xvfb: xterm, xvfb and x11-utils cannot be had" \
    "(${reason:-not found where they were installed})"
  e2e_done
fi

Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x1024x24 5>"$E2E_DIR/display" \
  2>"$E2E_DIR/xvfb.log" &
XVFB_PID=$!
if ! wait_until test -s "$E2E_DIR/display"; then
  echo "SKIP: xterm under Xvfb: the virtual X server did not start" \
    "($(tail -n 1 "$E2E_DIR/xvfb.log"))"
  e2e_done
fi
export DISPLAY=":$(cat "$E2E_DIR/display")"

echo "--- xterm at 80x24 with window operations allowed: it grows, the main menu shows"
run_in_xterm true 80x25
e2e_check_equal "the terminal's size before" "24 80" "$(cat "$run/size.before" 2>/dev/null)"
e2e_check_equal "the terminal's size after" "25 80" "$(cat "$run/size.after" 2>/dev/null)"
e2e_check_equal "asked once" 1 "$(occurrences "$run/xterm.log" "$kRequest")"
e2e_check "the main menu drawn" grep -qF "$kMenu" "$run/xterm.log"
e2e_check "no notice" eval '! grep -qF "$kNotice" "$run/xterm.log"'

echo "--- xterm at 80x24 as it comes: the request is refused and the notice stays"
run_in_xterm false 80x24
e2e_check_equal "the terminal's size after" "24 80" "$(cat "$run/size.after" 2>/dev/null)"
e2e_check_equal "asked once" 1 "$(occurrences "$run/xterm.log" "$kRequest")"
e2e_check "the notice drawn" grep -qF "$kNotice" "$run/xterm.log"
e2e_check "no screen drawn into 24 rows" eval '! grep -qF "$kMenu" "$run/xterm.log"'

e2e_done
