// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sent_form.h"

#include <algorithm>

#include "tx81z/formats.h"

namespace sim {

namespace {

constexpr size_t kPitchEgFirst = 67;  // rates 67-69, levels 70-72
constexpr size_t kExtrasFirst = 73;   // the TX81Z's own bytes, to 83
constexpr size_t kExtrasLast = 83;
constexpr size_t kSwitchesByte = 48;
constexpr uint8_t kChorusBit = 0x10;
constexpr uint8_t kSustainBit = 0x04;
constexpr uint8_t kPortamentoBit = 0x02;
constexpr size_t kOp1ShiftByte = 79;
constexpr uint8_t kNeutralPitchEg[6] = {99, 99, 99, 50, 50, 50};

constexpr size_t kVoiceEditChorus = 70;
constexpr size_t kVoiceEditPitchEg = 87;

// The size is tested first, so the fixed indices after it exist. The channel byte d[2] is not
// compared, so a bank made for any channel matches.
bool is_voice_bank(std::span<const uint8_t> d) {
  return d.size() == tx81z::kVoiceDumpSize && d[3] == 0x04 && d[4] == 0x20 && d[5] == 0x00;
}

bool is_performance_bank(std::span<const uint8_t> d) {
  return d.size() == tx81z::kPerformanceDumpSize &&
         std::equal(tx81z::kPerformanceBankHeader.begin() + 3, tx81z::kPerformanceBankHeader.end(),
                    d.begin() + 3);
}

}  // namespace

// False for 67-72 and for everything from 84 up; sent_voice_record() has to fill those positions
// itself.
bool kept_voice_byte(size_t position) {
  return position < kPitchEgFirst || (position >= kExtrasFirst && position <= kExtrasLast);
}

// Both pointers must cover a whole record of kVoiceRecordSize bytes. The loop zeroes the pitch EG
// along with the other dropped bytes, so the neutral values have to be copied in after it.
void sent_voice_record(const uint8_t* stored, uint8_t* out) {
  for (size_t p = 0; p < tx81z::kVoiceRecordSize; ++p) out[p] = kept_voice_byte(p) ? stored[p] : 0;
  std::copy(std::begin(kNeutralPitchEg), std::end(kNeutralPitchEg), out + kPitchEgFirst);
  uint8_t switches = stored[kSwitchesByte] & ~(kChorusBit | kSustainBit | kPortamentoBit);
  // Exactly one of the two bits ends up set: sustain wins when both are stored, and portamento is
  // set when neither is. A stored 0x16 is sent as 0x04, a stored 0x00 as 0x02.
  switches |= (stored[kSwitchesByte] & kSustainBit) != 0 ? kSustainBit : kPortamentoBit;
  out[kSwitchesByte] = switches;
  out[kOp1ShiftByte] = stored[kOp1ShiftByte] & 0x0F;
}

VoiceEdit sent_voice_edit(const VoiceEdit& stored) {
  VoiceEdit sent = stored;
  sent[kVoiceEditChorus] = 0;
  std::copy(std::begin(kNeutralPitchEg), std::end(kNeutralPitchEg),
            sent.begin() + kVoiceEditPitchEg);
  return sent;
}

std::vector<uint8_t> kept_form(std::span<const uint8_t> bank) {
  std::vector<uint8_t> kept(bank.begin(), bank.end());
  // A dump runs from the last F0 before an F7 to that F7.
  size_t start = kept.size();
  // `start` equal to kept.size() means that no dump is open, so a stray F7 is passed over. A
  // second F0 before the F7 moves the start forward.
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == tx81z::kSysExStart) start = i;
    if (kept[i] != tx81z::kSysExEnd || start == kept.size()) continue;
    std::span<uint8_t> dump(kept.data() + start, i + 1 - start);
    start = kept.size();
    if (is_voice_bank(dump)) {
      for (size_t v = 0; v < tx81z::kVoiceCount; ++v) {
        // Six bytes precede the records: F0, maker, channel, format and the two count bytes.
        uint8_t* record = dump.data() + 6 + v * tx81z::kVoiceRecordSize;
        uint8_t sent[tx81z::kVoiceRecordSize];
        sent_voice_record(record, sent);
        std::copy(std::begin(sent), std::end(sent), record);
      }
      // The checksum sits just before the F7 and is worked out last, because it must cover the
      // rewritten records.
      dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
    } else if (is_performance_bank(dump)) {
      // `r` counts from zero, so the first one replaced is record 25. The 16 is the six header
      // bytes plus the ten-character tag.
      for (int r = tx81z::kPerformanceCount; r < tx81z::kPerformanceRecordsInDump; ++r) {
        std::copy(performance_template().begin(), performance_template().end(),
                  dump.begin() + 16 + static_cast<long>(r * tx81z::kPerformanceRecordSize));
      }
      dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
    }
  }
  return kept;
}

}  // namespace sim
