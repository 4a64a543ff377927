// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, output and error for a program started with some of them
// closed (`>&-`): were they left closed, the next file or device opened would
// take their number, and console text meant for standard output would go
// there, to a MIDI link for instance.
#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call it
// first, before anything else is opened. False when /dev/null cannot be
// opened; a descriptor may then still be closed.
bool open_missing_standard_descriptors();

}  // namespace platform
