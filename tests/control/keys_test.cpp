/*
 * Tests how key presses are shared out between trapped keys, whose handlers run at a check point,
 * and ordinary keystrokes, which the program reads later. Each test binds a handler to a key,
 * turns the key on, queues presses on the headless platform and calls check_point(), which is
 * where handlers run. What no handler took must then come out of read_keystroke(). The handlers
 * count their runs in a variable at file scope that is set to zero before each test.
 */
#include "control/keys.h"

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "support/fixture.h"

namespace {

using platform::PcKey;
using test_support::ProgramTest;

// The handlers here are plain functions without arguments, so the count and the platform they
// press keys on have to be reachable from file scope.
int runs = 0;
// Points to the current test's platform without owning it, and is set anew for every test.
platform::HeadlessPlatform* headless = nullptr;

void count_run() { ++runs; }

// Presses the key again while its own handler runs, then gives the program a
// check point, as a long handler does.
void press_again_while_running() {
  ++runs;
  // Only the first run presses the key. If each run did, every repeat would call for another and
  // the check point would not end.
  if (runs == 1) {
    headless->keys().press(platform::function_key(5));
    control::check_point();
    EXPECT_EQ(runs, 1) << "a held key must not run its handler inside itself";
  }
}

// The press is queued before the keys are turned off, so it tests whether a repeat already on its
// way is dropped.
void turn_everything_off() {
  ++runs;
  headless->keys().press(platform::function_key(5));
  control::keys_off();
  control::check_point();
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
  control::bind_key(control::kKeyF5, count_run);
  // Binding alone is not enough: a key is trapped only once it has been turned on.
  control::turn_key_on(control::kKeyF5);
  pc().keys().press(platform::function_key(5));
  pc().keys().press(platform::character_key('a'));
  control::check_point();
  EXPECT_EQ(runs, 1);
  auto key = control::read_keystroke();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ascii, 'a');
  // The read above gave the 'a', and now the queue is empty, so the F5 press left no trace.
  EXPECT_FALSE(control::read_keystroke().has_value());
}

TEST_F(KeyTraps, KeyThatIsOffIsAnOrdinaryKeystroke) {
  control::bind_key(control::kKeyF5, count_run);
  pc().keys().press(platform::function_key(5));
  control::check_point();
  EXPECT_EQ(runs, 0);
  auto key = control::read_keystroke();
  ASSERT_TRUE(key.has_value());
  // Function keys have consecutive scan codes, so F5 is F1 plus 4.
  EXPECT_EQ(key->scan, platform::scan::kF1 + 4);
}

TEST_F(KeyTraps, PressWhileHandlerRunsRunsItOnceMoreAfterwards) {
  control::bind_key(control::kKeyF5, press_again_while_running);
  control::turn_key_on(control::kKeyF5);
  pc().keys().press(platform::function_key(5));
  control::check_point();
  // One run for the first press and one for the press made inside the handler, both within a
  // single check point.
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(control::read_keystroke().has_value());
}

TEST_F(KeyTraps, HandlerThatTurnsKeysOffEndsTheRepeat) {
  control::bind_key(control::kKeyF5, turn_everything_off);
  control::turn_key_on(control::kKeyF5);
  pc().keys().press(platform::function_key(5));
  control::check_point();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(control::key_is_on(control::kKeyF5));
}

TEST_F(KeyTraps, KeysOffDiscardsPendingEvents) {
  control::bind_key(control::kKeyF5, count_run);
  control::turn_key_on(control::kKeyF5);
  // A second key is turned on only to show that keys_off() covers every key in use here and not
  // just the pressed one.
  control::turn_key_on(control::kKeyF3);
  pc().keys().press(platform::function_key(5));
  // Captured by a check point that has no chance to run it: keys off first.
  control::keys_off();
  control::check_point();
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(control::key_is_on(control::kKeyF3));
}

TEST_F(KeyTraps, FunctionKeysCountWithAnyShiftKey) {
  control::bind_key(control::kKeyF1, count_run);
  control::turn_key_on(control::kKeyF1);
  for (uint8_t shift :
       {platform::kShiftNone, platform::kShiftKey, platform::kCtrlKey, platform::kAltKey}) {
    pc().keys().press(platform::function_key(1, shift));
    // With a check point after each press, every shift state is counted by itself: four presses,
    // four runs.
    control::check_point();
  }
  EXPECT_EQ(runs, 4);
  EXPECT_FALSE(control::read_keystroke().has_value());
}

TEST_F(KeyTraps, UserKeysCountOnlyWithoutShiftKeys) {
  struct Case {
    int number;
    uint8_t scan;
  };
  const Case cases[] = {{control::kKeyHome, platform::scan::kHome},
                        {control::kKeyEnd, platform::scan::kEnd},
                        {control::kKeyPageUp, platform::scan::kPageUp},
                        {control::kKeyPageDown, platform::scan::kPageDown},
                        {control::kKeyDown, platform::scan::kDown},
                        {control::kKeyUp, platform::scan::kUp},
                        {control::kKeyEsc, platform::scan::kEsc}};
  for (const Case& c : cases) {
    runs = 0;
    control::bind_key(c.number, count_run);
    control::turn_key_on(c.number);
    // Of the three presses only the last, without a shift key, may run the handler. The other two
    // stay in the queue, so exactly two reads succeed afterwards.
    pc().keys().press(PcKey{c.scan, 0, platform::kShiftKey});
    pc().keys().press(PcKey{c.scan, 0, platform::kCtrlKey});
    pc().keys().press(PcKey{c.scan, 0, platform::kShiftNone});
    control::check_point();
    EXPECT_EQ(runs, 1) << "key " << c.number;
    // The modified presses are ordinary keystrokes.
    EXPECT_TRUE(control::read_keystroke().has_value());
    EXPECT_TRUE(control::read_keystroke().has_value());
    EXPECT_FALSE(control::read_keystroke().has_value());
  }
}

TEST_F(KeyTraps, FlushKeyboardThrowsAwayWhatWasTyped) {
  pc().keys().type("abc");
  control::flush_keyboard();
  EXPECT_FALSE(control::read_keystroke().has_value());
}

TEST_F(KeyTraps, LeaveEndsTheWaitingLoop) {
  // The waiting loop takes a plain function. The lambda captures nothing, so the plus sign at the
  // call can turn it into a function pointer.
  static auto bind = [] {
    control::bind_key(control::kKeyF10, control::leave);
    control::turn_key_on(control::kKeyF10);
  };
  // The press arrives one second later on the fake clock, so the loop really has to wait before
  // the handler ends it.
  pc().keys().press(platform::function_key(10), 1000000);
  control::screen_waiting_loop(+bind);
  EXPECT_FALSE(control::program.screen_loop);
  EXPECT_GE(pc().fake_clock().monotonic_us(), 1000000);
}

}  // namespace

namespace {

// A terminal hands over a pasted name in one read: none of it may be lost.
TEST_F(KeyTraps, PastedTextLongerThanAPcBufferIsKeptWhole) {
  // These 45 characters are well over the 15 keystrokes that a PC's BIOS buffer holds.
  const std::string pasted = "/home/someone/banks/strings-and-pads/warm.txz";
  pc().keys().type(pasted);
  std::string typed;
  // The loop ends when no keystroke is left; the test for Enter keeps a line end out of the
  // comparison.
  while (auto key = control::read_keystroke()) {
    if (key->scan == platform::scan::kEnter) break;
    typed.push_back(static_cast<char>(key->ascii));
  }
  EXPECT_EQ(typed, pasted);
}

}  // namespace
