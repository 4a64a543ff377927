// SPDX-License-Identifier: GPL-3.0-or-later
// Asking the synthesizer for its System set-up and taking its answer.
#pragma once

#include <cstdint>
#include <vector>

namespace tx81z {

// Asks for the System set-up on `device` and waits up to `seconds` for the
// answer, as request_answer() does: the dump from F0 to F7 (the bytes it had
// when it broke off), or nothing when no answer began in time. The receive
// buffer is emptied afterwards.
std::vector<uint8_t> ask_system_setup(uint8_t device, float seconds);

}  // namespace tx81z
