// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/full_screen.h"

#include "driver/mpu401_driver.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_exit.h"

namespace commands {

// Fresh state comes first, then the settings, then the keys, so that the screen starts with all
// three in place. A ProgramExit thrown inside the try block becomes the status, as does a value
// the screen returns.
int run_full_screen(const runtime::Settings& settings,
                    const std::function<std::optional<int>()>& screen) {
  int status = 0;
  try {
    runtime::reset_program_state();
    runtime::program.settings = settings;
    runtime::define_user_keys();
    if (const std::optional<int> gave_up = screen()) {
      status = *gave_up;
    } else {
      runtime::program_exit(0);
    }
  } catch (const runtime::ProgramExit& exit) {
    status = exit.status;
  }
  driver::close_midi_port();
  return status;
}

}  // namespace commands
