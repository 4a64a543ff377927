// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's modes while the full-screen program runs: raw input for the
// keyboard, and a way back that every exit takes, a crash included. The
// modes found at start are saved and put back, attributes are reset and the
// cursor is shown again; what was drawn stays on the terminal.
#pragma once

namespace platform::terminal_modes {

// Saves the modes of `in_fd` and sets it raw: no echo, no line editing,
// reads that never wait (O_NONBLOCK as well). Ctrl+C still raises SIGINT;
// the suspend and quit characters are off. Also arms the safety net (exit
// handler and fatal signals). False when `in_fd` is no terminal.
bool enter_raw(int in_fd, int out_fd);

// Resets attributes, shows the cursor and puts the saved modes and file
// flags back, keys typed and not read thrown away; disarms the safety net.
// Nothing when the terminal is not raw. Safe to call twice.
void leave_raw();

// For a stop of the process: gives the terminal back as leave_raw() does,
// but keeps the safety net and remembers to take the terminal again.
// Async-signal-safe.
void suspend();
// Once the process goes on: the terminal raw again, whatever was made of it
// meanwhile (the shell's own modes after a stop). Nothing when the terminal
// was neither raw nor suspended. Async-signal-safe.
void resume();

bool raw();

}  // namespace platform::terminal_modes
