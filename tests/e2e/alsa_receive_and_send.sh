#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program against tx81z-sim through the real libasound and an emulated
# USB MIDI interface, the port named as ALSA names it (and by its device
# node): an All-Data bank received from the Receive screen is saved whole,
# and sent back from the send screen it reaches the simulator byte for byte.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"
source "$(dirname "$0")/alsa.bash"

hex() { od -An -tx1 | tr -d ' \n'; }

sim_make_bank_files  # ALLDATA.TXZ: what the simulator's dumps hold
cd "$E2E_DIR" || exit 1

for port in hw:0,0 hw:CARD=USBMIDI,DEV=0 /dev/snd/midiC0D0; do
  echo "=== $port"
  record=$E2E_DIR/record
  bank=$E2E_DIR/BANK.TXZ
  rm -f "$record" "$bank"
  sim_start --record "$record"
  alsa_start --midi "$port"
  e2e_wait_for_text "Main Menu" || { e2e_fail "main menu never came up"; e2e_done; }
  sleep 0.3
  e2e_check "the synthesizer answered at start-up" eval '! e2e_row 25 | grep -qF "not Responding"'

  echo "--- receive"
  e2e_keys F4
  e2e_wait_for_text "F5  - All-Data" || e2e_fail "no Receive screen"
  e2e_keys F5
  e2e_wait_for_text "Enter TX81Z All-DATA File Name :" || e2e_fail "no file-name prompt"
  e2e_keys -l BANK
  e2e_keys Enter
  if wait_for_size "$bank" "$kAllDataBankSize" 10 && e2e_wait_for_text "F1 - Help"; then
    sleep 0.2
    e2e_check_equal "bank file size" "$kAllDataBankSize" "$(file_size "$bank")"
    e2e_check_equal "voice bank header" "f04300042000" "$(head -c 6 "$bank" | hex)"
    e2e_check "the bank file holds the simulator's two dumps" cmp -s "$bank" "$E2E_DIR/ALLDATA.TXZ"
  else
    e2e_fail "no All-Data bank file saved (size $(file_size "$bank"))"
  fi

  echo "--- send it back"
  before=$(file_size "$record")
  if send_from_screen bank.txz; then
    if wait_for_size "$record" $((before + kAllDataBankSize)) 10; then
      sleep 0.2
      e2e_check_equal "nothing more than the file was sent" $((before + kAllDataBankSize)) \
        "$(file_size "$record")"
      e2e_check "the simulator received the file's bytes" record_ends_with "$record" "$bank"
    else
      e2e_fail "the simulator received $(($(file_size "$record") - before)) of $kAllDataBankSize bytes"
    fi
    e2e_check "back at the main menu" e2e_wait_for_text "F1 - Help" 5
  else
    e2e_fail "send screen did not show the bank"
  fi

  e2e_keys Escape
  e2e_check "Esc ends the program" e2e_wait_for_exit 5
  e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
  e2e_check "the port was closed" alsa_logged "close /dev/snd/midiC0D0" 2
  e2e_check "the simulator ends cleanly on SIGTERM" sim_stop
  e2e_stop
done
e2e_done
