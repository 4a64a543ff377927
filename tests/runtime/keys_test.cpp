// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/keys.h"

#include <gtest/gtest.h>

#include "runtime/program_state.h"
#include "support/fixture.h"

namespace {

using platform::PcKey;
using test_support::ProgramTest;

// Checks how key traps behave by pressing keys on a headless platform and then calling the
// runtime's check point, where a captured press gets its handler run. Handlers are plain functions
// without arguments, so they report through the file-level counter `runs` and reach the keyboard
// through `headless`; SetUp renews both for each test. The usual order is bind a handler, turn the
// key on, press, give a check point. The run count is then compared with what read_keystroke still
// returns, since a trapped press must not be left there as well.
int runs = 0;
// Points at the fixture's own platform and does not own it; a handler may use it only after SetUp
// has set it.
platform::HeadlessPlatform* headless = nullptr;

void count_run() { ++runs; }

// Presses the key again while its own handler runs, then gives the program a
// check point, as a long handler does.
void press_again_while_running() {
  ++runs;
  // Only the first run presses again. Without this guard every repeat would ask for another one.
  if (runs == 1) {
    headless->keys().press(platform::function_key(5));
    runtime::check_point();
    EXPECT_EQ(runs, 1) << "a held key must not run its handler inside itself";
  }
}

// Its own press would earn it a second run, as in the handler above, but keys_off drops that
// press. The check point comes last, to give a wrongly kept event its chance to run.
void turn_everything_off() {
  ++runs;
  headless->keys().press(platform::function_key(5));
  runtime::keys_off();
  runtime::check_point();
}

class KeyTraps : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    headless = &pc();
    runs = 0;
  }
};

TEST_F(KeyTraps, TrappedPressRunsHandlerAndNeverReachesTypeAhead) {
  runtime::bind_key(runtime::kKeyF5, count_run);
  runtime::turn_key_on(runtime::kKeyF5);
  pc().keys().press(platform::function_key(5));
  pc().keys().press(platform::character_key('a'));
  runtime::check_point();
  EXPECT_EQ(runs, 1);
  // The 'a' pressed after F5 is the first keystroke read, so F5 was taken out of the type-ahead
  // and not just skipped.
  auto key = runtime::read_keystroke();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ascii, 'a');
  EXPECT_FALSE(runtime::read_keystroke().has_value());
}

TEST_F(KeyTraps, KeyThatIsOffIsAnOrdinaryKeystroke) {
  runtime::bind_key(runtime::kKeyF5, count_run);
  pc().keys().press(platform::function_key(5));
  runtime::check_point();
  EXPECT_EQ(runs, 0);
  auto key = runtime::read_keystroke();
  ASSERT_TRUE(key.has_value());
  // Function key scan codes run on from F1, so F5 is kF1 + 4.
  EXPECT_EQ(key->scan, platform::scan::kF1 + 4);
}

TEST_F(KeyTraps, PressWhileHandlerRunsRunsItOnceMoreAfterwards) {
  runtime::bind_key(runtime::kKeyF5, press_again_while_running);
  runtime::turn_key_on(runtime::kKeyF5);
  pc().keys().press(platform::function_key(5));
  runtime::check_point();
  // One check point covers both runs: the first leaves a press pending, and the second follows
  // once the first has returned.
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(runtime::read_keystroke().has_value());
}

TEST_F(KeyTraps, HandlerThatTurnsKeysOffEndsTheRepeat) {
  runtime::bind_key(runtime::kKeyF5, turn_everything_off);
  runtime::turn_key_on(runtime::kKeyF5);
  pc().keys().press(platform::function_key(5));
  runtime::check_point();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(runtime::key_is_on(runtime::kKeyF5));
}

TEST_F(KeyTraps, KeysOffDiscardsPendingEvents) {
  runtime::bind_key(runtime::kKeyF5, count_run);
  runtime::turn_key_on(runtime::kKeyF5);
  // F3 has no handler and is not pressed; it shows that keys_off reaches keys other than the one
  // pending.
  runtime::turn_key_on(runtime::kKeyF3);
  pc().keys().press(platform::function_key(5));
  // Captured by a check point that has no chance to run it: keys off first.
  runtime::keys_off();
  runtime::check_point();
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(runtime::key_is_on(runtime::kKeyF3));
}

TEST_F(KeyTraps, FunctionKeysCountWithAnyShiftKey) {
  runtime::bind_key(runtime::kKeyF1, count_run);
  runtime::turn_key_on(runtime::kKeyF1);
  for (uint8_t shift :
       {platform::kShiftNone, platform::kShiftKey, platform::kCtrlKey, platform::kAltKey}) {
    pc().keys().press(platform::function_key(1, shift));
    runtime::check_point();
  }
  EXPECT_EQ(runs, 4);
  EXPECT_FALSE(runtime::read_keystroke().has_value());
}

TEST_F(KeyTraps, UserKeysCountOnlyWithoutShiftKeys) {
  struct Case {
    int number;
    uint8_t scan;
  };
  const Case cases[] = {{runtime::kKeyHome, platform::scan::kHome},
                        {runtime::kKeyEnd, platform::scan::kEnd},
                        {runtime::kKeyPageUp, platform::scan::kPageUp},
                        {runtime::kKeyPageDown, platform::scan::kPageDown},
                        {runtime::kKeyDown, platform::scan::kDown},
                        {runtime::kKeyUp, platform::scan::kUp},
                        {runtime::kKeyEsc, platform::scan::kEsc}};
  for (const Case& c : cases) {
    runs = 0;
    runtime::bind_key(c.number, count_run);
    runtime::turn_key_on(c.number);
    // Three presses give one run and two keystrokes to read, so the third read below finds
    // nothing.
    pc().keys().press(PcKey{c.scan, 0, platform::kShiftKey});
    pc().keys().press(PcKey{c.scan, 0, platform::kCtrlKey});
    pc().keys().press(PcKey{c.scan, 0, platform::kShiftNone});
    runtime::check_point();
    EXPECT_EQ(runs, 1) << "key " << c.number;
    // The modified presses are ordinary keystrokes.
    EXPECT_TRUE(runtime::read_keystroke().has_value());
    EXPECT_TRUE(runtime::read_keystroke().has_value());
    EXPECT_FALSE(runtime::read_keystroke().has_value());
  }
}

TEST_F(KeyTraps, FlushKeyboardThrowsAwayWhatWasTyped) {
  pc().keys().type("abc");
  runtime::flush_keyboard();
  EXPECT_FALSE(runtime::read_keystroke().has_value());
}

TEST_F(KeyTraps, LeaveEndsTheWaitingLoop) {
  static auto bind = [] {
    runtime::bind_key(runtime::kKeyF10, runtime::leave);
    runtime::turn_key_on(runtime::kKeyF10);
  };
  // Due at 1,000,000 us, so the loop has to wait a second of fake time before F10 can end it.
  pc().keys().press(platform::function_key(10), 1000000);
  // The plus turns the captureless lambda into a plain function pointer.
  runtime::screen_waiting_loop(+bind);
  EXPECT_FALSE(runtime::program.screen_loop);
  EXPECT_GE(pc().fake_clock().monotonic_us(), 1000000);
}

}  // namespace

namespace {

// A terminal hands over a pasted name in one read: none of it may be lost.
TEST_F(KeyTraps, PastedTextLongerThanAPcBufferIsKeptWhole) {
  // These are 45 characters, where the PC's BIOS buffer holds 15 keystrokes.
  const std::string pasted = "/home/someone/banks/strings-and-pads/warm.txz";
  pc().keys().type(pasted);
  std::string typed;
  while (auto key = runtime::read_keystroke()) {
    if (key->scan == platform::scan::kEnter) break;
    typed.push_back(static_cast<char>(key->ascii));
  }
  EXPECT_EQ(typed, pasted);
}

}  // namespace
