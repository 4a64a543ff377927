#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tx81z-sim prints on standard error each parameter change of an edit buffer
# as it takes or ignores it, a voice edit buffer received whole, and both
# edit buffers when it ends, for a bench to compare with an editor's screen.

source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/sim.bash"

sim_start param_time=0
exec {pty}<>"$SIM_PTY"
# The algorithm to 5; OP1's AR to 40 (above 31); OP4's CRS to 2 and then its
# FINE to 9 (dropped under CRS 0-3); OP2 switched off; instrument 2's voice
# to D01 by its MSB.
printf '\xF0\x43\x10\x12\x34\x05\xF7' >&$pty
printf '\xF0\x43\x10\x12\x27\x28\xF7' >&$pty
printf '\xF0\x43\x10\x12\x0B\x02\xF7' >&$pty
printf '\xF0\x43\x10\x13\x02\x09\xF7' >&$pty
printf '\xF0\x43\x10\x12\x5D\x0B\xF7' >&$pty
printf '\xF0\x43\x10\x10\x0D\x01\xF7' >&$pty

lines() { grep -E '^(performance )?edit ' "$E2E_DIR/sim.err" | sed -E 's/ at [0-9.]+ s//'; }
deadline=$((SECONDS + 5))
while [ "$(lines | wc -l)" -lt 6 ] && [ "$SECONDS" -le "$deadline" ]; do sleep 0.05; done
e2e_check_equal "each change in a line, taken or ignored" "edit VCED 52 algorithm 5
edit ignored VCED 39 OP1 AR 40: above 31
edit VCED 11 OP4 CRS 2
edit ignored ACED 2 OP4 FINE 9: FINE above 7 while CRS is 0-3
edit VCED 93 operators 11
performance edit PCED 13 I2 voice MSB 1: D01" "$(lines)"

# The edit buffer as a request returns it: F0 43 20 7E "LM  8976AE" F7 gives
# the ACED and then the VCED.
printf '\xF0\x43\x20\x7ELM  8976AE\xF7' >&$pty
timeout 5 head -c $((41 + 101)) <&$pty >"$E2E_DIR/edit.syx"
exec {pty}>&-
e2e_check "the simulator ends cleanly on SIGTERM" sim_stop

hex() { od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//' | tr a-f A-F; }
aced=$(head -c 39 "$E2E_DIR/edit.syx" | tail -c 23 >"$E2E_DIR/aced" && hex "$E2E_DIR/aced")
vced=$(tail -c 95 "$E2E_DIR/edit.syx" | head -c 93 >"$E2E_DIR/vced" && hex "$E2E_DIR/vced")
last=$(grep '^voice edit buffer at ' "$E2E_DIR/sim.err" | tail -n 1)
e2e_check "the voice edit buffer is printed when it ends, with OP2 off" \
  grep -qE '^voice edit buffer at [0-9.]+ s: ".{10}" operators 1011 ACED ' <<<"$last"
e2e_check_equal "what it printed is what it sends" "ACED $aced VCED $vced" \
  "$(sed -E 's/.* operators [01]{4} //' <<<"$last")"
e2e_check "the performance edit buffer too, instrument 2 on D01" \
  grep -qE '^performance edit buffer at [0-9.]+ s: ".{10}" notes( [0-9]+){8} voices [A-D0-9I]{3} D01 ' \
  "$E2E_DIR/sim.err"
if [ "$E2E_FAILURES" -ne 0 ]; then
  echo "simulator output:" >&2
  cat -v "$E2E_DIR/sim.err" >&2
fi
e2e_done
