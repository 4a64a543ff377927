// SPDX-License-Identifier: GPL-3.0-or-later
// bundle and unbundle: a performance carried to another bank with the
// voices it plays, and played there as it was.

#include "tx81z/bundle.h"

#include <filesystem>

#include "commands/bundle_commands.h"
#include "commands/command_test.h"
#include "sim/initial_bank.h"
#include "sim/simulated_tx81z.h"
#include "tx81z/bank_builder.h"
#include "tx81z/kept_voice.h"

namespace commands {
namespace {

using tx81z::VoiceRecord;

constexpr size_t kRecord = tx81z::kVoiceRecordSize;
// Voice numbers count from 0: 0-31 are the internal voices I01-I32 and the presets follow from 32,
// so A12 is 32 + 11 = 43.
constexpr int kA12 = 32 + 11;

// A voice a TX81Z could hold: the initialised voice with its own
// algorithm, feedback and carrier level, and a name.
VoiceRecord voice(const std::string& name, int mark) {
  VoiceRecord r = tx81z::initialised_voice();
  // The low three bits take mark % 8 and the next three mark / 8 % 8: a mark of 43 gives 3 and 5.
  // The level below stays within 50-99 and the attack rate within 0-31. Together they differ for
  // all the marks used in these tests, so no two voices made here are the same sound by chance.
  r[40] = static_cast<uint8_t>((mark % 8) | ((mark / 8 % 8) << 3));  // algorithm, feedback
  r[37] = static_cast<uint8_t>(50 + mark % 50);                      // OP1 output level
  r[0] = static_cast<uint8_t>(mark % 32);                            // OP4 attack rate
  std::string padded = name;
  padded.resize(tx81z::kNameLength, ' ');
  std::copy(padded.begin(), padded.end(), r.begin() + tx81z::kVoiceNameOffset);
  return r;
}

Bytes bank_of(const std::vector<VoiceRecord>& records) {
  Bytes bank = test_support::voice_bank();
  for (size_t k = 0; k < tx81z::kVoiceCount; ++k) {
    // Slots beyond the given records get the initialised voice, which is what unbundle counts as a
    // free slot. Records past the 32nd are left out.
    const VoiceRecord& r = k < records.size() ? records[k] : tx81z::initialised_voice();
    std::copy(r.begin(), r.end(), bank.begin() + static_cast<ptrdiff_t>(6 + kRecord * k));
  }
  return with_checksum(bank);
}

VoiceRecord record_of(const Bytes& bank, int voice) {
  VoiceRecord r;
  std::copy_n(bank.begin() + static_cast<ptrdiff_t>(6 + kRecord * static_cast<size_t>(voice - 1)),
              kRecord, r.begin());
  return r;
}

// `voice` counts from 0, so 2 means I03. An instrument with 0 notes does not play, and its voice
// is not carried in a bundle.
struct Instrument {
  int notes;
  int voice;  // 0-159
};

// A Performance bank whose performance 5 is "SPLIT PAD" with these
// instruments (the others without notes, on I20).
Bytes performances_with(const std::vector<Instrument>& instruments) {
  Bytes bank = test_support::performance_bank();
  // Performance 5 is the fifth record after the 16 header bytes, so it starts at 16 + 76 * 4 =
  // 320.
  uint8_t* r = bank.data() + 16 + tx81z::kPerformanceRecordSize * 4;
  for (size_t i = 0; i < 8; ++i) {
    // Instruments not listed point at I20 without notes. That number must come through bundle and
    // unbundle unchanged, as the expected 19s in the tests show.
    const Instrument in = i < instruments.size() ? instruments[i] : Instrument{0, 19};
    uint8_t* p = r + 8 * i;
    // A voice number up to 159 needs eight bits, but a SysEx data byte has seven. The top bit goes
    // into bit 4 beside the note count and the rest into the next byte: 159 is stored as 1 and 31.
    p[0] = static_cast<uint8_t>(in.notes | ((in.voice >> 7) << 4) | (3 << 5));  // out I+II
    p[1] = static_cast<uint8_t>(in.voice & 0x7F);
    p[2] = static_cast<uint8_t>(i | (1 << 5));  // channel i+1, LFO inst 1
    p[3] = static_cast<uint8_t>(24 + 12 * i);   // keys
    // These values change from one instrument to the next, so settings that end up on the wrong
    // instrument show in the comparisons. All of them stay below 128.
    p[4] = static_cast<uint8_t>(60 + 8 * i);
    p[5] = static_cast<uint8_t>(7 + i % 3);  // detune
    p[6] = static_cast<uint8_t>(24 - i);     // note shift
    p[7] = static_cast<uint8_t>(90 - i);     // volume
  }
  r[64] = 2;
  r[65] = 1 | (2 << 1) | (4 << 3);
  test_support::put_text(bank, tx81z::performance_name_offset(5, false), "SPLIT PAD ");
  return with_checksum(bank);
}

// Voices 1-32 of the home bank: "HOME 01" ... each its own sound.
std::vector<VoiceRecord> home_voices() {
  std::vector<VoiceRecord> voices;
  for (int k = 1; k <= tx81z::kVoiceCount; ++k) {
    // The mark is the slot number, so home[k - 1] is both the name and the sound of voice k;
    // home[2] is I03 and home[6] is I07.
    voices.push_back(voice(test_support::bank_name("HOME", k), k));
  }
  return voices;
}

// What the strict simulated TX81Z holds after it is sent the files, in
// order: its Voice bank and its performance edit buffer.
struct Held {
  // `performance` is the edit buffer, which a single dump fills; `performances` is the stored
  // bank, which is read when the performance arrives inside an All-Data file.
  Bytes bank, performance, performances;
};
Held held_after_sending(const std::vector<Bytes>& files) {
  sim::SimulatedTx81z synth;
  // Time runs on across the files and is not set back. The pause after each one lets the
  // synthesizer store it before the first byte of the next.
  int64_t at = 0;
  for (const Bytes& file : files) {
    for (uint8_t b : file) synth.receive(b, at += 320);
    synth.advance_to(at += 2'000'000);
  }
  // A refused dump would leave older contents in place, and the comparisons would then be made
  // against those.
  EXPECT_EQ(synth.dumps_refused(), 0);
  return {synth.voice_bank_dump(), synth.performance_edit_dump(), synth.performance_bank_dump()};
}

// For a PCED dump: 16 header bytes, then 12 for each instrument, counted from 0 here. The voice
// number is held as a high part and seven low bits, so 1 and 31 give 159. A record in a
// Performance bank is packed differently, with 8 bytes for each instrument.
int voice_of(const Bytes& pced, int instrument) {
  return pced[16 + 12 * instrument + 1] * 128 + pced[16 + 12 * instrument + 2];
}

class BundleTest : public CommandTest {
 protected:
  // home.syx: an All-Data bank whose P05 plays I03 on instruments 1 and 4,
  // I07 on 2 and the preset A12 on 3; away.syx: a Voice bank of four
  // voices, then I07 of home at V06, the rest initialised voices.
  void make_banks() {
    home = home_voices();
    write_file("home.syx",
               cat({bank_of(home), performances_with({{2, 2}, {2, 6}, {2, kA12}, {2, 2}})}));
    // Slot 5 is the only free slot before I07's copy in slot 6. One voice of the bundle must thus
    // be added and the other found where it is.
    std::vector<VoiceRecord> there;
    for (int k = 1; k <= 4; ++k) there.push_back(voice(test_support::bank_name("AWAY", k), 40 + k));
    there.push_back(tx81z::initialised_voice());
    there.push_back(home[6]);
    away = bank_of(there);
    write_file("away.syx", away);
  }
  std::vector<VoiceRecord> home;
  Bytes away;
};

TEST_F(BundleTest, AnUnbundledPerformancePlaysTheSameVoicesFromAnotherBank) {
  make_banks();
  const Outcome b = run([](Streams io) { return bundle("home.syx", "P05", "pad.bnd", "", io); });
  ASSERT_EQ(b.status, kDone) << b.err;
  EXPECT_EQ(b.err,
            "pad.bnd  P05 \"SPLIT PAD\"  from home.syx\n"
            "pad.bnd  I03  HOME 03  from home.syx for instruments 1 and 4\n"
            "pad.bnd  I07  HOME 07  from home.syx for instrument 2\n"
            "pad.bnd  written: a bundle, the performance (PCED) and 2 internal voices (ACED and "
            "VCED each), 412 bytes\n");
  const Bytes bundle_bytes = read_file("pad.bnd");
  const std::vector<tx81z::SysExMessage> messages = tx81z::scan_sysex(bundle_bytes);
  // One PCED, then an ACED and a VCED for each of the two voices. The 412 bytes reported above are
  // 128 + 2 * 142.
  ASSERT_EQ(messages.size(), 5u);
  for (const tx81z::SysExMessage& m : messages) EXPECT_TRUE(m.is_clean()) << m.offset;
  // The performance as the synthesizer itself makes its edit buffer of it.
  const Bytes home_file = read_file("home.syx");
  // The record is the fifth in the Performance bank, which follows the Voice bank in home.syx.
  // Only the bytes after the 16-byte header are compared, as the simulator's edit buffer has no
  // header.
  const sim::PerformanceEdit expected =
      sim::performance_edit_of(home_file.data() + tx81z::kVoiceDumpSize + 16 + 76 * 4);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), messages[0].bytes.begin() + 16));

  // No slot is chosen, so a free one is used, and the performance goes to a file of its own
  // because an output is named and no performance slot is.
  const Outcome u = run(
      [](Streams io) { return unbundle("pad.bnd", "away.syx", std::nullopt, "pad.pce", "", io); });
  ASSERT_EQ(u.status, kDone) << u.err;
  EXPECT_EQ(u.err,
            "away.syx  V05  \"HOME 03\"  for I03 of the bundle\n"
            "away.syx  V06  \"HOME 07\"  for I07 of the bundle, already there\n"
            "away.syx  written: its Voice bank holds the bundle's voices\n"
            "pad.pce  written: the performance \"SPLIT PAD\" as its single dump (PCED), its "
            "voices I03 now I05, I07 now I06, 128 bytes\n");

  const Held held = held_after_sending({read_file("away.syx"), read_file("pad.pce")});
  // Counted from 0: I03 now sits in V05, which is 4, and I07 in V06, which is 5. The preset 43 and
  // the silent instruments' 19 must not be renumbered.
  const int expected_voices[] = {4, 5, kA12, 4, 19, 19, 19, 19};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(voice_of(held.performance, i), expected_voices[i]) << "instrument " << i + 1;
  }
  EXPECT_EQ(tx81z::voice_as_kept(record_of(held.bank, 5)), tx81z::voice_as_kept(home[2]));
  EXPECT_EQ(tx81z::voice_as_kept(record_of(held.bank, 6)), tx81z::voice_as_kept(home[6]));
  for (int k = 1; k <= tx81z::kVoiceCount; ++k) {
    // Slot 5 is the one slot that may change. Slot 6 is compared byte for byte, as the voice
    // already there is used and not written again.
    if (k != 5) {
      EXPECT_EQ(record_of(held.bank, k), record_of(away, k)) << "slot " << k;
    }
  }
  // Apart from its voice numbers, the performance is as it was.
  Bytes renumbered = held.performance;
  const Bytes sent = messages[0].bytes;
  // Puts the old numbers back for the three instruments that play internal voices. The low part is
  // enough, since internal numbers stay below 32. The comparison ends before the checksum at 126,
  // which differs because the numbers did.
  for (int i : {0, 1, 3}) renumbered[16 + 12 * i + 2] = sent[16 + 12 * i + 2];
  EXPECT_TRUE(std::equal(sent.begin() + 16, sent.begin() + 126, renumbered.begin() + 16));

  // Unbundled again, it finds its voices there and adds none.
  const Bytes once = read_file("away.syx");
  // V05 now holds HOME 03 from the first run, so both voices are found and the bank must stay the
  // same to the byte.
  const Outcome again = run(
      [](Streams io) { return unbundle("pad.bnd", "away.syx", std::nullopt, "pad2.pce", "", io); });
  ASSERT_EQ(again.status, kDone) << again.err;
  EXPECT_EQ(read_file("away.syx"), once);
  EXPECT_EQ(read_file("pad2.pce"), read_file("pad.pce"));
}

TEST_F(BundleTest, AnAllDataBankTakesTheVoicesAndThePerformanceInOneFile) {
  make_banks();
  ASSERT_EQ(run([](Streams io) { return bundle("home.syx", "P05", "pad.bnd", "", io); }).status,
            kDone);
  const Bytes performances = test_support::performance_bank("AWAY");
  write_file("all.syx", cat({away, performances}));
  const Outcome u =
      run([](Streams io) { return unbundle("pad.bnd", "all.syx", std::nullopt, "", "P24", io); });
  ASSERT_EQ(u.status, kDone) << u.err;
  EXPECT_EQ(
      u.err,
      "all.syx  V05  \"HOME 03\"  for I03 of the bundle\n"
      "all.syx  V06  \"HOME 07\"  for I07 of the bundle, already there\n"
      "all.syx  P24  \"SPLIT PAD\"  in place of \"AWAY 24\", its voices I03 now I05, I07 now "
      "I06\n"
      "all.syx  written: its Voice bank holds the bundle's voices, and P24 the performance\n");

  // Sent as the send screen sends an All-Data bank: a pause after the Voice
  // bank, while the synthesizer stores it.
  const Bytes all = read_file("all.syx");
  // Two pieces, so that held_after_sending() makes its pause between them.
  const Held sent = held_after_sending({Bytes(all.begin(), all.begin() + tx81z::kVoiceDumpSize),
                                        Bytes(all.begin() + tx81z::kVoiceDumpSize, all.end())});
  const Bytes& held = sent.performances;
  const sim::PerformanceEdit p24 = sim::performance_edit_of(held.data() + 16 + 76 * 23);
  const int expected_voices[] = {4, 5, kA12, 4, 19};
  for (int i = 0; i < 5; ++i) {
    // This edit buffer comes without the 16 header bytes, so voice_of() cannot be used on it and
    // the offsets start at 0.
    EXPECT_EQ(p24[12 * static_cast<size_t>(i) + 1] * 128 + p24[12 * static_cast<size_t>(i) + 2],
              expected_voices[i])
        << "instrument " << i + 1;
  }
  EXPECT_EQ(tx81z::voice_as_kept(record_of(sent.bank, 5)), tx81z::voice_as_kept(home[2]));
  // The record is home's P05 but for its voice numbers; P01-P23 as they were.
  const Bytes home_file = read_file("home.syx");
  Bytes renumbered(held.begin() + 16 + 76 * 23, held.begin() + 16 + 76 * 24);
  // Gives 2 for instruments 1 and 4 and 6 for instrument 2, their numbers in home.syx. The top bit
  // in the byte before needs no change, as it is 0 for old and new numbers alike.
  for (int i : {0, 1, 3}) renumbered[8 * static_cast<size_t>(i) + 1] = 2 + 4 * (i == 1);
  EXPECT_EQ(renumbered, Bytes(home_file.begin() + tx81z::kVoiceDumpSize + 16 + 76 * 4,
                              home_file.begin() + tx81z::kVoiceDumpSize + 16 + 76 * 5));
  // Covers the header and the 23 records before P24, so writing one performance must leave its
  // neighbours alone.
  EXPECT_TRUE(std::equal(held.begin(), held.begin() + 16 + 76 * 23, performances.begin()));

  // Where the performance goes is named, once.
  const Bytes before = read_file("all.syx");
  // Neither an output file nor a performance slot, and then both at once: each is refused as wrong
  // usage.
  for (const auto& [out, to] : {std::pair<std::string, std::string>{"", ""}, {"x.pce", "P01"}}) {
    EXPECT_EQ(run([&](Streams io) {
                return unbundle("pad.bnd", "all.syx", std::nullopt, out, to, io);
              }).status,
              kBadUsage);
  }
  // away.syx holds a Voice bank only, so there is no place for P01. The voices are not added
  // either, although there would be room for them.
  const Outcome no_bank =
      run([](Streams io) { return unbundle("pad.bnd", "away.syx", std::nullopt, "", "P01", io); });
  EXPECT_EQ(no_bank.status, kFileFailed);
  EXPECT_EQ(no_bank.err,
            "patchferry: away.syx: no Performance bank in it for --to; name a file with "
            "--performance: nothing written\n");
  EXPECT_EQ(read_file("all.syx"), before);
  EXPECT_EQ(read_file("away.syx"), away);
}

TEST_F(BundleTest, AVoiceNotAtHandIsNamedAndNothingIsWritten) {
  make_banks();
  const Bytes performances = performances_with({{2, 2}, {2, 6}, {2, kA12}});
  write_file("perf.syx", performances);
  // A Voice bank cut in voice 5: I03 is whole, I07 is not.
  write_file("short.syx", test_support::resized(bank_of(home), 6 + kRecord * 4 + 50));
  struct Case {
    std::string voices, complaint;
  };
  // No complaint mentions instrument 3: it plays a preset, which every TX81Z has, so no bank is
  // needed for it. With short.syx only I07 is named, since I03 is whole there.
  const Case cases[] = {
      {"",
       "patchferry: perf.syx: P05 \"SPLIT PAD\" plays I03 for instrument 1 and I07 for instrument "
       "2, which are not at hand: no Voice bank before it; name one with --voices FILE: nothing "
       "written\n"},
      {"short.syx",
       "patchferry: perf.syx: P05 \"SPLIT PAD\" plays I07 for instrument 2, which is not at hand: "
       "not whole in the Voice bank of short.syx: nothing written\n"},
      {"perf.syx",
       "patchferry: perf.syx: P05 \"SPLIT PAD\" plays I03 for instrument 1 and I07 for instrument "
       "2, which are not at hand: no Voice bank in perf.syx: nothing written\n"},
  };
  for (const Case& c : cases) {
    const Outcome r =
        run([&](Streams io) { return bundle("perf.syx", "5", "out.bnd", c.voices, io); });
    EXPECT_EQ(r.status, kFileFailed);
    EXPECT_EQ(r.err, c.complaint);
    EXPECT_FALSE(std::filesystem::exists("out.bnd"));
  }
  // With the voices at hand in another file, the bundle is made.
  write_file("voices.syx", bank_of(home));
  const Outcome r =
      run([](Streams io) { return bundle("perf.syx", "p5", "out.bnd", "voices.syx", io); });
  EXPECT_EQ(r.status, kDone) << r.err;
  std::string why;
  // read_bundle() puts its reason in `why` when it returns nothing, and the assertion below prints
  // it.
  const auto made = tx81z::read_bundle(tx81z::scan_sysex(read_file("out.bnd")), why);
  ASSERT_TRUE(made) << why;
  ASSERT_EQ(made->voices.size(), 2u);
  // The voices are held in the order the instruments first play them, so index 1 is I07.
  EXPECT_EQ(tx81z::voice_as_kept(made->voices[1].record), tx81z::voice_as_kept(home[6]));
}

TEST_F(BundleTest, APerformanceOfPresetVoicesOnlyCarriesNoVoiceAndLeavesTheBankAlone) {
  make_banks();
  write_file("presets.syx", cat({bank_of(home), performances_with({{4, kA12}, {4, 159}})}));
  ASSERT_EQ(run([](Streams io) { return bundle("presets.syx", "P05", "p.bnd", "", io); }).status,
            kDone);
  const Bytes bundled = read_file("p.bnd");
  // With no internal voice to carry, the bundle is the performance dump alone.
  EXPECT_EQ(bundled.size(), tx81z::kPerformanceEditDumpSize);

  const Outcome u =
      run([](Streams io) { return unbundle("p.bnd", "away.syx", std::nullopt, "p.pce", "", io); });
  ASSERT_EQ(u.status, kDone) << u.err;
  EXPECT_EQ(u.err,
            "p.pce  written: the performance \"SPLIT PAD\" as its single dump (PCED), preset "
            "voices only, 128 bytes\n");
  EXPECT_EQ(read_file("away.syx"), away);
  // Preset numbers are the same on any bank, so nothing is renumbered and the output equals the
  // bundle byte for byte.
  EXPECT_EQ(read_file("p.pce"), bundled);
  const Held held = held_after_sending({read_file("p.pce")});
  EXPECT_EQ(voice_of(held.performance, 0), kA12);
  // 159 is above 127, so this also checks that the high part of a voice number survives the whole
  // way.
  EXPECT_EQ(voice_of(held.performance, 1), 159);
}

TEST_F(BundleTest, AFullBankTakesTheVoicesOnlyInSlotsChosen) {
  make_banks();
  ASSERT_EQ(run([](Streams io) { return bundle("home.syx", "P05", "pad.bnd", "", io); }).status,
            kDone);
  std::vector<VoiceRecord> full;
  for (int k = 1; k <= tx81z::kVoiceCount; ++k) {
    // Marks 61-92 give sounds that are neither the initialised voice nor any of home's. No slot is
    // free, then, and no voice of the bundle is already there.
    full.push_back(voice(test_support::bank_name("FULL", k), 60 + k));
  }
  const Bytes full_bank = bank_of(full);
  write_file("full.syx", full_bank);

  const Outcome refused = run(
      [](Streams io) { return unbundle("pad.bnd", "full.syx", std::nullopt, "a.pce", "", io); });
  EXPECT_EQ(refused.status, kFileFailed);
  EXPECT_EQ(refused.err,
            "patchferry: full.syx: the bundle needs 2 free slots but the bank has 0 (a free slot "
            "holds the initialised voice); choose slots with --at N: nothing written\n");
  // Two voices from V32 on would need a V33. Like the refusal before it, this must leave both the
  // bank and the output file untouched.
  const Outcome too_late =
      run([](Streams io) { return unbundle("pad.bnd", "full.syx", 32, "a.pce", "", io); });
  EXPECT_EQ(too_late.status, kFileFailed);
  EXPECT_EQ(too_late.err,
            "patchferry: full.syx: 2 voices from V32 on, but only 1 slot is left: nothing "
            "written\n");
  EXPECT_EQ(read_file("full.syx"), full_bank);
  EXPECT_FALSE(std::filesystem::exists("a.pce"));

  // Naming a slot allows occupied ones to be overwritten, and V31-V32 is the last pair that fits.
  // The report says which voices were replaced.
  const Outcome chosen =
      run([](Streams io) { return unbundle("pad.bnd", "full.syx", 31, "a.pce", "", io); });
  ASSERT_EQ(chosen.status, kDone) << chosen.err;
  EXPECT_EQ(chosen.err,
            "full.syx  V31  \"HOME 03\"  for I03 of the bundle, in place of \"FULL 31\"\n"
            "full.syx  V32  \"HOME 07\"  for I07 of the bundle, in place of \"FULL 32\"\n"
            "full.syx  written: its Voice bank holds the bundle's voices\n"
            "a.pce  written: the performance \"SPLIT PAD\" as its single dump (PCED), its voices "
            "I03 now I31, I07 now I32, 128 bytes\n");
  const Held held = held_after_sending({read_file("full.syx"), read_file("a.pce")});
  // I31 and I32 counted from 0.
  EXPECT_EQ(voice_of(held.performance, 0), 30);
  EXPECT_EQ(voice_of(held.performance, 1), 31);
  EXPECT_EQ(tx81z::voice_as_kept(record_of(held.bank, 31)), tx81z::voice_as_kept(home[2]));
  EXPECT_EQ(tx81z::voice_as_kept(record_of(held.bank, 32)), tx81z::voice_as_kept(home[6]));
}

TEST_F(BundleTest, WhatIsNoBundleIsRefused) {
  make_banks();
  ASSERT_EQ(run([](Streams io) { return bundle("home.syx", "P05", "pad.bnd", "", io); }).status,
            kDone);
  Bytes cut = read_file("pad.bnd");
  // 142 bytes are one voice's ACED and VCED together, so the cut falls between dumps and all that
  // remain are whole. Only the count of voices against what the performance plays can show that
  // one is gone.
  cut.resize(cut.size() - 142);  // the last voice left out
  write_file("cut.bnd", cut);
  struct Case {
    std::string bundle, complaint;
  };
  const Case cases[] = {
      {"away.syx",
       "patchferry: away.syx: no whole performance edit buffer (PCED) in it: not a bundle\n"},
      {"cut.bnd",
       "patchferry: cut.bnd: its performance plays 2 internal voices but it holds 1: not a "
       "whole bundle\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(
        [&](Streams io) { return unbundle(c.bundle, "away.syx", std::nullopt, "x.pce", "", io); });
    EXPECT_EQ(r.status, kFileFailed);
    EXPECT_EQ(r.err, c.complaint);
  }
  EXPECT_EQ(read_file("away.syx"), away);
  // There are 24 performances in a bank, so P25 is refused as wrong usage and not as a fault of
  // the file.
  const Outcome slot = run([](Streams io) { return bundle("home.syx", "P25", "x.bnd", "", io); });
  EXPECT_EQ(slot.status, kBadUsage);
}

}  // namespace
}  // namespace commands
