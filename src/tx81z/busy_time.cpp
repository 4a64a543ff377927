// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/busy_time.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

constexpr int64_t kSendLimitUs = 2000000;  // longest wait for the interface's buffer
// One pass of the wait for the interface's buffer: the platform ends it
// when the last byte has gone.
constexpr int64_t kSendWaitUs = 50000;
constexpr int64_t kBusyPassUs = 50000;  // how long one pass of a wait may sleep: a key ends it

// The published figures: 800 ms after a Voice bank, 400 ms after a
// Performance bank, about 300 ms after another bulk dump, 50 ms after a
// voice's edit buffer, 200 ms after a performance's, up to 100 ms after a
// parameter change.
struct Busy {
  MessageKind kind;
  int64_t us;
};

constexpr Busy kBusyTable[] = {
    {MessageKind::kVoiceBank, 800000},        {MessageKind::kPerformanceBank, 400000},
    {MessageKind::kSystemSetup, 300000},      {MessageKind::kProgramChangeTable, 300000},
    {MessageKind::kEffects, 300000},          {MessageKind::kOctaveMicroTuning, 300000},
    {MessageKind::kFullMicroTuning, 300000},  {MessageKind::kSingleVoice, 50000},
    {MessageKind::kSingleVoiceExtras, 50000}, {MessageKind::kPerformanceEdit, 200000},
    {MessageKind::kParameterChange, 100000},
};

}  // namespace

int64_t busy_us_after(MessageKind kind) {
  for (const Busy& b : kBusyTable) {
    if (b.kind == kind) return b.us;
  }
  return 0;
}

void wait_busy(int64_t us, const std::function<bool()>& pass) {
  platform::Clock& clock = platform::pc().clock();
  const int64_t start = clock.monotonic_us();
  for (int64_t left = us; left > 0; left = us - (clock.monotonic_us() - start)) {
    if (pass && !pass()) return;
    runtime::wait_point(std::min(left, kBusyPassUs));
  }
}

void note_taken_by_synthesizer(MessageKind kind, int64_t last_byte_us) {
  if (last_byte_us < 0) last_byte_us = platform::pc().clock().monotonic_us();
  exchange.synthesizer_free_at_us = last_byte_us + busy_us_after(kind);
}

void note_last_dump_sent(std::span<const uint8_t> sent) {
  const std::vector<SysExMessage> messages = scan_sysex(sent);
  if (messages.empty() || messages.back().truncated) return;
  note_taken_by_synthesizer(messages.back().kind);
}

void hold_for_synthesizer(const std::function<bool()>& pass) {
  wait_busy(exchange.synthesizer_free_at_us - platform::pc().clock().monotonic_us(), pass);
}

int64_t synthesizer_free_at_us() { return exchange.synthesizer_free_at_us; }

void wait_until_sent() {
  platform::Clock& clock = platform::pc().clock();
  const int64_t limit = clock.monotonic_us() + kSendLimitUs;
  while (platform::pc().midi_output_pending() && clock.monotonic_us() < limit) {
    runtime::wait_point(kSendWaitUs);
  }
}

}  // namespace tx81z
