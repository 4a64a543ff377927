// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <gtest/gtest.h>

#include "platform/forwarding_platform.h"
#include "platform/terminal/key_decoder.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "support/fixture.h"
#include "tx81z/formats.h"

namespace {

using test_support::ProgramTest;

class StartUp : public ProgramTest {};

// The headless platform with a terminal's keyboard: key presses are given
// only once the full screen has been taken, as a terminal in its ordinary
// line mode keeps them to itself until then.
class KeysOnlyInFullScreen final : public platform::ForwardingPlatform {
 public:
  explicit KeysOnlyInFullScreen(platform::HeadlessPlatform& pc) : ForwardingPlatform(pc), pc_(pc) {}
  std::optional<platform::PcKey> poll_key() override {
    if (!pc_.full_screen()) return std::nullopt;
    if (lone_esc_typed_ && !keys_undecided()) {
      lone_esc_typed_ = false;
      return platform::kEscKey;
    }
    return pc_.poll_key();
  }
  // A lone ESC byte typed just before the full screen was taken: the
  // terminal tells it apart as the Esc key only after its time-out.
  bool keys_undecided() override {
    return lone_esc_typed_ && pc_.clock().monotonic_us() < entered_us_ + platform::kEscapeTimeoutUs;
  }
  void type_lone_esc() { lone_esc_typed_ = true; }
  int64_t entered_us() const { return entered_us_; }
  void enter_full_screen() override {
    if (!pc_.full_screen()) entered_us_ = pc_.clock().monotonic_us();
    pc_.enter_full_screen();
  }

 private:
  platform::HeadlessPlatform& pc_;
  bool lone_esc_typed_ = false;
  int64_t entered_us_ = 0;
};

TEST_F(StartUp, WithoutInterfaceDrawsMainMenuAndSaysSoInRed) {
  pc().keys().press(platform::kEscKey);
  EXPECT_EQ(run_program("S BANK.TXZ"), 0) << "the command line is not looked at";
  EXPECT_EQ(row(3, 55, 76), "\xBA     Library        \xBA") << screen_dump();
  EXPECT_EQ(row(4, 55, 76), "\xBA     Main Menu      \xBA");
  EXPECT_EQ(row(25, 1, 26), "MPU co-processor NOT FOUND");
  EXPECT_TRUE(coloured(25, 1, 26, platform::kRed, platform::kBlack));
  EXPECT_EQ(row(3, 3, 17), "\xBA  Patchferry  ");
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
  pc().keys().press(platform::kEscKey, 3500000);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(25, 1, 24), "TX81Z not Responding... ") << screen_dump();
  EXPECT_TRUE(coloured(25, 1, 24, platform::kRed, platform::kBlack));
}

TEST_F(StartUp, KeysPressedWhileTheProbeWaitsAreOrdinaryKeystrokes) {
  install_sim("silent");
  pc().keys().press(platform::kEscKey, 1000000);
  pc().keys().press(platform::function_key(1), 1500000);
  pc().keys().press(platform::function_key(10), 6000000);
  KeysOnlyInFullScreen terminal(pc());
  platform::install_platform(&terminal);
  const int status = run_program();
  platform::install_platform(&pc());
  EXPECT_EQ(status, 0);
  EXPECT_GE(pc().fake_clock().monotonic_us(), 6000000) << "ended by the Esc typed during start-up";
  EXPECT_EQ(row(4, 55, 76), "\xBA     Main Menu      \xBA") << "F1 opened the help";
  // Both wait in the type-ahead buffer, for the next prompt to flush them.
  EXPECT_EQ(runtime::read_keystroke(), platform::kEscKey);
  EXPECT_EQ(runtime::read_keystroke(), platform::function_key(1));
}

// The main menu comes as soon as the probe is done when no key is still
// being told apart; an Esc typed alone at the end of start-up is waited for
// and stays an ordinary keystroke.
TEST_F(StartUp, OnlyAnUndecidedEscDelaysTheMainMenu) {
  for (bool lone_esc : {false, true}) {
    SCOPED_TRACE(lone_esc ? "lone Esc" : "no key");
    install_sim("fast");
    pc().keys().press(platform::function_key(10), 6000000);
    KeysOnlyInFullScreen terminal(pc());
    if (lone_esc) terminal.type_lone_esc();
    int64_t menu_us = -1;
    pc().on_idle = [&] {
      if (menu_us < 0 && row(4, 55, 76) == "\xBA     Main Menu      \xBA") {
        menu_us = pc().fake_clock().monotonic_us();
      }
    };
    platform::install_platform(&terminal);
    const int status = run_program();
    platform::install_platform(&pc());
    pc().on_idle = nullptr;
    EXPECT_EQ(status, 0);
    EXPECT_GE(pc().fake_clock().monotonic_us(), 6000000) << "ended by a key typed during start-up";
    ASSERT_GE(menu_us, 0);
    if (lone_esc) {
      EXPECT_GE(menu_us - terminal.entered_us(), platform::kEscapeTimeoutUs);
      EXPECT_EQ(runtime::read_keystroke(), platform::kEscKey);
    } else {
      EXPECT_LT(menu_us - terminal.entered_us(), 1000) << "waited for a key nobody typed";
    }
  }
}

TEST_F(StartUp, AnsweringSynthesizerLeavesStatusLineEmpty) {
  install_sim("fast");
  pc().keys().press(platform::kEscKey, 3500000);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(25), std::string(80, ' ')) << screen_dump();
}

TEST_F(StartUp, MemoryProtectOnIsToldInTheStatusColour) {
  constexpr char kProtectOn[] = "TX81Z memory protect is ON: banks sent are ignored";
  struct Case {
    const char* options;
    uint8_t device;  // the program's
  };
  for (const auto& [options, device] : {Case{"protect", 0}, Case{"protect,firmware=1.0", 0},
                                        Case{"protect,channel=6,device=2", 5}}) {
    install_sim(options);
    runtime::program.settings.device = device;
    pc().keys().press(platform::kEscKey, 3500000);
    EXPECT_EQ(run_program(), 0) << options;
    EXPECT_EQ(row(25, 1, 50), kProtectOn) << options << screen_dump();
    EXPECT_TRUE(coloured(25, 1, 50, platform::kRed, platform::kBlack)) << options;
  }
  install_sim("protect,channel=6");  // it does not answer on channel 1
  runtime::program.settings.device = 0;
  pc().keys().press(platform::kEscKey, 3500000);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(25, 1, 24), "TX81Z not Responding... ") << screen_dump();
}

TEST_F(StartUp, UnboundKeysDoNothingAtTheMainMenu) {
  for (int n : {5, 6, 7, 8, 9}) pc().keys().press(platform::function_key(n));
  pc().keys().press(platform::PcKey{platform::scan::kHome, 0, 0});
  pc().keys().press(platform::PcKey{platform::scan::kPageDown, 0, 0});
  pc().keys().press(platform::kEscKey);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(row(4, 55, 76), "\xBA     Main Menu      \xBA");
}

}  // namespace
