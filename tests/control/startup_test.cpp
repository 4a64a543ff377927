/*
 * Runs the program from start to exit and checks what is left on the emulated screen. The tests
 * queue their keys, and set up a simulated synthesizer where one is wanted, before calling
 * run_program, because a queued Esc or F10 is what ends the run. The screen is read only after the
 * program has returned.
 */
#include "control/startup.h"

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "support/fixture.h"

namespace {

using test_support::ProgramTest;

class StartUp : public ProgramTest {};

TEST_F(StartUp, WithoutInterfaceDrawsMainMenuAndSaysSoInRed) {
  pc().keys().press(platform::kEscKey);
  EXPECT_EQ(run_program("S BANK.TXZ"), 0) << "the command line is not looked at";
  EXPECT_EQ(row(3, 55, 76), "\xBA     Library        \xBA") << screen_dump();
  EXPECT_EQ(row(4, 55, 76), "\xBA     Main Menu      \xBA");
  EXPECT_EQ(row(25, 1, 26), "MPU co-processor NOT FOUND");
  EXPECT_TRUE(coloured(25, 1, 26, platform::kRed, platform::kBlack));
  EXPECT_EQ(row(3, 3, 17), "\xBA  Patchferry  ");
  // Columns 37 to 68 are 32 cells: a corner, 30 bars and a corner.
  EXPECT_EQ(row(10, 37, 68), "\xC9" + std::string(30, '\xCD') + "\xBB");
  EXPECT_EQ(pc().screen().cursor_row(), 24);
  EXPECT_EQ(pc().screen().cursor_col(), 1);
  EXPECT_EQ(pc().screen().current_attribute(), platform::attribute(7, 0));
}

TEST_F(StartUp, F10AndEscBothEndTheProgram) {
  for (auto key : {platform::function_key(10), platform::kEscKey}) {
    install();
    pc().keys().press(key);
    EXPECT_EQ(run_program(), 0);
  }
}

TEST_F(StartUp, SilentSynthesizerGivesNotRespondingAfterThreeSeconds) {
  install_sim("silent");
  // Esc comes 3.5 seconds in, counted in microseconds, so the three-second wait runs out first.
  pc().keys().press(platform::kEscKey, 3500000);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(25, 1, 24), "TX81Z not Responding... ") << screen_dump();
  EXPECT_TRUE(coloured(25, 1, 24, platform::kRed, platform::kBlack));
}

TEST_F(StartUp, AnsweringSynthesizerLeavesStatusLineEmpty) {
  install_sim("fast");
  pc().keys().press(platform::kEscKey, 3500000);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(25), std::string(80, ' ')) << screen_dump();
}

TEST_F(StartUp, UnboundKeysDoNothingAtTheMainMenu) {
  // Queued ahead of Esc, so the menu has to take each one without leaving.
  for (int n : {5, 6, 7, 8, 9}) pc().keys().press(platform::function_key(n));
  pc().keys().press(platform::PcKey{platform::scan::kHome, 0, 0});
  pc().keys().press(platform::PcKey{platform::scan::kPageDown, 0, 0});
  pc().keys().press(platform::kEscKey);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(4, 55, 76), "\xBA     Main Menu      \xBA");
}

}  // namespace
