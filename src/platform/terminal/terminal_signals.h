// SPDX-License-Identifier: GPL-3.0-or-later
// The signals the full-screen program answers: SIGINT, SIGTERM and SIGHUP ask
// it to end (the next check point ends it through program exit), SIGWINCH
// tells it the terminal changed size, SIGTSTP stops it with the terminal
// given back, and SIGCONT makes the terminal raw again and asks for the
// screen to be drawn anew. Each writes to a descriptor so that a wait in
// poll() wakes at once.
#pragma once

namespace platform::terminal_signals {

// `wake_fd` (an eventfd) is written on a stop signal, `resize_fd` (the write
// end of a non-blocking pipe) on a resize. Keeps the handlers found, for
// uninstall().
void install(int wake_fd, int resize_fd);
void uninstall();

// The stop signal that arrived, or 0.
int stop_signal();
// Records a stop as if `signal` had arrived (a terminal that hung up).
void request_stop(int signal);
// Whether the terminal was resized since the last call.
bool take_resize();
// Whether the process was continued after a stop since the last call.
bool take_continue();

}  // namespace platform::terminal_signals
