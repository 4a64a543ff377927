// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/program_state.h"
#include "support/fixture.h"

namespace {

using platform::attribute;
using test_support::ProgramTest;

// Checks the drawing routines the screens share, and the line entry, against the exact CP437
// characters and colours of the text screen. Drawing tests often fill rows with 'X' first, so that
// a cell left alone can be told from one that was blanked. Entry tests queue the keys and place
// the cursor before read_entry() runs, since it takes its keys from that queue and echoes from
// that position. The current colour and the cursor outlive each routine, so many tests also check
// how these are left.
const std::string kBox = std::string(1, '\xBA');

class Frame : public ProgramTest {
 protected:
  void fill_rows(int first, int last, char c) {
    for (int r = first; r <= last; ++r) screens::print_at(r, 1, std::string(80, c));
  }
};

TEST_F(Frame, TitleScreenCreditBoxAndMainMenuAtStartUp) {
  fill_rows(25, 25, 'X');
  // The title screen has to come first: it clears the screen and would wipe out the two boxes.
  screens::draw_title_screen();
  screens::draw_credit_box();
  screens::draw_main_menu();
  EXPECT_TRUE(pc().full_screen());

  // Background: red lower-half blocks on light grey, rows 1-22.
  for (int r : {1, 3, 21, 22}) {
    // Columns 34-54 are the gap between the title box, which ends at 33, and the menu box, which
    // starts at 55: 21 cells of bare background.
    EXPECT_EQ(row(r, 34, 54), std::string(21, '\xDC')) << r << "\n" << screen_dump();
    EXPECT_TRUE(coloured(r, 34, 54, platform::kRed, platform::kLightGrey)) << r;
  }
  EXPECT_EQ(row(22), std::string(80, '\xDC'));
  // Shaded panel, black on cyan, rows 4-20, columns 8-74.
  for (int r : {6, 9, 18, 20}) {
    // The credit box starts at column 37, so columns 8-36 show the panel uncovered even on the
    // rows the box crosses.
    EXPECT_EQ(row(r, 8, 36), std::string(29, '\xB0')) << r;
    EXPECT_TRUE(coloured(r, 8, 36, platform::kBlack, platform::kCyan)) << r;
    EXPECT_EQ(row(r, 7, 7), "\xDC");
    EXPECT_EQ(row(r, 75, 75), "\xDC");
  }
  EXPECT_EQ(row(19, 8, 74), std::string(67, '\xB0'));
  EXPECT_EQ(row(25), std::string(80, ' ')) << "clearing for the title screen blanks row 25";

  // Title box, bright white on blue.
  EXPECT_EQ(row(2, 3, 33), "\xC9" + std::string(29, '\xCD') + "\xBB");
  // The box is 31 columns wide, 29 of them inside: 12 for the two blanks and the name, 17 to fill
  // up.
  EXPECT_EQ(row(3, 3, 33), kBox + "  Patchferry" + std::string(17, ' ') + kBox);
  EXPECT_EQ(row(4, 3, 5), kBox + "  ");
  EXPECT_EQ(row(4, 6, 6 + 6), "Version");
  // "Version" takes columns 6-12 and a blank follows, so the number has to start exactly at column
  // 14; what comes after it is left open.
  EXPECT_EQ(row(4, 6 + 8, 32).find(PATCHFERRY_VERSION), 0u) << row(4);
  EXPECT_EQ(row(4, 33, 33), kBox);
  EXPECT_EQ(row(5, 3, 33), "\xC8" + std::string(29, '\xCD') + "\xBC");
  for (int r = 2; r <= 5; ++r) EXPECT_TRUE(coloured(r, 3, 33, 15, 1)) << r;

  // Credit box with its solid blue shadow.
  EXPECT_EQ(row(10, 37, 68), "\xC9" + std::string(30, '\xCD') + "\xBB");
  EXPECT_EQ(row(11, 37, 70), kBox + std::string(30, ' ') + kBox + "  ");
  for (int r = 12; r <= 14; ++r) {
    EXPECT_EQ(row(r, 37, 37), kBox);
    EXPECT_EQ(row(r, 68, 70), kBox + "  ");
    EXPECT_NE(row(r, 38, 67), std::string(30, ' ')) << "credit line " << r;
  }
  EXPECT_EQ(row(15, 37, 70), kBox + std::string(30, ' ') + kBox + "  ");
  EXPECT_EQ(row(16, 37, 70), "\xC8" + std::string(30, '\xCD') + "\xBC  ");
  EXPECT_EQ(row(17, 39, 70), std::string(32, ' '));
  // Row 10 is checked only to column 68, the box's own edge, because the shadow in columns 69-70
  // begins on row 11.
  for (int r = 10; r <= 16; ++r) EXPECT_TRUE(coloured(r, 37, r == 10 ? 68 : 70, 15, 1)) << r;
  EXPECT_TRUE(coloured(17, 39, 70, 15, 1));
  EXPECT_EQ(row(17, 37, 38), "\xB0\xB0") << "the shadow starts two columns to the right";
  EXPECT_EQ(row(10, 69, 70), "\xB0\xB0") << "and one row below";

  // Main menu.
  EXPECT_EQ(row(2, 55, 76), "\xC9" + std::string(20, '\xCD') + "\xBB");
  EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox);
  EXPECT_EQ(row(4, 55, 76), kBox + "     Main Menu      " + kBox);
  EXPECT_EQ(row(5, 55, 76), "\xC8" + std::string(20, '\xCD') + "\xBC");
  for (int r = 2; r <= 5; ++r) EXPECT_TRUE(coloured(r, 55, 76, 15, 1)) << r;
  EXPECT_EQ(row(23), std::string(80, ' '));
  EXPECT_TRUE(coloured(23, 1, 80, 7, 0));
  EXPECT_EQ(row(24),
            " F1 - Help      F2 - Directory      F3 - Send      F4 - Receive      F10 - Exit ");
  EXPECT_TRUE(coloured(24, 1, 80, 0, 7));
  // Text printed next must not come out in the colour of the boxes or the bar.
  EXPECT_EQ(pc().screen().current_attribute(), attribute(7, 0));
}

TEST_F(Frame, PendingMessageIsShownInRedOnceAndLeavesTheRestOfRow25) {
  runtime::program.pending_message = "A much longer earlier message";
  screens::show_pending_message();
  runtime::program.pending_message = "Bad File Name";
  screens::show_pending_message();
  // The second message is 13 characters long and replaces just "A much longer"; the tail of the
  // first stays, as the row is not blanked.
  EXPECT_EQ(row(25, 1, 29), "Bad File Name earlier message");
  EXPECT_TRUE(coloured(25, 1, 29, platform::kRed, platform::kBlack));
  EXPECT_TRUE(runtime::program.pending_message.empty());
  EXPECT_EQ(pc().screen().current_attribute(), attribute(7, 0));
}

TEST_F(Frame, EmptyPendingMessageTouchesNeitherScreenNorColour) {
  fill_rows(25, 25, 'X');
  // A colour other than the normal one, so that a needless reset to 7 on 0 would be noticed.
  screens::box_colour();
  const uint64_t before = pc().screen().generation();
  screens::show_pending_message();
  // An unchanged generation count shows that nothing was written, not even the same characters
  // again.
  EXPECT_EQ(pc().screen().generation(), before);
  EXPECT_EQ(pc().screen().current_attribute(), attribute(15, 1));
}

TEST_F(Frame, ClearPromptAreaBlanksRows23To25AndHomesTheCursor) {
  // Filled in the bar colour, so that 7 on 0 afterwards shows the blanks bring their own colour.
  screens::bar_colour();
  fill_rows(22, 25, 'X');
  screens::clear_prompt_area();
  EXPECT_EQ(row(22), std::string(80, 'X'));
  for (int r = 23; r <= 25; ++r) {
    EXPECT_EQ(row(r), std::string(80, ' '));
    EXPECT_TRUE(coloured(r, 1, 80, 7, 0));
  }
  EXPECT_EQ(pc().screen().cursor_row(), 1);
  EXPECT_EQ(pc().screen().cursor_col(), 1);
}

TEST_F(Frame, ReceiveScreenLeavesRow23AndColumn80OfRow24) {
  fill_rows(23, 24, 'X');
  screens::draw_receive_screen();
  EXPECT_EQ(row(3, 55, 76), kBox + "     Receive        " + kBox);
  EXPECT_EQ(row(4, 55, 76), kBox + "     Patch Banks    " + kBox);
  EXPECT_EQ(row(23), std::string(80, 'X'));
  // This bar is 79 characters long, so the 'X' in column 80 survives, in the colour it was filled
  // with.
  EXPECT_EQ(row(24),
            "   F3 - Voice Bank     F4 - Performance Bank     F5  - All-Data     F10 - Exit X");
  EXPECT_TRUE(coloured(24, 1, 79, 0, 7));
  EXPECT_TRUE(coloured(24, 80, 80, 7, 0));
}

TEST_F(Frame, SendAndDirectoryBarsBlankRow23) {
  struct Case {
    void (*draw)();
    const char* bar;
  };
  const Case cases[] = {
      {screens::draw_voice_send_bar,
       "                F3 - Send Voice Bank                  F10 - Exit                "},
      {screens::draw_performance_send_bar,
       "             F3 - Send Performance Bank                  F10 - Exit             "},
      {screens::draw_all_data_send_bar,
       "            F1 - View            F3 - Send Data           F10 - Exit            "},
      {screens::draw_directory_bar,
       "          Home       End      Page Up       Page Down       F10 - Exit          "},
  };
  for (const Case& c : cases) {
    fill_rows(23, 24, 'X');
    screens::normal_colour();
    c.draw();
    EXPECT_EQ(row(23), std::string(80, ' ')) << c.bar;
    EXPECT_EQ(row(24), c.bar);
    EXPECT_TRUE(coloured(24, 1, 80, 0, 7)) << c.bar;
    EXPECT_EQ(pc().screen().current_attribute(), attribute(7, 0));
  }
}

class ReadEntry : public ProgramTest {
 protected:
  std::string read_at(int col, const std::string& typed) {
    // type() ends the entry unless its second argument is false; without that end read_entry()
    // would go on waiting for keys.
    pc().keys().type(typed);
    pc().screen().locate(23, col);
    return screens::read_entry();
  }
};

TEST_F(ReadEntry, EchoesAtTheCursorInTheCurrentColour) {
  screens::box_colour();
  EXPECT_EQ(read_at(30, "bank1.txz"), "bank1.txz");
  EXPECT_EQ(row(23, 30, 38), "bank1.txz");
  EXPECT_TRUE(coloured(23, 30, 38, 15, 1));
  EXPECT_EQ(pc().screen().cursor_col(), 39);
}

TEST_F(ReadEntry, BackspaceTakesTheLastCharacterBack) {
  // "abx" loses x and b, c makes it "ac", and the next three Backspaces empty it with one to
  // spare. The extra one must neither move the cursor left of column 18 nor end the entry, so "de"
  // lands at the start.
  pc().keys().type("abx", false);
  pc().keys().press(platform::kBackspaceKey);
  pc().keys().press(platform::kBackspaceKey);
  pc().keys().type("c", false);
  pc().keys().press(platform::kBackspaceKey);  // nothing is left to take after these
  pc().keys().press(platform::kBackspaceKey);
  pc().keys().press(platform::kBackspaceKey);
  pc().keys().type("de");
  pc().screen().locate(23, 18);
  EXPECT_EQ(screens::read_entry(), "de");
  EXPECT_EQ(row(23, 18, 21), "de  ");
  EXPECT_EQ(pc().screen().cursor_col(), 20);
}

TEST_F(ReadEntry, KeysWithoutACharacterAreIgnored) {
  pc().keys().type("a", false);
  pc().keys().press(platform::function_key(5));
  pc().keys().press(platform::PcKey{platform::scan::kLeft, 0, 0});
  pc().keys().type("b");
  pc().screen().locate(23, 1);
  EXPECT_EQ(screens::read_entry(), "ab");
}

TEST_F(ReadEntry, StopsAtColumn80) {
  // Columns 75-80 hold six characters; the other four typed are dropped and the entry still ends
  // normally.
  EXPECT_EQ(read_at(75, "abcdefghij"), "abcdef");
  EXPECT_EQ(row(23, 75, 80), "abcdef");
  const std::string e_acute = "\xC3\xA9";
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += e_acute;
  // Each é is two bytes in UTF-8 but one cell on the screen, so six characters make 12 bytes.
  EXPECT_EQ(read_at(75, eight), eight.substr(0, 12)) << "six characters, not six bytes";
  EXPECT_EQ(row(23, 75, 80), std::string(6, '\x82'));
}

// The entry is the UTF-8 typed; the echo is each character's CP437 form, or
// "?" where the code page has none.
TEST_F(ReadEntry, KeepsTheTypedUtf8AndEchoesCp437) {
  pc().keys().type("caf\xC3\xA9\xE2\x82\xAC", false);  // café€
  pc().keys().press(platform::kBackspaceKey);          // takes the € back whole
  pc().keys().type("\xE2\x82\xAC\xC3\xA9");
  pc().screen().locate(23, 1);
  EXPECT_EQ(screens::read_entry(), "caf\xC3\xA9\xE2\x82\xAC\xC3\xA9");
  // Six characters fill six cells: é is 0x82 in CP437 and the euro sign shows as "?". Column 7 is
  // blank, with the cursor on it.
  EXPECT_EQ(row(23, 1, 7), "caf\x82?\x82 ");
  EXPECT_EQ(pc().screen().cursor_col(), 7);
}

TEST_F(ReadEntry, BlanksAtTheEndsAreDroppedOthersKept) {
  // The blanks, the comma and the quotes inside the entry are kept as typed.
  EXPECT_EQ(read_at(1, "  a b, \"c\"  "), "a b, \"c\"");
  EXPECT_EQ(read_at(1, "   "), "");
  EXPECT_EQ(read_at(1, ""), "");
}

}  // namespace
