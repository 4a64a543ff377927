#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Without a MIDI interface the program draws the title screen, the credit box
# and the main menu with the missing-interface message in red on the status
# line; Esc and F10 each end it with exit status 0, the terminal's modes as
# they were, the last screen left standing and the cursor at row 24, column 1.

source "$(dirname "$0")/lib.sh" "$@"

readonly kMissing="MPU co-processor NOT FOUND"
readonly kTerminalRed=1

for key in Escape F10; do
  echo "--- leaving with $key"
  e2e_start --midi none
  if ! e2e_wait_for_text "$kMissing"; then
    e2e_fail "main menu never came up"
    e2e_stop
    continue
  fi
  sleep 0.2  # let the last of the drawing arrive

  screen=$(e2e_screen)
  e2e_check "title screen" grep -qF "Patchferry" <<<"$screen"
  e2e_check "title box corner" grep -qF "╔═════" <<<"$screen"
  e2e_check "credit box" grep -qF "TX81Z Patch Librarian" <<<"$screen"
  e2e_check "main menu box" grep -qF "Main Menu" <<<"$screen"
  e2e_check "function-key bar on row 24" grep -qF "F1 - Help" <<<"$(e2e_row 24)"
  e2e_check "message at row 25, column 1" grep -q "^$kMissing" <<<"$(e2e_row 25)"
  e2e_check_equal "message in red" "$kTerminalRed" "$(e2e_foreground 25 1)"
  e2e_check "no alternate screen while running" eval '! e2e_alternate_screen'

  e2e_keys "$key"
  if ! e2e_wait_for_exit; then
    e2e_fail "$key did not end the program"
    e2e_stop
    continue
  fi
  e2e_check_equal "exit status after $key" 0 "$(e2e_exit_status)"
  e2e_check "terminal modes restored after $key" e2e_modes_restored
  e2e_check_equal "cursor after $key" "24 1" "$(e2e_cursor)"
  e2e_check "no alternate screen after $key" eval '! e2e_alternate_screen'
  e2e_check "main menu still standing after $key" grep -qF "Main Menu" <<<"$(e2e_screen)"
  e2e_check "message still standing after $key" grep -q "^$kMissing" <<<"$(e2e_row 25)"
  e2e_stop
done

e2e_done
