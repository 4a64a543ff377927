// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forwarding_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/headless/headless.h"

namespace {

// A platform whose answers to the calls that have defaults differ from the
// defaults, and which notes what it is told.
class Noting final : public platform::ForwardingPlatform {
 public:
  explicit Noting(Platform& inner) : ForwardingPlatform(inner) {}
  bool keys_undecided() override { return true; }
  bool midi_output_pending() const override { return true; }
  int stop_requested() const override { return 15; }
  void waits_take_input(bool take) override { told_take = take; }
  void console_write(std::string_view text) override { written += text; }
  bool told_take = false;
  std::string written;
};

// A wrapper that changes one call hands on all the others, the ones with a
// default in the base too: a lone Esc still undecided at start-up, and the
// waits that take MIDI input, reach the platform underneath.
TEST(ForwardingPlatform, AWrapperThatChangesOneCallHandsOnEveryOther) {
  platform::HeadlessPlatform headless;
  Noting inner(headless);
  struct Console final : platform::ForwardingPlatform {
    using ForwardingPlatform::ForwardingPlatform;
    void console_write(std::string_view) override {}
  } console(inner);

  EXPECT_TRUE(console.keys_undecided());
  EXPECT_TRUE(console.midi_output_pending());
  EXPECT_EQ(console.stop_requested(), 15);
  console.waits_take_input(true);
  EXPECT_TRUE(inner.told_take);
  console.console_write("x");
  EXPECT_EQ(inner.written, "") << "the call it changes stays its own";
  EXPECT_EQ(&console.clock(), &headless.clock());
}

}  // namespace
