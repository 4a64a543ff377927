// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/presence_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/mpu401_driver.h"
#include "platform/links/midi_link.h"
#include "runtime/program_state.h"
#include "sim/sim_link.h"
#include "support/fixture.h"
#include "tx81z/formats.h"

namespace tx81z {
namespace {

// Drives presence_probe over two kinds of link: a scripted one, whose bytes come at chosen
// moments, and a simulated synthesizer, whose option string sets how late it answers or whether it
// answers at all. Each case installs a link, opens the port, runs the probe on the fake clock,
// then looks at the text it returned and at how much time passed. The boundary under test is three
// seconds: an F0 up to and including the deadline gives an empty text, a later one the message.
constexpr char kNotResponding[] = "TX81Z not Responding... ";
constexpr int64_t kSecond = 1000000;

class PresenceProbeTest : public test_support::ProgramTest {
 protected:
  // A link that delivers `bytes` at `at_us` and takes the request at once.
  platform::ScriptedLink& scripted(const std::vector<uint8_t>& bytes, int64_t at_us) {
    auto link = std::make_unique<platform::ScriptedLink>();
    // The reference is bound before the pointer is moved into install(), since `link` is null
    // afterwards and the caller still needs to feed it.
    platform::ScriptedLink& ref = *link;
    install(std::move(link));
    open_port();
    if (!bytes.empty()) ref.feed(bytes, at_us);
    return ref;
  }
  sim::SimulatedTx81z& simulated(const std::string& options) {
    install_sim(options);
    open_port();
    return synthesizer();
  }
  int64_t now_us() { return pc().fake_clock().monotonic_us(); }
  const std::string& message() const { return told_; }
  std::string told_;  // what the last probe said
};

TEST_F(PresenceProbeTest, AnAnswerAtOnceSetsNoMessage) {
  sim::SimulatedTx81z& synth = simulated("");
  const int64_t start = now_us();
  told_ = presence_probe(0);
  EXPECT_EQ(message(), "");
  EXPECT_LT(now_us() - start, kSecond / 10);
  EXPECT_EQ(synth.received_bytes(),
            std::vector<uint8_t>(kSystemSetupRequest.begin(), kSystemSetupRequest.end()));
  EXPECT_EQ(synth.requests_answered(), 1);
}

TEST_F(PresenceProbeTest, BytesOtherThanTheStartAreDroppedAndDoNotEndTheWait) {
  // Neither group alone would do: the first, at 0.5 s, holds no F0, and the F0 that counts comes
  // at 2.5 s, so the probe must return between 2.5 s and 3 s.
  platform::ScriptedLink& link = scripted({0xF8, 0xFE, 0x43, 0x00, 0xF7}, kSecond / 2);
  link.feed({0xF0, 0x43, 0x00}, 5 * kSecond / 2);
  told_ = presence_probe(0);
  EXPECT_EQ(message(), "");
  EXPECT_GE(now_us(), 5 * kSecond / 2);
  EXPECT_LT(now_us(), 3 * kSecond);
  EXPECT_EQ(driver::take_received_byte(), -1);  // what came after the F0 was thrown away
}

TEST_F(PresenceProbeTest, RealTimeBytesFromTheSynthesizerAreDropped) {
  simulated("realtime,late=1");
  told_ = presence_probe(0);
  EXPECT_EQ(message(), "");
  EXPECT_LT(now_us(), 2 * kSecond);
}

TEST_F(PresenceProbeTest, NoAnswerGivesTheMessageJustAfterThreeSeconds) {
  simulated("silent");
  const int64_t start = now_us();
  told_ = presence_probe(0);
  EXPECT_EQ(message(), kNotResponding);
  // Strictly greater, because a clock reading equal to the deadline still counts as waiting.
  EXPECT_GT(now_us() - start, 3 * kSecond);
  EXPECT_LT(now_us() - start, 3 * kSecond + kSecond / 20);
}

TEST_F(PresenceProbeTest, AnAnswerThatComesTooLateGivesTheMessage) {
  simulated("late=3.5");
  told_ = presence_probe(0);
  EXPECT_EQ(message(), kNotResponding);
  EXPECT_LT(now_us(), 3500000);
}

// The fake clock reads 12:00:00 at monotonic 0, so the deadline is 12:00:03
// exactly and the answer's F0 can be put on either side of it.
TEST_F(PresenceProbeTest, TheClockReadingExactlyTheDeadlineIsNotYetATimeOut) {
  scripted({0xF0}, 3 * kSecond);
  // Feed times are absolute, so the deadline falls where the case needs it only if setting up took
  // next to no time.
  ASSERT_LT(now_us(), 1000);
  told_ = presence_probe(0);
  // Then it waits, not for long, for the rest of the answer.
  EXPECT_GE(now_us(), 3 * kSecond);
  EXPECT_LT(now_us(), 3 * kSecond + kSecond / 4);
  EXPECT_EQ(message(), "");
}

TEST_F(PresenceProbeTest, AStartTakenPastTheDeadlineStillSetsTheMessage) {
  scripted({0xF0}, 3 * kSecond + 1);
  ASSERT_LT(now_us(), 1000);
  told_ = presence_probe(0);
  // One microsecond late, and the probe returns at that very moment, without the short wait for
  // the rest of an answer.
  EXPECT_EQ(now_us(), 3 * kSecond + 1);
  EXPECT_EQ(message(), kNotResponding);
}

TEST_F(PresenceProbeTest, AWaitAcrossMidnightStillEnds) {
  struct Case {
    const char* options;
    const char* expected;
  };
  for (const Case& c : {Case{"silent", kNotResponding}, Case{"late=2.5", ""}}) {
    simulated(c.options);
    // Starts at 86398.5 s, so the deadline falls 1.5 s after midnight and the 2.5 s answer 1 s
    // after it. A final reading below 2.0 shows that the clock did wrap.
    pc().fake_clock().set_time_of_day(86400.0 - 1.5);
    const int64_t start = now_us();
    told_ = presence_probe(0);
    EXPECT_EQ(message(), c.expected) << c.options;
    EXPECT_LT(now_us() - start, 3 * kSecond + kSecond / 20) << c.options;
    EXPECT_LT(pc().fake_clock().seconds_since_midnight(), 2.0) << c.options;
  }
}

}  // namespace
}  // namespace tx81z
