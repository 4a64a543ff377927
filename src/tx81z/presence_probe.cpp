// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/presence_probe.h"

#include <cstdint>
#include <optional>
#include <string>

#include "driver/mpu401_driver.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"
#include "tx81z/system_setup.h"

namespace tx81z {

namespace {

constexpr float kAnswerWaitSeconds = 3.0f;
// Once the answer has begun, the rest is waited for only this long, so
// that a broken answer does not hold start-up.
constexpr float kRestSilenceSeconds = 0.2f;
constexpr char kNotRespondingMessage[] = "TX81Z not Responding... ";
constexpr char kMemoryProtectMessage[] = "TX81Z memory protect is ON: banks sent are ignored";

}  // namespace

std::string presence_probe(uint8_t device) {
  const Answer answer =
      request_answer(kSystemSetupRequest, device, MessageKind::kSystemSetup, 0,
                     kSystemSetupDumpSize, kAnswerWaitSeconds, nullptr, 0, kRestSilenceSeconds);
  driver::empty_receive_buffer();
  // Any message begun in time is an answer.
  if (answer.end == Answer::End::kNone && answer.others == 0) return kNotRespondingMessage;
  // The answer is read for memory protect, which makes the synthesizer
  // ignore every bank sent to it.
  const std::optional<SystemSetup> setup =
      answer.end == Answer::End::kDump ? read_system_setup(answer.dump) : std::nullopt;
  if (setup && setup->memory_protect) return kMemoryProtectMessage;
  return {};
}

}  // namespace tx81z
