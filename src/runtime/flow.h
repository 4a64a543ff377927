// SPDX-License-Identifier: GPL-3.0-or-later
// Non-local continuations. A failed file operation unwinds to the top level,
// which runs the disk-error handler; these tell the top level where to go on.
#pragma once

namespace runtime {

// Program exit: unwinds to main(), which restores the terminal and ends the
// process with `status`.
struct ProgramExit {
  int status = 0;
};

// Go on in the main menu loop.
struct ContinueAtMainMenu {};

// Go on at the start of the send screen, as if F3 had been pressed.
struct ContinueAtSendScreen {};

}  // namespace runtime
