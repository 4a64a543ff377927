#include "tx81z/presence_probe.h"

#include <cstdint>
#include <optional>
#include <string>

#include "driver/mpu401_driver.h"
#include "runtime/keys.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"
#include "tx81z/setup_request.h"
#include "tx81z/system_setup.h"

namespace tx81z {

namespace {

constexpr float kAnswerWaitSeconds = 3.0f;
// The rest of the set-up dump (45 bytes in all) is thrown away by this many
// takes, which do not wait for it.
constexpr int kSetupDumpTakes = 45;
// How long one pass of the wait may sleep when nothing has arrived.
constexpr int64_t kPassSleepUs = 2000;
constexpr char kNotRespondingMessage[] = "TX81Z not Responding... ";
constexpr char kMemoryProtectMessage[] = "TX81Z memory protect is ON: banks sent are ignored";

}  // namespace

std::string presence_probe(uint8_t device) {
  driver::empty_receive_buffer();
  for (uint8_t byte : addressed(kSystemSetupRequest, device)) driver::send_data_byte(byte);
  std::string told;

  bool waiting = true;
  bool answered = false;
  const Deadline deadline = deadline_after(kAnswerWaitSeconds);
  while (waiting) {
    if (driver::take_received_byte() == kSysExStart) {
      waiting = false;
      answered = true;
    }
    if (deadline_passed(deadline)) {
      driver::empty_receive_buffer();
      told = kNotRespondingMessage;
      waiting = false;
      answered = false;
    }
    if (waiting) runtime::wait_point(kPassSleepUs);
  }

  // The answer is read for memory protect, which makes the synthesizer
  // ignore every bank sent to it.
  if (answered) {
    const std::optional<SystemSetup> setup = read_system_setup(take_rest_of_setup_dump());
    if (setup && setup->memory_protect) told = kMemoryProtectMessage;
  }
  for (int i = 0; i < kSetupDumpTakes; ++i) driver::take_received_byte();
  driver::empty_receive_buffer();
  return told;
}

}  // namespace tx81z
