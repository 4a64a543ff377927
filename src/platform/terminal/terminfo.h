// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal database says about the terminal on a descriptor.
#pragma once

namespace platform {

// How many colours the terminal has: terminfo's "colors", 0 for a terminal
// without colour, 8 when the terminal is not in the database.
int terminfo_colours(int fd);

}  // namespace platform
