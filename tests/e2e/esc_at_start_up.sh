#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An Esc typed while the program starts is an ordinary keystroke: it waits in
# the type-ahead buffer and does not end the program once the main menu's
# keys are on, however long the terminal takes to tell it from the start of
# another key.

source "$(dirname "$0")/lib.sh" "$@"

# The program starts a little late, so that the key is typed before it has
# read the terminal at all.
real_program=$E2E_PROGRAM
E2E_PROGRAM="$E2E_DIR/late-start.sh"
printf '#!/bin/sh\nsleep 0.4\nexec %q "$@"\n' "$real_program" >"$E2E_PROGRAM"
chmod +x "$E2E_PROGRAM"

e2e_start --midi sim
sleep 0.1
e2e_keys Escape
if e2e_wait_for_text "Main Menu"; then
  sleep 0.5  # well past the time an Esc takes to be told apart
  e2e_check "still running after an Esc typed during start-up" test ! -e "$E2E_DIR/status"
  e2e_keys F10
  e2e_check "F10 ends it" e2e_wait_for_exit
  e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
else
  e2e_fail "main menu never came up"
fi
e2e_stop
e2e_done
