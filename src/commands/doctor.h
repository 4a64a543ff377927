// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up doctor: asks the synthesizer for its System set-up and tells,
// on standard output, whether it is ready to receive banks and what to
// change when it is not.
#pragma once

#include <cstdint>

namespace commands {

constexpr int kDoctorReady = 0;
constexpr int kDoctorNotReady = 1;
constexpr int kDoctorNoInterface = 2;

// Opens the MIDI port as start-up does and asks on the chosen channel
// (device number `device`, 0-15), then on every other one when nothing answered. With
// `fix`, turns memory protect off and reads the set-up again. Returns
// kDoctorReady when the synthesizer takes banks on the chosen channel.
int run_doctor(bool fix, uint8_t device = 0);

}  // namespace commands
