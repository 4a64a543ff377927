// SPDX-License-Identifier: GPL-3.0-or-later
// Program exit, the one way the program ends: check points take it when a
// signal asks the program to end, and so do every screen and mode.
#pragma once

#include <functional>

namespace runtime {

// Work to do while the MIDI port is still open when program exit ends the
// program (notes still sounding are stopped). Each action runs once, in the
// order added; add_exit_action returns the number that removes it.
int add_exit_action(std::function<void()> action);
void remove_exit_action(int number);

// Program exit: normal colour, MIDI port closed, cursor at row 24, column 1,
// and the process ends with `status` (0 unless a caller has a reason), or
// with the program's lowest exit status when that is higher (a batch that
// did not send every file it was given).
[[noreturn]] void program_exit(int status = 0);

}  // namespace runtime
