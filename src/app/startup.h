// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the main menu loop.
#pragma once

#include <string>

#include "runtime/program_state.h"

namespace app {

// Runs the program on the installed platform: start-up in its fixed order,
// batch send mode when the command line asks for it, otherwise the title
// screen, the main menu and the main menu loop. The exchanges go by
// `settings`. Returns the exit status once
// program exit has run.
int program_start(const std::string& command_line_text, runtime::Settings settings);

// Test hook: every part of the program back to the state it has when the
// program has just started (the program state and keys, the driver, the
// exchange's buffer and flags, batch send, the screens' states).
void reset_program();

// The main menu loop: binds F1-F4, F10 and Esc on every pass and waits.
// Does not return.
[[noreturn]] void main_menu_loop();

// Runs `body`, and then wherever the disk-error handler says to go on, until
// program exit. Used for the main menu and for batch send mode.
[[noreturn]] void run_with_disk_error_handler(void (*body)());

}  // namespace app
