// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tx81z {
namespace {

// Copies a span into a vector, because std::span has no == for EXPECT_EQ to use.
std::vector<uint8_t> bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// Joins head, text and tail into one message. The text goes in without a terminating zero, so a
// request of 4 + 10 + 1 bytes is 15 long.
std::vector<uint8_t> with_text(std::vector<uint8_t> head, const std::string& text,
                               std::vector<uint8_t> tail) {
  head.insert(head.end(), text.begin(), text.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(DumpRequests, AreTheThreeMessagesForDeviceZero) {
  EXPECT_EQ(bytes(kVoiceBankRequest), (std::vector<uint8_t>{0xF0, 0x43, 0x20, 0x04, 0xF7}));
  EXPECT_EQ(bytes(kPerformanceBankRequest),
            with_text({0xF0, 0x43, 0x20, 0x7E}, "LM  8976PM", {0xF7}));
  EXPECT_EQ(bytes(kSystemSetupRequest), with_text({0xF0, 0x43, 0x20, 0x7E}, "LM  8976S0", {0xF7}));
}

TEST(DumpRequests, VoiceFlagChoosesTheRequestAndTheHeader) {
  EXPECT_EQ(bytes(request_for(true)), bytes(kVoiceBankRequest));
  EXPECT_EQ(bytes(request_for(false)), bytes(kPerformanceBankRequest));
  // The flag is true for Voice. Its header is 6 bytes and the Performance one 16, because there
  // the ten-character text follows the byte count.
  EXPECT_EQ(bytes(canonical_header(true)),
            (std::vector<uint8_t>{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00}));
  EXPECT_EQ(bytes(canonical_header(false)),
            with_text({0xF0, 0x43, 0x00, 0x7E, 0x13, 0x0A}, "LM  8976PM", {}));
}

TEST(DumpLayouts, SizesFollowFromTheByteCounts) {
  // Byte count (7 bits a byte, high first) + 6 header bytes + checksum + F7.
  EXPECT_EQ(kVoiceDumpSize, (0x20u * 128 + 0x00) + 8);
  // 0x13 * 128 + 0x0A is 2442, so the whole dump is 2450 bytes.
  EXPECT_EQ(kPerformanceDumpSize, (0x13u * 128 + 0x0A) + 8);
  EXPECT_EQ(kSystemSetupDumpSize, 0x25u + 8);
  // A Voice dump of 4104 bytes followed by a Performance dump of 2450.
  EXPECT_EQ(kAllDataDumpSize, 6554u);
  EXPECT_EQ(kVoiceDumpSize, 6 + kVoiceCount * kVoiceRecordSize + 2);
  // The byte count includes the text: of its 2442 bytes 10 are text and 2432 are records, which
  // makes 32 records of 76 bytes.
  EXPECT_EQ(kPerformanceDumpSize, 16 + kPerformanceRecordsInDump * kPerformanceRecordSize + 2);
  EXPECT_EQ(dump_buffer.size(), 6948u);
}

struct NameCase {
  const char* what;
  size_t offset;
  size_t expected;
};

// Names lie at a fixed stride, counted from 1: voice 32 is at 63 + 31 * 128 = 4031, performance 24
// at 82 + 23 * 76 = 1830. In an All-Data bank the Voice dump comes first and adds 4104, so 1830
// becomes 5934.
TEST(NamePositions, Table) {
  const NameCase cases[] = {
      {"voice 1", voice_name_offset(1), 63},
      {"voice 2", voice_name_offset(2), 191},
      {"voice 32", voice_name_offset(32), 4031},
      {"performance 1", performance_name_offset(1, false), 82},
      {"performance 2", performance_name_offset(2, false), 158},
      {"performance 24", performance_name_offset(24, false), 1830},
      {"All-Data performance 1", performance_name_offset(1, true), 4186},
      {"All-Data performance 24", performance_name_offset(24, true), 5934},
  };
  for (const auto& c : cases) EXPECT_EQ(c.offset, c.expected) << c.what;
  // The last name of each dump ends before its checksum.
  EXPECT_LE(voice_name_offset(32) + kNameLength, kVoiceDumpSize - 2);
  EXPECT_LE(performance_name_offset(24, true) + kNameLength, kAllDataDumpSize - 2);
}

// A file is judged by its length and first five bytes alone. The check value takes the fifth byte
// as its high half and the fourth as its low half: 0x04, 0x20 gives 0x2004.
struct FileCase {
  const char* what;
  int64_t length;
  std::array<uint8_t, 5> first;
  bool sysex;
  bool is_bank;
  BankLayout layout;
  bool all_data;
  uint16_t check_value;
};

// F0 43 makes a file SysEx, and the check value then decides whether it is a bank. The device
// number in the third byte plays no part.
TEST(BankFileTest, Table) {
  using enum BankLayout;
  const FileCase cases[] = {
      {"Voice bank", 4104, {0xF0, 0x43, 0x00, 0x04, 0x20}, true, true, kVoice, false, 0x2004},
      {"Voice bank of 6000 bytes",
       6000,
       {0xF0, 0x43, 0x00, 0x04, 0x20},
       true,
       true,
       kVoice,
       false,
       0x2004},
      {"6001 bytes is All-Data",
       6001,
       {0xF0, 0x43, 0x00, 0x04, 0x20},
       true,
       true,
       kVoice,
       true,
       0x2004},
      {"All-Data bank", 6554, {0xF0, 0x43, 0x00, 0x04, 0x20}, true, true, kVoice, true, 0x2004},
      {"count starting 10 is a Voice bank",
       4104,
       {0xF0, 0x43, 0x00, 0x04, 0x10},
       true,
       true,
       kVoice,
       false,
       0x1004},
      {"another device number",
       4104,
       {0xF0, 0x43, 0x03, 0x04, 0x20},
       true,
       true,
       kVoice,
       false,
       0x2004},
      {"Performance bank",
       2450,
       {0xF0, 0x43, 0x00, 0x7E, 0x13},
       true,
       true,
       kPerformance,
       false,
       0x137E},
      {"long Performance bank counts as All-Data",
       6554,
       {0xF0, 0x43, 0x00, 0x7E, 0x13},
       true,
       true,
       kPerformance,
       true,
       0x137E},
      {"unknown check value",
       4104,
       {0xF0, 0x43, 0x00, 0x04, 0x21},
       true,
       false,
       kVoice,
       false,
       0x2104},
      {"count and format swapped",
       4104,
       {0xF0, 0x43, 0x00, 0x20, 0x04},
       true,
       false,
       kVoice,
       false,
       0x0420},
      {"another maker", 4104, {0xF0, 0x41, 0x00, 0x04, 0x20}, false, false, kVoice, false, 0},
      {"not SysEx", 7000, {0x00, 0x43, 0x00, 0x04, 0x20}, false, false, kVoice, true, 0},
      {"empty file", 0, {0, 0, 0, 0, 0}, false, false, kVoice, false, 0},
  };
  for (const auto& c : cases) {
    BankFileTest t = test_bank_file(c.length, c.first);
    EXPECT_EQ(t.sysex, c.sysex) << c.what;
    EXPECT_EQ(t.is_bank, c.is_bank) << c.what;
    // The layout means something only for a bank; in the other rows kVoice just fills the field.
    if (c.is_bank) {
      EXPECT_EQ(t.layout, c.layout) << c.what;
    }
    // Compared for every row, since it follows from the length even when the file is no bank: 7000
    // bytes that are not SysEx still give true.
    EXPECT_EQ(t.all_data, c.all_data) << c.what;
    if (c.sysex) {
      EXPECT_EQ(t.check_value, c.check_value) << c.what;
    }
  }
}

// Each dump has 0x00 where its checksum belongs, in the byte before F7.
struct ChecksumCase {
  const char* what;
  std::vector<uint8_t> dump;
  uint8_t expected;
};

// The checksum brings the low seven bits of the data sum to zero. 1 + 2 + 3 = 6 needs 0x7A; 0x7F +
// 0x7F = 0xFE leaves 0x7E and needs 0x02; a sum of 0x80 needs 0x00, not 0x80, which would not be a
// data byte.
TEST(BulkChecksum, Table) {
  const ChecksumCase cases[] = {
      {"small sum", {0xF0, 0x43, 0x00, 0x04, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0xF7}, 0x7A},
      {"sum of exactly 128", {0xF0, 0x43, 0x00, 0x04, 0x00, 0x02, 0x7F, 0x01, 0x00, 0xF7}, 0x00},
      {"sum over 128", {0xF0, 0x43, 0x00, 0x04, 0x00, 0x02, 0x7F, 0x7F, 0x00, 0xF7}, 0x02},
      {"header bytes do not count", {0xF0, 0x43, 0x0F, 0x7E, 0x13, 0x0A, 0x05, 0x00, 0xF7}, 0x7B},
      // The ten-character header text of format 7E is data: its bytes sum
      // to 0x23A.
      {"system set-up text counts",
       with_text({0xF0, 0x43, 0x00, 0x7E, 0x00, 0x0A}, "LM  8976S0", {0x00, 0xF7}), 0x46},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bulk_checksum(c.dump), c.expected) << c.what;
    std::vector<uint8_t> good = c.dump;
    good[good.size() - 2] = c.expected;
    EXPECT_TRUE(checksum_ok(good)) << c.what;
    // Flipping the lowest bit keeps the value within seven bits, so the refusal comes from the
    // wrong sum and not from a byte out of range.
    good[good.size() - 2] ^= 0x01;
    EXPECT_FALSE(checksum_ok(good)) << c.what;
  }
}

TEST(BulkChecksum, MessagesTooShortToCarryOneAreNeverValid) {
  // Six header bytes and F7, with no data. The byte before F7 is the 0x00 of the count, which
  // would match the checksum of an empty sum, so the length has to be tested first.
  EXPECT_FALSE(checksum_ok(std::vector<uint8_t>{0xF0, 0x43, 0x00, 0x04, 0x00, 0x00, 0xF7}));
  EXPECT_FALSE(checksum_ok(std::vector<uint8_t>{}));
}

}  // namespace
}  // namespace tx81z
