// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing a bank as it was sent with the bank the synthesizer sends back:
// only what the synthesizer keeps counts, not what it fills in itself. Free
// of I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tx81z/formats.h"

namespace tx81z {

// Which of the sent voices and performances did not come back as sent.
struct KeptDifference {
  std::vector<int> voices;        // 1-32
  std::vector<int> performances;  // 1-24
  int voices_compared = 0;        // the voices the sent bank holds
  int performances_compared = 0;  // the real performances it holds (at most 24)
  bool voice_bank = false;        // `sent` holds a Voice bank dump
  bool performance_bank = false;  // and a Performance bank dump
  bool any() const { return !voices.empty() || !performances.empty(); }
  // Whether a bank was sent and every one of its 32 voices, or 24
  // performances, was compared: only then does no difference mean the
  // synthesizer holds what was sent.
  bool complete() const {
    return (voice_bank || performance_bank) && (!voice_bank || voices_compared == kVoiceCount) &&
           (!performance_bank || performances_compared == kPerformanceCount);
  }
  bool all() const {
    return any() && static_cast<int>(voices.size()) == voices_compared &&
           static_cast<int>(performances.size()) == performances_compared;
  }
};

// Compares the Voice bank and Performance bank dumps found in `sent` (bank
// file bytes) with those in `received`. A voice record counts by its bytes
// 0-66 and 73-83 (the name included) as the synthesizer sends them back:
// chorus off, the sustain and portamento foot switches mutually exclusive,
// byte 79 cut to its low nibble. A performance counts by its whole record,
// for the 24 real ones. A record missing from `received` differs.
KeptDifference compare_kept(std::span<const uint8_t> sent, std::span<const uint8_t> received);

// Which differ, as a message says it: "voices 1-3, 7 and performance 2".
std::string differing_text(const KeptDifference& difference);

// Why a comparison is not complete, as a message says it: "the bank sent
// holds 7 of 32 voices", "no Voice or Performance bank was sent"; empty when
// it is complete.
std::string incomplete_text(const KeptDifference& difference);

}  // namespace tx81z
