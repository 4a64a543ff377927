#include "tx81z/setup_request.h"

#include "driver/mpu401_driver.h"
#include "runtime/keys.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

constexpr float kSilenceSeconds = 0.2f;
constexpr size_t kLongestSetupDump = kSystemSetupDumpSize;
constexpr int16_t kRealTimeFirst = 0xF8;
constexpr int64_t kPassSleepUs = 2000;

}  // namespace

std::vector<uint8_t> take_rest_of_setup_dump() {
  std::vector<uint8_t> dump{kSysExStart};
  Deadline silence = deadline_after(kSilenceSeconds);
  while (dump.size() < kLongestSetupDump) {
    const int16_t b = driver::take_received_byte();
    if (b < 0) {
      if (deadline_passed(silence)) break;
      runtime::wait_point(kPassSleepUs);
      continue;
    }
    if (b >= kRealTimeFirst) continue;
    dump.push_back(static_cast<uint8_t>(b));
    if (b == kSysExEnd) break;
    silence = deadline_after(kSilenceSeconds);
  }
  return dump;
}

std::vector<uint8_t> ask_system_setup(uint8_t device, float seconds) {
  driver::empty_receive_buffer();
  for (uint8_t byte : addressed(kSystemSetupRequest, device)) driver::send_data_byte(byte);
  const Deadline deadline = deadline_after(seconds);
  std::vector<uint8_t> dump;
  for (;;) {
    const int16_t b = driver::take_received_byte();
    if (b == kSysExStart) {
      dump = take_rest_of_setup_dump();
      break;
    }
    if (deadline_passed(deadline)) break;
    if (b < 0) runtime::wait_point(kPassSleepUs);
  }
  driver::empty_receive_buffer();
  return dump;
}

}  // namespace tx81z
