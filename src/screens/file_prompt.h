// SPDX-License-Identifier: GPL-3.0-or-later
// The prompts on the prompt row that the screens share: the name of a bank
// file to be written, as the Receive screen asks for it, and a question
// answered Y or N.
#pragma once

#include <string>
#include <string_view>

namespace screens {

// Asks "Enter <label> File Name :" until a name is given that may be
// written: the default extension .TXZ where the name has none, and for a
// file that exists the question whether to overwrite it (N asks for
// another name). The name goes into the program's current file name.
// False when the entry was empty.
bool ask_bank_file_name(std::string_view label);

// Asks `question` from row 23, column 1 (going on at column 1 of the next
// row where it passes column 80), until Y or N is typed; true for Y.
bool ask_yes_no(const std::string& question);

}  // namespace screens
