// SPDX-License-Identifier: GPL-3.0-or-later
// How a command starts a full screen: the program's state made new for the
// settings of the command line, the user's keys defined, the screen run,
// and the MIDI port closed on every way out.
#pragma once

#include <functional>
#include <optional>

#include "runtime/program_state.h"

namespace commands {

// Runs `screen`. It returns nothing once its screen has run, and the
// program's exit status is returned (0, or what ended it: Ctrl+C, a
// signal); or a status of its own when it gives up before the screen is
// taken over.
int run_full_screen(const runtime::Settings& settings,
                    const std::function<std::optional<int>()>& screen);

}  // namespace commands
