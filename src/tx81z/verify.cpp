// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/verify.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"
#include "tx81z/kept_voice.h"

namespace tx81z {

namespace {

// Decides record by record whether the bank a synthesizer sent back matches the bank sent to it,
// and words the result for a message. compare_kept() splits both byte runs into messages, takes
// the first usable bank dump of either kind from both sides and walks the sent records in step
// with the received ones. differing_text() then lists what differs, and incomplete_text() says why
// less than a full bank was compared. An empty differing_text() means a match only when
// incomplete_text() is empty too.
constexpr size_t kVoiceRecordsStart = 6;
constexpr size_t kPerformanceRecordsStart = 16;

// Where a bank dump's records begin, and how many it holds.
struct Records {
  // A view only, so the message bytes must outlive the Records that point into them.
  std::span<const uint8_t> bytes;  // the dump, F0 to F7
  size_t start = 0;
  int count = 0;
};

// The first dump of `kind` among `messages`: a Voice bank holds as many
// records as its byte count declares, a Performance bank its 24 real ones.
std::optional<Records> records_of(const std::vector<SysExMessage>& messages, MessageKind kind) {
  for (const SysExMessage& m : messages) {
    if (m.kind != kind) continue;
    if (kind == MessageKind::kPerformanceBank) {
      if (m.bytes.size() < kPerformanceRecordsStart) continue;
      return Records{m.bytes, kPerformanceRecordsStart, kPerformanceCount};
    }
    // A dump without a declared byte count is passed over and the search goes on. The declared
    // count sets the number of records, at most 32: 896 bytes give 896 / 128 = 7.
    if (!m.declared_count) continue;
    const int count =
        static_cast<int>(std::min<size_t>(*m.declared_count / kVoiceRecordSize, kVoiceCount));
    return Records{m.bytes, kVoiceRecordsStart, count};
  }
  return std::nullopt;
}

// Record `k` of `records`, when the dump holds it whole.
std::optional<std::span<const uint8_t>> record(const std::optional<Records>& records, int k,
                                               size_t size) {
  if (!records || k >= records->count) return std::nullopt;
  const size_t start = records->start + static_cast<size_t>(k) * size;
  // The third voice (k = 2) starts at 6 + 2 * 128 = 262 and needs a dump of at least 390 bytes,
  // whatever count the dump declares.
  if (start + size > records->bytes.size()) return std::nullopt;
  return records->bytes.subspan(start, size);
}

// The gap between the two stretches, bytes 67-72, is the pitch EG, which takes no part in the
// comparison.
constexpr size_t kKeptLowEnd = 67;     // bytes 0-66
constexpr size_t kKeptHighStart = 73;  // and 73-83
constexpr size_t kKeptHighEnd = 84;
using KeptVoice = std::array<uint8_t, kKeptLowEnd + kKeptHighEnd - kKeptHighStart>;

// What the synthesizer keeps of a voice record, as it sends it back.
KeptVoice kept_voice(std::span<const uint8_t> r) { return voice_as_kept(r); }

// "1-3, 7" for {1, 2, 3, 7}.
std::string ranges_text(const std::vector<int>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size();) {
    // j runs to the end of a run of consecutive numbers, so the list must come in ascending order:
    // 4, 5, 9 gives "4-5, 9".
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) text += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return text;
}

std::string named_list(const char* one, const char* many, const std::vector<int>& numbers) {
  const bool single = numbers.size() == 1;
  return std::string(single ? one : many) + " " + ranges_text(numbers);
}

}  // namespace

KeptDifference compare_kept(std::span<const uint8_t> sent, std::span<const uint8_t> received) {
  KeptDifference difference;
  const std::vector<SysExMessage> sent_dumps = find_messages(sent);
  const std::vector<SysExMessage> got_dumps = find_messages(received);
  const std::optional<Records> sent_voices = records_of(sent_dumps, MessageKind::kVoiceBank);
  const std::optional<Records> got_voices = records_of(got_dumps, MessageKind::kVoiceBank);
  difference.voice_bank = sent_voices.has_value();
  // Ends at the first record the sent dump does not hold whole, so the count is of records really
  // present.
  for (int k = 0; const auto r = record(sent_voices, k, kVoiceRecordSize); ++k) {
    ++difference.voices_compared;
    const auto back = record(got_voices, k, kVoiceRecordSize);
    // Both sides are reduced by kept_voice() first; otherwise changes the synthesizer makes itself
    // would count as differences.
    if (!back || kept_voice(*r) != kept_voice(*back)) difference.voices.push_back(k + 1);
  }
  const std::optional<Records> sent_performances =
      records_of(sent_dumps, MessageKind::kPerformanceBank);
  const std::optional<Records> got_performances =
      records_of(got_dumps, MessageKind::kPerformanceBank);
  difference.performance_bank = sent_performances.has_value();
  for (int k = 0; const auto r = record(sent_performances, k, kPerformanceRecordSize); ++k) {
    ++difference.performances_compared;
    const auto back = record(got_performances, k, kPerformanceRecordSize);
    // Both spans are kPerformanceRecordSize long, so the received one needs no end of its own.
    if (!back || !std::equal(r->begin(), r->end(), back->begin())) {
      difference.performances.push_back(k + 1);
    }
  }
  return difference;
}

std::string differing_text(const KeptDifference& difference) {
  std::string text;
  if (!difference.voices.empty()) text = named_list("voice", "voices", difference.voices);
  if (!difference.performances.empty()) {
    if (!text.empty()) text += " and ";
    text += named_list("performance", "performances", difference.performances);
  }
  return text;
}

std::string incomplete_text(const KeptDifference& difference) {
  if (difference.complete()) return {};
  if (!difference.voice_bank && !difference.performance_bank) {
    return "no Voice or Performance bank was sent";
  }
  std::string held;
  if (difference.voice_bank && difference.voices_compared != kVoiceCount) {
    held = std::to_string(difference.voices_compared) + " of " + std::to_string(kVoiceCount) +
           " voices";
  }
  if (difference.performance_bank && difference.performances_compared != kPerformanceCount) {
    if (!held.empty()) held += " and ";
    held += std::to_string(difference.performances_compared) + " of " +
            std::to_string(kPerformanceCount) + " performances";
  }
  // Never empty here: a bank was sent and the comparison is not complete, so at least one of the
  // two counts fell short.
  return "the bank sent holds " + held;
}

}  // namespace tx81z
