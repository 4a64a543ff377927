#include "runtime/program_exit.h"

#include <algorithm>

#include "driver/mpu401_driver.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "runtime/flow.h"
#include "runtime/program_state.h"

namespace runtime {

void program_exit(int status) {
  status = std::max(status, program.lowest_exit_status);
  platform::TextScreen& screen = platform::pc().screen();
  screen.color(platform::kLightGrey, platform::kBlack);  // the screens' normal colour
  driver::close_midi_port();
  screen.locate(24, 1);
  platform::pc().present();
  throw ProgramExit{status};
}

}  // namespace runtime
