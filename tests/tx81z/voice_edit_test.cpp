// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/voice_edit.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tx81z/bank_reader.h"

namespace tx81z {
namespace {

using Record = std::array<uint8_t, kVoiceRecordSize>;

// A record whose packed bytes hold distinct values in neighbouring bits, so
// that a field read from the wrong bits or the wrong operator shows.
Record packed_record() {
  // Starting from zeros makes each field that is not set below unpack as 0.
  Record r{};
  for (size_t k = 0; k < 4; ++k) {
    // Each operator takes 10 bytes, in the order OP4, OP2, OP3, OP1. As k is added to some values,
    // OP2's AR is 21 (k = 1) and OP1's is 23 (k = 3), so a mixed-up operator order shows.
    uint8_t* op = r.data() + 10 * k;
    op[0] = static_cast<uint8_t>(20 + k);          // AR
    op[3] = static_cast<uint8_t>(0x70 | (9 + k));  // RR in bits 0-3, junk above
    op[6] = 0x40 | (5 << 3) | 3;                   // AME 1, EBS 5, KVS 3
    op[7] = static_cast<uint8_t>(90 + k);          // OUT
    op[8] = 0x40 | 33;                             // CRS 33, bit 6 not part of it
    op[9] = (2 << 3) | 4;                          // RS 2, DET 4
  }
  r[40] = 0x40 | (5 << 3) | 6;      // LFO sync 1, feedback 5, algorithm 7 (6)
  r[45] = (6 << 4) | (2 << 2) | 3;  // PMS 6, AMS 2, LFO wave 3
  r[46] = 30;
  r[47] = 7;
  r[48] = 0x0D;  // mono, SU, portamento mode; PO and chorus off
  // The trailing blank makes the name ten characters long, which fills the name field up to the
  // pitch EG at byte 67.
  const std::string name = "E.PIANO 1 ";
  std::copy(name.begin(), name.end(), r.begin() + kVoiceNameOffset);
  const uint8_t peg[] = {80, 70, 60, 51, 52, 53};
  std::copy(std::begin(peg), std::end(peg), r.begin() + 67);
  r[73] = (2 << 4) | (1 << 3) | 5;  // OP4: EG shift 2, fixed, range 5
  r[74] = (6 << 4) | 9;             // OP4: wave 6, fine 9
  r[79] = (3 << 4);                 // OP1: EG shift 3, which goes out as 0
  r[80] = (7 << 4) | 15;
  r[81] = 5;
  r[82] = 77;
  r[83] = 66;
  return r;
}

TEST(VoiceEdit, UnpacksEachFieldFromItsBits) {
  const VoiceEdit v = unpack_voice(packed_record());
  struct Field {
    const char* what;
    uint8_t got, want;
  };
  // The unpacked arrays give each operator 13 VCED and 5 ACED values. OP1 comes last, so its OUT
  // is at 39 + 10 = 49 and its FINE at 15 + 2 = 17.
  const Field fields[] = {
      {"OP4 AR", v.vced[0], 20},       {"OP4 RR", v.vced[3], 9},
      {"OP4 RS", v.vced[6], 2},        {"OP4 EBS", v.vced[7], 5},
      {"OP4 AME", v.vced[8], 1},       {"OP4 KVS", v.vced[9], 3},
      {"OP4 OUT", v.vced[10], 90},     {"OP4 CRS", v.vced[11], 33},
      {"OP4 DET", v.vced[12], 4},      {"OP2 AR", v.vced[13], 21},
      {"OP1 AR", v.vced[39], 23},      {"OP1 OUT", v.vced[49], 93},
      {"algorithm", v.vced[52], 6},    {"feedback", v.vced[53], 5},
      {"LFO sync", v.vced[58], 1},     {"LFO wave", v.vced[59], 3},
      {"PMS", v.vced[60], 6},          {"AMS", v.vced[61], 2},
      {"transpose", v.vced[62], 30},   {"mono", v.vced[63], 1},
      {"bend range", v.vced[64], 7},   {"portamento mode", v.vced[65], 1},
      {"sustain", v.vced[68], 1},      {"portamento sw", v.vced[69], 0},
      {"chorus", v.vced[70], 0},       {"name 1", v.vced[77], 'E'},
      {"name 10", v.vced[86], ' '},    {"PEG rate 1", v.vced[87], 80},
      {"PEG level 3", v.vced[92], 53}, {"OP4 fixed", v.aced[0], 1},
      {"OP4 range", v.aced[1], 5},     {"OP4 fine", v.aced[2], 9},
      {"OP4 wave", v.aced[3], 6},      {"OP4 EG shift", v.aced[4], 2},
      {"OP1 fine", v.aced[17], 15},    {"OP1 wave", v.aced[18], 7},
      {"OP1 EG shift", v.aced[19], 0}, {"reverb", v.aced[20], 5},
      {"FC pitch", v.aced[21], 77},    {"FC amplitude", v.aced[22], 66},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.what;
}

TEST(VoiceEdit, TheDumpsAreWholeAcedThenVcedWithTheName) {
  const std::vector<uint8_t> bytes = edit_buffer_dumps(unpack_voice(packed_record()), 5);
  // An exact size check comes first, so stray bytes before, between or after the two messages
  // cannot pass unnoticed.
  ASSERT_EQ(bytes.size(), kEditBufferDumpsSize);
  const std::vector<SysExMessage> messages = scan_sysex(bytes);
  ASSERT_EQ(messages.size(), 2u);
  // The order is part of the contract: the extras go ahead of the voice they belong to.
  EXPECT_EQ(messages[0].kind, MessageKind::kSingleVoiceExtras);
  EXPECT_EQ(messages[1].kind, MessageKind::kSingleVoice);
  for (const SysExMessage& m : messages) {
    EXPECT_TRUE(m.is_clean());
    EXPECT_EQ(m.device, 5);
  }
  // Reading the name back through the bank reader shows that the VCED message is one other code
  // can parse, not just one of the right length.
  const std::vector<Slot> slots = slots_of(messages[1]);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].name, "E.PIANO 1 ");
}

TEST(VoiceEdit, SlotsAreNamedByNumberWithAnOptionalBank) {
  struct Case {
    const char* text;
    int bank, number;  // 0: names no slot
  };
  // Without a prefix the bank is 1, and "2:V01" picks bank 2. Slots run from 1 to 32 and banks
  // from 1, so "0", "V33" and "0:V1" name nothing; neither do a bank that is no number, a
  // performance, or a V with no digits.
  const Case cases[] = {{"7", 1, 7},    {"V07", 1, 7}, {"v32", 1, 32}, {"2:V01", 2, 1},
                        {"0", 0, 0},    {"V33", 0, 0}, {"", 0, 0},     {"0:V1", 0, 0},
                        {"x:V1", 0, 0}, {"P01", 0, 0}, {"1000", 0, 0}, {"V", 0, 0}};
  for (const Case& c : cases) {
    const std::optional<VoiceSlot> slot = parse_voice_slot(c.text);
    // Number 0 can stand for "no slot" in the table because real slots start at 1.
    ASSERT_EQ(slot.has_value(), c.number != 0) << c.text;
    // A rejected text leaves the optional empty, so it must not be dereferenced below.
    if (!slot) continue;
    EXPECT_EQ(slot->bank, c.bank) << c.text;
    EXPECT_EQ(slot->number, c.number) << c.text;
  }
}

}  // namespace
}  // namespace tx81z
