// SPDX-License-Identifier: GPL-3.0-or-later
// File names are held as the UTF-8 the user typed, which is what the file
// system gets. These are the two ways a name is shown: in the screen's code
// page 437, and on a console line. Neither ever lets a control character
// through, so a name cannot act on the terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A UTF-8 name as the screen shows it, one CP437 byte a character: each
// character's CP437 form, and "?" for control characters, for bytes that
// are not UTF-8 and for characters the code page lacks.
std::string name_on_screen(std::string_view name);

// A UTF-8 name as a console line may hold it: its characters kept as UTF-8
// for the terminal, and "?" for control characters and for bytes that are
// not UTF-8.
std::string name_on_console(std::string_view name);

}  // namespace platform
