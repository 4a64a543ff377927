# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for end-to-end tests that put the real program, through the real
# libasound, against an emulated USB MIDI interface (ALSA card 0, port
# hw:0,0,0) whose far end is tx81z-sim on a pseudo-terminal. The emulation is
# a library preloaded into the program (tests/support/fake_usb_midi.c). Source
# this after lib.sh and sim.bash:
#
#   source "$(dirname "$0")/lib.sh" "$@"
#   source "$(dirname "$0")/sim.bash"
#   source "$(dirname "$0")/alsa.bash"
#   sim_start
#   alsa_start --midi hw:0,0
#
# The processes of one test share the interface: a second opener of the port
# is refused while one has it. Unplugging it is ending tx81z-sim.

ALSA_EMULATION=$E2E_BUILD_DIR/libfake_usb_midi.so
ALSA_DIR=$E2E_DIR/alsa
ALSA_LOG=$ALSA_DIR/log
ALSA_PROGRAM=$E2E_PROGRAM
mkdir -p "$ALSA_DIR"

[ -f "$ALSA_EMULATION" ] || { echo "no emulated interface at $ALSA_EMULATION" >&2; exit 1; }

# What the program is preloaded with: a program built with AddressSanitizer
# needs its runtime first in the list.
alsa_preload() {
  local asan
  asan=$(ldd "$ALSA_PROGRAM" 2>/dev/null | awk '/libasan/ { print $3; exit }')
  echo "${asan:+$asan }$ALSA_EMULATION"
}
ALSA_PRELOAD=$(alsa_preload)

# Sets ALSA_ENV to the command that runs the program on the interface: its
# far end is the simulator when one runs, and no link is named by the
# environment.
alsa_env() {
  ALSA_ENV=(env -u PATCHFERRY_MIDI LD_PRELOAD="$ALSA_PRELOAD" FAKE_USB_MIDI_DIR="$ALSA_DIR"
    FAKE_USB_MIDI_PEER="${SIM_PTY:-}")
}

# Starts the program on the interface in the test's tmux session.
alsa_start() {
  local saved=$E2E_PROGRAM
  alsa_env
  E2E_PROGRAM=${ALSA_ENV[0]}
  e2e_start "${ALSA_ENV[@]:1}" "$ALSA_PROGRAM" "$@"
  E2E_PROGRAM=$saved
}

# Runs the program on the interface outside tmux, with its standard output
# and error as they are.
alsa_run() {
  alsa_env
  "${ALSA_ENV[@]}" "$ALSA_PROGRAM" "$@"
}

# Whether the interface's log has a line matching the extended regular
# expression (after the process number) within TIMEOUT seconds.
alsa_logged() {
  local pattern=$1 timeout=${2:-$E2E_TIMEOUT}
  local deadline=$((SECONDS + timeout))
  while [ "$SECONDS" -le "$deadline" ]; do
    grep -qE "^[0-9]+ ($pattern)\$" "$ALSA_LOG" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
