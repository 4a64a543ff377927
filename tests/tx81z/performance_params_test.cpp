// SPDX-License-Identifier: GPL-3.0-or-later
// The performance's parameters: the table against the fact sheet, a PMEM
// record to the edit buffer and back, the values as the unit shows them,
// its rules (8 notes in all, the two instrument LFOs) and the messages.

#include "tx81z/performance_params.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tx81z::PerformanceEdit;
using tx81z::PerfParam;

// The fact sheet's "SINGLE" record: 8 notes, out I+II, voice I01, channel
// 1, LFO inst 1, keys 0-127, detune 7, shift 24, volume 99; the other
// instruments empty.
tx81z::PerformanceRecord single_record() {
  // Starts from all zeros, which the bytes not set below rely on: maximum notes 0 for instruments
  // 2 to 8, and 0 for the common bytes 64 and 65.
  tx81z::PerformanceRecord r{};
  // Some bytes hold two fields. 0x68 is 8 notes in the low bits plus output 3 shifted up by 5, and
  // 0x20 is receive channel 0 plus LFO select 1 shifted up by 5.
  const uint8_t first[8] = {0x68, 0x00, 0x20, 0x00, 0x7F, 0x07, 0x18, 0x63};
  std::copy(std::begin(first), std::end(first), r.begin());
  // Each instrument has 8 bytes in the record. An empty instrument still carries its high limit,
  // centred detune and shift, and full volume.
  for (int i = 1; i < 8; ++i) {
    r[8 * i + 4] = 0x7F;
    r[8 * i + 5] = 7;
    r[8 * i + 6] = 24;
    r[8 * i + 7] = 99;
  }
  const char* name = "SINGLE    ";
  // Copies exactly ten characters to bytes 66 to 75, so the literal must stay padded to ten.
  for (int k = 0; k < 10; ++k) r[66 + k] = static_cast<uint8_t>(name[k]);
  return r;
}

int get(const PerformanceEdit& p, PerfParam param, int instrument) {
  return tx81z::value_of(p, tx81z::instrument_param(param, instrument));
}
// Goes through set_value, which applies the performance's rules, so setting one instrument's notes
// can change another's. Tests that need raw values write to pced directly.
void set(PerformanceEdit& p, PerfParam param, int instrument, int value) {
  tx81z::set_value(p, tx81z::instrument_param(param, instrument), value);
}
std::vector<int> notes(const PerformanceEdit& p) {
  std::vector<int> n;
  for (int i = 1; i <= 8; ++i) n.push_back(get(p, PerfParam::kMaxNotes, i));
  return n;
}

TEST(PerformanceParams, TableMatchesTheFactSheet) {
  struct Case {
    PerfParam param;
    int instrument;
    int number;
    int low;
    int high;
  };
  // Instrument 0 marks a parameter of the whole performance. For the others the number is 12 times
  // the instrument less one, plus the field's place: volume is place 8, so instrument 5 has it at
  // 48 + 8 = 56. The receive channel is place 3 because the voice number fills places 1 and 2.
  const Case cases[] = {
      {PerfParam::kMaxNotes, 1, 0, 0, 8},         {PerfParam::kVoice, 1, 1, 0, 159},
      {PerfParam::kReceiveChannel, 1, 3, 0, 16},  {PerfParam::kLowLimit, 2, 16, 0, 127},
      {PerfParam::kHighLimit, 2, 17, 0, 127},     {PerfParam::kDetune, 3, 30, 0, 14},
      {PerfParam::kNoteShift, 4, 43, 0, 48},      {PerfParam::kVolume, 5, 56, 0, 99},
      {PerfParam::kOutAssign, 6, 69, 0, 3},       {PerfParam::kLfoSelect, 7, 82, 0, 3},
      {PerfParam::kMicroTune, 8, 95, 0, 1},       {PerfParam::kVoice, 8, 85, 0, 159},
      {PerfParam::kMicroTuneTable, 0, 96, 0, 12}, {PerfParam::kAssignMode, 0, 97, 0, 1},
      {PerfParam::kEffectSelect, 0, 98, 0, 3},    {PerfParam::kMicroTuneKey, 0, 99, 0, 11},
  };
  for (const Case& c : cases) {
    const tx81z::PerformanceParam& p = c.instrument == 0
                                           ? tx81z::performance_param(c.param)
                                           : tx81z::instrument_param(c.param, c.instrument);
    EXPECT_EQ(p.number, c.number) << p.label << " " << c.instrument;
    EXPECT_EQ(p.low, c.low) << p.label;
    EXPECT_EQ(p.high, c.high) << p.label;
  }
  EXPECT_EQ(tx81z::performance_name_param(0).number, 100);
  EXPECT_EQ(tx81z::performance_name_param(9).number, 109);
  // Every PCED byte has exactly one owner (the voice owns its two).
  std::vector<int> owners(110, 0);
  // The 110 bytes are 8 instruments of 12, 4 common parameters and 10 name characters. A count of
  // 0 shows a byte that nothing owns, a count of 2 an overlap.
  for (const tx81z::PerformanceParam& p : tx81z::performance_params()) {
    ++owners[p.number];
    if (p.param == PerfParam::kVoice) ++owners[p.number + 1];
  }
  EXPECT_EQ(owners, std::vector<int>(110, 1));
  // Both lookups must refuse what they cannot find: instruments end at 8, and volume exists only
  // per instrument.
  EXPECT_THROW(tx81z::instrument_param(PerfParam::kVolume, 9), std::out_of_range);
  EXPECT_THROW(tx81z::performance_param(PerfParam::kVolume), std::out_of_range);
}

TEST(PerformanceParams, UnpacksARecordFieldForField) {
  const PerformanceEdit p = tx81z::unpack_performance(single_record());
  EXPECT_EQ(notes(p), (std::vector<int>{8, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(get(p, PerfParam::kOutAssign, 1), 3);
  EXPECT_EQ(get(p, PerfParam::kVoice, 1), 0);
  // Stored channels count from 0, so this is the channel shown as 1.
  EXPECT_EQ(get(p, PerfParam::kReceiveChannel, 1), 0);
  EXPECT_EQ(get(p, PerfParam::kLfoSelect, 1), 1);
  EXPECT_EQ(get(p, PerfParam::kHighLimit, 1), 127);
  EXPECT_EQ(get(p, PerfParam::kDetune, 1), 7);
  EXPECT_EQ(get(p, PerfParam::kNoteShift, 1), 24);
  EXPECT_EQ(get(p, PerfParam::kVolume, 1), 99);
  EXPECT_EQ(tx81z::performance_name(p), "SINGLE    ");

  // The voice's high bit, the micro-tune switch and the common byte 65.
  tx81z::PerformanceRecord r = single_record();
  // Record offset 8 * 2 is instrument 3. Bit 4 of this byte is worth 128 in the voice number, so
  // with the 5 in the next byte the voice is 128 + 5 = 133.
  r[8 * 2 + 0] = 0x10 | 0x02;  // voice bit 7, 2 notes
  r[8 * 2 + 1] = 5;            // D06
  // Bit 6 is the micro-tune switch and the bits below it are the shift. Unpacking has to separate
  // them, or the shift would read 94 and not 30.
  r[8 * 2 + 6] = 0x40 | 30;    // micro-tune on, shift +6
  r[64] = 4;                   // pure minor
  // Three fields in one byte: assign mode in bit 0, the effect in the two bits from bit 1, and the
  // key from bit 3. Here that is 1 + 4 + 72 = 77.
  r[65] = 1 | (2 << 1) | (9 << 3);
  const PerformanceEdit q = tx81z::unpack_performance(r);
  EXPECT_EQ(get(q, PerfParam::kVoice, 3), 133);
  EXPECT_EQ(get(q, PerfParam::kMicroTune, 3), 1);
  EXPECT_EQ(get(q, PerfParam::kNoteShift, 3), 30);
  const auto common = [&](PerfParam param) {
    return tx81z::value_of(q, tx81z::performance_param(param));
  };
  EXPECT_EQ(common(PerfParam::kMicroTuneTable), 4);
  EXPECT_EQ(common(PerfParam::kAssignMode), 1);
  EXPECT_EQ(common(PerfParam::kEffectSelect), 2);
  EXPECT_EQ(common(PerfParam::kMicroTuneKey), 9);
}

// Packing back over the record keeps every byte, the unused bits too, and
// a change reaches only its own bits.
TEST(PerformanceParams, PacksBackKeepingEveryByte) {
  tx81z::PerformanceRecord r{};
  // Multiplying by an odd number gives neighbouring bytes different values, so bytes that changed
  // places would show. Some values are out of range: byte 55, instrument 7's volume, becomes 126.
  // Unpacking and packing must therefore carry values through without limiting them.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>((i * 37 + 11) & 0x7F);
  const tx81z::PerformanceRecord original = r;
  tx81z::pack_performance_into(tx81z::unpack_performance(r), r);
  EXPECT_EQ(r, original);

  PerformanceEdit p = tx81z::unpack_performance(r);
  // Written straight to pced so that no rule can touch another value. Instrument 2's volume is
  // number 20 there, and byte 8 + 7 = 15 in the record.
  p.pced[tx81z::instrument_param(PerfParam::kVolume, 2).number] = 12;
  tx81z::pack_performance_into(p, r);
  for (size_t i = 0; i < r.size(); ++i) {
    if (i != 8 + 7) {
      EXPECT_EQ(r[i], original[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(r[15], 12);
}

TEST(PerformanceParams, ShowsValuesAsTheUnitDoes) {
  // Instruments 1 and 3 are made to sound, which is why LFO select 2 reads "inst3" below.
  // Instrument 1 has to give up notes first: while it holds all 8, instrument 3 can have none.
  PerformanceEdit p = tx81z::unpack_performance(single_record());
  set(p, PerfParam::kMaxNotes, 1, 4);
  set(p, PerfParam::kMaxNotes, 3, 2);
  struct Case {
    PerfParam param;
    int instrument;
    int value;
    const char* shown;
  };
  const Case cases[] = {
      {PerfParam::kVoice, 1, 0, "I01"},        {PerfParam::kVoice, 1, 31, "I32"},
      {PerfParam::kVoice, 1, 32, "A01"},       {PerfParam::kVoice, 1, 159, "D32"},
      {PerfParam::kReceiveChannel, 1, 0, "1"}, {PerfParam::kReceiveChannel, 1, 16, "omn"},
      {PerfParam::kLowLimit, 1, 0, "C-2"},     {PerfParam::kHighLimit, 1, 60, "C3"},
      {PerfParam::kHighLimit, 1, 127, "G8"},   {PerfParam::kDetune, 1, 0, "-7"},
      {PerfParam::kDetune, 1, 14, "+7"},       {PerfParam::kNoteShift, 1, 0, "-24"},
      {PerfParam::kNoteShift, 1, 24, "0"},     {PerfParam::kOutAssign, 1, 3, "I+II"},
      {PerfParam::kLfoSelect, 1, 0, "off"},    {PerfParam::kLfoSelect, 1, 2, "inst3"},
      {PerfParam::kLfoSelect, 1, 3, "vib"},    {PerfParam::kMicroTune, 1, 1, "on"},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so one row's value cannot influence how the next is shown.
    PerformanceEdit q = p;
    set(q, c.param, c.instrument, c.value);
    EXPECT_EQ(tx81z::shown_value(q, tx81z::instrument_param(c.param, c.instrument)), c.shown)
        << c.value;
  }
  // LFO 2 with one instrument sounding names none.
  PerformanceEdit one = tx81z::unpack_performance(single_record());
  set(one, PerfParam::kLfoSelect, 1, 2);
  EXPECT_EQ(tx81z::shown_value(one, tx81z::instrument_param(PerfParam::kLfoSelect, 1)), "---");

  const auto& table = tx81z::performance_param(PerfParam::kMicroTuneTable);
  const auto& key = tx81z::performance_param(PerfParam::kMicroTuneKey);
  // The stored key stays 1 throughout. Only the table decides how it reads: counted from C it is
  // Db, counted from A it is A#.
  tx81z::set_value(p, key, 1);
  tx81z::set_value(p, table, 0);
  EXPECT_EQ(tx81z::shown_value(p, table), "Oct.");
  EXPECT_EQ(tx81z::shown_value(p, key), "Db");
  tx81z::set_value(p, table, 4);  // pure minor: the key shown from A
  EXPECT_EQ(tx81z::shown_value(p, table), "Pure minor");
  EXPECT_EQ(tx81z::shown_value(p, key), "A#");
  tx81z::set_value(p, tx81z::performance_param(PerfParam::kEffectSelect), 3);
  EXPECT_EQ(tx81z::shown_value(p, tx81z::performance_param(PerfParam::kEffectSelect)), "chord");
}

TEST(PerformanceParams, VoiceNumbersReadAndWritten) {
  EXPECT_EQ(tx81z::parse_voice_number("I07"), 6);
  // Lower case is accepted. Bank B starts at 64, and the number after the letter counts from 1.
  EXPECT_EQ(tx81z::parse_voice_number("b12"), 64 + 11);
  EXPECT_EQ(tx81z::parse_voice_number("D32"), 159);
  // Number 0, number 33 and bank E are out of range. "A1x" has something left over after the
  // number, and "A001" is refused for its third digit although its value would fit.
  for (const char* bad : {"", "I", "I00", "I33", "E01", "A1x", "A001"}) {
    EXPECT_FALSE(tx81z::parse_voice_number(bad)) << bad;
  }
  // Writing and reading must be exact opposites for each of the 160 voices, bank borders included.
  for (int v = 0; v <= 159; ++v) {
    EXPECT_EQ(tx81z::parse_voice_number(tx81z::voice_number_text(v)), v);
  }
  EXPECT_EQ(tx81z::parse_performance_slot("P05")->number, 5);
  EXPECT_EQ(tx81z::parse_performance_slot("2:p24")->bank, 2);
  EXPECT_EQ(tx81z::parse_performance_slot("5")->number, 5);
  // The last entry has more digits than a 32-bit integer can hold. It must be refused, not wrapped
  // round to some slot number.
  for (const char* bad : {"P0", "P25", "V05", "0:P01", "P", "P1234567890123"}) {
    EXPECT_FALSE(tx81z::parse_performance_slot(bad)) << bad;
  }
}

// Notes given past 8 come from the instruments above, the highest first;
// an instrument cannot have more than those below it leave.
TEST(PerformanceParams, MaxNotesStayWithinEight) {
  PerformanceEdit p = tx81z::unpack_performance(single_record());
  set(p, PerfParam::kMaxNotes, 1, 2);
  set(p, PerfParam::kMaxNotes, 2, 2);
  set(p, PerfParam::kMaxNotes, 3, 2);
  set(p, PerfParam::kMaxNotes, 5, 2);
  EXPECT_EQ(notes(p), (std::vector<int>{2, 2, 2, 0, 2, 0, 0, 0}));
  set(p, PerfParam::kMaxNotes, 2, 5);  // 3 more: 2 from instrument 5, 1 from 3
  // The request makes 2 + 5 + 2 + 2 = 11 notes, 3 too many. Instrument 1 keeps its 2 because only
  // instruments above the changed one give notes up.
  EXPECT_EQ(notes(p), (std::vector<int>{2, 5, 1, 0, 0, 0, 0, 0}));
  set(p, PerfParam::kMaxNotes, 3, 8);  // at most what 1 and 2 leave
  EXPECT_EQ(notes(p), (std::vector<int>{2, 5, 1, 0, 0, 0, 0, 0}));
  // Instruments 1 and 2 hold 7 notes, which leaves 1 for instrument 3. Instrument 1 has none below
  // it, so it may ask for all 8 whatever the others hold.
  EXPECT_EQ(tx81z::allowed_range(p, tx81z::instrument_param(PerfParam::kMaxNotes, 3)).high, 1);
  EXPECT_EQ(tx81z::allowed_range(p, tx81z::instrument_param(PerfParam::kMaxNotes, 1)).high, 8);
  set(p, PerfParam::kMaxNotes, 1, 8);
  EXPECT_EQ(notes(p), (std::vector<int>{8, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(tx81z::lfo_instrument(p, 1), 1);
  // 0 stands for no instrument: with only one sounding, the second LFO has none to follow.
  EXPECT_EQ(tx81z::lfo_instrument(p, 2), 0);
}

// A loaded performance as the unit brings it: values above their range to
// the maximum, and from the instrument that passes 8 notes on, none.
TEST(PerformanceParams, BringsALoadedPerformanceIntoRange) {
  PerformanceEdit p;
  const int given[8] = {3, 4, 2, 1, 0, 5, 0, 0};
  // Written past set_value, whose rules would already have cut these numbers down to 8 notes.
  // Maximum notes is the first of each instrument's 12 bytes.
  for (int i = 0; i < 8; ++i) p.pced[12 * i] = static_cast<uint8_t>(given[i]);
  p.pced[1] = 1;
  p.pced[2] = 100;  // 228: past D32
  p.pced[8] = 120;  // volume
  p.pced[96] = 15;
  p.pced[100] = 5;
  tx81z::bring_into_range(p);
  // The sum goes 3, 7, 9, so instrument 3 is the one that passes 8. Instrument 4 loses its note as
  // well, although 7 + 1 would have fitted: everything from that point on is cleared.
  EXPECT_EQ(notes(p), (std::vector<int>{3, 4, 0, 0, 0, 0, 0, 0}));
  // The two bytes are limited as one number, 128 + 100 = 228 down to 159.
  EXPECT_EQ(get(p, PerfParam::kVoice, 1), 159);
  EXPECT_EQ(get(p, PerfParam::kVolume, 1), 99);
  EXPECT_EQ(p.pced[96], 12);
  // A code below the printable characters becomes a space in the name.
  EXPECT_EQ(p.pced[100], ' ');
}

// The 2 in 0x12 is the channel, matching the 2 that the tests pass to performance_changes.
std::vector<uint8_t> msg(int pp, int value) {
  return {0xF0, 0x43, 0x12, 0x10, uint8_t(pp), uint8_t(value), 0xF7};
}

TEST(PerformanceParams, ChangesGoInTheOrderTheUnitNeeds) {
  const PerformanceEdit before = tx81z::unpack_performance(single_record());
  // The voice, even when only its low part changes, as MSB then LSB.
  PerformanceEdit after = before;
  set(after, PerfParam::kVoice, 2, 140);  // D13
  // 140 is 128 + 12, so the high part is 1 and the low part 12, at numbers 13 and 14 for
  // instrument 2.
  EXPECT_EQ(tx81z::performance_changes(before, after, 2),
            (std::vector<std::vector<uint8_t>>{msg(13, 1), msg(14, 12)}));
  PerformanceEdit low = after;
  set(low, PerfParam::kVoice, 2, 141);
  EXPECT_EQ(tx81z::performance_changes(after, low, 2),
            (std::vector<std::vector<uint8_t>>{msg(13, 1), msg(14, 13)}));
  // Notes taken from instrument 1 go before the notes given to 4, so the
  // unit never holds more than 8.
  PerformanceEdit moved = before;
  set(moved, PerfParam::kMaxNotes, 1, 5);
  set(moved, PerfParam::kMaxNotes, 4, 3);
  set(moved, PerfParam::kVolume, 1, 80);
  // The order is not that of the parameter numbers: volume, number 8, comes after instrument 4's
  // notes, number 36. Sent the other way round, the two note changes would make 8 + 3 = 11 notes
  // for a moment.
  EXPECT_EQ(tx81z::performance_changes(before, moved, 2),
            (std::vector<std::vector<uint8_t>>{msg(0, 5), msg(36, 3), msg(8, 80)}));
  EXPECT_TRUE(tx81z::performance_changes(before, before, 2).empty());
}

TEST(PerformanceParams, EditBufferDump) {
  const PerformanceEdit p = tx81z::unpack_performance(single_record());
  const std::vector<uint8_t> dump = tx81z::performance_edit_dump(p, 3);
  ASSERT_EQ(dump.size(), tx81z::kPerformanceEditDumpSize);
  // The last two bytes are the data length, 0x78 = 120: ten characters of format name and the 110
  // parameter bytes. The third byte carries the channel given, 3.
  EXPECT_EQ(std::vector<uint8_t>(dump.begin(), dump.begin() + 6),
            (std::vector<uint8_t>{0xF0, 0x43, 0x03, 0x7E, 0x00, 0x78}));
  EXPECT_EQ(std::string(dump.begin() + 6, dump.begin() + 16), "LM  8976PE");
  // The parameters go in unchanged from byte 16 on. This form of equal does not check the length
  // of the second range, so the size assertion above has to come first.
  EXPECT_TRUE(std::equal(p.pced.begin(), p.pced.end(), dump.begin() + 16));
  EXPECT_TRUE(tx81z::checksum_ok(dump));
  EXPECT_EQ(dump.back(), 0xF7);
}

}  // namespace
