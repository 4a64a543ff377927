// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/setup_request.h"

#include <utility>

#include "driver/mpu401_driver.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"

namespace tx81z {

namespace {

// A thin wrapper over request_answer() that keeps only the bytes of the answer, so a caller has to
// judge from them whether the dump is whole.
constexpr size_t kLongestSetupDump = kSystemSetupDumpSize;

}  // namespace

std::vector<uint8_t> ask_system_setup(uint8_t device, float seconds) {
  Answer answer = request_answer(kSystemSetupRequest, device, MessageKind::kSystemSetup, 0,
                                 kLongestSetupDump, seconds);
  driver::empty_receive_buffer();
  return std::move(answer.dump);
}

}  // namespace tx81z
