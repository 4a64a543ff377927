// SPDX-License-Identifier: GPL-3.0-or-later
// compose, rename and sort: banks made from voices of several files, and
// banks rewritten where they stand.

#include "commands/bank_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "commands/command_test.h"
#include "sim/simulated_tx81z.h"
#include "tx81z/bank_builder.h"
#include "tx81z/kept_voice.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
using library::shown_name;
using test_support::resized;
using test_support::voice_bank;
using tx81z::VoiceRecord;

// The stride between voices in a Voice bank dump: 6 header bytes, then 32 records of this size,
// then the checksum and the closing byte. The 4104 bytes of a whole dump give (4104 - 8) / 32 =
// 128.
constexpr size_t kRecord = tx81z::kVoiceRecordSize;

// `at` is where the dump starts in `bank` and `voice` counts from 1, so voice 5 of a dump at 0
// begins at 6 + 128 * 4 = 518. Nothing is checked against the length: the caller passes a bank
// that holds the voice whole.
VoiceRecord record_in(const Bytes& bank, size_t at, int voice) {
  VoiceRecord r;
  std::copy_n(bank.begin() + static_cast<ptrdiff_t>(at + 6 + kRecord * (voice - 1)), kRecord,
              r.begin());
  return r;
}
VoiceRecord record_of(const Bytes& bank, int voice) { return record_in(bank, 0, voice); }

// Overwrites the whole record, name included, and leaves the checksum as it was. A caller must
// redo the checksum afterwards, as bank_of does through named().
void put_record(Bytes& bank, int voice, const VoiceRecord& r) {
  std::copy(r.begin(), r.end(), bank.begin() + static_cast<ptrdiff_t>(6 + kRecord * (voice - 1)));
}

// A Voice bank whose 32 sounds all differ, told apart from another by
// `mark`; its records carry bytes a TX81Z does not keep (84-127, pitch EG).
Bytes distinct_bank(const std::string& prefix, uint8_t mark) {
  Bytes bank = voice_bank(prefix);
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    uint8_t* r = bank.data() + 6 + kRecord * static_cast<size_t>(v - 1);
    // The slot number in the first byte makes the 32 sounds differ, and also shows later which
    // slot a record came from. Both this and `mark` must stay below 0x80, since they travel as
    // SysEx data bytes.
    r[0] = static_cast<uint8_t>(v);
    r[1] = mark;
  }
  // Comes last, because each byte changed above alters the sum.
  return with_checksum(bank);
}

// The name is padded to the full field so that nothing of the old one shows behind it: "CELLO"
// over "STRINGS 07" leaves "CELLO" and five spaces. A longer name would be cut. The bank is taken
// by value, so the caller's own stays unchanged.
Bytes named(Bytes bank, int voice, std::string name) {
  name.resize(tx81z::kNameLength, ' ');
  test_support::put_text(bank, tx81z::voice_name_offset(voice), name);
  return with_checksum(bank);
}

// Returns the ten raw bytes with their padding, which is why the expected names in the tests end
// in spaces. The offset counts from the start of the file, not of the bank, so bytes before the
// dump must be added by the caller.
std::string name_at(const Bytes& bytes, size_t offset) {
  return {bytes.begin() + static_cast<ptrdiff_t>(offset),
          bytes.begin() + static_cast<ptrdiff_t>(offset + 10)};
}

// The bytes at which two files of one length differ.
std::vector<size_t> differences(const Bytes& a, const Bytes& b) {
  // Offsets come out in ascending order, which the rename test relies on to find the checksum
  // last. Bytes beyond the shorter file are not reported, so callers compare the sizes first.
  std::vector<size_t> at;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

// What the strict simulated TX81Z holds after it is sent `bank`.
Bytes held_after_sending(const Bytes& bank) {
  sim::SimulatedTx81z synth;
  int64_t at = 0;
  // Each byte gets a later time than the one before, so the simulated clock moves along with the
  // stream. The long wait after the last byte lets the bank be stored before it is read back.
  for (uint8_t b : bank) synth.receive(b, at += 320);
  synth.advance_to(at + 5'000'000);
  // Without this a refused bank would go unnoticed here, and the caller would compare whatever the
  // synthesizer held before.
  EXPECT_EQ(synth.banks_stored(), 1);
  return synth.voice_bank_dump();
}

// A test that needs the source files calls make_sources() itself; the others write their own. The
// members keep the plain bank dumps, so expected records can be read from them with record_of()
// even where the file wraps or splits the bank.
class BankCommandsTest : public CommandTest {
 protected:
  // a.syx: a TX81Z bank; b.mid: a bank in a sequencer's file, split over
  // two SysEx events; two.syx: two Voice banks after a text; dx.syx: a
  // DX21 bank.
  void make_sources() {
    a = distinct_bank("PIANO", 1);
    // Voice 7 gets a name outside the "STRINGS nn" row, so a report that gives the old name of a
    // renamed voice can be told from one that gives its neighbour's.
    b = named(distinct_bank("STRINGS", 2), 7, "CELLO");
    two_second = distinct_bank("TWO", 4);
    dx = dx21_bank();
    write_file("a.syx", a);
    write_file("b.mid", midi_file(b));
    // The text puts the first bank at an offset other than 0. The second bank is also kept as
    // `two_second`, so its voices can be compared without working out where it lies in the file.
    write_file("two.syx", cat({text("saved\n"), distinct_bank("ONE", 3), two_second}));
    write_file("dx.syx", dx);
  }
  Bytes a, b, two_second, dx;
};

TEST_F(BankCommandsTest, AComposedBankIsHeldByTheSynthesizerAsItKeepsTheChosenVoices) {
  make_sources();
  // The DX21 bank must be recognised as such first, or the check of how its voice is converted
  // would prove nothing.
  ASSERT_EQ(tx81z::scan_sysex(dx).at(0).model, tx81z::VoiceBankModel::kDX21Family);
  // The four sources use the different ways to name a voice: FILE:SLOT with and without the V,
  // NAME= in front, and a bank number between file and slot. An empty starting bank means that the
  // slots not filled hold the initialised voice.
  const Outcome r = run([](Streams io) {
    return compose("mine.syx", {"a.syx:V03", "WARM PAD=b.mid:7", "two.syx:2:V05", "dx.syx:12"}, 1,
                   "", io);
  });
  ASSERT_EQ(r.status, kDone) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "mine.syx  V01  PIANO 03  from a.syx  V03\n"
            "mine.syx  V02  WARM PAD  from b.mid  V07  CELLO, renamed\n"
            "mine.syx  V03  TWO 05  from two.syx  2:V05\n"
            "mine.syx  V04  DX 12  from dx.syx  V12 (a DX21, DX27 or DX100 voice, as a TX81Z "
            "keeps it)\n"
            "mine.syx  written: a Voice bank, 4 voices in V01-V04, the other slots initialised "
            "voices, 4104 bytes\n");

  const Bytes mine = read_file("mine.syx");
  ASSERT_TRUE(tx81z::send_screen_take(mine).takes());
  ASSERT_TRUE(tx81z::checksum_ok(mine));
  // A DX21 voice as a TX81Z keeps it: nothing in the bytes it never had.
  VoiceRecord dx_voice = record_of(dx, 12);
  // The end of the range is exclusive, so bytes 73 to 83 are cleared. This is done on the expected
  // record, as the source bank still holds what the DX21 dump had there.
  std::fill(dx_voice.begin() + 73, dx_voice.begin() + 84, 0);
  VoiceRecord warm_pad = record_of(b, 7);
  std::copy_n("WARM PAD  ", 10, warm_pad.begin() + tx81z::kVoiceNameOffset);
  // In the order of the sources, so chosen[k - 1] is what slot k must hold.
  const VoiceRecord chosen[] = {record_of(a, 3), warm_pad, record_of(two_second, 5), dx_voice};

  const Bytes held = held_after_sending(mine);
  for (int k = 1; k <= 4; ++k) {
    // Two separate checks. The first compares the sound with its source, both reduced to what a
    // TX81Z keeps. The second compares raw bytes with the written file, so compose must already
    // write each record in its kept form and sending it changes nothing.
    EXPECT_EQ(tx81z::voice_as_kept(record_of(held, k)), tx81z::voice_as_kept(chosen[k - 1]))
        << "slot " << k;
    EXPECT_EQ(record_of(held, k), record_of(mine, k)) << "slot " << k << " goes in as kept";
  }
  for (int k = 5; k <= tx81z::kVoiceCount; ++k) {
    EXPECT_EQ(record_of(held, k), tx81z::initialised_voice()) << "slot " << k;
  }
}

TEST_F(BankCommandsTest, ComposeStartsFromABankAtTheSlotAsked) {
  make_sources();
  const Outcome r = run([](Streams io) {
    // Two voices from V31 on fill V31 and V32, exactly to the end of the bank. The starting file
    // two.syx holds two Voice banks, and no number says which, so the first one is used.
    return compose("mine.syx", {"b.mid:V01", "NEW=a.syx:32"}, 31, "two.syx", io);
  });
  ASSERT_EQ(r.status, kDone) << r.err;
  EXPECT_NE(r.err.find("in V31-V32, the other slots as in two.syx"), std::string::npos) << r.err;
  const Bytes mine = read_file("mine.syx");
  // Built again with the arguments make_sources() used, which gives the same bytes. Slots 1-30 are
  // compared raw: they come through from the starting bank unchanged.
  const Bytes one = distinct_bank("ONE", 3);
  for (int k = 1; k <= 30; ++k) {
    EXPECT_EQ(record_of(mine, k), record_of(one, k)) << "slot " << k << ": the first Voice bank's";
  }
  EXPECT_EQ(name_at(mine, tx81z::voice_name_offset(31)), "STRINGS 01");
  EXPECT_EQ(name_at(mine, tx81z::voice_name_offset(32)), "NEW       ");
}

TEST_F(BankCommandsTest, ComposeWritesNothingOnAnyError) {
  make_sources();
  write_file("notes.txt", text("no banks here\n"));
  // 2000 bytes hold the header and 15 whole voices, since (2000 - 6) / 128 is just over 15. Voice
  // 20 would start at 6 + 128 * 19 = 2438, past the end.
  write_file("cut.syx", resized(a, 2000));
  struct Case {
    std::vector<std::string> sources;
    int at;
    std::string bank;
    int status;
    std::string complaint;
  };
  // Three voices from V31 on would need V31-V33, but 32 - 31 + 1 leaves only 2 slots.
  const std::vector<std::string> three = {"a.syx:1", "a.syx:2", "a.syx:3"};
  // Words that cannot be right give kBadUsage; words that are right but meet an unfit file give
  // kFileFailed. In "a.syx:0:V03" the 0 is no bank number, so "a.syx:0" is taken as the path and
  // the complaint is about a file. In the last case the first source is good, yet the missing
  // second one still stops the whole write.
  const Case cases[] = {
      {{"a.syx"}, 1, "", kBadUsage, "patchferry: a.syx: not a voice: name one FILE:SLOT"},
      {{"a.syx:V33"}, 1, "", kBadUsage, "patchferry: a.syx:V33: not a voice"},
      {{":V03"}, 1, "", kBadUsage, "patchferry: :V03: not a voice"},
      {{"a.syx:0:V03"}, 1, "", kFileFailed, "patchferry: a.syx:0: No such file or directory"},
      {{"ELEVEN CHRS=a.syx:1"},
       1,
       "",
       kBadUsage,
       "the name \"ELEVEN CHRS\" is refused: a voice name has 10 characters at most"},
      {{"CAF\xC3\x89=a.syx:1"}, 1, "", kBadUsage, "a TX81Z cannot show character 4"},
      {{"TAB\tX=a.syx:1"}, 1, "", kBadUsage, "a TX81Z cannot show character 4"},
      {three, 31, "", kBadUsage,
       "patchferry: mine.syx: 3 voices from V31 on, but only 2 slots are left: nothing written"},
      {{"nofile.syx:1"}, 1, "", kFileFailed, "patchferry: nofile.syx: No such file or directory"},
      {{"notes.txt:1"}, 1, "", kFileFailed, "patchferry: notes.txt:1: no Voice bank in it"},
      {{"a.syx:2:V01"}, 1, "", kFileFailed, "a.syx:2:V01: it holds only 1 Voice bank"},
      {{"cut.syx:V20"}, 1, "", kFileFailed, "voice 20 is not whole in its Voice bank"},
      {{"a.syx:1"}, 1, "notes.txt", kFileFailed, "no whole Voice bank in it to start from"},
      {{"a.syx:1", "nofile.syx:2"}, 1, "", kFileFailed, "nofile.syx: No such file"},
  };
  for (const Case& c : cases) {
    // Put back before each case, so that every one starts from known contents and a stray write in
    // one cannot hide another.
    write_file("mine.syx", text("old"));
    const Outcome r =
        run([&](Streams io) { return compose("mine.syx", c.sources, c.at, c.bank, io); });
    EXPECT_EQ(r.status, c.status) << c.sources.front();
    // Only a part of the message is looked for, as some complaints are given without the program
    // name and path in front.
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
    EXPECT_EQ(read_file("mine.syx"), text("old")) << c.sources.front() << ": nothing written";
  }
}

TEST_F(BankCommandsTest, ASourcePathMayHoldColonsAndEquals) {
  const Bytes odd = distinct_bank("ODD", 5);
  // The file must exist before parse_voice_source() is called: whether ":2" is part of the path or
  // a bank number depends on what is on the disk.
  write_file("take:2", odd);
  write_file("a=b.syx", distinct_bank("EQ", 6));
  write_file("multi.syx", cat({distinct_bank("ONE", 3), distinct_bank("TWO", 4)}));
  struct Case {
    std::string text;
    // No value means that no NAME= was given, which is different from an empty name.
    std::optional<std::string> name;
    std::string file;
    int bank, number;
  };
  // An existing file wins over a split: "take:2" is a path, while "multi.syx:2" does not exist and
  // so means bank 2. The same holds for "a=b.syx". Where a name is split off, the first equals
  // sign ends it, so "X=Y=nofile:3" names X and the file "Y=nofile". In "dir/c:d.syx:v7" the
  // middle part is no number and stays in the path; a small v serves as well.
  const Case cases[] = {
      {"take:2:V05", std::nullopt, "take:2", 1, 5},  // the file that exists
      {"multi.syx:2:V05", std::nullopt, "multi.syx", 2, 5},
      {"nofile:2:V05", std::nullopt, "nofile", 2, 5},  // neither exists: the two-colon form
      {"a=b.syx:V01", std::nullopt, "a=b.syx", 1, 1},
      {"NEW=a=b.syx:V01", "NEW", "a=b.syx", 1, 1},
      {"X=Y=nofile:3", "X", "Y=nofile", 1, 3},
      {"dir/c:d.syx:v7", std::nullopt, "dir/c:d.syx", 1, 7},
  };
  for (const Case& c : cases) {
    const std::optional<VoiceSource> s = parse_voice_source(c.text);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->name, c.name) << c.text;
    EXPECT_EQ(s->file, c.file) << c.text;
    EXPECT_EQ(s->slot.bank, c.bank) << c.text;
    EXPECT_EQ(s->slot.number, c.number) << c.text;
  }
  // The same rule through the whole command: voice 5 of the file "take:2" lands in slot 1. With
  // "-" the bank's bytes come out in r.out, so they are turned back into Bytes to find the name.
  const Outcome r = run([](Streams io) { return compose("-", {"take:2:V05"}, 1, "", io); });
  ASSERT_EQ(r.status, kDone) << r.err;
  EXPECT_EQ(name_at(text(r.out), tx81z::voice_name_offset(1)), "ODD 05    ")
      << "OUT - is standard output";
}

// An All-Data file with bytes before, between and after its dumps, and a
// real-time byte inside its Voice bank, as a sequencer may leave one.
Bytes all_data_with_junk(const Bytes& voices) {
  Bytes with_clock = voices;
  // Offset 3000 lies in the record of voice 24, which spans 2950-3077. Voices before it keep their
  // offsets and later ones move up by one, so V05 and V30 test both sides of the clock byte.
  with_clock.insert(with_clock.begin() + 3000, 0xF8);
  return cat(
      {text("junk"), with_clock, text("--"), test_support::performance_bank("PERF"), text("end")});
}

TEST_F(BankCommandsTest, RenameChangesTheNameAndChecksumAndNothingElse) {
  const Bytes voices = distinct_bank("PIANO", 1);
  struct Case {
    std::string file;
    Bytes bytes;
    std::string slot;
    size_t name_at;  // where the voice's name lies in the file
  };
  const Bytes all_data = all_data_with_junk(voices);
  const Bytes mid = midi_file(voices);
  const Bytes two = cat({distinct_bank("ONE", 3), voices});
  // In a MIDI file the event headers shift the bank's bytes, so the offset is found by looking for
  // the old name. The name must stand there unbroken; if it did not, the result would be the
  // file's size.
  const auto name_in = [](const Bytes& file, int voice) {
    const std::string old = test_support::bank_name("PIANO", voice);
    const auto it = std::search(file.begin(), file.end(), old.begin(), old.end());
    return static_cast<size_t>(it - file.begin());
  };
  // The 4 is the length of "junk". In two.syx the PIANO bank comes second, so a whole dump is
  // added, and the slot must be given as 2:V05 to reach it.
  const Case cases[] = {
      {"ALL.TXZ", all_data, "V05", 4 + tx81z::voice_name_offset(5)},
      {"all2.TXZ", all_data, "30", 4 + tx81z::voice_name_offset(30) + 1},  // past the clock
      {"seq.mid", mid, "V05", name_in(mid, 5)},
      {"seq2.mid", mid, "v31", name_in(mid, 31)},  // in the continuation packet
      {"two.syx", two, "2:V05", tx81z::kVoiceDumpSize + tx81z::voice_name_offset(5)},
  };
  for (const Case& c : cases) {
    write_file(c.file, c.bytes);
    const Outcome r = run([&](Streams io) { return rename(c.file, c.slot, "Soft Keys", io); });
    ASSERT_EQ(r.status, kDone) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find("renamed Soft Keys in place, checksum recomputed"), std::string::npos)
        << r.err;
    const Bytes after = read_file(c.file);
    ASSERT_EQ(after.size(), c.bytes.size()) << c.file;
    EXPECT_EQ(name_at(after, c.name_at), "Soft Keys ") << c.file;
    // The name's bytes that changed and the checksum: nothing else.
    const std::vector<size_t> changed = differences(c.bytes, after);
    ASSERT_FALSE(changed.empty());
    // The changed offsets are in ascending order and the checksum follows all the names, so the
    // last entry is left out and the rest must lie in the ten bytes of the name. The checksum
    // itself is checked just below.
    for (size_t i = 0; i + 1 < changed.size(); ++i) {
      EXPECT_GE(changed[i], c.name_at) << c.file;
      EXPECT_LT(changed[i], c.name_at + 10) << c.file;
    }
    // This covers every dump in the file, so a Performance bank or another Voice bank beside the
    // renamed one must still have a right checksum too. The equal count below shows that no dump
    // was broken up or lost.
    const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(after);
    for (const tx81z::SysExMessage& m : messages) {
      EXPECT_EQ(m.checksum, tx81z::Checksum::kRight) << c.file << " offset " << m.offset;
    }
    EXPECT_EQ(tx81z::find_messages(c.bytes).size(), messages.size());
  }
}

TEST_F(BankCommandsTest, RenameRefusesAndLeavesTheFileAsItWas) {
  const Bytes voices = distinct_bank("PIANO", 1);
  write_file("a.syx", voices);
  write_file("cut.syx", resized(voices, 3000));
  write_file("p.syx", test_support::performance_bank("PERF"));
  struct Case {
    std::string file, slot, name;
    int status;
    std::string complaint;
  };
  // In cut.syx voice 1 lies whole within the first 3000 bytes and is still refused: a rename needs
  // the complete bank, not just the voice. The sequence ESC [2J would clear a terminal's screen if
  // it were printed as it is.
  const Case cases[] = {
      {"a.syx", "V01", "MUCH TOO LONG", kBadUsage, "a voice name has 10 characters at most"},
      {"a.syx", "V01", "\x1B[2J", kBadUsage, "a TX81Z cannot show character 1"},
      {"a.syx", "V33", "X", kBadUsage, "a voice is named 1-32"},
      {"a.syx", "2:V01", "X", kFileFailed, "it holds only 1 Voice bank"},
      {"cut.syx", "V01", "X", kFileFailed, "its Voice bank cannot be rewritten: it is cut"},
      {"p.syx", "V01", "X", kFileFailed, "no Voice bank in it"},
      {"nofile", "V01", "X", kFileFailed, "No such file or directory"},
      {"-", "V01", "X", kBadUsage, "standard input cannot be rewritten in place"},
  };
  for (const Case& c : cases) {
    const Outcome r = run([&](Streams io) { return rename(c.file, c.slot, c.name, io); });
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
    // Checked for every case, whatever the name: no raw escape byte may reach the error output,
    // where a terminal would act on it.
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << "a name is shown safely";
  }
  // Read once after all the cases, so a change made by any one of them would show.
  EXPECT_EQ(read_file("a.syx"), voices);
  EXPECT_EQ(read_file("cut.syx"), resized(voices, 3000));
}

TEST_F(BankCommandsTest, RenameRightsAWrongChecksumAndKeepsALinkALink) {
  Bytes voices = distinct_bank("PIANO", 1);
  // The checksum is the last byte but one, before the closing F7. Flipping bits with 0x11 changes
  // any value and leaves the top bit alone, so it stays a valid data byte and only the sum is
  // wrong.
  voices[voices.size() - 2] ^= 0x11;
  write_file("real.syx", voices);
  ASSERT_EQ(::symlink("real.syx", "link.syx"), 0);
  const Outcome r = run([](Streams io) { return rename("link.syx", "1", "LINKED", io); });
  ASSERT_EQ(r.status, kDone) << r.err;
  EXPECT_NE(r.err.find("checksum was wrong, now right"), std::string::npos) << r.err;
  // A new file moved over link.syx would have replaced the link with a plain file and left
  // real.syx as it was, so both the link and its target are checked.
  EXPECT_TRUE(fs::is_symlink("link.syx"));
  const Bytes after = read_file("real.syx");
  EXPECT_TRUE(tx81z::checksum_ok(after));
  EXPECT_EQ(name_at(after, tx81z::voice_name_offset(1)), "LINKED    ");
}

// One entry for each slot, with index 0 for V01 and the padding removed. `at` is where the bank
// starts, for a file with more than one.
std::vector<std::string> names_of(const Bytes& bank, size_t at = 0) {
  std::vector<std::string> names;
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    std::string n = name_at(bank, at + tx81z::voice_name_offset(v));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    names.push_back(n);
  }
  return names;
}

// A bank of the names given for its first voices (the rest "ZZ nn", all
// sounds apart); voices of the same `sounds` value but 0 are the same
// sound.
Bytes bank_of(const std::vector<std::string>& first_names, const std::vector<int>& sounds) {
  Bytes bank = distinct_bank("ZZ", 9);
  // A voice takes over the record of the first earlier voice with the same value, and only then
  // gets its own name, since the copy brings the other's name along. With sounds {7, 0, 0, 7}
  // voice 4 becomes a copy of voice 1 under its own name. `sounds` needs an entry for each name
  // given.
  for (size_t k = 0; k < first_names.size(); ++k) {
    for (size_t j = 0; j < k; ++j) {
      if (sounds[k] != 0 && sounds[j] == sounds[k]) {
        put_record(bank, static_cast<int>(k + 1), record_of(bank, static_cast<int>(j + 1)));
        break;
      }
    }
    bank = named(bank, static_cast<int>(k + 1), first_names[k]);
  }
  return bank;
}

TEST_F(BankCommandsTest, SortPutsTheVoicesInOrderKeepingEveryByteOfThem) {
  // Capitals and small letters alike, numbers as numbers, equal names in
  // their old order; same sounds side by side where the first of them
  // stands.
  const std::vector<std::string> first = {"pad 10", "Bass",  "PAD 9",   "bell",
                                          "Bass",   "ORGAN", "A PIANO", "BRASS"};
  // Voices 1, 4 and 8, which are "pad 10", "bell" and "BRASS", share one sound; the others stand
  // alone.
  const std::vector<int> sounds = {7, 0, 0, 7, 0, 0, 0, 7};
  Bytes voices = bank_of(first, sounds);
  struct Case {
    SortOrder order;
    std::vector<std::string> expected_first;  // before the "ZZ nn" voices
    std::vector<int> from;                    // the old slots they come from
  };
  // By name, the two "Bass" stay in the order 2, 5, and "PAD 9" comes before "pad 10" because 9 is
  // less than 10. By sound, "bell" is the first of its group in name order, so "BRASS" and "pad
  // 10" follow it, which moves "pad 10" up from slot 8 to slot 6.
  const Case cases[] = {
      {SortOrder::kName,
       {"A PIANO", "Bass", "Bass", "bell", "BRASS", "ORGAN", "PAD 9", "pad 10"},
       {7, 2, 5, 4, 8, 6, 3, 1}},
      {SortOrder::kSound,
       {"A PIANO", "Bass", "Bass", "bell", "BRASS", "pad 10", "ORGAN", "PAD 9"},
       {7, 2, 5, 4, 8, 1, 6, 3}},
  };
  for (const Case& c : cases) {
    // Made anew from the unsorted voices for each order, so the second sort does not start from
    // the result of the first.
    const Bytes file = all_data_with_junk(voices);
    write_file("ALL.TXZ", file);
    const Outcome r = run([&](Streams io) { return sort("ALL.TXZ", c.order, io); });
    ASSERT_EQ(r.status, kDone) << r.err;
    EXPECT_NE(r.err.find("its Performance bank is left as it was"), std::string::npos) << r.err;
    const Bytes after = read_file("ALL.TXZ");
    ASSERT_EQ(after.size(), file.size());
    const std::vector<tx81z::SysExMessage> m = tx81z::find_messages(after);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].checksum, tx81z::Checksum::kRight);
    const std::vector<tx81z::Slot> slots = tx81z::slots_of(m[0]);
    for (size_t k = 0; k < c.expected_first.size(); ++k) {
      EXPECT_EQ(shown_name(slots[k]), c.expected_first[k]) << "slot " << k + 1;
      // The names alone could not tell the two "Bass" apart, but their records differ in the first
      // byte, the old slot number. Comparing whole records therefore also proves that equal names
      // kept their order.
      const VoiceRecord from = record_of(voices, c.from[k]);
      EXPECT_EQ(slots[k].record, Bytes(from.begin(), from.end()))
          << "slot " << k + 1 << ": every byte of its record";
    }
    // The eight named voices fill slots 1-8, and the "ZZ" voices after them are already in order,
    // so each of those stays in its slot.
    EXPECT_EQ(shown_name(slots[8]), "ZZ 09");
    EXPECT_EQ(shown_name(slots[31]), "ZZ 32");
    // The junk, the clock byte and the Performance bank where they were.
    const size_t perf = m[1].offset;
    // Starts two bytes early to take in the "--" between the dumps, and runs on through the
    // closing text.
    EXPECT_TRUE(std::equal(file.begin() + static_cast<ptrdiff_t>(perf - 2), file.end(),
                           after.begin() + static_cast<ptrdiff_t>(perf - 2)));
    // 4 bytes of "junk" and 3000 of the bank: the clock byte keeps its place in the file while the
    // records are moved around it.
    EXPECT_EQ(after[3004], 0xF8);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 10, file.begin()));
  }
}

TEST_F(BankCommandsTest, SortOfABankInOrderWritesNothing) {
  const Bytes voices = bank_of({"A", "B"}, {0, 0});
  write_file("a.syx", voices);
  // A first sort makes sure that the bank is in the command's own order, so the second run is the
  // one under test.
  ASSERT_EQ(run([](Streams io) { return sort("a.syx", SortOrder::kName, io); }).status, kDone);
  const Bytes once = read_file("a.syx");
  ::chmod("a.syx", 0444);  // a second write would fail
  const Outcome r = run([](Streams io) { return sort("a.syx", SortOrder::kName, io); });
  EXPECT_EQ(r.status, kDone) << r.err;
  EXPECT_EQ(r.err, "a.syx  already in order by name: left as it was\n");
  EXPECT_EQ(read_file("a.syx"), once);
}

TEST_F(BankCommandsTest, SortSortsEachVoiceBankOfAMidiFileOnItsOwn) {
  const Bytes one = bank_of({"Z ONE", "A ONE"}, {0, 0});
  const Bytes two = bank_of({"Y TWO", "B TWO"}, {0, 0});
  write_file("seq.mid", midi_file(one));
  write_file("two.syx", cat({one, two}));
  ASSERT_EQ(run([](Streams io) { return sort("seq.mid", SortOrder::kName, io); }).status, kDone);
  // find_messages() joins the two SysEx events of the MIDI file, so its bytes can be read as one
  // plain bank.
  EXPECT_EQ(names_of(tx81z::find_messages(read_file("seq.mid")).at(0).bytes)[0], "A ONE");
  const Outcome r = run([](Streams io) { return sort("two.syx", SortOrder::kName, io); });
  ASSERT_EQ(r.status, kDone) << r.err;
  const Bytes after = read_file("two.syx");
  EXPECT_EQ(names_of(after)[0], "A ONE");
  // Were the voices of both banks sorted together, "B TWO" would follow "A ONE" in the first bank.
  // Heading the second bank shows that no voice crossed over.
  EXPECT_EQ(names_of(after, tx81z::kVoiceDumpSize)[0], "B TWO");
  EXPECT_NE(r.err.find("two.syx  2:V01  B TWO  (was 2:V02)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace commands
