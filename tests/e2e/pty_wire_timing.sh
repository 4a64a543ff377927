#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bytes the program sends through a pseudo-terminal keep the MIDI wire
# rate: 320 us a byte on average (within 2 %), and an All-Data bank sent from
# the send screen pauses about a second after its first dump's F7. Batch
# send goes at the same rate and pauses as long after every dump that
# another follows, within an All-Data file and between files. The
# simulator's timed record gives the time each byte arrived.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"

readonly kByteUs=320
readonly kPauseLowUs=930000
readonly kPauseHighUs=1050000

times=$E2E_DIR/times

# The arrival times of the last COUNT bytes of the record, one a line.
last_arrivals() { tail -n "$1" "$times" | cut -d ' ' -f 1; }

# The gap in us between byte AFTER and the next one, among the last COUNT
# bytes of the record.
gap_after() {
  last_arrivals "$1" | sed -n "$2,$(($2 + 1))p" | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }'
}

# Checks that a gap (us) is the pause.
check_pause() {
  local what=$1 pause=$2
  if [ -n "$pause" ] && [ "$pause" -ge "$kPauseLowUs" ] && [ "$pause" -le "$kPauseHighUs" ]; then
    e2e_pass "$what: $pause us"
  else
    e2e_fail "$what: ${pause:-none} us"
  fi
}

# Checks the mean spacing of the arrival times on standard input, from the
# first to the last, against the wire rate.
check_spacing() {
  local what=$1 verdict
  verdict=$(awk -v byte="$kByteUs" '
    NR == 1 { first = $1 }
    { last = $1 }
    END {
      mean = (last - first) / (NR - 1)
      printf "%s %.1f us a byte over %d bytes\n", (mean >= byte * 0.98 && mean <= byte * 1.02) ? "ok" : "bad", mean, NR
    }')
  if [ "${verdict%% *}" = ok ]; then e2e_pass "$what: ${verdict#* }"; else e2e_fail "$what: ${verdict#* }"; fi
}

sim_make_bank_files

echo "--- All-Data bank from the send screen"
sim_start --record-times "$times"
cd "$E2E_DIR" || exit 1
e2e_start --midi "$SIM_PTY"
e2e_wait_for_text "Main Menu" || { e2e_fail "main menu never came up"; e2e_done; }
before=$(wc -l <"$times")
if send_from_screen alldata.txz && wait_for_size "$times" 1 &&
  e2e_wait_for_text "F1 - Help" 10; then
  sleep 0.2
  sent=$(($(wc -l <"$times") - before))
  e2e_check_equal "bytes that arrived" "$kAllDataBankSize" "$sent"
  last_arrivals "$kAllDataBankSize" | head -n "$kVoiceBankSize" | check_spacing "voice dump"
  last_arrivals "$kPerformanceBankSize" | check_spacing "performance dump"
  check_pause "All-Data pause after the first F7" "$(gap_after "$kAllDataBankSize" "$kVoiceBankSize")"
else
  e2e_fail "the send screen did not send the bank"
fi
e2e_keys Escape
e2e_check "Esc ends the program" e2e_wait_for_exit 5
e2e_stop
sim_stop

echo "--- All-Data bank and Voice bank by batch send"
sim_start --record-times "$times"
timeout 30 "$E2E_PROGRAM" --midi "$SIM_PTY" S alldata.txz voice.txz >/dev/null 2>&1 </dev/null
sleep 0.2
both=$((kAllDataBankSize + kVoiceBankSize))
e2e_check_equal "bytes that arrived: the set-up request and the banks" $((15 + both)) \
  "$(wc -l <"$times")"
last_arrivals "$kVoiceBankSize" | check_spacing "batch voice bank"
check_pause "batch pause after the All-Data file's first F7" "$(gap_after "$both" "$kVoiceBankSize")"
check_pause "batch pause between the files" "$(gap_after "$both" "$kAllDataBankSize")"
sim_stop

e2e_done
