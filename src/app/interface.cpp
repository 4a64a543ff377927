// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/interface.h"

#include <cstdint>

#include "driver/mpu401_driver.h"
#include "runtime/program_state.h"

namespace app {

namespace {

constexpr uint16_t kMpuBasePort = 0x330;
constexpr int kMpuInterruptLine = 2;
constexpr uint8_t kEnterUartMode = 0x3F;

}  // namespace

InterfaceOpened open_interface() {
  InterfaceOpened opened;
  opened.present = driver::open_midi_port(kMpuBasePort, kMpuInterruptLine) != 0;
  if (opened.present) {
    // An unacknowledged command is not a failure: present stays true and buffered receive is still
    // selected.
    opened.uart_mode = driver::send_command(kEnterUartMode) == 1;
    driver::select_buffered_receive();
  }
  // Written on failure too, so a flag left true by an earlier opening is cleared.
  runtime::program.mpu_present = opened.present;
  return opened;
}

}  // namespace app
