// SPDX-License-Identifier: GPL-3.0-or-later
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

// Numbers count from 1 and nothing here checks them: record 1 starts at byte 6, past the dump
// header, and record 2 at 6 + 128 = 134. A number past the end of `dump` would read beyond the
// vector, so a caller makes sure of the size first.
VoiceRecord record_of(const Bytes& dump, int number) {
  VoiceRecord r;
  std::copy_n(dump.begin() + 6 + (number - 1) * 128, 128, r.begin());
  return r;
}

// Starts from the initialised voice so that the fields a test does not mention hold valid values.
// `fill` lands in byte 0 alone, where it serves as a mark by which a test can follow the whole
// record and not just its name.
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
  // Bytes 67-72 hold the pitch EG. These six values differ from the 99 99 99 50 50 50 that a kept
  // record carries, so the replacement shows.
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

// Index 0 of the result is slot 1, so a test that compares slots 1-7 takes the first seven
// elements.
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
  // Each operator takes ten bytes of the record and OP4 comes first, so OP1's level is byte 30 + 7
  // and OP4's is byte 0 + 7.
  EXPECT_EQ(init[0 + 7], 0);
  EXPECT_EQ(init[30 + 8], 4);
  EXPECT_EQ(init[40], 0);
  EXPECT_EQ(record_as_kept(init), init) << "the initialised voice is already as kept";

  // The argument is the device number, which goes into byte 2 of the header. It leaves the
  // checksum right, since that covers the data and not the header.
  const Bytes dump = bank.voice_bank_dump(5);
  ASSERT_EQ(dump.size(), kVoiceDumpSize);
  EXPECT_EQ(dump[2], 0x05);
  EXPECT_TRUE(checksum_ok(dump));
  EXPECT_EQ(dump.back(), kSysExEnd);
}

TEST(BankBuilder, AVoicePutIsWhatATX81ZKeepsOfIt) {
  const VoiceRecord tx = tx81z_voice();
  const VoiceRecord kept = record_as_kept(tx);
  // Two views of one voice are compared here: `voice_as_kept` tells whether the sound is the same,
  // `record_as_kept` gives the bytes to store. Applying the latter twice must give the same record
  // as once, or a voice would drift each time it is put into a bank again.
  EXPECT_EQ(voice_as_kept(kept), voice_as_kept(tx)) << "the same sound";
  EXPECT_EQ(record_as_kept(kept), kept);
  // The voice came with 0x16, that is chorus 0x10, sustain 0x04 and portamento 0x02; only 0x04
  // remains.
  EXPECT_EQ(kept[48], 0x04) << "chorus off, sustain wins";
  EXPECT_EQ((std::vector<uint8_t>(kept.begin() + 67, kept.begin() + 73)),
            (std::vector<uint8_t>{99, 99, 99, 50, 50, 50}));
  EXPECT_EQ(kept[73], 0x2B);
  EXPECT_EQ(kept[79], 0x00);
  EXPECT_EQ(kept[90], 0);

  // A DX21 voice in a TX81Z bank: its TX81Z-only bytes are what the TX81Z
  // makes of a voice without them, even when the record carried junk there.
  VoiceRecord dx = dx21_voice();
  // Junk in a TX81Z-only byte. With the DX21 model given it must come out as 0; read as a TX81Z
  // record it would count as a real setting.
  dx[74] = 0x70;
  const VoiceRecord dx_kept = record_as_kept(dx, VoiceBankModel::kDX21Family);
  EXPECT_TRUE(
      std::all_of(dx_kept.begin() + 73, dx_kept.begin() + 84, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(dx_kept[48], 0x02) << "chorus off; neither switch: portamento";
  // The model matters for the later bytes only: bytes 0-66, the operators, the common settings and
  // the name, come out the same whichever model is given.
  EXPECT_TRUE(std::equal(dx_kept.begin(), dx_kept.begin() + 67, record_as_kept(dx).begin()));

  VoiceRecord high = tx;
  high[5] = 0xE3;  // no byte of a dump may carry bit 7
  // 0xE3 without bit 7 is 0x63.
  EXPECT_EQ(record_as_kept(high)[5], 0x63);

  BankBuilder bank;
  bank.put(1, tx);
  EXPECT_TRUE(bank.filled(1));
  EXPECT_EQ(bank.record(1), kept);
  EXPECT_EQ(bank.name(1), "BRASS TX  ");
  EXPECT_EQ(bank.next_free(), 2);
  EXPECT_TRUE(bank.changed());
  bank.put(2, dx, VoiceBankModel::kDX21Family);
  // Slot 3 is left free on purpose. The search from the start then finds the gap at 3, while the
  // search from slot 4 passes it by and gives 5.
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
  // Each record is the same DX21 voice, but under the name the bank already had at that place, so
  // a voice put into the wrong slot can still be told by its name.
  for (int v = 1; v <= kVoiceCount; ++v) {  // as a DX21 writes its bank
    VoiceRecord r = dx21_voice();
    std::copy_n(dx_bank.begin() + static_cast<ptrdiff_t>(voice_name_offset(v)), kNameLength,
                r.begin() + kVoiceNameOffset);
    std::copy(r.begin(), r.end(), dx_bank.begin() + 6 + (v - 1) * 128);
  }
  // The records were overwritten in place, so the checksum has to be made anew before the dump is
  // scanned.
  test_support::close_dump(dx_bank);
  ASSERT_EQ(slots_of(scan_sysex(dx_bank).at(0)).size(), 32u);
  ASSERT_EQ(scan_sysex(dx_bank).at(0).model, VoiceBankModel::kDX21Family);

  BankBuilder bank;
  // Chosen as the library chooses them: from the messages of each file.
  const auto first_messages = scan_sysex(first);
  const auto dx_messages = scan_sysex(dx_bank);
  // A mix of sources: voices 7 and 32 of a TX81Z bank, voice 3 of a DX21 bank and a record built
  // by hand. The model travels with each record because `put` needs it to know what the TX81Z-only
  // bytes are worth.
  const ChosenVoice picks[] = {*voice_of_message(first_messages, 0, 7),
                               *voice_of_message(dx_messages, 0, 3),
                               {tx81z_voice(), VoiceBankModel::kTX81Z},
                               *voice_of_message(first_messages, 0, 32)};
  EXPECT_EQ(picks[1].model, VoiceBankModel::kDX21Family);
  std::vector<VoiceRecord> chosen;
  for (const ChosenVoice& pick : picks) {
    // The bank starts empty, so the four picks take slots 1 to 4 in order and `chosen[i]` belongs
    // to slot i + 1. The loop below relies on that.
    bank.put(*bank.next_free(), pick.record, pick.model);
    chosen.push_back(pick.record);
  }

  sim::SimulatedTx81z synth;
  const Bytes dump = bank.voice_bank_dump();
  int64_t at = 0;
  // `at` moves on before each call, so the first byte arrives at 320 and the clock never runs
  // backwards. The 4104 bytes end at 4104 * 320 = 1,313,280.
  for (uint8_t b : dump) synth.receive(b, at += 320);
  // The clock has to run on after the last byte, so that the simulated synthesizer can finish with
  // the dump before it is asked what it stored.
  synth.advance_to(at + 5'000'000);
  ASSERT_EQ(synth.banks_stored(), 1);
  const Bytes back = synth.voice_bank_dump();
  // This compares the synthesizer with the builder, free slots included. It would still pass if
  // `put` had spoiled a voice before sending, which is why the next loop goes back to the records
  // as they were picked.
  for (int k = 1; k <= kVoiceCount; ++k) {
    EXPECT_EQ(record_of(back, k), bank.record(k)) << "slot " << k;
  }
  for (size_t i = 0; i < chosen.size(); ++i) {
    EXPECT_EQ(voice_as_kept(record_of(back, static_cast<int>(i) + 1)), voice_as_kept(chosen[i]))
        << "voice " << i + 1;
  }
  // One DX21 voice among the slots must not make the whole bank look like a DX21's: `put` has
  // already turned it into a TX81Z record.
  EXPECT_EQ(scan_sysex(back).at(0).model, VoiceBankModel::kTX81Z);
}

// A record with every field in range and distinct values in neighbouring
// bits, so that a field packed into the wrong bits or operator shows.
VoiceRecord in_range_record() {
  // Bytes not set below stay zero, among them 75, 77, 78 and 84-127. The round trips compare whole
  // records, so a value there that unpacking drops would fail them.
  VoiceRecord r{};
  for (size_t k = 0; k < 4; ++k) {
    // k = 0 is OP4 and k = 3 is OP1. Adding k makes each plain field differ between operators: CRS
    // is 30 for OP4 and 33 for OP1.
    uint8_t* op = r.data() + 10 * k;
    op[0] = static_cast<uint8_t>(20 + k);  // AR
    op[1] = static_cast<uint8_t>(10 + k);
    op[2] = static_cast<uint8_t>(5 + k);
    op[3] = static_cast<uint8_t>(9 + k);  // RR
    op[4] = static_cast<uint8_t>(3 + k);
    op[5] = static_cast<uint8_t>(40 + k);
    // Three fields share this byte: 0x40 + 40 + 3 = 0x6B. Their values all differ, so a swapped
    // shift or mask gives another number.
    op[6] = 0x40 | (5 << 3) | 3;  // AME 1, EBS 5, KVS 3
    op[7] = static_cast<uint8_t>(90 + k);
    op[8] = static_cast<uint8_t>(30 + k);  // CRS
    op[9] = (2 << 3) | 4;                  // RS 2, DET 4
  }
  r[40] = 0x40 | (5 << 3) | 6;
  for (size_t i = 41; i <= 44; ++i) r[i] = static_cast<uint8_t>(i);
  r[45] = (6 << 4) | (2 << 2) | 3;
  r[46] = 30;
  r[47] = 7;
  r[48] = 0x10 | 0x08 | 0x04 | 0x01;  // chorus, mono, SU, portamento mode
  for (size_t i = 49; i <= 56; ++i) r[i] = static_cast<uint8_t>(i);
  const std::string name = "E.PIANO 1 ";
  std::copy(name.begin(), name.end(), r.begin() + kVoiceNameOffset);
  const uint8_t peg[] = {80, 70, 60, 51, 52, 53};
  std::copy(std::begin(peg), std::end(peg), r.begin() + 67);
  r[73] = (2 << 4) | (1 << 3) | 5;  // OP4: EG shift 2, fixed, range 5
  r[74] = (6 << 4) | 9;             // OP4: W7, fine 9
  r[76] = (1 << 4) | 15;
  // OP1's EG shift stays 0 here. The synthesizer brings any other value to 0, and the record would
  // then not come back unchanged from the edit buffer.
  r[79] = 0x03;  // OP1: range 3
  r[80] = (7 << 4) | 15;
  r[81] = 5;
  r[82] = 77;
  r[83] = 66;
  return r;
}

TEST(BankBuilder, AVoiceOfAnEditBufferIsTheRecordItCameFrom) {
  const VoiceRecord r = in_range_record();
  // Unpacking and packing must be exact inverses for a record in range, byte for byte.
  EXPECT_EQ(record_from_edit_buffer(unpack_voice(r)), r);

  // As a file holds it: ACED then VCED, or (a DX21's) a VCED alone.
  const Bytes both = edit_buffer_dumps(unpack_voice(r));
  const auto messages = scan_sysex(both);
  ASSERT_EQ(messages.size(), 2u);
  // The index points at the VCED; the ACED just before it is found and joined to it. Index 0 is
  // that ACED and index 2 lies past the end, and both give no voice.
  EXPECT_EQ(edit_buffer_record(messages, 1), r);
  EXPECT_FALSE(edit_buffer_record(messages, 0)) << "an ACED is no voice";
  EXPECT_FALSE(edit_buffer_record(messages, 2));

  // What a VCED without an ACED yields: the same record with its TX81Z-only bytes, 73-83, at zero.
  VoiceRecord without_extras = r;
  std::fill(without_extras.begin() + 73, without_extras.begin() + 84, 0);
  const auto alone = scan_sysex(single_voice_dump(unpack_voice(r)));
  EXPECT_EQ(edit_buffer_record(alone, 0), without_extras);

  // An ACED cut short counts as none; a VCED cut short is no voice.
  Bytes cut_extras = both;
  // An ACED dump is 6 + 33 + 2 = 41 bytes long, so bytes 30-40 are its last data, its checksum and
  // its F7. The F0 of the VCED then follows at once and cuts it off.
  cut_extras.erase(cut_extras.begin() + 30, cut_extras.begin() + 41);
  const auto cut = scan_sysex(cut_extras);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(edit_buffer_record(cut, 1), without_extras);
  Bytes cut_voice = both;
  // Takes the F7, the checksum and the last eight data bytes from the VCED, while the ACED before
  // it stays whole.
  cut_voice.resize(both.size() - 10);
  EXPECT_FALSE(edit_buffer_record(scan_sysex(cut_voice), 1));
}

TEST(BankBuilder, AVoiceIsChosenFromAFilesMessages) {
  const VoiceRecord r = in_range_record();
  Bytes file = test_support::voice_bank("BANK");
  const Bytes edit = edit_buffer_dumps(unpack_voice(r));
  file.insert(file.end(), edit.begin(), edit.end());
  const auto messages = scan_sysex(file);
  ASSERT_EQ(messages.size(), 3u);

  const auto from_bank = voice_of_message(messages, 0, 32);
  ASSERT_TRUE(from_bank);
  EXPECT_EQ(from_bank->record, record_of(file, 32));
  EXPECT_EQ(from_bank->model, VoiceBankModel::kTX81Z);
  // An edit buffer holds one voice, which goes by number 0, whereas the voices of a bank run from
  // 1 to 32. The refused pairs below hold each kind to its own numbering.
  const auto from_edit = voice_of_message(messages, 2, 0);
  ASSERT_TRUE(from_edit);
  EXPECT_EQ(from_edit->record, r);

  struct Refused {
    size_t index;
    int number;
  };
  for (const Refused& c :
       {Refused{0, 0}, Refused{0, 33}, Refused{1, 0}, Refused{2, 1}, Refused{3, 1}}) {
    EXPECT_FALSE(voice_of_message(messages, c.index, c.number)) << c.index << " " << c.number;
  }
  // A bank cut in voice 20 holds voices 1-19 whole.
  Bytes cut = test_support::voice_bank();
  // 6 + 19 * 128 + 50 = 2488 bytes: nineteen whole records and 50 bytes of the twentieth.
  cut.resize(6 + 19 * 128 + 50);
  const auto cut_messages = scan_sysex(cut);
  EXPECT_TRUE(voice_of_message(cut_messages, 0, 19));
  EXPECT_FALSE(voice_of_message(cut_messages, 0, 20));
  EXPECT_EQ(slots_of(cut_messages.at(0)).size(), 19u);
}

TEST(BankBuilder, AnEditBufferVoiceIsBroughtIntoRangeAsTheSynthesizerBringsIt) {
  // One parameter is sent out of range, then the field it is packed into is read back. The mask
  // picks that field out, since most of these record bytes could hold others beside it: OP1's EG
  // shift is 0x30 of byte 79, next to its range.
  struct Case {
    const char* what;
    bool extras;  // an ACED parameter, else a VCED one
    size_t parameter;
    uint8_t sent;
    size_t record_byte;
    uint8_t mask;
    uint8_t kept;
  };
  const Case cases[] = {
      {"RR 0", false, 3, 0, 3, 0x0F, 1},
      {"OUT too high", false, 10, 127, 7, 0x7F, 99},
      {"DET 7", false, 12, 7, 9, 0x07, 6},
      {"transpose too high", false, 62, 60, 46, 0x3F, 48},
      {"pitch-bend range", false, 64, 15, 47, 0x0F, 12},
      {"control character in the name", false, 77, 0x05, 57, 0x7F, '$'},
      {"pitch EG level", false, 92, 120, 72, 0x7F, 99},
      {"fine below ratio 1.00", true, 2, 12, 74, 0x0F, 7},
      {"OP1's EG shift", true, 19, 3, 79, 0x30, 0},
      {"reverb", true, 20, 9, 81, 0x07, 7},
  };
  for (const Case& c : cases) {
    // Unpacked anew for each case, so one bad parameter does not carry over into the next.
    VoiceEdit voice = unpack_voice(in_range_record());
    // The limit of the fine value depends on the coarse one. With CRS 2 a fine of 12 is brought
    // down to 7; at CRS 30, tried after the loop, 12 stays.
    voice.vced[11] = 2;  // OP4 below ratio 1.00
    (c.extras ? voice.aced[c.parameter] : voice.vced[c.parameter]) = c.sent;
    const VoiceRecord r = record_from_edit_buffer(voice);
    EXPECT_EQ(r[c.record_byte] & c.mask, c.kept) << c.what;
  }
  VoiceEdit fine = unpack_voice(in_range_record());
  fine.aced[2] = 12;  // OP4 at CRS 30: fine 12 is in range
  EXPECT_EQ(record_from_edit_buffer(fine)[74] & 0x0F, 12);
}

TEST(BankBuilder, MoveShiftsTheSlotsBetweenAndSwapExchangesTwo) {
  BankBuilder bank;
  for (int k = 1; k <= 6; ++k) {
    bank.put(k, named_record(test_support::bank_name("V", k), static_cast<uint8_t>(k)));
  }
  // Clears the changed mark left by the puts, so that `changed()` at the end speaks for the moves
  // and the swap.
  bank.mark_written();
  // Voice 2 goes to slot 5 and the voices of 3, 4 and 5 each move up by one, giving 1 3 4 5 2 6.
  // Moving 5 back to 2 undoes exactly that.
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
  // The numbers just outside 1-32, and a negative one. Either argument of a move or swap may be
  // the bad one.
  for (int bad : {0, 33, -1}) {
    EXPECT_THROW(same.move(bad, 1), std::out_of_range) << bad;
    EXPECT_THROW(same.swap(1, bad), std::out_of_range) << bad;
    EXPECT_THROW(same.filled(bad), std::out_of_range) << bad;
  }
}

TEST(BankBuilder, RenameTakesOnlyANameATX81ZCanShow) {
  struct Case {
    // A std::string and not a C string, so that a case can hold a NUL in the middle of the name.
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
    // `rename` gives back nothing when it takes the name, else the text of its refusal.
    const auto refusal = bank.rename(3, c.name);
    EXPECT_EQ(!refusal.has_value(), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(bank.name(3), c.stored);
      // Naming a free slot makes it a filled one, even with an empty name, which is stored as ten
      // spaces.
      EXPECT_TRUE(bank.filled(3));
      EXPECT_TRUE(bank.changed());
    } else {
      EXPECT_FALSE(refusal->empty());
      // A refused name leaves the slot as it was, still free and unchanged.
      EXPECT_EQ(bank.name(3), "INIT VOICE") << c.name;
      EXPECT_FALSE(bank.filled(3));
      EXPECT_FALSE(bank.changed());
    }
  }
  // Positions count from 1: after C, A and F the first byte of the accented letter is character 4.
  EXPECT_NE(voice_name_refusal("CAF\xC3\x89")->find("character 4"), std::string::npos);
  EXPECT_NE(voice_name_refusal("ABC\x01")->find("character 4"), std::string::npos);
  EXPECT_NE(voice_name_refusal("ELEVEN CHAR")->find("10 characters"), std::string::npos);
}

TEST(BankBuilder, ClearGivesTheInitialisedVoiceBack) {
  BankBuilder bank;
  bank.put(8, tx81z_voice());
  // Without this the changed mark would still be set from the put, and the check after `clear`
  // would prove nothing.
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
  // The device number has to be given again: byte 2 of this file is 3, and another number would
  // make the two differ in that byte.
  EXPECT_EQ(bank->voice_bank_dump(3), file) << "written back byte for byte";

  // Four dumps that must not be taken: another kind of bank, one a byte short, one of full length
  // without its F7, and one with another format byte.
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
  // `order[i]` is the present number of the slot that goes to place i + 1, so 1, 2, ... 32 leaves
  // the bank as it is and unchanged.
  std::iota(order.begin(), order.end(), 1);
  bank.arrange(order);
  EXPECT_FALSE(bank.changed());
  // Slots 1 and 3 change places, then 2 and 32. Slot 32 was free, so its free state comes to slot
  // 2 along with its voice.
  std::swap(order[0], order[2]);
  std::swap(order[1], order[31]);
  bank.arrange(order);
  EXPECT_EQ(bank.name(1), "V 03      ");
  EXPECT_EQ(bank.name(3), "V 01      ");
  EXPECT_EQ(bank.name(32), "V 02      ");
  EXPECT_FALSE(bank.filled(2));
  EXPECT_TRUE(bank.changed());

  std::vector<int> twice = order;
  // Now 7 stands twice and 6 is missing, which would lose a voice. Such an order is refused, as is
  // one of the wrong length, before any slot has moved.
  twice[5] = twice[6];
  EXPECT_THROW(bank.arrange(twice), std::invalid_argument);
  EXPECT_THROW(bank.arrange(std::vector<int>(31, 1)), std::invalid_argument);
  EXPECT_EQ(bank.name(1), "V 03      ") << "a refused order changes nothing";
}

}  // namespace
}  // namespace tx81z
