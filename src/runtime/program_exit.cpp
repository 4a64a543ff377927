// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/program_exit.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "driver/mpu401_driver.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "runtime/flow.h"
#include "runtime/program_state.h"

namespace runtime {

namespace {

struct ExitAction {
  int number;
  std::function<void()> action;
};

// Never destroyed: an object that removes its action when it is destroyed
// may outlive this file's statics.
std::vector<ExitAction>& exit_actions() {
  static auto* actions = new std::vector<ExitAction>;
  return *actions;
}
int next_exit_action = 0;

}  // namespace

int add_exit_action(std::function<void()> action) {
  exit_actions().push_back({next_exit_action, std::move(action)});
  return next_exit_action++;
}

void remove_exit_action(int number) {
  std::erase_if(exit_actions(), [number](const ExitAction& a) { return a.number == number; });
}

void program_exit(int status) {
  status = std::max(status, program.lowest_exit_status);
  // Taken out first: an action may remove itself, and none runs twice.
  for (const ExitAction& a : std::exchange(exit_actions(), {})) a.action();
  platform::TextScreen& screen = platform::pc().screen();
  screen.color(platform::kLightGrey, platform::kBlack);  // the screens' normal colour
  driver::close_midi_port();
  screen.locate(24, 1);
  platform::pc().present();
  throw ProgramExit{status};
}

}  // namespace runtime
