// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/kept_voice.h"

#include <algorithm>

namespace tx81z {

namespace {

// Reduces a voice record to a form that can be compared byte by byte, changing only the copy. The
// record must hold at least 84 bytes, as the copying does not check.
constexpr size_t kKeptLowEnd = 67;     // bytes 0-66
constexpr size_t kKeptHighStart = 73;  // and 73-83
constexpr size_t kKeptHighEnd = 84;
constexpr size_t kSwitchesByte = 48;
constexpr uint8_t kChorus = 0x10;
constexpr uint8_t kSustain = 0x04;
constexpr uint8_t kPortamento = 0x02;
constexpr size_t kOp1ExtrasByte = 79;

}  // namespace

KeptVoiceBytes voice_as_kept(std::span<const uint8_t> r) {
  KeptVoiceBytes kept{};
  std::copy_n(r.begin(), kKeptLowEnd, kept.begin());
  std::copy(r.begin() + kKeptHighStart, r.begin() + kKeptHighEnd, kept.begin() + kKeptLowEnd);
  uint8_t& switches = kept[kSwitchesByte];
  switches &= static_cast<uint8_t>(~kChorus);  // chorus goes out as 0
  // Portamento follows from sustain alone: with both clear it is set, with both set it is cleared.
  switches = (switches & kSustain) != 0 ? static_cast<uint8_t>(switches & ~kPortamento)
                                        : static_cast<uint8_t>(switches | kPortamento);
  // Record byte 79 lies at 67 + 79 - 73 = 73 in the kept bytes.
  kept[kKeptLowEnd + kOp1ExtrasByte - kKeptHighStart] &= 0x0F;  // OP1's EG shift goes out as 0
  return kept;
}

}  // namespace tx81z
