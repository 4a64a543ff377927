#include "tx81z/presence_probe.h"

#include <cstdint>

#include "driver/mpu401_driver.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

constexpr float kAnswerWaitSeconds = 3.0f;
// The rest of the set-up dump (45 bytes in all) is thrown away by this many
// takes, which do not wait for it.
constexpr int kSetupDumpTakes = 45;
// How long one pass of the wait may sleep when nothing has arrived.
constexpr int64_t kPassSleepUs = 2000;
constexpr char kNotRespondingMessage[] = "TX81Z not Responding... ";

}  // namespace

void presence_probe() {
  driver::empty_receive_buffer();
  for (uint8_t byte : kSystemSetupRequest) driver::send_data_byte(byte);

  bool waiting = true;
  const Deadline deadline = deadline_after(kAnswerWaitSeconds);
  while (waiting) {
    if (driver::take_received_byte() == kSysExStart) waiting = false;
    if (deadline_passed(deadline)) {
      driver::empty_receive_buffer();
      runtime::program.pending_message = kNotRespondingMessage;
      waiting = false;
    }
    if (waiting) runtime::wait_point(kPassSleepUs);
  }

  for (int i = 0; i < kSetupDumpTakes; ++i) driver::take_received_byte();
  driver::empty_receive_buffer();
}

}  // namespace tx81z
