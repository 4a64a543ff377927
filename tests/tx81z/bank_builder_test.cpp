#include "tx81z/bank_builder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "tx81z/kept_voice.h"

namespace tx81z {
namespace {

using Bytes = std::vector<uint8_t>;

VoiceRecord record_of(const Bytes& dump, int number) {
  VoiceRecord r;
  std::copy_n(dump.begin() + 6 + (number - 1) * 128, 128, r.begin());
  return r;
}

VoiceRecord named_record(const std::string& name, uint8_t fill) {
  VoiceRecord r = initialised_voice();
  r[0] = fill;
  const auto raw = padded_voice_name(name);
  std::copy(raw.begin(), raw.end(), r.begin() + kVoiceNameOffset);
  return r;
}

// A TX81Z voice with everything the synthesizer does not keep set otherwise
// than it sends it back.
VoiceRecord tx81z_voice() {
  VoiceRecord r = named_record("BRASS TX  ", 17);
  r[48] = 0x10 | 0x04 | 0x02;  // chorus, sustain and portamento
  const uint8_t peg[] = {10, 20, 30, 40, 41, 42};
  std::copy(std::begin(peg), std::end(peg), r.begin() + 67);
  r[73] = 0x2B;  // OP4: EG shift 2, fixed, range 3
  r[74] = 0x5F;  // OP4: W6, fine 15
  r[79] = 0x30;  // OP1: EG shift 3, which the TX81Z never sends
  r[81] = 5;
  r[82] = 60;
  r[90] = 33;  // leftovers of another synthesizer
  return r;
}

// A DX21 voice: pitch EG, chorus and nothing in the TX81Z-only bytes.
VoiceRecord dx21_voice() {
  VoiceRecord r = named_record("DX PIANO  ", 23);
  r[48] = 0x10;
  const uint8_t peg[] = {70, 60, 50, 45, 55, 60};
  std::copy(std::begin(peg), std::end(peg), r.begin() + 67);
  return r;
}

std::vector<std::string> names(const BankBuilder& bank) {
  std::vector<std::string> n;
  for (int k = 1; k <= BankBuilder::kSlots; ++k) n.push_back(bank.name(k));
  return n;
}

TEST(BankBuilder, AFreshBankIsThirtyTwoFreeInitialisedVoices) {
  const BankBuilder bank;
  const VoiceRecord& init = initialised_voice();
  EXPECT_EQ(bank.filled_count(), 0);
  EXPECT_EQ(bank.next_free(), 1);
  EXPECT_FALSE(bank.changed());
  for (int k = 1; k <= BankBuilder::kSlots; ++k) {
    EXPECT_FALSE(bank.filled(k));
    EXPECT_EQ(bank.record(k), init);
    EXPECT_EQ(bank.name(k), "INIT VOICE");
  }
  // VOICE INIT: OP1 alone sounds, at ratio 1.00, in algorithm 1.
  EXPECT_EQ(init[30 + 7], 90);
  EXPECT_EQ(init[0 + 7], 0);
  EXPECT_EQ(init[30 + 8], 4);
  EXPECT_EQ(init[40], 0);
  EXPECT_EQ(record_as_kept(init), init) << "the initialised voice is already as kept";

  const Bytes dump = bank.voice_bank_dump(5);
  ASSERT_EQ(dump.size(), kVoiceDumpSize);
  EXPECT_EQ(dump[2], 0x05);
  EXPECT_TRUE(checksum_ok(dump));
  EXPECT_EQ(dump.back(), kSysExEnd);
}

TEST(BankBuilder, AVoicePutIsWhatATX81ZKeepsOfIt) {
  const VoiceRecord tx = tx81z_voice();
  const VoiceRecord kept = record_as_kept(tx);
  EXPECT_EQ(voice_as_kept(kept), voice_as_kept(tx)) << "the same sound";
  EXPECT_EQ(record_as_kept(kept), kept);
  EXPECT_EQ(kept[48], 0x04) << "chorus off, sustain wins";
  EXPECT_EQ((std::vector<uint8_t>(kept.begin() + 67, kept.begin() + 73)),
            (std::vector<uint8_t>{99, 99, 99, 50, 50, 50}));
  EXPECT_EQ(kept[73], 0x2B);
  EXPECT_EQ(kept[79], 0x00);
  EXPECT_EQ(kept[90], 0);

  // A DX21 voice in a TX81Z bank: its TX81Z-only bytes are what the TX81Z
  // makes of a voice without them, even when the record carried junk there.
  VoiceRecord dx = dx21_voice();
  dx[74] = 0x70;
  const VoiceRecord dx_kept = record_as_kept(dx, VoiceBankModel::kDX21Family);
  EXPECT_TRUE(
      std::all_of(dx_kept.begin() + 73, dx_kept.begin() + 84, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(dx_kept[48], 0x02) << "chorus off; neither switch: portamento";
  EXPECT_TRUE(std::equal(dx_kept.begin(), dx_kept.begin() + 67, record_as_kept(dx).begin()));

  VoiceRecord high = tx;
  high[5] = 0xE3;  // no byte of a dump may carry bit 7
  EXPECT_EQ(record_as_kept(high)[5], 0x63);

  BankBuilder bank;
  bank.put(1, tx);
  EXPECT_TRUE(bank.filled(1));
  EXPECT_EQ(bank.record(1), kept);
  EXPECT_EQ(bank.name(1), "BRASS TX  ");
  EXPECT_EQ(bank.next_free(), 2);
  EXPECT_TRUE(bank.changed());
  bank.put(2, dx, VoiceBankModel::kDX21Family);
  bank.put(4, tx);
  EXPECT_EQ(bank.next_free(), 3);
  EXPECT_EQ(bank.next_free(4), 5);
  EXPECT_EQ(bank.filled_count(), 3);
}

// The bank as a strict TX81Z stores it: it sends back exactly the records
// the builder holds, each what the TX81Z keeps of the voice chosen.
TEST(BankBuilder, AComposedBankSentToTheSynthesizerIsHeldVoiceForVoice) {
  const Bytes first = test_support::voice_bank("FIRST");
  Bytes dx_bank = test_support::voice_bank("DX");
  for (int v = 1; v <= kVoiceCount; ++v) {  // as a DX21 writes its bank
    VoiceRecord r = dx21_voice();
    std::copy_n(dx_bank.begin() + static_cast<ptrdiff_t>(voice_name_offset(v)), kNameLength,
                r.begin() + kVoiceNameOffset);
    std::copy(r.begin(), r.end(), dx_bank.begin() + 6 + (v - 1) * 128);
  }
  test_support::close_dump(dx_bank);
  ASSERT_EQ(slots_of(scan_sysex(dx_bank).at(0)).size(), 32u);
  ASSERT_EQ(scan_sysex(dx_bank).at(0).model, VoiceBankModel::kDX21Family);

  BankBuilder bank;
  const VoiceRecord chosen[] = {record_of(first, 7), record_of(dx_bank, 3), tx81z_voice(),
                                record_of(first, 32)};
  const VoiceBankModel models[] = {VoiceBankModel::kTX81Z, VoiceBankModel::kDX21Family,
                                   VoiceBankModel::kTX81Z, VoiceBankModel::kTX81Z};
  for (size_t i = 0; i < std::size(chosen); ++i) {
    bank.put(*bank.next_free(), chosen[i], models[i]);
  }

  sim::SimulatedTx81z synth;
  const Bytes dump = bank.voice_bank_dump();
  int64_t at = 0;
  for (uint8_t b : dump) synth.receive(b, at += 320);
  synth.advance_to(at + 5'000'000);
  ASSERT_EQ(synth.banks_stored(), 1);
  const Bytes back = synth.voice_bank_dump();
  for (int k = 1; k <= kVoiceCount; ++k) {
    EXPECT_EQ(record_of(back, k), bank.record(k)) << "slot " << k;
  }
  for (size_t i = 0; i < std::size(chosen); ++i) {
    EXPECT_EQ(voice_as_kept(record_of(back, static_cast<int>(i) + 1)), voice_as_kept(chosen[i]))
        << "voice " << i + 1;
  }
  EXPECT_EQ(scan_sysex(back).at(0).model, VoiceBankModel::kTX81Z);
}

TEST(BankBuilder, MoveShiftsTheSlotsBetweenAndSwapExchangesTwo) {
  BankBuilder bank;
  for (int k = 1; k <= 6; ++k) {
    bank.put(k, named_record(test_support::bank_name("V", k), static_cast<uint8_t>(k)));
  }
  bank.mark_written();
  bank.move(2, 5);
  const auto moved = names(bank);
  EXPECT_EQ(std::vector<std::string>(moved.begin(), moved.begin() + 7),
            (std::vector<std::string>{"V 01      ", "V 03      ", "V 04      ", "V 05      ",
                                      "V 02      ", "V 06      ", "INIT VOICE"}));
  bank.move(5, 2);
  EXPECT_EQ(bank.name(2), "V 02      ");
  EXPECT_EQ(bank.name(5), "V 05      ");
  bank.move(6, 32);  // onto a free slot at the end: the free ones move up
  EXPECT_EQ(bank.name(32), "V 06      ");
  EXPECT_TRUE(bank.filled(32));
  EXPECT_FALSE(bank.filled(6));
  EXPECT_EQ(bank.filled_count(), 6);

  bank.swap(1, 32);
  EXPECT_EQ(bank.name(1), "V 06      ");
  EXPECT_EQ(bank.name(32), "V 01      ");
  EXPECT_EQ(bank.record(32)[0], 1) << "the whole record goes";
  EXPECT_TRUE(bank.changed());

  BankBuilder same;
  same.move(4, 4);
  same.swap(9, 9);
  EXPECT_FALSE(same.changed());
  for (int bad : {0, 33, -1}) {
    EXPECT_THROW(same.move(bad, 1), std::out_of_range) << bad;
    EXPECT_THROW(same.swap(1, bad), std::out_of_range) << bad;
    EXPECT_THROW(same.filled(bad), std::out_of_range) << bad;
  }
}

TEST(BankBuilder, RenameTakesOnlyANameATX81ZCanShow) {
  struct Case {
    std::string name;
    bool taken;
    const char* stored;
  };
  const Case cases[] = {
      {"WARM PAD", true, "WARM PAD  "},
      {"0123456789", true, "0123456789"},
      {"", true, "          "},
      {"~!@#$%^&*(", true, "~!@#$%^&*("},
      {"low case", true, "low case  "},
      {"ELEVEN CHAR", false, nullptr},
      {"CAF\xC3\x89", false, nullptr},
      {"TAB\tNAME", false, nullptr},
      {std::string("A\0B", 3), false, nullptr},
      {"DEL\x7F", false, nullptr},
  };
  for (const Case& c : cases) {
    BankBuilder bank;
    const auto refusal = bank.rename(3, c.name);
    EXPECT_EQ(!refusal.has_value(), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(bank.name(3), c.stored);
      EXPECT_TRUE(bank.filled(3));
      EXPECT_TRUE(bank.changed());
    } else {
      EXPECT_FALSE(refusal->empty());
      EXPECT_EQ(bank.name(3), "INIT VOICE") << c.name;
      EXPECT_FALSE(bank.filled(3));
      EXPECT_FALSE(bank.changed());
    }
  }
  EXPECT_NE(voice_name_refusal("CAF\xC3\x89")->find("character 4"), std::string::npos);
  EXPECT_NE(voice_name_refusal("ELEVEN CHAR")->find("10 characters"), std::string::npos);
}

TEST(BankBuilder, ClearGivesTheInitialisedVoiceBack) {
  BankBuilder bank;
  bank.put(8, tx81z_voice());
  bank.mark_written();
  bank.clear(8);
  EXPECT_FALSE(bank.filled(8));
  EXPECT_EQ(bank.record(8), initialised_voice());
  EXPECT_TRUE(bank.changed());
  EXPECT_EQ(bank.next_free(), 1);

  BankBuilder fresh;
  fresh.clear(1);
  EXPECT_FALSE(fresh.changed()) << "clearing a free slot changes nothing";
}

TEST(BankBuilder, StartsFromAVoiceBankAsItIs) {
  Bytes file = test_support::voice_bank("BANK");
  file[2] = 0x03;  // sent by device 4
  test_support::close_dump(file);
  const auto bank = BankBuilder::from_voice_bank(file);
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->filled_count(), 32);
  EXPECT_FALSE(bank->next_free());
  EXPECT_FALSE(bank->changed());
  EXPECT_EQ(bank->name(17), "BANK 17   ");
  EXPECT_EQ(bank->record(5), record_of(file, 5)) << "records untouched until one is put";
  EXPECT_EQ(bank->voice_bank_dump(3), file) << "written back byte for byte";

  const Bytes performances = test_support::performance_bank();
  Bytes cut = test_support::voice_bank();
  cut.pop_back();
  Bytes no_end = test_support::voice_bank();
  no_end.back() = 0x00;
  Bytes other_format = test_support::voice_bank();
  other_format[3] = 0x03;
  for (const Bytes& bad : {performances, cut, no_end, other_format}) {
    EXPECT_FALSE(BankBuilder::from_voice_bank(bad));
  }
}

TEST(BankBuilder, ArrangePutsTheSlotsInANewOrder) {
  BankBuilder bank;
  for (int k = 1; k <= 3; ++k) bank.put(k, named_record(test_support::bank_name("V", k), 0));
  bank.mark_written();
  std::vector<int> order(32);
  std::iota(order.begin(), order.end(), 1);
  bank.arrange(order);
  EXPECT_FALSE(bank.changed());
  std::swap(order[0], order[2]);
  std::swap(order[1], order[31]);
  bank.arrange(order);
  EXPECT_EQ(bank.name(1), "V 03      ");
  EXPECT_EQ(bank.name(3), "V 01      ");
  EXPECT_EQ(bank.name(32), "V 02      ");
  EXPECT_FALSE(bank.filled(2));
  EXPECT_TRUE(bank.changed());

  std::vector<int> twice = order;
  twice[5] = twice[6];
  EXPECT_THROW(bank.arrange(twice), std::invalid_argument);
  EXPECT_THROW(bank.arrange(std::vector<int>(31, 1)), std::invalid_argument);
  EXPECT_EQ(bank.name(1), "V 03      ") << "a refused order changes nothing";
}

}  // namespace
}  // namespace tx81z
