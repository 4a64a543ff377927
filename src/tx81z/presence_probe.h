// SPDX-License-Identifier: GPL-3.0-or-later
// The presence probe: at start-up, asks the synthesizer for its system
// set-up data and tells what the user should know: that no answer began
// within three seconds, or that memory protect is on.
#pragma once

#include <cstdint>
#include <string>

namespace tx81z {

// Asks on `device`; returns the line for row 25, empty when all is well.
std::string presence_probe(uint8_t device);

}  // namespace tx81z
