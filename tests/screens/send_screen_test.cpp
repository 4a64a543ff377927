// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/send_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/links/midi_link.h"
#include "runtime/program_state.h"
#include "screens/frame.h"
#include "screens/snapshots.h"
#include "sim/sim_link.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/formats.h"
#include "tx81z/read_back.h"

namespace {

using test_support::bank_name;
using test_support::ProgramTest;
using test_support::Snapshots;

// One column of a box's vertical edge. The screen is compared as raw bytes in the CP437 code page,
// so strings here hold one byte for one column.
const std::string kBox = std::string(1, '\xBA');
// The fake clock counts in microseconds, so 100 * kMs is 100 ms on the scripted time line.
constexpr int64_t kMs = 1000;

// n must not be negative: the cast would turn -1 into a huge count and the string constructor
// would throw.
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Row 7 + r of the list box in the voice layout, entries named from `prefix`.
std::string voice_row(const std::string& prefix, int r) {
  // Four columns of eight names, filled downwards: r = 3 gives entries 3, 11, 19 and 27. With
  // ten-character names the widths add up to 61, which is columns 11 to 71, and the names start at
  // columns 14, 29, 44 and 59.
  return kBox + blanks(2) + bank_name(prefix, r) + blanks(5) + bank_name(prefix, r + 8) +
         blanks(5) + bank_name(prefix, r + 16) + blanks(5) + bank_name(prefix, r + 24) + blanks(2) +
         kBox;
}

// Row 7 + r in the performance layout, names numbered from `first`.
std::string performance_row(const std::string& prefix, int first, int r) {
  // r counts from 1, so first = 1 and r = 3 give entries 3, 11 and 19. The names start at columns
  // 18, 37 and 56, and the row is 61 wide like a voice row.
  const int n = first + r - 1;
  return kBox + blanks(6) + bank_name(prefix, n) + blanks(9) + bank_name(prefix, n + 8) +
         blanks(9) + bank_name(prefix, n + 16) + blanks(5) + kBox;
}

const std::string kListTop = "\xC9" + std::string(59, '\xCD') + "\xBB";
const std::string kListBottom = "\xC8" + std::string(59, '\xCD') + "\xBC";
const std::string kShading = std::string(61, '\xB0');
// The tab is 20 columns wide, 32 to 51. Its top replaces a piece of the list box's bottom edge on
// row 16, which is why it has junction characters at both ends and not corners.
const std::string kTabTop = "\xCB" + std::string(18, '\xCD') + "\xCB";
const std::string kTabBottom = "\xC8" + std::string(18, '\xCD') + "\xBC";
const std::string kVoiceTab = kBox + "    Voice Bank    " + kBox;
const std::string kPerformanceTab = kBox + " Performance Bank " + kBox;

// Keys and snapshots are scripted against the fake clock before run(), which returns when the
// screen ends. A test therefore sets up a link, scripts the name and later keys, writes the file,
// and reads either snapshots taken on the way or the screen as it was left. The two set-up methods
// differ in what can be checked: the scripted link records what was sent, while the simulated
// synthesizer also receives it.
class SendScreen : public ProgramTest {
 protected:
  // An MPU-401 wired to a scripted link, opened as start-up opens it.
  void with_interface() {
    // The link has to be installed before open_port(), which opens the port on it. A test that
    // skips this step runs with mpu_present false.
    install(std::make_unique<platform::ScriptedLink>());
    open_port();
  }
  void with_synthesizer() {
    install_sim("fast");
    open_port();
  }
  // The name typed at the prompt; keys for later are scripted after it.
  void type_name(const std::string& name) { pc().keys().type(name, true, 1 * kMs); }
  // Runs the send screen, as F3 at the main menu does, until it ends.
  void run() { run_guarded(screens::open_send_screen); }
};

TEST_F(SendScreen, VoiceBankShowsItsNamesTabFreeAndWaitsForF3OrF10) {
  with_interface();
  type_name("voice.txz");
  write_file("voice.txz", test_support::voice_bank());
  pc().keys().press(platform::function_key(10), 100 * kMs);
  // Taken between the name at 1 ms and F10 at 100 ms, so it catches the screen while it waits for
  // a key.
  Snapshots shot(pc(), {50 * kMs});
  run();
  // Asserted first because a snapshot that was not taken has no rows to compare; the usual cause
  // would be a screen that ended too early.
  ASSERT_TRUE(shot.taken(0));

  // The name is kept in upper case although both the typed name and the file on disk are in lower
  // case.
  EXPECT_EQ(runtime::program.file_name, "VOICE.TXZ");
  EXPECT_EQ(shot.row(0, 2, 55, 76), "\xC9" + std::string(20, '\xCD') + "\xBB");
  // The inside of the box is 20 columns: 8 for the label and 12 for the name, here nine characters
  // padded with three blanks.
  EXPECT_EQ(shot.row(0, 3, 55, 76), kBox + "  File: VOICE.TXZ   " + kBox);
  EXPECT_EQ(shot.row(0, 4, 55, 76), kBox + "  Voice Bank        " + kBox);
  EXPECT_EQ(shot.row(0, 7, 11, 71), kListTop);
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(shot.row(0, 7 + r, 11, 71), voice_row("VOICE", r)) << r;
  // Spelled out without bank_name(), so that a mistake in that helper, which voice_row() also
  // uses, cannot hide a wrong column or padding.
  EXPECT_EQ(shot.row(0, 8, 14, 23), "VOICE 01  ");
  EXPECT_EQ(shot.row(0, 8, 59, 68), "VOICE 25  ");
  EXPECT_EQ(shot.row(0, 16, 11, 71), kListBottom);
  EXPECT_EQ(shot.row(0, 17, 11, 71), kShading);
  EXPECT_EQ(shot.row(0, 18, 11, 71), kShading);
  // Row 23 is where the file name prompt stood; it has to be wiped once the bank is shown.
  EXPECT_EQ(shot.row(0, 23), blanks(80));
  EXPECT_EQ(shot.row(0, 24),
            "                F3 - Send Voice Bank                  F10 - Exit                ");

  // After F10: main menu header and bar, the names stay in the list box.
  EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox);
  EXPECT_EQ(row(24, 1, 10), " F1 - Help");
  EXPECT_EQ(row(8, 11, 71), voice_row("VOICE", 1));
  for (int r = 7; r <= 16; ++r) EXPECT_TRUE(coloured(r, 11, 71, 15, 1)) << r;
  for (int r = 17; r <= 18; ++r) EXPECT_TRUE(coloured(r, 11, 71, 0, 3)) << r;
  EXPECT_TRUE(coloured(3, 55, 76, 15, 1));
  EXPECT_FALSE(tx81z::bank_kind.all_data);
  EXPECT_TRUE(tx81z::bank_kind.voice);
}

TEST_F(SendScreen, PerformanceBankShowsThreeColumns) {
  with_interface();
  type_name("perf.txz");
  // Typed in lower case but stored in upper case, so this also goes through the fallback to the
  // upper-cased name. Esc ends the screen here just as F10 does in the voice bank test.
  write_file("PERF.TXZ", test_support::performance_bank());
  pc().keys().press(platform::kEscKey, 100 * kMs);
  Snapshots shot(pc(), {50 * kMs});
  run();
  ASSERT_TRUE(shot.taken(0));
  EXPECT_EQ(shot.row(0, 3, 55, 76), kBox + "  File: PERF.TXZ    " + kBox);
  EXPECT_EQ(shot.row(0, 4, 55, 76), kBox + "  Performance Bank  " + kBox);
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(shot.row(0, 7 + r, 11, 71), performance_row("PERF", 1, r)) << r;
  }
  EXPECT_EQ(shot.row(0, 8, 18, 27), "PERF 01   ");
  EXPECT_EQ(shot.row(0, 15, 56, 65), "PERF 24   ");
  EXPECT_EQ(shot.row(0, 17, 11, 71), kShading) << "no bank tab";
  EXPECT_EQ(shot.row(0, 24),
            "             F3 - Send Performance Bank                  F10 - Exit             ");
  EXPECT_TRUE(tx81z::bank_kind.performance);
  EXPECT_FALSE(tx81z::bank_kind.voice);
}

TEST_F(SendScreen, AllDataBankOpensOnItsVoicesAndF1TogglesTheHalves) {
  with_interface();
  type_name("ALL.TXZ");
  write_file("ALL.TXZ", test_support::all_data_bank());
  pc().keys().press(platform::function_key(1), 100 * kMs);
  pc().keys().press(platform::function_key(1), 200 * kMs);
  pc().keys().press(platform::function_key(10), 300 * kMs);
  // The snapshots lie between the keys: 50 ms before the first F1, 150 ms after it, and 250 ms
  // after the second one but before F10 at 300 ms.
  Snapshots shot(pc(), {50 * kMs, 150 * kMs, 250 * kMs});
  run();
  ASSERT_TRUE(shot.taken(2));

  EXPECT_EQ(shot.row(0, 4, 55, 76), kBox + "  All-Data Banks    " + kBox)
      << "the s of Banks stays from the prompt's box";
  EXPECT_EQ(shot.row(0, 24),
            "            F1 - View            F3 - Send Data           F10 - Exit            ");
  // 1 + 20 + 20 + 19 + 1 = 61 columns: the tab's top edge is set into the bottom edge of the list
  // box, starting at column 32.
  EXPECT_EQ(shot.row(0, 16, 11, 71),
            "\xC8" + std::string(20, '\xCD') + kTabTop + std::string(19, '\xCD') + "\xBC");
  EXPECT_EQ(shot.row(0, 17, 32, 51), kVoiceTab);
  EXPECT_EQ(shot.row(0, 18, 32, 51), kTabBottom);
  EXPECT_EQ(shot.row(0, 17, 11, 31), std::string(21, '\xB0'));
  EXPECT_TRUE(shot[0].at(17, 32).attr == platform::attribute(15, 1));
  // Column 31 is the last one left of the tab, so it must still have the colours of the shading.
  EXPECT_TRUE(shot[0].at(17, 31).attr == platform::attribute(0, 3));
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(shot.row(0, 7 + r, 11, 71), voice_row("VOICE", r));

  // First F1: the performances of the second dump, in the performance layout.
  EXPECT_EQ(shot.row(1, 17, 32, 51), kPerformanceTab);
  // Numbering starts again at 1 because these names come from the second dump and do not continue
  // the 32 voices.
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(shot.row(1, 7 + r, 11, 71), performance_row("PERF", 1, r)) << r;
  }
  EXPECT_EQ(shot.row(1, 24, 13, 21), "F1 - View") << "the bar does not change";

  // Second F1: the voices again.
  EXPECT_EQ(shot.row(2, 17, 32, 51), kVoiceTab);
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(shot.row(2, 7 + r, 11, 71), voice_row("VOICE", r));
}

TEST_F(SendScreen, F1OnAVoiceBankChangesNothing) {
  with_interface();
  type_name("VOICE.TXZ");
  write_file("VOICE.TXZ", test_support::voice_bank());
  pc().keys().press(platform::function_key(1), 100 * kMs);
  pc().keys().press(platform::function_key(10), 200 * kMs);
  Snapshots shot(pc(), {50 * kMs, 150 * kMs});
  run();
  ASSERT_TRUE(shot.taken(1));
  // Compares the whole 25-row text screen before and after F1, so a stray tab or a redrawn name
  // anywhere would show up.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(shot.row(1, r), shot.row(0, r)) << r;
}

// The limit is exclusive: 6000 bytes still count as a voice bank and 6001 as all-data. The header
// is the same in both cases, so the length alone decides.
TEST_F(SendScreen, LengthAbove6000MakesAVoiceHeaderAnAllDataBank) {
  struct Case {
    size_t length;
    const char* kind_line;
    bool all_data;
  };
  const Case cases[] = {
      {6000, "  Voice Bank        ", false},
      {6001, "  All-Data Banks    ", true},
  };
  for (const Case& c : cases) {
    with_interface();
    type_name("BANK.TXZ");
    write_file("BANK.TXZ", test_support::resized(test_support::voice_bank(), c.length));
    pc().keys().press(platform::function_key(10), 100 * kMs);
    Snapshots shot(pc(), {50 * kMs});
    run();
    ASSERT_TRUE(shot.taken(0));
    EXPECT_EQ(shot.row(0, 4, 55, 76), kBox + c.kind_line + kBox) << c.length;
    EXPECT_EQ(tx81z::bank_kind.all_data, c.all_data) << c.length;
    // Both sides are booleans: the tab must be there for the all-data case and absent for the
    // other.
    EXPECT_EQ(shot.row(0, 17, 32, 51) == kVoiceTab, c.all_data) << c.length;
  }
}

// Two decisions are made separately. The header picks the title, the key bar and the first layout,
// while a length above 6000 sets the all-data state that brings the tab and F1. A file of 6500
// bytes with a performance header therefore gets a mixture of both.
TEST_F(SendScreen, LongPerformanceFileIsShownAsPerformanceButCountsAsAllData) {
  with_interface();
  type_name("LONGPERF.TXZ");
  std::vector<uint8_t> file = test_support::resized(test_support::performance_bank(), 6500);
  // Entries 33-56 come from position 1859 on, 76 apart.
  for (int k = 0; k < 24; ++k) {
    // Position 1859 counted from 1 is offset 1858, and the ten-character name fills the last bytes
    // of a 76-byte entry, from offset 66. Entry 33 (k = 0) has its name at 1924 and entry 56 (k =
    // 23) at 3672, well inside the 6500 bytes.
    test_support::put_text(file, 1858 + 76 * k + 66, bank_name("LONG", k + 1));
  }
  write_file("LONGPERF.TXZ", file);
  pc().keys().press(platform::function_key(1), 100 * kMs);
  pc().keys().press(platform::function_key(10), 200 * kMs);
  Snapshots shot(pc(), {50 * kMs, 150 * kMs});
  run();
  ASSERT_TRUE(shot.taken(1));

  EXPECT_EQ(shot.row(0, 4, 55, 76), kBox + "  Performance Bank  " + kBox);
  EXPECT_EQ(shot.row(0, 24),
            "             F3 - Send Performance Bank                  F10 - Exit             ");
  EXPECT_EQ(shot.row(0, 8, 11, 71), performance_row("PERF", 1, 1));
  EXPECT_EQ(shot.row(0, 17, 32, 51), kVoiceTab) << "the bank tab is drawn";
  EXPECT_EQ(shot.row(1, 17, 32, 51), kPerformanceTab) << "F1 is active";
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(shot.row(1, 7 + r, 11, 71), performance_row("LONG", 1, r)) << r;
  }
}

TEST_F(SendScreen, NamesPastTheEndOfAShortFileAreBlank) {
  with_interface();
  type_name("SHORT.TXZ");
  // Voice records 1-7 whole, the name of record 8 still inside, 9-32 beyond.
  write_file("SHORT.TXZ", test_support::resized(test_support::voice_bank(), 1000));
  pc().keys().press(platform::function_key(10), 100 * kMs);
  run();
  // Record 8 starts at 6 + 7 * 128 = 902 and its name ends before byte 1000, although the record
  // itself runs on to 1030. A name is shown when its own bytes are in the file, even if the rest
  // of the record is cut off.
  EXPECT_EQ(row(15, 14, 23), "VOICE 08  ") << screen_dump();
  EXPECT_EQ(row(8, 29, 38), blanks(10));
  EXPECT_EQ(row(15, 59, 68), blanks(10));
  // The 47 blanks are the three missing names of ten columns, the three gaps of five and the two
  // columns before the edge.
  EXPECT_EQ(row(15, 11, 71), kBox + blanks(2) + bank_name("VOICE", 8) + blanks(47) + kBox);
}

TEST_F(SendScreen, FileBoxShowsTheLastTwelveCharactersOfTheName) {
  struct Case {
    const char* typed;
    const char* on_disk_dir;
    const char* on_disk;
    const char* field;
  };
  // The first name has 14 characters in upper case, C:\BANKS\A.TXZ, so the first two are dropped
  // to leave 12. The string literals are split before the digit 1 because a hex escape takes in
  // all hex digits that follow it, and the 1 would become part of the character code.
  const Case cases[] = {
      {"c:\\banks\\a.txz", "c:/banks", "c:/banks/a.txz", "\\BANKS\\A.TXZ"},
      {"abcdefgh.txz", "", "ABCDEFGH.TXZ", "ABCDEFGH.TXZ"},
      // Found under the UTF-8 typed (only a-z are upper-cased), shown in
      // CP437, counted in characters.
      {"d\xC3\xA9/r\xC3\xA9sum\xC3\xA9"
       "1.txz",
       "d\xC3\xA9",
       "d\xC3\xA9/r\xC3\xA9sum\xC3\xA9"
       "1.TXZ",
       "/R\x82SUM\x82"
       "1.TXZ"},
  };
  for (const Case& c : cases) {
    with_interface();
    type_name(c.typed);
    // An empty directory name means that the file goes straight into the working directory, with
    // nothing to create.
    if (*c.on_disk_dir) std::filesystem::create_directories(c.on_disk_dir);
    write_file(c.on_disk, test_support::voice_bank());
    pc().keys().press(platform::function_key(10), 100 * kMs);
    Snapshots shot(pc(), {50 * kMs});
    run();
    ASSERT_TRUE(shot.taken(0)) << c.typed << "\n" << screen_dump();
    EXPECT_EQ(shot.row(0, 3, 55, 76), kBox + "  File: " + c.field + kBox) << c.typed;
  }
}

TEST_F(SendScreen, FilesThatAreNoTx81zBankAreRefused) {
  // The last two differ by a single byte each from F0 43 00 04 20, the start that the verify
  // test's seven-byte bank is accepted with: one in the check value, one in the second byte. The
  // second case is an empty file, which has no header to test at all.
  const std::vector<uint8_t> cases[] = {
      {'h', 'e', 'l', 'l', 'o'},
      {},
      {0xF0, 0x43, 0x00, 0x05, 0x20, 0x00, 0xF7},  // F0 43, check value 0x2005
      {0xF0, 0x44, 0x00, 0x04, 0x20, 0x00, 0xF7},
  };
  for (const auto& bytes : cases) {
    with_interface();
    type_name("odd.syx");
    write_file("ODD.SYX", bytes);
    // Placed where the first row of names would be drawn, so a list box drawn before the refusal
    // would overwrite it.
    screens::print_at(8, 11, "untouched");
    run();
    EXPECT_EQ(row(25, 1, 44), "ODD.SYX is Not a TX81Z System Exclusive File") << screen_dump();
    EXPECT_TRUE(coloured(25, 1, 44, platform::kRed, platform::kBlack));
    EXPECT_EQ(row(8, 11, 19), "untouched") << "no names are shown";
    EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox);
    // The message has been shown on row 25 by now and must not be left over to appear again on a
    // later screen.
    EXPECT_TRUE(runtime::program.pending_message.empty());
  }
}

// A FIFO or a device is refused before anything of it is read: the main menu
// comes back with a message of its own, and the program goes on.
TEST_F(SendScreen, AFifoOrADeviceIsRefusedWithAMessageOfItsOwn) {
  for (const char* typed : {"fifo.txz", "/dev/null"}) {
    with_interface();
    // The loop makes the FIFO anew in each round, and mkfifo fails with EEXIST if the one from the
    // round before is still there.
    empty_temp_dir();
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // refusal that came too late would hang the test.
    ASSERT_EQ(::mkfifo("FIFO.TXZ", 0666), 0);
    type_name(typed);
    pc().keys().press(platform::kEscKey, 100 * kMs);
    EXPECT_EQ(run_guarded(screens::open_send_screen), 0);
    // Esc is scripted for 100 ms. A clock that has reached it shows that the main menu was really
    // waiting for keys and that the program did not end on the error.
    EXPECT_GE(pc().fake_clock().monotonic_us(), 100 * kMs) << typed << ": ended before Esc";
    // Column 19 is included to show that nothing follows the 18 characters of the message.
    EXPECT_EQ(row(25, 1, 19), "Not a Regular File ") << typed << "\n" << screen_dump();
    EXPECT_TRUE(coloured(25, 1, 18, platform::kRed, platform::kBlack)) << typed;
    EXPECT_EQ(row(4, 55, 76), kBox + "     Main Menu      " + kBox) << typed;
  }
}

// What F3 sends is what the screen tested and showed, even when the file is
// rewritten in place while the names are on the screen.
TEST_F(SendScreen, F3SendsTheBankAsShownNotAsTheFileIsNow) {
  with_synthesizer();
  type_name("SEND.TXZ");
  const std::vector<uint8_t> shown = test_support::voice_bank("SHOWN");
  write_file("SEND.TXZ", shown);
  pc().keys().press(platform::function_key(3), 200 * kMs);
  bool rewritten = false;
  pc().on_idle = [&] {
    // The send bar on row 24 is the sign that the bank has been read and shown, so the file is not
    // rewritten earlier. The flag limits this to one rewrite; the row is checked on later idle
    // calls no more.
    if (rewritten || row(24).find("F3 - Send Voice Bank") == std::string::npos) return;
    write_file("SEND.TXZ", {'n', 'o', ' ', 'b', 'a', 'n', 'k'});
    rewritten = true;
  };
  run();
  let_the_wire_finish();
  // Without this the test would pass even if the file had never been changed while the names were
  // shown.
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(synthesizer().received_bytes(), shown);
  EXPECT_EQ(row(8, 11, 71), voice_row("SHOWN", 1));
}

// With bank.syx and BANK.SYX both there, the name as typed is the file
// shown and sent; the upper-cased name, the one the screen keeps and shows,
// is opened only when no file has the name as typed.
TEST_F(SendScreen, TheFileOfTheNameAsTypedIsTheOneSent) {
  const std::vector<uint8_t> lower = test_support::voice_bank("LOWER");
  const std::vector<uint8_t> upper = test_support::voice_bank("UPPER");
  struct Case {
    const char* typed;
    // A reference, so the two banks declared above must outlive the table of cases.
    const std::vector<uint8_t>& sent;
    const char* prefix;
  };
  // Bank.syx matches neither file exactly, so it falls back to the upper-cased name. The test
  // needs a file system that tells upper from lower case, or the second write would replace the
  // first file.
  const Case cases[] = {
      {"bank.syx", lower, "LOWER"},
      {"BANK.SYX", upper, "UPPER"},
      {"Bank.syx", upper, "UPPER"},
  };
  for (const Case& c : cases) {
    empty_temp_dir();
    write_file("bank.syx", lower);
    write_file("BANK.SYX", upper);
    with_synthesizer();
    type_name(c.typed);
    pc().keys().press(platform::function_key(3), 200 * kMs);
    run();
    let_the_wire_finish();
    EXPECT_EQ(runtime::program.file_name, "BANK.SYX") << c.typed;
    EXPECT_EQ(row(8, 11, 71), voice_row(c.prefix, 1)) << c.typed;
    EXPECT_EQ(synthesizer().received_bytes(), c.sent) << c.typed;
  }
}

// With --verify, F3 reads the bank back and row 25 tells, in the status
// colour, whether the synthesizer holds it; the dump buffer still holds
// what was sent.
TEST_F(SendScreen, VerifyTellsOnRow25WhetherTheSynthesizerHoldsTheBank) {
  struct Case {
    const char* options;
    std::vector<uint8_t> bank;
    std::string told;
  };
  // The two "protect" texts differ because voices are reported by range and performances by count;
  // the voice text fills the 80 columns of row 25 exactly. The last bank is a bare header with no
  // records: it passes the header test and is sent, and the verification finds 0 of 32 voices in
  // it.
  const Case cases[] = {
      {"", test_support::all_data_bank(), "Verified: the TX81Z holds this bank"},
      {"protect", test_support::voice_bank(),
       "Not verified: voices 1-32 differ: memory protect on? try patchferry doctor --fix"},
      {"protect", test_support::performance_bank(),
       "Not verified: all 24 differ: memory protect on? try patchferry doctor --fix"},
      {"",
       {0xF0, 0x43, 0x00, 0x04, 0x20, 0x00, 0xF7},
       "Not verified: the bank sent holds 0 of 32 voices"},
  };
  for (const Case& c : cases) {
    install_sim(c.options);
    open_port();
    runtime::program.settings.verify = true;
    type_name("SEND.TXZ");
    write_file("SEND.TXZ", c.bank);
    pc().keys().press(platform::function_key(3), 200 * kMs);
    run();
    EXPECT_EQ(row(25).substr(0, c.told.size()), c.told) << c.options;
    EXPECT_EQ(fg(25, 1), platform::kRed) << c.options;
    // Compares just the length of the bank, as the dump buffer is larger. It would fail if the
    // data read back had been left in the buffer in place of the bank sent.
    EXPECT_TRUE(std::equal(c.bank.begin(), c.bank.end(), tx81z::dump_buffer.begin())) << c.options;
  }
}

// Neither the typed nor the upper-cased name exists, so the prompt returns with the message below
// it. An empty name then leaves for the main menu, where Esc ends the program.
TEST_F(SendScreen, MissingFileBringsThePromptBackWithNotFound) {
  with_interface();
  pc().keys().type("nofile.txz", true, 1 * kMs);
  pc().keys().press(platform::kEnterKey, 50 * kMs);  // an empty name at the second prompt
  pc().keys().press(platform::kEscKey, 100 * kMs);   // then the main menu ends the program
  Snapshots shot(pc(), {20 * kMs});
  run_guarded(screens::open_send_screen);
  ASSERT_TRUE(shot.taken(0));
  EXPECT_EQ(shot.row(0, 23, 1, 30), "Enter TX81Z SYSEX File Name : ");
  EXPECT_EQ(shot.row(0, 25, 1, 21), "NOFILE.TXZ Not Found!");
  EXPECT_EQ(shot.row(0, 3, 55, 76), kBox + "     Send           " + kBox);
  EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox);
}

TEST_F(SendScreen, NotFoundUnderThePromptIsWipedOnceAFileIsFound) {
  with_interface();
  write_file("VOICE.TXZ", test_support::voice_bank());
  pc().keys().type("nofile.txz", true, 1 * kMs);
  pc().keys().type("voice.txz", true, 50 * kMs);
  pc().keys().press(platform::function_key(10), 100 * kMs);
  pc().keys().press(platform::kEscKey, 200 * kMs);  // the main menu ends the program
  // 20 ms falls after the first name and before the second at 50 ms; 80 ms falls after the second
  // and before F10 at 100 ms.
  Snapshots shot(pc(), {20 * kMs, 80 * kMs});
  run();
  ASSERT_TRUE(shot.taken(1));
  EXPECT_EQ(shot.row(0, 25, 1, 21), "NOFILE.TXZ Not Found!");
  EXPECT_EQ(shot.row(1, 25), blanks(80)) << "the name typed at the prompt was found";
  EXPECT_EQ(shot.row(1, 3, 55, 76), kBox + "  File: VOICE.TXZ   " + kBox);
}

// The names outlive a run of the screen. The first run fills entries 1-32 from OLD.TXZ and the
// second overwrites just 1-24, so after F1 twice the four-column layout shows the old 25-32 in its
// last column.
TEST_F(SendScreen, NamesAFileDoesNotFillKeepThoseOfAnEarlierFile) {
  with_interface();
  write_file("OLD.TXZ", test_support::voice_bank("OLD"));
  // All-Data by its length, in the performance layout: entries 25-32 are not read.
  write_file("LONGPERF.TXZ", test_support::resized(test_support::performance_bank(), 6500));
  type_name("old.txz");
  pc().keys().press(platform::function_key(10), 100 * kMs);
  pc().keys().type("longperf.txz", true, 200 * kMs);
  pc().keys().press(platform::function_key(1), 300 * kMs);  // its second half
  pc().keys().press(platform::function_key(1), 400 * kMs);  // back to entries 1-32
  pc().keys().press(platform::function_key(10), 500 * kMs);
  Snapshots shot(pc(), {450 * kMs});
  // Two runs share one time line: the first ends with F10 at 100 ms, and the second takes the name
  // typed at 200 ms and the keys after it.
  run();
  run();
  ASSERT_TRUE(shot.taken(0));
  EXPECT_EQ(shot.row(0, 17, 32, 51), kVoiceTab);
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(shot.row(0, 7 + r, 14, 23), bank_name("PERF", r)) << r;
    EXPECT_EQ(shot.row(0, 7 + r, 44, 53), bank_name("PERF", r + 16)) << r;
    EXPECT_EQ(shot.row(0, 7 + r, 59, 68), bank_name("OLD", r + 24)) << r;
  }
}

// No key is scripted after the name, so a screen that waited for F3 or F10 would not end at 1 ms.
TEST_F(SendScreen, WithoutTheInterfaceNamesAreShownAndTheScreenEndsAtOnce) {
  write_file("VOICE.TXZ", test_support::voice_bank());
  pc().keys().type("VOICE.TXZ", true, 1 * kMs);
  EXPECT_FALSE(runtime::program.mpu_present);
  run_guarded(screens::open_send_screen);
  EXPECT_EQ(row(8, 11, 71), voice_row("VOICE", 1)) << screen_dump();
  EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox);
  EXPECT_EQ(row(24, 1, 10), " F1 - Help");
  EXPECT_EQ(pc().fake_clock().monotonic_us(), 1 * kMs) << "no key was waited for";
}

// 7000 bytes exceed the 6948 the message names as the limit. The names are still listed, but the
// screen ends without offering F3, so no key is scripted here either.
TEST_F(SendScreen, FileLongerThanTheDumpBufferIsShownButNotSent) {
  with_interface();
  type_name("HUGE.TXZ");
  write_file("HUGE.TXZ", test_support::resized(test_support::voice_bank(), 7000));
  run();
  EXPECT_EQ(row(8, 11, 71), voice_row("VOICE", 1)) << screen_dump();
  EXPECT_EQ(row(25, 1, 44), "HUGE.TXZ is longer than 6948 bytes: not sent");
  EXPECT_TRUE(coloured(25, 1, 44, platform::kRed, platform::kBlack));
  EXPECT_EQ(row(24, 1, 10), " F1 - Help") << "no send bar, no waiting";
  // The cast holds because with_interface() installed a ScriptedLink.
  EXPECT_TRUE(static_cast<platform::ScriptedLink*>(pc().link())->sent().empty());
}

TEST_F(SendScreen, F3SendsTheFileAndF3DuringTheTransmissionSendsItAgain) {
  with_synthesizer();
  type_name("SEND.TXZ");
  const std::vector<uint8_t> file = test_support::voice_bank("SENT");
  write_file("SEND.TXZ", file);
  pc().keys().press(platform::function_key(3), 100 * kMs);
  // At MIDI's 31250 baud with ten bits to a byte, 3125 bytes pass in a second, so the dump begun
  // at 100 ms is still running at 400 ms.
  pc().keys().press(platform::function_key(3), 400 * kMs);  // 4104 bytes take 1.3 s
  run();
  // Bytes may still be on their way when the screen ends; the received data is complete after
  // this.
  let_the_wire_finish();

  std::vector<uint8_t> twice = file;
  twice.insert(twice.end(), file.begin(), file.end());
  // The second dump must follow the first whole. If F3 cut the first one short or mixed into it,
  // the bytes would differ from two copies in a row.
  EXPECT_EQ(synthesizer().received_bytes(), twice);
  EXPECT_EQ(row(23), blanks(80)) << screen_dump();
  EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox);
  EXPECT_EQ(row(8, 11, 71), voice_row("SENT", 1));
  EXPECT_FALSE(runtime::program.screen_loop);
}

// F1 at 300 ms falls within the dump begun at 100 ms. The view must change while the bytes still
// arrive complete, once and in order, and the new view stays on the screen after the end.
TEST_F(SendScreen, F1DuringTheTransmissionOfAnAllDataBankTogglesTheView) {
  with_synthesizer();
  type_name("ALL.TXZ");
  const std::vector<uint8_t> file = test_support::all_data_bank();
  write_file("ALL.TXZ", file);
  pc().keys().press(platform::function_key(3), 100 * kMs);
  pc().keys().press(platform::function_key(1), 300 * kMs);
  run();
  let_the_wire_finish();
  EXPECT_EQ(synthesizer().received_bytes(), file);
  EXPECT_EQ(row(17, 32, 51), kPerformanceTab) << screen_dump();
  EXPECT_EQ(row(8, 11, 71), performance_row("PERF", 1, 1));
}

}  // namespace
