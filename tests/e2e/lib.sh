# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for end-to-end tests that drive the real program in a detached
# 80x25 tmux session. A test script sources this file with the program's path
# and the build directory as its arguments:
#
#   source "$(dirname "$0")/lib.sh" "$@"
#   e2e_start --midi none
#   e2e_wait_for_text "Main Menu"
#   e2e_keys Escape
#   e2e_wait_for_exit
#   e2e_expect_exit_status 0
#
# Each test gets its own tmux server (a socket in a temporary directory), so
# it never touches a tmux the user runs.

set -u

E2E_PROGRAM=${1:?usage: $0 PATH-TO-PATCHFERRY BUILD-DIR}
E2E_BUILD_DIR=${2:-.}
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/patchferry-e2e.XXXXXX")
E2E_SESSION=e2e
E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_FAILURES=0

command -v tmux >/dev/null || { echo "tmux is needed for this test" >&2; exit 1; }

e2e_tmux() { tmux -u -S "$E2E_DIR/tmux.sock" "$@"; }

e2e_cleanup() {
  e2e_tmux kill-server 2>/dev/null
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

e2e_fail() {
  echo "FAIL: $*" >&2
  E2E_FAILURES=$((E2E_FAILURES + 1))
}

e2e_pass() { echo "ok: $*"; }

# Ends the script with the verdict; call it last.
e2e_done() {
  if [ "$E2E_FAILURES" -ne 0 ]; then
    echo "$E2E_FAILURES check(s) failed; last screen:" >&2
    e2e_screen >&2
    exit 1
  fi
  exit 0
}

# The terminal type inside tmux: one with 256 colours when it is installed.
e2e_term() {
  if infocmp tmux-256color >/dev/null 2>&1; then echo tmux-256color; else echo screen; fi
}

# Starts the program with the given arguments in a new session. A wrapper
# records the terminal's modes before and after, and the exit status; then
# it waits without writing anything, so the program's last screen and the
# cursor stay as the program left them.
e2e_start() {
  local wrapper="$E2E_DIR/run.sh"
  cat >"$wrapper" <<'WRAPPER'
dir=$1
shift
stty -g >"$dir/stty.before"
"$@"
echo $? >"$dir/status.tmp"
stty -g >"$dir/stty.after"
mv "$dir/status.tmp" "$dir/status"
exec sleep 600
WRAPPER
  cat >"$E2E_DIR/tmux.conf" <<CONF
set -g status off
set -g default-terminal "$(e2e_term)"
set -g remain-on-exit off
CONF
  local command
  command=$(printf '%q ' bash "$wrapper" "$E2E_DIR" "$E2E_PROGRAM" "$@")
  e2e_tmux -f "$E2E_DIR/tmux.conf" new-session -d -s "$E2E_SESSION" -x 80 -y 25 "$command"
}

# Ends the session and forgets what the last run recorded.
e2e_stop() {
  e2e_tmux kill-server 2>/dev/null
  rm -f "$E2E_DIR/status" "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"
}

# Keys as tmux names them (Escape, F10, Enter, S-F1, C-c) or literal text
# with -l.
e2e_keys() { e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }

# The pane's text, one line a row (25 lines). With -e, colours as escape
# sequences.
e2e_screen() { e2e_tmux capture-pane -p -t "$E2E_SESSION" "$@"; }

# Row N (1-25) of the screen; extra arguments as for e2e_screen.
e2e_row() {
  local row=$1
  shift
  e2e_tmux capture-pane -p -t "$E2E_SESSION" -S $((row - 1)) -E $((row - 1)) "$@"
}

# Waits until TEXT appears on the screen; false after the time-out.
e2e_wait_for_text() {
  local text=$1 timeout=${2:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + timeout))
  while [ "$SECONDS" -le "$deadline" ]; do
    if e2e_screen 2>/dev/null | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# Waits until the program has ended; false after the time-out.
e2e_wait_for_exit() {
  local timeout=${1:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + timeout))
  while [ "$SECONDS" -le "$deadline" ]; do
    [ -f "$E2E_DIR/status" ] && return 0
    sleep 0.05
  done
  return 1
}

e2e_exit_status() { cat "$E2E_DIR/status" 2>/dev/null; }

# Whether the terminal's modes after the program are those before it.
e2e_modes_restored() {
  [ -s "$E2E_DIR/stty.before" ] && cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"
}

# The cursor as "ROW COL", 1-based.
e2e_cursor() {
  local pos
  pos=$(e2e_tmux display-message -p -t "$E2E_SESSION" '#{cursor_y} #{cursor_x}')
  echo "$((${pos% *} + 1)) $((${pos#* } + 1))"
}

# Whether the pane shows the alternate screen.
e2e_alternate_screen() {
  [ "$(e2e_tmux display-message -p -t "$E2E_SESSION" '#{alternate_on}')" = 1 ]
}

# The terminal foreground colour (ANSI order: 1 red, 4 blue; 8-15 bright;
# -1 the default) of the character at ROW, COL, from tmux's coloured capture.
e2e_foreground() {
  local row=$1 col=$2
  e2e_row "$row" -e | python3 -c '
import re, sys
line, col, fg, bold, n = sys.stdin.read(), int(sys.argv[1]), -1, False, 0
for m in re.finditer(r"\x1b\[([0-9;:]*)m|([^\x1b\n])", line):
    if m.group(2) is not None:
        n += 1
        if n == col:
            print(fg + 8 if bold and 0 <= fg < 8 else fg)
            break
        continue
    codes = [int(c) if c else 0 for c in re.split("[;:]", m.group(1))]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0: fg, bold = -1, False
        elif c == 1: bold = True
        elif c == 22: bold = False
        elif 30 <= c <= 37: fg = c - 30
        elif c == 39: fg = -1
        elif 90 <= c <= 97: fg = c - 90 + 8
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            if c == 38: fg = codes[i + 2]
            i += 2
        i += 1
' "$col"
}

# Checks that record a verdict and go on.
e2e_check() {
  local what=$1
  shift
  if "$@"; then e2e_pass "$what"; else e2e_fail "$what"; fi
}

e2e_check_equal() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" = "$actual" ]; then
    e2e_pass "$what"
  else
    e2e_fail "$what: expected '$expected', got '$actual'"
  fi
}
