// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/help_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/keys.h"
#include "support/fixture.h"

namespace {

using test_support::ProgramTest;

// Checks the help screen drawn on its own, and then as F1 opens it from the main menu of a running
// program. The running tests script their keys at rising times before run_program(), which returns
// once Esc ends the program, so the rows checked are the last ones drawn.
const std::string kBox = std::string(1, '\xBA');

// Three blanks and the text fill the 59 cells between the borders, 61 columns in all (11-71). A
// text over 56 characters would be cut off by the resize.
std::string help_row(const std::string& text) {
  std::string inside = "   " + text;
  inside.resize(59, ' ');
  return kBox + inside + kBox;
}

class HelpScreen : public ProgramTest {};

TEST_F(HelpScreen, DrawsItsHeaderAndTextBoxWithKeysOff) {
  // Turned on first, so that the check below shows the help screen turning it off.
  runtime::turn_key_on(runtime::kKeyF3);
  screens::help_screen();
  EXPECT_FALSE(runtime::key_is_on(runtime::kKeyF3));
  EXPECT_EQ(row(3, 55, 76), kBox + "     Main Menu      " + kBox);
  EXPECT_EQ(row(4, 55, 76), kBox + "     Help Screen    " + kBox);
  EXPECT_EQ(row(7, 11, 71), "\xC9" + std::string(59, '\xCD') + "\xBB");
  EXPECT_EQ(row(8, 11, 71), help_row("The Patchferry is designed to send and"));
  EXPECT_EQ(row(9, 11, 71), help_row("receive patch bank data for the Yamaha TX81Z Digital"));
  EXPECT_EQ(row(10, 11, 71), help_row("synthesizer. It supports both Voice and Performance"));
  EXPECT_EQ(row(11, 11, 71), help_row("patch banks. Besides the usual System Exclusive banks,"));
  EXPECT_EQ(row(12, 11, 71), help_row("it also supports All-Data banks that combine the"));
  EXPECT_EQ(row(13, 11, 71), help_row("Single and Performance banks into a single file."));
  EXPECT_EQ(row(14, 11, 71), help_row(""));
  for (int r = 15; r <= 17; ++r) {
    EXPECT_EQ(row(r, 11, 14), kBox + "   ");
    // Only the borders, the indent and the presence of text are checked, so the credit wording can
    // change freely.
    EXPECT_NE(row(r, 15, 70), std::string(56, ' ')) << "credit line " << r;
    EXPECT_EQ(row(r, 71, 71), kBox);
  }
  EXPECT_EQ(row(18, 11, 71), "\xC8" + std::string(59, '\xCD') + "\xBC");
  for (int r = 7; r <= 18; ++r) EXPECT_TRUE(coloured(r, 11, 71, 15, 1)) << r;
  EXPECT_EQ(pc().screen().cursor_row(), 23);
  EXPECT_EQ(pc().screen().cursor_col(), 1);
  EXPECT_EQ(pc().screen().current_attribute(), platform::attribute(7, 0));
}

TEST_F(HelpScreen, CoversTheCreditBoxAndLeavesTheMainMenuKeysWorking) {
  pc().keys().press(platform::function_key(1), 1000);
  // A second F1 has to draw the same screen again, not leave it.
  pc().keys().press(platform::function_key(1), 2000);  // the same help again
  pc().keys().press(platform::kEscKey, 3000);
  EXPECT_EQ(run_program(), 0) << "Esc still ends the program after the help";
  EXPECT_EQ(row(4, 55, 76), kBox + "     Help Screen    " + kBox) << screen_dump();
  EXPECT_EQ(row(12, 11, 71), help_row("it also supports All-Data banks that combine the"));
  EXPECT_EQ(row(14, 11, 71), help_row(""));
  for (int r = 15; r <= 17; ++r) {
    EXPECT_EQ(row(r, 11, 14), kBox + "   ") << "the credit box and its shadow are covered";
    EXPECT_EQ(row(r, 71, 71), kBox);
  }
  EXPECT_EQ(row(19, 8, 74), std::string(67, '\xB0')) << "the shaded panel stays around it";
  EXPECT_EQ(row(3, 3, 15), kBox + "  Patchferry");
  // The help has no key bar of its own here: row 24 still lists the main menu's keys.
  EXPECT_EQ(row(24, 1, 10), " F1 - Help");
}

TEST_F(HelpScreen, MainMenuF3StillOpensTheSendScreenAfterIt) {
  pc().keys().press(platform::function_key(1), 1000);
  pc().keys().press(platform::function_key(3), 2000);
  // At the prompt Esc does not end the program; Enter with nothing typed goes back to the main
  // menu, where the second Esc does end it.
  pc().keys().press(platform::kEscKey, 3000);  // an ordinary keystroke at the prompt
  pc().keys().press(platform::kEnterKey, 4000);
  pc().keys().press(platform::kEscKey, 5000);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(23, 1, 30), std::string(30, ' ')) << screen_dump();
  // The help screen has "Main Menu" on this row, so "Library" shows that the menu's header was
  // drawn again.
  EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox) << "back at the main menu";
}

}  // namespace
