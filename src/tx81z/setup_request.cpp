#include "tx81z/setup_request.h"

#include <utility>

#include "driver/mpu401_driver.h"
#include "runtime/keys.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"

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
  Answer answer = request_answer(kSystemSetupRequest, device, MessageKind::kSystemSetup, 0,
                                 kLongestSetupDump, seconds);
  driver::empty_receive_buffer();
  return std::move(answer.dump);
}

}  // namespace tx81z
