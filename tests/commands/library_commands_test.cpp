// SPDX-License-Identifier: GPL-3.0-or-later
// find, dups, diff and extract across a small library.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "commands/command_test.h"
#include "commands/dups.h"
#include "library/library_files.h"
#include "sim/sent_form.h"
#include "tx81z/verify.h"
#include "tx81z/voice_edit.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
using test_support::all_data_bank;
using test_support::bank_name;
using test_support::performance_bank;
using test_support::resized;
using test_support::voice_bank;

// Builds bank dumps in memory, writes them to files with relative paths, runs one command through
// `run` and checks its status, standard output and standard error apart from each other. The
// helpers work on a copy of a bank and end by putting its checksum right, so a test can alter one
// voice and still have a whole dump. Voices are numbered from 1 here, as in the printed slots.
// Expected text is mostly spelled out in full, which pins down the order and the spacing of the
// output as well as its content.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Voice 1 starts right after the 6 header bytes; with 128-byte records voice 7 starts at 6 + 6 *
// 128 = 774. `voice` must be 1 to 32, and the pointer is good only while the bank keeps its
// storage. Writing through it leaves the checksum stale.
uint8_t* record_of(Bytes& bank, int voice) {
  return bank.data() + 6 + tx81z::kVoiceRecordSize * static_cast<size_t>(voice - 1);
}

// Takes the bank by value, so the caller's copy stays as it was. The name always gets the number 0
// behind it: "Grand" is later listed as "Grand 00". The sound data of the record is not touched.
Bytes renamed(Bytes bank, int voice, const std::string& name) {
  test_support::put_text(bank, tx81z::voice_name_offset(voice), bank_name(name, 0));
  return with_checksum(bank);
}

// `byte` counts from 0 inside the record: changed(b, 5, 10, 3) writes to 6 + 4 * 128 + 10 = 528.
// The name is left alone, so diff sees a change of sound only.
Bytes changed(Bytes bank, int voice, size_t byte, uint8_t value) {
  record_of(bank, voice)[byte] = value;
  return with_checksum(bank);
}

// A Voice bank whose 32 sounds all differ (voice_bank() repeats its data
// every 25 records), told apart from another such bank by `mark`.
Bytes distinct_bank(const std::string& prefix, uint8_t mark) {
  Bytes bank = voice_bank(prefix);
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    // Byte 0 keeps the 32 voices of one bank apart, byte 1 keeps voice n of this bank apart from
    // voice n of another. Two banks made with the same mark would hold equal sounds.
    record_of(bank, v)[0] = static_cast<uint8_t>(v);
    record_of(bank, v)[1] = mark;
  }
  return with_checksum(bank);
}

// Declared ahead of its body because the standard input test needs it before the extract tests do.
Bytes single_voice_of(const Bytes& bank, int voice);

// Matches whole lines only. The newline put in front lets the first line match like the others; a
// last line without its newline does not count.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class LibraryCommandsTest : public CommandTest {
 protected:
  // lib/a.syx, lib/notes.txt, lib/pipe (a FIFO), lib/sub/b.mid (a MIDI
  // file), lib/sub/c.syx and lib/sub/loop, a link back to lib.
  void make_library() {
    fs::create_directories("lib/sub");
    write_file("lib/a.syx", voice_bank("PIANO"));
    // Voice 3 of this bank is the only name in the tree that contains "grand", so a search for it
    // must get through the MIDI file to match.
    write_file("lib/sub/b.mid", midi_file(renamed(voice_bank("STRINGS"), 3, "Grand")));
    write_file("lib/sub/c.syx", performance_bank("EPIANO"));
    write_file("lib/notes.txt", text("my banks\n"));
    // The target is relative to the link's own directory, lib/sub, so it leads to lib. A walk that
    // followed it would come round to the same files again.
    fs::create_directory_symlink("..", "lib/sub/loop");
    // Opening a FIFO for reading normally blocks until a writer appears, so a walk that tried to
    // read this one would hang the test rather than fail it.
    ASSERT_EQ(mkfifo("lib/pipe", 0600), 0);
  }
};

TEST_F(LibraryCommandsTest, FindWalksDirectoriesInNameOrderWithoutFollowingLinks) {
  make_library();
  // The odd capitals check that case is ignored, and EPIANO that a match may start inside a name.
  // All 32 voices and all 24 performances match, so the full listing also fixes the order of files
  // and slots.
  const Outcome r = run([](Streams io) { return find("pIaNo", {"lib"}, io); });
  EXPECT_EQ(r.status, kDone);
  EXPECT_EQ(r.err, "");
  std::string expected;
  for (int v = 1; v <= 32; ++v) {
    expected += "lib/a.syx  V" + two_digits(v) + "  PIANO " + two_digits(v) + "\n";
  }
  for (int p = 1; p <= 24; ++p) {
    expected += "lib/sub/c.syx  P" + two_digits(p) + "  EPIANO " + two_digits(p) + "\n";
  }
  EXPECT_EQ(r.out, expected);

  // b.mid is reached twice, through its directory and by its own name, but gives one line. The
  // slash at the end of "lib/sub/" must not be doubled in the printed path.
  const Outcome grand = run([](Streams io) {
    return find("grand", {"lib/sub/", "lib/sub/b.mid"}, io);
  });
  EXPECT_EQ(grand.out, "lib/sub/b.mid  V03  Grand 00\n") << "each file once";
}

TEST_F(LibraryCommandsTest, FindGoesOnPastWhatCannotBeReadAndFailsAtTheEnd) {
  make_library();
  // The only match lies between two arguments that fail, so the search must go on after the first
  // error, and the last one must not cost the match already found.
  const Outcome r = run([](Streams io) {
    return find("grand", {"nothing", "lib", "lib/pipe"}, io);
  });
  EXPECT_EQ(r.status, kTrouble) << "as grep(1): trouble even when something matched";
  EXPECT_EQ(r.out, "lib/sub/b.mid  V03  Grand 00\n");
  EXPECT_EQ(r.err,
            "patchferry: nothing: No such file or directory\n"
            "patchferry: lib/pipe: not a regular file\n")
      << "a FIFO inside a directory is passed over, one named is not";
}

TEST_F(LibraryCommandsTest, TheWalkTakesEachFileOnceAndPassesOverHugeOnes) {
  fs::create_directories("lib/deep/er");
  write_file("lib/deep/er/a.syx", voice_bank("PIANO"));
  // Both names lead to the same file. The walk comes to lib/deep before lib/link.syx, so the
  // deeper path is the one printed.
  fs::create_hard_link("lib/deep/er/a.syx", "lib/link.syx");
  write_file("lib/huge.syx", voice_bank("PIANO"));
  // Growing the file to one byte past the limit keeps a real bank at its start: reading it would
  // give a second "PIANO 01" line.
  fs::resize_file("lib/huge.syx", library::kLargestFile + 1);
  // The hex escape ends at the y, which is no hex digit, so the name holds one control character.
  // It is printed as a question mark, while the backslash is printed as it is.
  write_file("lib/x\x01y\\z.syx", voice_bank("ODD"));

  const Outcome r = run([](Streams io) { return find("01", {"lib"}, io); });
  EXPECT_EQ(r.status, kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "lib/deep/er/a.syx  V01  PIANO 01\n"
            "lib/x?y\\z.syx  V01  ODD 01\n")
      << "a second link to a file and a file too large for a bank are passed over";

  // The same file that the walk passes over in silence is an error when the user names it.
  const Outcome named = run([](Streams io) { return find("01", {"lib/huge.syx"}, io); });
  EXPECT_EQ(named.status, kTrouble);
  EXPECT_EQ(named.err, "patchferry: lib/huge.syx: larger than any bank file (over 16 MiB)\n");
}

TEST_F(LibraryCommandsTest, FindSaysByItsStatusWhetherAnythingMatched) {
  make_library();
  // No match has a status of its own and no message, which lets a script tell it from trouble.
  const Outcome none = run([](Streams io) { return find("zither", {"lib"}, io); });
  EXPECT_EQ(none.status, kNoMatch);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
  const Outcome some = run([](Streams io) { return find("grand", {"lib"}, io); });
  EXPECT_EQ(some.status, kDone);
}

// Standard input read from a file while it lives.
class InputFrom {
 public:
  // Keeps a duplicate of the present standard input, then puts the file in its place. The
  // descriptor from open can be closed at once, because descriptor 0 holds the file open by
  // itself.
  explicit InputFrom(const std::string& path) : saved_(::dup(STDIN_FILENO)) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  // Putting the saved descriptor back also closes the file on descriptor 0, so the next test finds
  // standard input as it was.
  ~InputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  InputFrom(const InputFrom&) = delete;
  InputFrom& operator=(const InputFrom&) = delete;

 private:
  int saved_;
};

TEST_F(LibraryCommandsTest, DashIsStandardInputAndStandardOutput) {
  const Bytes bank = voice_bank("PIANO");
  // convert must give back exactly `bank`, so it has to drop the junk in front and undo what
  // with_device() changed.
  write_file("in.syx", cat({text("junk"), with_device(bank, 3)}));
  {
    // Each block opens in.syx again, so every command starts at its first byte however much the
    // one before has read.
    InputFrom in("in.syx");
    const Outcome r = run([](Streams io) { return find("piano 07", {"-", "-"}, io); });
    EXPECT_EQ(r.out, "-  V07  PIANO 07\n") << "standard input is read once";
    EXPECT_EQ(r.status, kDone);
  }
  {
    InputFrom in("in.syx");
    // With the data on standard output, the report has to go to standard error, or it would end up
    // inside the bank file.
    const Outcome r = run([](Streams io) { return convert("-", "-", std::nullopt, io); });
    EXPECT_EQ(r.status, kDone);
    EXPECT_EQ(r.out, std::string(bank.begin(), bank.end())) << "the bank file, and nothing else";
    EXPECT_TRUE(has_line(r.err, "-  written: Voice bank, 4104 bytes")) << r.err;
  }
  {
    InputFrom in("in.syx");
    const Outcome r = run([](Streams io) { return extract("-", "V07", "-", io); });
    EXPECT_EQ(r.status, kDone);
    const Bytes voice = single_voice_of(bank, 7);
    EXPECT_EQ(r.out, std::string(voice.begin(), voice.end()));
  }
  {
    InputFrom in("in.syx");
    const Outcome r = run([](Streams io) { return info({"-"}, false, io); });
    EXPECT_TRUE(has_line(r.out, "-  V01  PIANO 01")) << r.out;
  }
}

TEST_F(LibraryCommandsTest, DupsGroupsTheSameSoundUnderAnyNameAcrossFiles) {
  fs::create_directory("lib");
  const Bytes a = distinct_bank("VOICE", 0);
  Bytes b = distinct_bank("OTHER", 1);
  // The cast is there because record_of() takes a bank it may write to; `a` is const and is only
  // read here. The copy brings the name along too, which is why the voices are renamed below.
  std::copy_n(record_of(const_cast<Bytes&>(a), 1), tx81z::kVoiceRecordSize, record_of(b, 5));
  std::copy_n(record_of(const_cast<Bytes&>(a), 1), tx81z::kVoiceRecordSize, record_of(b, 1));
  record_of(b, 1)[48] |= 0x10;  // chorus, which a TX81Z does not keep
  std::copy_n(record_of(const_cast<Bytes&>(a), 3), tx81z::kVoiceRecordSize, record_of(b, 7));
  std::copy_n(record_of(const_cast<Bytes&>(a), 2), tx81z::kVoiceRecordSize, record_of(b, 2));
  // One flipped bit makes b's voice 2 a near miss of a's voice 2: it must appear in no group
  // although the names are equal.
  record_of(b, 2)[41] ^= 1;  // another LFO speed: another sound
  // renamed() also puts the checksum right, which the copies and bit changes above left stale.
  b = renamed(renamed(renamed(b, 1, "CHORUS"), 5, "RENAMED"), 7, "THIRD");
  write_file("lib/a.syx", a);
  write_file("lib/b.syx", b);

  // a.syx is given twice, through lib and by name. If it were read twice, each of its voices would
  // be a duplicate of itself.
  const Outcome r = run([](Streams io) { return dups({"lib", "lib/a.syx"}, io); });
  EXPECT_EQ(r.status, kDone);
  EXPECT_EQ(r.out,
            "lib/a.syx  V01  VOICE 01\n"
            "lib/b.syx  V01  CHORUS 00\n"
            "lib/b.syx  V05  RENAMED 00\n"
            "\n"
            "lib/a.syx  V03  VOICE 03\n"
            "lib/b.syx  V07  THIRD 00\n");
}

// The grouping sorts voices by a digest of their sound and then compares
// the sounds themselves: with every digest the same it must still group
// exactly the equal sounds, in the order they first appear.
TEST_F(LibraryCommandsTest, DupsGroupsOnlyEqualSoundsEvenWhenAllDigestsAreAlike) {
  fs::create_directory("lib");
  const Bytes a = distinct_bank("VOICE", 0);
  Bytes b = distinct_bank("OTHER", 1);
  std::copy_n(record_of(const_cast<Bytes&>(a), 1), tx81z::kVoiceRecordSize, record_of(b, 5));
  std::copy_n(record_of(const_cast<Bytes&>(a), 3), tx81z::kVoiceRecordSize, record_of(b, 7));
  std::copy_n(record_of(const_cast<Bytes&>(a), 2), tx81z::kVoiceRecordSize, record_of(b, 2));
  record_of(b, 2)[41] ^= 1;  // another sound
  b = renamed(renamed(b, 5, "RENAMED"), 7, "THIRD");
  Bytes in = distinct_bank("INPUT", 2);
  std::copy_n(record_of(const_cast<Bytes&>(a), 3), tx81z::kVoiceRecordSize, record_of(in, 4));
  in = renamed(in, 4, "FROM IN");
  write_file("lib/a.syx", a);
  write_file("lib/b.syx", cat({b, b}));  // a second bank in the file: 2:V01...
  write_file("in.syx", in);

  // Groups follow the first appearance of their sound in the order of the arguments. Standard
  // input comes first and its V04 equals voice 3 of a.syx, so that group stands before the one for
  // voice 1.
  const std::string expected =
      "-  V04  FROM IN 00\n"
      "lib/a.syx  V03  VOICE 03\n"
      "lib/b.syx  V07  THIRD 00\n"
      "lib/b.syx  2:V07  THIRD 00\n"
      "\n"
      "lib/a.syx  V01  VOICE 01\n"
      "lib/b.syx  V05  RENAMED 00\n"
      "lib/b.syx  2:V05  RENAMED 00\n";
  // b.syx holds the same bank twice, so each voice not in a group above pairs with its twin.
  // Voices 5 and 7 are left out as already listed, and voice 2 is called "VOICE 02" because its
  // record was copied from `a` without a new name.
  std::string same_bank;
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    if (v == 5 || v == 7) continue;
    const std::string name = (v == 2 ? "VOICE " : "OTHER ") + two_digits(v);
    same_bank += "\nlib/b.syx  V" + two_digits(v) + "  " + name + "\n";
    same_bank += "lib/b.syx  2:V" + two_digits(v) + "  " + name + "\n";
  }
  const SoundDigest alike = [](const tx81z::SoundKey&) -> uint64_t { return 7; };
  // Both digests must give the same text: the real one and one that returns 7 for every sound,
  // which leaves the whole decision to the comparison of the sounds.
  for (const SoundDigest digest : {SoundDigest{tx81z::sound_hash}, alike}) {
    // Opened inside the loop, since the first run uses up standard input.
    InputFrom input("in.syx");
    const Outcome r = run([digest](Streams io) { return dups({"-", "lib"}, io, digest); });
    EXPECT_EQ(r.status, kDone);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    // The min keeps substr() from throwing when the output is shorter than expected; the check
    // before it does not stop the test.
    EXPECT_EQ(r.out.substr(std::min(r.out.size(), expected.size())), same_bank)
        << "the two banks of b.syx: each voice a group";
  }
}

TEST_F(LibraryCommandsTest, DiffTellsTheSlotsThatDifferWithBothNames) {
  // Slot 2 gets a new name, slot 5 a new sound and slot 7 both, one for each form a line of the
  // report can take.
  Bytes b = renamed(voice_bank(), 2, "NEW");
  b = changed(b, 5, 10, 3);
  b = renamed(changed(b, 7, 10, 3), 7, "OTHER");
  write_file("a.syx", voice_bank());
  write_file("b.syx", b);
  const Outcome r = run([](Streams io) { return diff("a.syx", "b.syx", io); });
  EXPECT_EQ(r.status, kDiffer);
  EXPECT_EQ(r.out,
            "V02  VOICE 02    NEW 00      name only\n"
            "V05  VOICE 05    VOICE 05    sound only\n"
            "V07  VOICE 07    OTHER 00\n"
            "voices: 3 of 32 differ\n");

  // At 3000 bytes voice 23 is whole, ending at 6 + 23 * 128 = 2950, but voice 24 would need 3078.
  // Slots 24 to 32 are therefore missing, the 9 that differ below.
  write_file("cut.syx", cat({resized(voice_bank(), 3000), performance_bank()}));
  // all.syx is not written until after this run, so the second file is missing here.
  const Outcome cut = run([](Streams io) { return diff("cut.syx", "all.syx", io); });
  EXPECT_EQ(cut.status, kTrouble);
  EXPECT_EQ(cut.err, "patchferry: all.syx: No such file or directory\n");
  write_file("all.syx", all_data_bank());
  const Outcome both = run([](Streams io) { return diff("all.syx", "cut.syx", io); });
  EXPECT_EQ(both.status, kDiffer);
  EXPECT_EQ(both.out.find("V23"), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("V24  VOICE 24    (none)      only in the first\n"), std::string::npos);
  EXPECT_NE(both.out.find("voices: 9 of 32 differ\nperformances: 0 of 24 differ\n"),
            std::string::npos)
      << both.out;

  write_file("p.syx", performance_bank());
  // With no kind of bank in common there is nothing to compare. That is trouble, not a difference,
  // though standard output still tells what each file holds.
  const Outcome kinds = run([](Streams io) { return diff("a.syx", "p.syx", io); });
  EXPECT_EQ(kinds.status, kTrouble);
  EXPECT_EQ(kinds.out,
            "voices: only a.syx holds a Voice bank\n"
            "performances: only p.syx holds a Performance bank\n");
  EXPECT_EQ(kinds.err,
            "patchferry: a.syx and p.syx hold no Voice or Performance bank of the same kind\n");
}

TEST_F(LibraryCommandsTest, DiffDupsAndVerifyCallTheSameVoicesTheSame) {
  // A DX100 bank, and what a TX81Z sends back of it: its own pitch EG and
  // the bytes it does not keep.
  const Bytes dx = dx21_bank();
  const Bytes back = sim::kept_form(dx);
  // If the two dumps were equal byte for byte, the checks below would pass without testing what is
  // left out of the comparison.
  ASSERT_NE(dx, back);
  write_file("dx.syx", dx);
  write_file("back.syx", back);
  EXPECT_FALSE(tx81z::compare_kept(dx, back).any());
  const Outcome same = run([](Streams io) { return diff("dx.syx", "back.syx", io); });
  EXPECT_EQ(same.out, "voices: 0 of 32 differ\n");
  EXPECT_EQ(same.status, kDone);
  // Voices 7 and 32 of the bank share one sound, so the group runs across both files. The text
  // checked is its beginning, with dx.syx first as on the command line.
  const Outcome groups = run([](Streams io) { return dups({"dx.syx", "back.syx"}, io); });
  EXPECT_NE(groups.out.find("dx.syx  V07  DX 07\ndx.syx  V32  DX 32\nback.syx  V07  DX 07\n"),
            std::string::npos)
      << groups.out;

  // What it keeps differs for all three alike.
  write_file("back.syx", changed(back, 7, 10, 3));
  EXPECT_EQ(tx81z::compare_kept(dx, changed(back, 7, 10, 3)).voices, std::vector<int>{7});
  const Outcome one = run([](Streams io) { return diff("dx.syx", "back.syx", io); });
  EXPECT_EQ(one.out,
            "V07  DX 07       DX 07       sound only\n"
            "voices: 1 of 32 differ\n");
}

// Unpacks the packed record and packs it again as the two edit buffer dumps, 142 bytes together.
// It uses the program's own conversion, so the tests that compare with it check which voice is
// chosen and how it is written, not the conversion itself. The bank must reach to the end of the
// record.
Bytes single_voice_of(const Bytes& bank, int voice) {
  const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(
      bank.data() + 6 + tx81z::kVoiceRecordSize * static_cast<size_t>(voice - 1),
      tx81z::kVoiceRecordSize);
  return tx81z::edit_buffer_dumps(tx81z::unpack_voice(record));
}

TEST_F(LibraryCommandsTest, ExtractWritesTheVoiceAsAcedThenVced) {
  const Bytes first = distinct_bank("FIRST", 0), second = distinct_bank("SECOND", 1);
  // Junk and a performance bank stand around the first Voice bank. Only Voice banks are counted,
  // so 2:V01 means the first voice of `second`.
  write_file("two.syx", cat({text("junk"), first, performance_bank(), second}));
  struct Case {
    const char* slot;
    int status;
    Bytes out;
    // When left empty for a case that succeeds, the message is not checked.
    std::string said;
  };
  const Case cases[] = {
      {"7", kDone, single_voice_of(first, 7),
       "v.syx  written: V07 FIRST 07 of two.syx as a single voice (ACED and VCED), 142 bytes\n"},
      {"V07", kDone, single_voice_of(first, 7), ""},
      {"v32", kDone, single_voice_of(first, 32), ""},
      {"2:V01", kDone, single_voice_of(second, 1),
       "v.syx  written: 2:V01 SECOND 01 of two.syx as a single voice (ACED and VCED), 142 bytes\n"},
      {"3:V01", kFileFailed, {}, "patchferry: two.syx: it holds only 2 Voice banks\n"},
      {"0", kBadUsage, {}, ""},
      {"33", kBadUsage, {}, ""},
      {"P01", kBadUsage, {}, ""},
      {"0:V01", kBadUsage, {}, ""},
      {"V", kBadUsage, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    std::error_code ignored;
    // A file left by the case before would hide a failure to write, or look like output from a
    // case that must write none.
    fs::remove("v.syx", ignored);
    const Outcome r = run([&](Streams io) { return extract("two.syx", c.slot, "v.syx", io); });
    EXPECT_EQ(r.status, c.status);
    if (c.status == kBadUsage) {
      EXPECT_EQ(r.err, "patchferry: " + std::string(c.slot) +
                           ": a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank "
                           "of a file\n");
    } else if (c.status == kFileFailed) {
      EXPECT_EQ(r.err, c.said);
    } else if (!c.said.empty()) {
      EXPECT_EQ(r.err, c.said);
    }
    if (c.out.empty()) {
      EXPECT_FALSE(file_exists("v.syx"));
    } else {
      EXPECT_EQ(read_file("v.syx"), c.out);
    }
  }
}

TEST_F(LibraryCommandsTest, ExtractNeedsTheWholeVoiceAndAnotherFile) {
  write_file("cut.syx", resized(voice_bank(), 3000));
  // Voice 24 runs from byte 2950 to 3078, past the cut at 3000.
  const Outcome cut = run([](Streams io) { return extract("cut.syx", "V24", "v.syx", io); });
  EXPECT_EQ(cut.status, kFileFailed);
  EXPECT_EQ(cut.err, "patchferry: cut.syx: voice 24 is not whole in its Voice bank\n");
  // Voice 1 is whole in this file, so the refusal comes from the output being the input under
  // another spelling. The file must still hold its old bytes afterwards.
  const Outcome same = run([](Streams io) { return extract("cut.syx", "V01", "./cut.syx", io); });
  EXPECT_EQ(same.status, kBadUsage);
  EXPECT_EQ(read_file("cut.syx"), resized(voice_bank(), 3000));
  write_file("p.syx", performance_bank());
  const Outcome none = run([](Streams io) { return extract("p.syx", "1", "v.syx", io); });
  EXPECT_EQ(none.status, kFileFailed);
  EXPECT_EQ(none.err, "patchferry: p.syx: no Voice bank in it\n");
}

}  // namespace
}  // namespace commands
