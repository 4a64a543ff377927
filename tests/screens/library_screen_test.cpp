// SPDX-License-Identifier: GPL-3.0-or-later
// The library screen on the headless platform: the list of a small
// collection, filtering and sorting, hearing a voice, the keys that build a
// bank, writing it and sending it.

#include "screens/library_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "runtime/flow.h"
#include "runtime/program_state.h"
#include "screens/snapshots.h"
#include "sim/simulated_tx81z.h"
#include "support/fixture.h"
#include "support/small_collection.h"
#include "tx81z/bank_builder.h"

namespace {

using platform::function_key;
using platform::PcKey;
using test_support::Snapshots;

constexpr int64_t kMs = 1000;
const PcKey kDown{platform::scan::kDown, 0, 0};
const PcKey kUp{platform::scan::kUp, 0, 0};
const PcKey kEnd{platform::scan::kEnd, 0, 0};
const PcKey kPageDown{platform::scan::kPageDown, 0, 0};
const PcKey kTab{platform::scan::kTab, '\t', 0};
const PcKey kDelete{platform::scan::kDelete, 0, 0};
const PcKey kCtrlR{0x13, 0x12, platform::kCtrlKey};
const PcKey kCtrlE{0x12, 0x05, platform::kCtrlKey};
const PcKey kCtrlS{0x1F, 0x13, platform::kCtrlKey};
const PcKey kCtrlU{0x16, 0x15, platform::kCtrlKey};

// The first line of the list and of the bank box, and their widths.
constexpr int kFirstListRow = 6;
constexpr int kBankColumn = 49;

class LibraryScreenTest : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    test_support::write_small_collection();
    options.paths = {"."};
    options.read_in_background = false;
    options.synthesizer = false;
  }

  void with_synthesizer() {
    install_sim("fast");
    open_port();
    options.synthesizer = true;
  }

  // Keys one after the other, `step` apart from `from` on; returns the time
  // after the last.
  int64_t press(std::vector<PcKey> keys, int64_t from, int64_t step = 10 * kMs) {
    for (const PcKey& key : keys) {
      pc().keys().press(key, from);
      from += step;
    }
    return from;
  }
  int64_t type(const std::string& text, int64_t from) {
    std::vector<PcKey> keys;
    for (char c : text) keys.push_back(platform::character_key(c));
    return press(keys, from);
  }

  // Runs the screen until it is left (Esc is scripted last by each test).
  void run() {
    try {
      screens::library_screen(options);
    } catch (const runtime::ProgramExit&) {
      FAIL() << "program exit";
    }
  }

  // Line `n` (0 first) of the list without its borders, and the name of the
  // bank box's slot (1-16 in the first column).
  static std::string list_line(const platform::TextScreen& s, int n) {
    return s.text(kFirstListRow + n, 2, 47);
  }
  std::string list_line(int n) const { return list_line(pc_screen(), n); }
  const platform::TextScreen& pc_screen() const {
    return const_cast<LibraryScreenTest*>(this)->pc().screen();
  }
  static std::string bank_slot(const platform::TextScreen& s, int slot) {
    const int col = kBankColumn + 2 + (slot > 16 ? 16 : 0);
    return s.text(kFirstListRow + (slot - 1) % 16, col, col + 12);
  }
  std::string bank_slot(int slot) const { return bank_slot(pc_screen(), slot); }

  screens::LibraryScreenOptions options;
};

TEST_F(LibraryScreenTest, ListsTheVoicesOfACollectionWithTheirCountsAndKeys) {
  press({platform::kEscKey}, 10 * kMs);
  run();
  // Header box: the counts; the find box; the list by name; the bar.
  EXPECT_EQ(row(2, 55, 76), "\xBA  96 voices         \xBA");
  EXPECT_EQ(row(3, 55, 76), "\xBA  2 files           \xBA");
  EXPECT_EQ(row(2, 1, 29), "\xBA Find:              96 shown");
  EXPECT_EQ(list_line(0), " ALPHA 01     TX81Z V01   a.syx               ");
  EXPECT_EQ(list_line(4), " ALPHA 05   = TX81Z V05   a.syx               ");
  EXPECT_EQ(row(24),
            "F1 Help F2 Order F3 Send F4 Add F5 Hear F6 Put F7 Move F8 Swap F9 Write F10 Exit");
  EXPECT_EQ(row(25).substr(0, 24), "No TX81Z answers: every ");
  // The cursor's line in the bar colour, the others in the box colour.
  EXPECT_TRUE(coloured(kFirstListRow, 2, 47, 0, 7));
  EXPECT_TRUE(coloured(kFirstListRow + 1, 2, 47, 15, 1));
  // The bank box beside the list: a new bank, every slot free.
  EXPECT_EQ(row(5, kBankColumn, kBankColumn + 12), "\xC9\xCD New bank \xCD");
  EXPECT_EQ(bank_slot(1), "01 \xFA\xFA free \xFA\xFA");
}

// A file is shown from the directory named on; the end of a long one
// after a "\xAF".
TEST_F(LibraryScreenTest, ShowsTheKindTheSlotAndTheFileOfEachVoice) {
  std::filesystem::create_directories("a very long folder name/of banks");
  test_support::write_bytes("a very long folder name/of banks/dx100 factory.syx",
                            test_support::small_dx21_bank());
  options.paths = {temp_dir()};
  type("dx 26", 10 * kMs);
  press({platform::kEscKey}, 100 * kMs);
  run();
  EXPECT_EQ(list_line(0), " DX 26      = DX21  V26   \xAFs/dx100 factory.syx");
  EXPECT_EQ(list_line(1), " DX 26      = DX21  2:V26 sub/b.syx           ");
  EXPECT_EQ(list_line(2), std::string(46, ' '));
}

// Each keystroke filters (case ignored); Backspace takes a letter back; the
// moving keys stay within what is shown.
TEST_F(LibraryScreenTest, FiltersByNameAsOneTypes) {
  int64_t t = type("bRaVo 1", 10 * kMs);
  const int64_t typed = t;
  t = press({kEnd}, t);
  const int64_t at_end = t;
  t = press({platform::kBackspaceKey, platform::kBackspaceKey}, t);
  const int64_t taken_back = t;
  press({platform::kEscKey}, t + 10 * kMs);
  Snapshots shot(pc(), {typed, at_end, taken_back});
  run();
  EXPECT_EQ(shot.row(0, 2, 1, 29), "\xBA Find: BRAVO 1      10 shown");
  EXPECT_EQ(list_line(shot[0], 0).substr(0, 12), " Bravo 10   ");
  EXPECT_EQ(list_line(shot[0], 9).substr(0, 12), " Bravo 19   ");
  EXPECT_EQ(list_line(shot[0], 10), std::string(46, ' '));
  // End: the cursor on the last voice shown.
  EXPECT_EQ(shot[1].at(kFirstListRow + 9, 2).attr, platform::attribute(0, 7));
  EXPECT_EQ(shot[1].at(kFirstListRow, 2).attr, platform::attribute(15, 1));
  EXPECT_EQ(shot.row(2, 2, 1, 29), "\xBA Find: BRAVO        32 shown");
  EXPECT_EQ(list_line(shot[2], 0).substr(0, 12), " Bravo 01   ");
}

TEST_F(LibraryScreenTest, OrdersByNameByFileAndBySameness) {
  int64_t t = type("3", 10 * kMs);
  const int64_t by_name = t;
  t = press({function_key(2)}, t);
  const int64_t by_file = t;
  t = press({function_key(2)}, t);
  const int64_t by_sameness = t;
  t = press({function_key(2)}, t);
  press({platform::kEscKey}, t);
  Snapshots shot(pc(), {by_name, by_file, by_sameness, t});
  run();
  EXPECT_EQ(shot.row(0, 3, 2, 20), " Order: name       ");
  EXPECT_EQ(list_line(shot[0], 6).substr(0, 11), " Bravo 03  ");  // after ALPHA 33
  EXPECT_EQ(list_line(shot[0], 12).substr(0, 11), " DX 03     ");
  EXPECT_EQ(shot.row(1, 3, 2, 20), " Order: file       ");
  EXPECT_EQ(list_line(shot[1], 0).substr(0, 11), " ALPHA 03  ");
  EXPECT_EQ(list_line(shot[1], 6).substr(0, 11), " Bravo 03  ");
  // By sameness: the voices of a sound together, first the sound heard first.
  EXPECT_EQ(shot.row(2, 3, 2, 20), " Order: sameness   ");
  EXPECT_EQ(list_line(shot[2], 0).substr(0, 11), " Bravo 03  ");
  EXPECT_EQ(list_line(shot[2], 1).substr(0, 11), " DX 03     ");
  EXPECT_EQ(shot.row(3, 3, 2, 20), " Order: name       ");
}

// Letters typed before F4 filter before F4 takes the voice under the
// cursor, and F4 pressed twice puts two voices: keys act in their order.
TEST_F(LibraryScreenTest, PutsVoicesIntoTheBankInTheOrderTheKeysCame) {
  int64_t t = 10 * kMs;
  for (char c : std::string("bravo 2")) pc().keys().press(platform::character_key(c), t);
  pc().keys().press(function_key(4), t);
  pc().keys().press(function_key(4), t);
  t = press({kDown, function_key(4)}, t + 10 * kMs);
  // Slot 5 the voice under the cursor (F6), after Tab and moves in the bank.
  t = press({kTab, kDown, kDown, kTab, kDown, function_key(6)}, t);
  press({platform::kEscKey, platform::kEscKey}, t);
  pc().keys().type("Y", true, t + 100 * kMs);
  run();
  EXPECT_EQ(bank_slot(1), "01 Bravo 20  ");
  EXPECT_EQ(bank_slot(2), "02 Bravo 20  ");
  EXPECT_EQ(bank_slot(3), "03 Bravo 21  ");
  EXPECT_EQ(bank_slot(4), "04 \xFA\xFA free \xFA\xFA");
  EXPECT_EQ(bank_slot(5), "05 Bravo 22  ");
}

// F7 moves (the slots between close up), F8 swaps, Del clears, Ctrl+R
// renames (a name refused is told), F9 writes; with nothing left unwritten
// Esc leaves at once.
TEST_F(LibraryScreenTest, BuildsABankWithTheComposersKeysAndWritesIt) {
  int64_t t = type("alpha 0", 10 * kMs);
  t = press(
      {function_key(4), kDown, function_key(4), kDown, function_key(4), kDown, function_key(4)}, t);
  // The bank's cursor is on slot 4: move it to slot 1, swap slots 2 and 3.
  t = press({kTab, function_key(7), kUp, kUp, kUp, function_key(7)}, t);
  t = press({kDown, function_key(8), kDown, platform::kEnterKey}, t);
  t = press({kDown, kDelete}, t);  // slot 4 cleared
  t = press({kCtrlR}, t);
  pc().keys().type("A NAME TOO LONG", true, t);
  t += 100 * kMs;
  const int64_t refused = t;
  t = press({kCtrlR}, t);
  pc().keys().type("WARM PAD", true, t);
  t += 100 * kMs;
  t = press({function_key(9)}, t);
  pc().keys().type("mine", true, t);
  t += 100 * kMs;
  press({platform::kEscKey}, t);
  Snapshots shot(pc(), {refused});
  run();
  EXPECT_EQ(shot.row(0, 25).substr(0, 51), "Not renamed: A voice name has 10 characters at most");
  ASSERT_TRUE(file_exists("mine.TXZ")) << screen_dump();
  const std::vector<uint8_t> written = read_file("mine.TXZ");
  ASSERT_EQ(written.size(), tx81z::kVoiceDumpSize);
  std::optional<tx81z::BankBuilder> bank = tx81z::BankBuilder::from_voice_bank(written);
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->name(1), "ALPHA 04  ");
  EXPECT_EQ(bank->name(2), "ALPHA 02  ");
  EXPECT_EQ(bank->name(3), "ALPHA 01  ");
  EXPECT_EQ(bank->name(4), "WARM PAD  ");  // cleared, then renamed
  EXPECT_EQ(bank->name(5), "INIT VOICE");
  EXPECT_EQ(row(25).substr(0, 24), "Bank written to mine.TXZ");
  EXPECT_EQ(bank_slot(4), "04 WARM PAD  ");
}

TEST_F(LibraryScreenTest, AsksBeforeLeavingABankNotWrittenAndStaysOnNo) {
  int64_t t = press({function_key(4), platform::kEscKey}, 10 * kMs);
  const int64_t asked = t;
  pc().keys().type("n", true, t);
  t += 100 * kMs;
  const int64_t stayed = t;
  t = press({kDown, function_key(10)}, t);
  pc().keys().type("y", true, t);
  Snapshots shot(pc(), {asked, stayed, t});
  run();
  EXPECT_NE(shot.row(0, 23).find("Leave without writing"), std::string::npos) << shot.row(0, 23);
  EXPECT_EQ(shot.row(1, 24).substr(0, 7), "F1 Help");
  EXPECT_EQ(shot.row(1, 23), std::string(80, ' '));
  EXPECT_NE(shot.row(2, 23).find("Leave without writing"), std::string::npos);
  EXPECT_EQ(bank_slot(1), "01 ALPHA 01  ");
}

TEST_F(LibraryScreenTest, StartsFromTheBankGivenAndTellsOneThatCannotBeRead) {
  options.bank_file = "sub/b.syx";
  press({platform::kEscKey}, 10 * kMs);
  run();
  EXPECT_EQ(bank_slot(1), "01 Bravo 01  ");
  EXPECT_EQ(bank_slot(32), "32 Bravo 32  ");

  // Row 25 tells why; that no synthesizer answers waits for the first
  // try to hear a voice.
  options.bank_file = "notes.txt";
  const int64_t t = pc().clock().monotonic_us() + 10 * kMs;
  press({platform::kEnterKey, platform::kEscKey}, t);
  Snapshots shot(pc(), {t});
  run();
  EXPECT_EQ(shot.row(0, 25).substr(0, 11), "notes.txt: ") << shot.row(0, 25);
  EXPECT_EQ(row(25).substr(0, 16), "No TX81Z answers");
  EXPECT_EQ(bank_slot(1), "01 \xFA\xFA free \xFA\xFA");
}

// The synthesizer is asked only once the screen stands, since a missing
// one takes seconds to tell.
TEST_F(LibraryScreenTest, AsksForTheSynthesizerOnceTheScreenIsDrawn) {
  options.synthesizer = true;
  std::string bar_when_asked;
  options.ask_synthesizer = [&] {
    bar_when_asked = row(24).substr(0, 7);
    return false;
  };
  press({platform::kEscKey}, 10 * kMs);
  run();
  EXPECT_EQ(bar_when_asked, "F1 Help");
  EXPECT_EQ(row(25).substr(0, 16), "No TX81Z answers");
}

// What reading could not do is told on row 25: a path that cannot be read,
// a collection without a Voice bank.
TEST_F(LibraryScreenTest, TellsWhatReadingCouldNotRead) {
  struct Case {
    std::vector<std::string> paths;
    const char* told;
  };
  const Case cases[] = {
      {{"missing"}, "missing: No such file or directory"},
      {{"missing", "gone.syx", "a.syx"}, "2 files could not be read; the first: missing: No such"},
      {{"notes.txt"}, "No Voice bank found in the files and directories named"},
  };
  for (const Case& c : cases) {
    options.paths = c.paths;
    press({platform::kEscKey}, pc().clock().monotonic_us() + 10 * kMs);
    run();
    EXPECT_EQ(row(25).substr(0, std::string(c.told).size()), c.told) << c.paths.front();
  }
}

// Enter plays the voice under the cursor: the voice in the edit buffer at
// the note-on, the note-off after it. With F5 each voice the cursor lands
// on is played; a DX21 voice is played as a TX81Z keeps it.
TEST_F(LibraryScreenTest, PlaysTheVoiceUnderTheCursorAndEachOneItLandsOnWithF5) {
  with_synthesizer();
  int64_t t = type("dx 0", 10 * kMs);
  t = press({platform::kEnterKey}, t, 2000 * kMs);
  t = press({function_key(5), kDown, kDown}, t, 2000 * kMs);
  press({platform::kEscKey}, t);
  run();
  std::vector<std::string> heard;
  int offs = 0;
  for (const sim::NoteEvent& e : synthesizer().notes()) {
    if (e.kind == sim::NoteEvent::Kind::kNoteOn) heard.push_back(e.voice_name);
    if (e.kind == sim::NoteEvent::Kind::kNoteOff) ++offs;
  }
  EXPECT_EQ(heard,
            (std::vector<std::string>{"DX 01     ", "DX 01     ", "DX 02     ", "DX 03     "}));
  EXPECT_EQ(offs, 4);
  EXPECT_EQ(row(25), std::string(80, ' '));  // a synthesizer answers: nothing to tell
}

TEST_F(LibraryScreenTest, WithoutASynthesizerEverythingButTheSoundWorks) {
  install();  // no interface at all
  press({platform::kEnterKey, function_key(5), kDown, function_key(4), function_key(3)}, 10 * kMs);
  press({platform::kEscKey}, 200 * kMs);
  pc().keys().type("y", true, 300 * kMs);
  Snapshots shot(pc(), {15 * kMs});
  run();
  EXPECT_EQ(shot.row(0, 25).substr(0, 16), "No TX81Z answers");
  EXPECT_EQ(bank_slot(1), "01 ALPHA 02  ");
}

TEST_F(LibraryScreenTest, SendsTheBankAndTheSynthesizerHoldsIt) {
  with_synthesizer();
  runtime::program.settings.verify = true;
  int64_t t = type("bravo", 10 * kMs);
  t = press({function_key(4), kPageDown, function_key(4), function_key(3)}, t);
  press({platform::kEscKey}, t + 20000 * kMs);
  pc().keys().type("y", true, t + 20100 * kMs);
  Snapshots shot(pc(), {t + 19000 * kMs});
  run();
  const std::vector<uint8_t> held = synthesizer().voice_bank_dump();
  ASSERT_EQ(held.size(), tx81z::kVoiceDumpSize);
  std::optional<tx81z::BankBuilder> bank = tx81z::BankBuilder::from_voice_bank(held);
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->name(1), "Bravo 01  ");
  EXPECT_EQ(bank->name(2), "Bravo 17  ");
  EXPECT_EQ(bank->name(3), "INIT VOICE");
  EXPECT_NE(shot.row(0, 25).find("ank"), std::string::npos) << shot.row(0, 25);
}

// F1 shows every key in a box over the list; any key goes back to the list
// as it was. Esc while a slot is picked puts it back instead of leaving.
TEST_F(LibraryScreenTest, ShowsTheKeysInAHelpBoxAndEscFirstCancelsAPick) {
  int64_t t = press({function_key(4), function_key(1)}, 10 * kMs);
  const int64_t help = t;
  t = press({platform::character_key('x')}, t);
  const int64_t back = t;
  t = press({kTab, function_key(7), platform::kEscKey}, t);
  const int64_t cancelled = t;
  t = press({platform::kEscKey}, t);
  pc().keys().type("y", true, t);
  Snapshots shot(pc(), {help, back, cancelled});
  run();
  std::string box;
  for (int r = 6; r <= 21; ++r) box += shot.row(0, r) + "\n";
  for (const char* key : {"F5", "Tab", "Ctrl+R", "Ctrl+O", "Del", "F9", "F10, Esc", "Backspace",
                          "Ctrl+E", "Ctrl+S"}) {
    EXPECT_NE(box.find(key), std::string::npos) << key << "\n" << box;
  }
  EXPECT_EQ(list_line(shot[1], 0).substr(0, 12), " ALPHA 01   ");  // not filtered by the x
  EXPECT_EQ(shot.row(1, 2, 1, 29), "\xBA Find:              96 shown");
  EXPECT_EQ(shot.row(2, 24).substr(0, 7), "F1 Help");  // still on the screen
  EXPECT_EQ(bank_slot(1), "01 ALPHA 01  ");
}

// Ctrl+E opens the voice under the cursor in the voice editor; leaving it
// draws the screen again as it was, and a voice saved into its slot is
// shown, heard and put as its file holds it now.
TEST_F(LibraryScreenTest, OpensTheVoiceUnderTheCursorInTheEditor) {
  // In file order, where the new name leaves the voice on its row.
  int64_t t = press({function_key(2), kDown, kDown}, 10 * kMs);
  const int64_t before = t;
  t = press({kCtrlE}, t);
  const int64_t editing = t;
  t = press({kUp, platform::kEnterKey}, t);  // the name
  pc().keys().type("WARM PAD", true, t);
  t = press({function_key(2), platform::kEscKey}, t + 100 * kMs);
  const int64_t back = t;
  t = press({function_key(4), platform::kEscKey}, t);
  pc().keys().type("y", true, t);
  Snapshots shot(pc(), {before, editing, back});
  run();
  EXPECT_EQ(shot.row(1, 2, 1, 30), "\xBA Name: ALPHA 03    ./a.syx   ");
  EXPECT_EQ(shot.row(1, 3, 55, 76), "\xBA  V03 Unchanged     \xBA");
  for (int r = 1; r <= 22; ++r) {
    if (r == kFirstListRow + 2) continue;
    EXPECT_EQ(shot.row(2, r), shot.row(0, r)) << "row " << r;
  }
  EXPECT_EQ(list_line(shot[2], 2), " WARM PAD     TX81Z V03   a.syx               ");
  EXPECT_EQ(shot[2].at(kFirstListRow + 2, 2).attr, platform::attribute(0, 7));
  EXPECT_EQ(bank_slot(1), "01 WARM PAD  ");
  std::optional<tx81z::BankBuilder> file = tx81z::BankBuilder::from_voice_bank(read_file("a.syx"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name(3), "WARM PAD  ");
}

// A voice renamed in the editor and saved into its slot is filtered and
// sorted by the name its file holds now, and the cursor stays on it in its
// new place.
TEST_F(LibraryScreenTest, FindsAndSortsAVoiceSavedFromTheEditorByItsNewName) {
  // V03 an initialised voice, which the editor writes back byte for byte
  // but its name: a new name alone leaves its sound as it was.
  std::vector<uint8_t> a = read_file("a.syx");
  const tx81z::VoiceRecord init = tx81z::BankBuilder().record(1);
  std::copy(init.begin(), init.end(), test_support::voice_record(a, 3));
  test_support::put_text(a, tx81z::voice_name_offset(3), "ALPHA 03  ");
  test_support::close_dump(a);
  test_support::write_bytes("a.syx", a);

  int64_t t = press({kDown, kDown, kCtrlE, kUp, platform::kEnterKey}, 10 * kMs);
  pc().keys().type("BRASS 1", true, t);
  t = press({function_key(2), platform::kEscKey}, t + 100 * kMs);
  const int64_t back = t;
  t = type("brass", t);
  const int64_t found = t;
  t = press({function_key(4), kCtrlU}, t);
  t = type("alpha 03", t);
  const int64_t old_name = t;
  press({platform::kEscKey}, t);
  pc().keys().type("y", true, t + 100 * kMs);
  Snapshots shot(pc(), {back, found, old_name});
  run();

  // By name it comes after ALPHA 32, under the cursor.
  int line = -1;
  for (int n = 0; n < 16; ++n) {
    if (list_line(shot[0], n).starts_with(" BRASS 1  ")) line = n;
  }
  ASSERT_GT(line, 0) << list_line(shot[0], 0);
  EXPECT_EQ(list_line(shot[0], line - 1).substr(0, 12), " ALPHA 32   ");
  EXPECT_EQ(list_line(shot[0], line + 1).substr(0, 12), " Bravo 01   ");
  EXPECT_EQ(shot[0].at(kFirstListRow + line, 2).attr, platform::attribute(0, 7));
  EXPECT_EQ(shot.row(1, 2, 1, 29), "\xBA Find: BRASS        1 shown ");
  EXPECT_EQ(list_line(shot[1], 0), " BRASS 1      TX81Z V03   a.syx               ");
  EXPECT_EQ(shot.row(2, 2, 1, 29), "\xBA Find: ALPHA 03     0 shown ");
  EXPECT_EQ(bank_slot(1), "01 BRASS 1   ");
}

// Renamed out of the filter, the voice is no longer shown; the cursor stays
// on its row among those left.
TEST_F(LibraryScreenTest, LeavesOutAVoiceRenamedOutOfTheFilter) {
  int64_t t = type("alpha 3", 10 * kMs);
  t = press({kDown, kCtrlE, kUp, platform::kEnterKey}, t);
  pc().keys().type("BRASS 1", true, t);
  t = press({function_key(2), platform::kEscKey}, t + 100 * kMs);
  const int64_t back = t;
  t = press({function_key(4)}, t);
  press({platform::kEscKey}, t);
  pc().keys().type("y", true, t + 100 * kMs);
  Snapshots shot(pc(), {back});
  run();
  EXPECT_EQ(shot.row(0, 2, 1, 29), "\xBA Find: ALPHA 3      2 shown ");
  EXPECT_EQ(list_line(shot[0], 0).substr(0, 12), " ALPHA 30   ");
  EXPECT_EQ(list_line(shot[0], 1).substr(0, 12), " ALPHA 32   ");
  EXPECT_EQ(shot[0].at(kFirstListRow + 1, 2).attr, platform::attribute(0, 7));
  EXPECT_EQ(bank_slot(1), "01 ALPHA 32  ");
}

// With the bank's slot under the cursor the editor takes that voice, and F2
// puts it back into the slot; leaving without F2 leaves the slot as it was.
TEST_F(LibraryScreenTest, EditsTheBanksSlotAndPutsItBackWithF2) {
  const std::vector<uint8_t> a_before = read_file("a.syx");
  int64_t t = press({function_key(4), kTab, kCtrlE, kUp, platform::kEnterKey}, 10 * kMs);
  const int64_t editing = t;
  pc().keys().type("NOT KEPT", true, t);
  t = press({platform::kEscKey}, t + 100 * kMs);
  pc().keys().type("y", true, t);
  t += 100 * kMs;
  const int64_t not_kept = t;
  t = press({kCtrlE, kUp, platform::kEnterKey}, t);
  pc().keys().type("MY PAD", true, t);
  t = press({function_key(2)}, t + 100 * kMs);
  const int64_t put = t;
  t = press({platform::kEscKey}, t);
  const int64_t back = t;
  press({platform::kEscKey}, t);
  pc().keys().type("y", true, t + 100 * kMs);
  Snapshots shot(pc(), {editing, not_kept, put, back});
  run();
  EXPECT_EQ(shot.row(0, 3, 55, 76), "\xBA  Bank 01 Unchanged \xBA");
  EXPECT_EQ(shot.row(0, 2, 1, 40), "\xBA Name: ALPHA 01    the bank being built");
  EXPECT_EQ(bank_slot(shot[1], 1), "01 ALPHA 01  ");
  EXPECT_EQ(shot.row(2, 25).substr(0, 28), "Put into slot 01 of the bank");
  EXPECT_EQ(bank_slot(shot[3], 1), "01 MY PAD    ");
  EXPECT_EQ(read_file("a.syx"), a_before);
}

// Ctrl+S stores the voice under the cursor, or the bank's slot after Tab,
// into the internal voice asked for, and tells on row 25 how it went.
TEST_F(LibraryScreenTest, StoresTheVoiceOrTheSlotIntoAnInternalVoice) {
  with_synthesizer();
  int64_t t = press({function_key(4), kDown, kDown, kCtrlS}, 10 * kMs);
  pc().keys().type("I07", true, t);
  t += 20000 * kMs;
  const int64_t stored = t;
  t = press({kTab, kCtrlS}, t);
  pc().keys().type("i8", true, t);
  t += 20000 * kMs;
  press({platform::kEscKey}, t);
  pc().keys().type("y", true, t + 100 * kMs);
  Snapshots shot(pc(), {stored});
  run();
  EXPECT_EQ(shot.row(0, 25).substr(0, 77),
            "Verified: I07 holds ALPHA 03; the other voices and the table are as they were");
  EXPECT_EQ(synthesizer().voice_name(7), "ALPHA 03  ");
  EXPECT_EQ(synthesizer().voice_name(8), "ALPHA 01  ");
  EXPECT_EQ(synthesizer().front_panel().voices_stored, 2);
}

// What cannot be stored is told, and nothing is stored: memory protect on,
// a slot that is not an internal voice, no synthesizer.
TEST_F(LibraryScreenTest, RefusesAStoreThatCannotBeDoneAndSaysWhy) {
  struct Case {
    const char* unit;  // the simulator's options; nullptr: no synthesizer
    const char* typed;
    const char* told;
  };
  const Case cases[] = {
      {"fast,protect", "I07",
       "The TX81Z's memory protect is on: nothing stored. Turn it off, then store again"},
      {"fast", "I33", "I33: the TX81Z's internal voices are I01-I32"},
      {"fast", "A07", "A07: the TX81Z's internal voices are I01-I32"},
      {nullptr, nullptr, "No TX81Z answers: nothing can be stored"},
  };
  for (const Case& c : cases) {
    if (c.unit != nullptr) {
      install_sim(c.unit);
      open_port();
    } else {
      install();
    }
    options.synthesizer = c.unit != nullptr;
    int64_t t = press({kCtrlS}, 10 * kMs);
    if (c.typed != nullptr) pc().keys().type(c.typed, true, t);
    t += 20000 * kMs;
    const int64_t told = t;
    press({platform::kEscKey}, t);
    Snapshots shot(pc(), {told});
    run();
    EXPECT_EQ(shot.row(0, 25).substr(0, std::string(c.told).size()), c.told) << c.told;
    if (c.unit != nullptr) {
      EXPECT_EQ(synthesizer().front_panel().voices_stored, 0) << c.told;
      EXPECT_NE(synthesizer().voice_name(7), "ALPHA 01  ") << c.told;
    }
  }
}

}  // namespace
