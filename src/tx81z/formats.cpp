// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/formats.h"

namespace tx81z {

// Recognises bank files by their first bytes, finds names in them, and addresses and checksums
// messages. The functions work only on their arguments and the header's constant arrays; the spans
// they return point into those arrays and need no freeing. The one shared state is this object:
// the two references below are other names for its members, so a change through either is seen
// through both.
ExchangeState exchange;
BankKindFlags& bank_kind = exchange.bank_kind;
std::array<uint8_t, kDumpBufferSize>& dump_buffer = exchange.dump_buffer;

BankFileTest test_bank_file(int64_t length, std::span<const uint8_t, 5> first) {
  BankFileTest t;
  t.all_data = length > static_cast<int64_t>(kAllDataThreshold);
  t.sysex = first[0] == kSysExStart && first[1] == kYamaha;
  if (!t.sysex) return t;
  // Low byte first: a voice header's 04 20 gives 0x2004, a performance header's 7E 13 gives
  // 0x137E. The device byte, first[2], is not tested.
  t.check_value = static_cast<uint16_t>(first[3] | (first[4] << 8));
  if (t.check_value == kVoiceCheckValue || t.check_value == kShortVoiceCheckValue) {
    t.is_bank = true;
    t.layout = BankLayout::kVoice;
  } else if (t.check_value == kPerformanceCheckValue) {
    t.is_bank = true;
    t.layout = BankLayout::kPerformance;
  }
  return t;
}

size_t voice_name_offset(int number) {
  return 6 + kVoiceRecordSize * static_cast<size_t>(number - 1) + kVoiceNameOffset;
}

size_t performance_name_offset(int number, bool in_all_data_bank) {
  // Skips the sixteen-byte header, and the voice dump before it in an All-Data bank: performance 1
  // has its name at 82, or at 4186 there.
  size_t first = in_all_data_bank ? kVoiceDumpSize + 16 : 16;
  return first + kPerformanceRecordSize * static_cast<size_t>(number - 1) + kPerformanceNameOffset;
}

std::span<const uint8_t> request_for(bool voice_flag) {
  if (voice_flag) return kVoiceBankRequest;
  return kPerformanceBankRequest;
}

std::vector<uint8_t> addressed(std::span<const uint8_t> bytes, uint8_t device) {
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  for (size_t i = 2; i < out.size(); ++i) {
    // A byte of 0x80 or more here is a status byte, not a device number, and stays as it is. With
    // device 3, 0x20 becomes 0x23.
    if (out[i - 2] == kSysExStart && out[i - 1] == kYamaha && out[i] < 0x80) {
      out[i] = static_cast<uint8_t>((out[i] & 0xF0) | (device & 0x0F));
    }
  }
  return out;
}

std::vector<uint8_t> memory_protect_off_message(uint8_t device) {
  constexpr uint8_t kMessage[] = {0xF0, 0x43, 0x10, 0x10, 0x7B, 0x08, 0x00, 0xF7};
  return addressed(kMessage, device);
}

std::span<const uint8_t> canonical_header(bool voice_flag) {
  if (voice_flag) return kVoiceBankHeader;
  return kPerformanceBankHeader;
}

uint8_t bulk_checksum(std::span<const uint8_t> dump) {
  unsigned sum = 0;
  if (dump.size() >= 8) {
    // Stops before the last two bytes, the checksum and the end byte. A dump under 8 bytes sums to
    // 0.
    for (size_t i = 6; i + 2 < dump.size(); ++i) sum += dump[i];
  }
  // A sum of 0x85 gives 0x7B, which brings the low seven bits to zero.
  return static_cast<uint8_t>((-static_cast<int>(sum)) & 0x7F);
}

bool checksum_ok(std::span<const uint8_t> dump) {
  return dump.size() >= 8 && dump[dump.size() - 2] == bulk_checksum(dump);
}

}  // namespace tx81z
