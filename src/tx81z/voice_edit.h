// SPDX-License-Identifier: GPL-3.0-or-later
// A bank voice as the TX81Z's edit buffer takes it: a VMEM voice record
// unpacked into the 93 VCED parameters and the 23 ACED parameters, and the
// two dumps that carry them. Sent ACED first, the synthesizer keeps all of
// the voice; a VCED alone clears the TX81Z-only parameters. Free of I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tx81z/formats.h"

namespace tx81z {

constexpr size_t kVoiceEditParameters = 93;    // VCED data bytes
constexpr size_t kVoiceExtrasParameters = 23;  // ACED data bytes
constexpr size_t kVoiceExtrasDumpSize = 41;
constexpr size_t kSingleVoiceDumpSize = 101;
constexpr size_t kEditBufferDumpsSize = kVoiceExtrasDumpSize + kSingleVoiceDumpSize;  // 142

struct VoiceEdit {
  std::array<uint8_t, kVoiceEditParameters> vced{};    // parameter-change numbers 0-92
  std::array<uint8_t, kVoiceExtrasParameters> aced{};  // ACED parameters 0-22
};

// The edit-buffer parameters of one 128-byte VMEM record. The record's
// pitch EG (bytes 67-72) is carried into VCED 87-92; OP1's EG shift is
// always 0, as the synthesizer sends it.
VoiceEdit unpack_voice(std::span<const uint8_t, kVoiceRecordSize> record);

// F0 43 0n 7E 00 21 "LM  8976AE" ACED cs F7 (41 bytes), n = `device`.
std::vector<uint8_t> voice_extras_dump(const VoiceEdit& voice, int device = 0);
// F0 43 0n 03 00 5D VCED cs F7 (101 bytes).
std::vector<uint8_t> single_voice_dump(const VoiceEdit& voice, int device = 0);
// Both, ACED first: what a single-voice file holds and what the synthesizer
// is sent to play the voice (142 bytes).
std::vector<uint8_t> edit_buffer_dumps(const VoiceEdit& voice, int device = 0);

// A voice of a file named as the commands name it: 7, V07 or v7, and 2:V07
// for voice 7 of the file's second Voice bank.
struct VoiceSlot {
  int bank = 1;  // which Voice bank of the file, from 1
  int number = 0;
};
// The slot `text` names, or nothing when it names none (voices are 1-32).
std::optional<VoiceSlot> parse_voice_slot(std::string_view text);

}  // namespace tx81z
