#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ALSA raw MIDI ports through the real libasound, with an emulated USB MIDI
# interface as card 0: --list-midi lists its port as amidi -l does, the
# program without --midi picks it and raises its input buffer to 64 KiB, and
# a second program is refused the port while the first holds it, whether it
# names the port or takes the default.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"
source "$(dirname "$0")/alsa.bash"

readonly kBusy="Device or resource busy (in use by another program)"

echo "--- --list-midi"
listing=$(alsa_run --list-midi)
e2e_check_equal "exit status" 0 "$?"
e2e_check_equal "the port in amidi's columns" \
  "$(printf 'Dir Device    Name\nIO  hw:0,0,0  USB MIDI Interface MIDI 1')" "$listing"

echo "--- the default link"
sim_start --record "$E2E_DIR/record"
alsa_start
e2e_wait_for_text "Main Menu" || { e2e_fail "main menu never came up"; e2e_done; }
sleep 0.3
e2e_check "the port is opened without waiting" alsa_logged "open /dev/snd/midiC0D0 O_RDWR\|O_NONBLOCK" 2
e2e_check "the 64 KiB input buffer is requested and granted" \
  alsa_logged "params input buffer_size=65536 avail_min=1 no_active_sensing=1 -> 0" 2
e2e_check "no Active Sensing byte when the port is closed" \
  alsa_logged "params output buffer_size=4096 avail_min=1 no_active_sensing=1 -> 0" 2
e2e_check "the synthesizer heard the start-up probe" test -s "$E2E_DIR/record"
e2e_check "the synthesizer answered at start-up" \
  eval '! e2e_row 25 | grep -qE "not Responding|NOT FOUND"'

echo "--- a second program while the first holds the port"
listing=$(alsa_run --list-midi)
e2e_check_equal "the port is still listed" \
  "$(printf 'Dir Device    Name\nIO  hw:0,0,0  USB MIDI Interface MIDI 1')" "$listing"
for args in "--midi hw:0,0" ""; do
  # shellcheck disable=SC2086  # the words of the arguments
  error=$(alsa_run $args 2>&1 </dev/null)
  status=$?
  port=${args#--midi }
  e2e_check_equal "${args:-the default link}: exit status" 2 "$status"
  e2e_check_equal "${args:-the default link}: the reason" \
    "patchferry: cannot open MIDI link ${port:-hw:0,0,0}: $kBusy" "$error"
done
e2e_check "the first program still has the port" \
  eval '! grep -qE "close /dev/snd/midiC0D0|unplugged" "$ALSA_LOG"'

e2e_keys Escape
e2e_check "Esc ends the program" e2e_wait_for_exit 5
e2e_check_equal "exit status" 0 "$(e2e_exit_status)"
e2e_done
