// SPDX-License-Identifier: GPL-3.0-or-later
// What a TX81Z keeps of a voice record: the one rule by which two voices
// are the same, used when a sent bank is checked against what comes back,
// when the same sound is looked for under other names and when two banks
// are compared. Free of I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tx81z {

// Record bytes 0-66 (the name, 57-66, included) and then 73-83.
using KeptVoiceBytes = std::array<uint8_t, 67 + 11>;

// The kept bytes of a whole 128-byte voice record as the synthesizer sends
// them back: chorus off, the sustain and portamento foot switches mutually
// exclusive (sustain wins), byte 79 cut to its low nibble. The pitch EG
// (67-72) and bytes 84-127 are not kept.
KeptVoiceBytes voice_as_kept(std::span<const uint8_t> record);

// Where the name lies in the kept bytes (as in the record).
constexpr size_t kKeptNameOffset = 57;

}  // namespace tx81z
