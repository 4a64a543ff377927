// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/paced_queue.h"

#include <algorithm>

#include "driver/mpu401_driver.h"
#include "platform/links/midi_link.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

// The byte after the maker's number: the message's kind in its high half.
constexpr uint8_t kKindMask = 0xF0;
constexpr uint8_t kBulkDump = 0x00;
constexpr uint8_t kParameterChange = 0x10;

// Parameter change groups, and the subgroups of group 10 past the
// performance's own parameters.
constexpr uint8_t kGroupPerformance = 0x10;
constexpr uint8_t kGroupVoice = 0x12;
constexpr uint8_t kGroupAdditional = 0x13;
constexpr uint8_t kLastPerformanceParameter = 109;
constexpr uint8_t kLastVoiceParameter = 93;       // the operator switches
constexpr uint8_t kLastAdditionalParameter = 22;  // 64-75 are the remote switches
constexpr uint8_t kSubgroupSystem = 0x7B;
constexpr uint8_t kSubgroupEffects = 0x7C;
constexpr uint8_t kSubgroupOctaveTuning = 0x7D;
constexpr uint8_t kSubgroupFullTuning = 0x7E;

// The message lengths of the three forms of parameter change.
constexpr size_t kShortChange = 7;     // F0 43 1n gg pp dd F7
constexpr size_t kSubgroupChange = 8;  // F0 43 1n 10 ss pp dd F7
constexpr size_t kTuningChange = 9;    // F0 43 1n 10 ss kk hh ll F7

// Each instrument has 12 parameters; its voice number is the second and
// third (high part, then low part).
constexpr uint8_t kInstrumentParameters = 12;
constexpr uint8_t kInstruments = 8;
constexpr uint8_t kVoiceHigh = 1;
constexpr uint8_t kVoiceLow = 2;
// The operators' blocks: voice parameters 13 a block (coarse at 11),
// additional parameters 5 a block (fine at 2), in the same operator order.
constexpr uint8_t kOperatorBlock = 13;
constexpr uint8_t kCoarseInBlock = 11;
constexpr uint8_t kLevelScalingInBlock = 5;
constexpr uint8_t kAdditionalBlock = 5;
constexpr uint8_t kFineInBlock = 2;
constexpr uint8_t kOperators = 4;
constexpr uint8_t kPanRange = 6;  // effect parameter

constexpr uint8_t kProgramChangeStatus = 0xC0;

bool is_parameter_change(std::span<const uint8_t> m) {
  return m.size() >= kShortChange && m[0] == kSysExStart && m[1] == kYamaha &&
         (m[2] & kKindMask) == kParameterChange && m.back() == kSysExEnd;
}

bool is_bulk_dump(std::span<const uint8_t> m) {
  return m.size() > kTuningChange && m[0] == kSysExStart && m[1] == kYamaha &&
         (m[2] & kKindMask) == kBulkDump;
}

MergeKey key_of(std::span<const uint8_t> m, uint8_t number, uint8_t sub_number = 0) {
  return {m[2], m[3], number, sub_number};
}

// The operator (0-3) whose coarse or fine frequency `key` is, or -1.
int coarse_operator(const MergeKey& key) {
  if (key.group != kGroupVoice || key.number >= kOperators * kOperatorBlock) return -1;
  return key.number % kOperatorBlock == kCoarseInBlock ? key.number / kOperatorBlock : -1;
}
int fine_operator(const MergeKey& key) {
  if (key.group != kGroupAdditional || key.number >= kOperators * kAdditionalBlock) return -1;
  return key.number % kAdditionalBlock == kFineInBlock ? key.number / kAdditionalBlock : -1;
}

// The instrument (0-7) whose voice number `key` is a part of, or -1.
int voice_instrument(const MergeKey& key) {
  if (key.group != kGroupPerformance || key.number > kLastPerformanceParameter) return -1;
  const int part = key.number % kInstrumentParameters;
  const int instrument = key.number / kInstrumentParameters;
  return (part == kVoiceHigh || part == kVoiceLow) && instrument < kInstruments ? instrument : -1;
}

}  // namespace

std::optional<MergeKey> merge_key(std::span<const uint8_t> m) {
  if (!is_parameter_change(m)) return std::nullopt;
  const uint8_t group = m[3];
  const uint8_t p = m[4];
  if (m.size() == kShortChange) {
    if ((group == kGroupVoice && p <= kLastVoiceParameter) ||
        (group == kGroupAdditional && p <= kLastAdditionalParameter) ||
        (group == kGroupPerformance && p <= kLastPerformanceParameter)) {
      return key_of(m, p);
    }
    return std::nullopt;
  }
  if (group != kGroupPerformance) return std::nullopt;
  if (m.size() == kSubgroupChange && (p == kSubgroupSystem || p == kSubgroupEffects)) {
    return key_of(m, p, m[5]);
  }
  if (m.size() == kTuningChange && (p == kSubgroupOctaveTuning || p == kSubgroupFullTuning)) {
    return key_of(m, p, m[5]);
  }
  return std::nullopt;  // program change table writes among them
}

bool ordered_pair(const MergeKey& a, const MergeKey& b) {
  if (a.channel != b.channel || a == b) return false;
  const int a_voice = voice_instrument(a);
  if (a_voice >= 0) return a_voice == voice_instrument(b);
  const int a_coarse = coarse_operator(a);
  if (a_coarse >= 0) return a_coarse == fine_operator(b);
  const int a_fine = fine_operator(a);
  return a_fine >= 0 && a_fine == coarse_operator(b);
}

int64_t pause_after(std::span<const uint8_t> m, const PacingSettings& settings) {
  int64_t pause = settings.interval_us;
  if (const auto key = merge_key(m)) {
    const bool level_scaling = key->group == kGroupVoice &&
                               key->number < kOperators * kOperatorBlock &&
                               key->number % kOperatorBlock == kLevelScalingInBlock;
    const bool voice_high =
        voice_instrument(*key) >= 0 && key->number % kInstrumentParameters == kVoiceHigh;
    const bool pan_range = key->group == kGroupPerformance && key->number == kSubgroupEffects &&
                           key->sub_number == kPanRange;
    if (level_scaling || voice_high || pan_range) pause = settings.after_slow_change_us;
  } else if (!m.empty() && (m[0] & 0xF0) == kProgramChangeStatus) {
    pause = settings.after_program_change_us;
  } else if (is_bulk_dump(m)) {
    SysExMessage dump;
    dump.bytes.assign(m.begin(), m.end());
    classify(dump);
    pause = busy_us_after(dump.kind);
  }
  return std::max(pause, settings.interval_us);
}

void WaitingMessages::add(std::span<const uint8_t> message, int64_t pause_us) {
  const std::optional<MergeKey> key = merge_key(message);
  if (key) {
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
      if (!it->key || ordered_pair(*key, *it->key)) break;
      if (*it->key == *key) {
        it->bytes.assign(message.begin(), message.end());
        it->pause_us = pause_us;
        return;
      }
    }
  }
  waiting_.push_back({{message.begin(), message.end()}, pause_us, key});
}

std::vector<std::vector<uint8_t>> WaitingMessages::messages() const {
  std::vector<std::vector<uint8_t>> all;
  all.reserve(waiting_.size());
  for (const Waiting& w : waiting_) all.push_back(w.bytes);
  return all;
}

PacedQueue::PacedQueue(const PacingSettings& settings) : settings_(settings) {}

void PacedQueue::push(std::span<const uint8_t> message) {
  add(message, pause_after(message, settings_));
}

void PacedQueue::push_performance_change(std::span<const uint8_t> program_change) {
  add(program_change, std::max(settings_.after_performance_change_us, settings_.interval_us));
}

void PacedQueue::add(std::span<const uint8_t> message, int64_t pause_us) {
  if (message.empty()) return;
  waiting_.add(message, pause_us);
  service();
}

int64_t PacedQueue::free_at_us() const { return std::max(free_at_us_, synthesizer_free_at_us()); }

void PacedQueue::service() {
  platform::Clock& clock = platform::pc().clock();
  if (waiting_.empty() || clock.monotonic_us() < free_at_us()) return;
  const WaitingMessages::Waiting next = waiting_.front();
  waiting_.pop_front();
  for (uint8_t byte : next.bytes) driver::send_data_byte(byte);
  // The pause runs from when the last byte has left the interface, which
  // carries the message at the wire rate.
  free_at_us_ = clock.monotonic_us() +
                static_cast<int64_t>(next.bytes.size()) * platform::kWireByteUs + next.pause_us;
}

int64_t PacedQueue::next_send_us() const { return waiting_.empty() ? -1 : free_at_us(); }

void PacedQueue::flush() {
  platform::Clock& clock = platform::pc().clock();
  for (service(); !waiting_.empty(); service()) {
    runtime::wait_point(std::max(free_at_us() - clock.monotonic_us(), platform::kWireByteUs));
  }
  wait_until_sent();
  wait_busy(free_at_us() - clock.monotonic_us());
}

}  // namespace tx81z
