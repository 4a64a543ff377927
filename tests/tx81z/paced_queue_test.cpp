// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/paced_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/mpu401_driver.h"
#include "runtime/keys.h"
#include "sim/simulated_tx81z.h"
#include "support/fixture.h"
#include "tx81z/busy_time.h"

namespace tx81z {
namespace {

using Bytes = std::vector<uint8_t>;

// Parameter changes on channel 1.
Bytes voice_change(uint8_t p, uint8_t value) { return {0xF0, 0x43, 0x10, 0x12, p, value, 0xF7}; }
// Only the fourth byte differs from a voice change, 0x13 for 0x12. A parameter number therefore
// means something only together with its group.
Bytes additional_change(uint8_t p, uint8_t value) {
  return {0xF0, 0x43, 0x10, 0x13, p, value, 0xF7};
}
Bytes performance_change(uint8_t p, uint8_t value) {
  return {0xF0, 0x43, 0x10, 0x10, p, value, 0xF7};
}
// The extra sub byte comes before the parameter number, which makes the message 8 bytes long and
// moves the number from index 4 to index 5. Code that compares two changes has to allow for that
// shift.
Bytes subgroup_change(uint8_t sub, uint8_t p, uint8_t value) {
  return {0xF0, 0x43, 0x10, 0x10, sub, p, value, 0xF7};
}
// Carries two data bytes after the key, so it is 9 bytes long. A new value has to replace both
// together.
Bytes tuning_change(uint8_t sub, uint8_t k, uint8_t high, uint8_t low) {
  return {0xF0, 0x43, 0x10, 0x10, sub, k, high, low, 0xF7};
}
// A remote switch has the same header as an additional parameter, so only its number tells them
// apart: number 20 may be replaced while waiting, 72 may not, since two presses are not the same
// as one.
Bytes remote_switch(uint8_t p, uint8_t value) { return additional_change(p, value); }
const Bytes kPlayPress = remote_switch(68, 0x7F);
const Bytes kProgramChange{0xC0, 0x05};
const Bytes kNoteOn{0x90, 60, 100};
// A short bulk dump (the shape is what matters here).
const Bytes kAdditionalEditDump{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x21, 'L',  'M',  ' ', ' ',
                                '8',  '9',  '7',  '6',  'A',  'E',  0x00, 0x00, 0xF7};

TEST(WaitingMessages, ANewValueReplacesOnlyWhatItSafelyMay) {
  constexpr uint8_t kAlgorithm = 52;
  constexpr uint8_t kLevelScalingOp4 = 5;
  // Operator blocks are 13 numbers long in the voice group and 5 in the additional group. Operator
  // 4 comes first, then 2, then 3, so operator 2 has its coarse at 24 and its fine at 7, and
  // operator 3 has its fine at 12.
  constexpr uint8_t kCoarseOp2 = 13 + 11;
  constexpr uint8_t kFineOp2 = 5 + 2;
  constexpr uint8_t kFineOp3 = 10 + 2;
  // Each instrument takes 12 numbers, so instrument 2 starts at 12 and its voice number lies at 13
  // and 14.
  constexpr uint8_t kVoiceHigh2 = 12 + 1;  // instrument 2's voice number
  constexpr uint8_t kVoiceLow2 = 12 + 2;
  Bytes other_channel = voice_change(kAlgorithm, 2);
  // The third byte holds the channel in its low four bits. The rest of the message stays the same,
  // so nothing but the channel can keep the two apart.
  other_channel[2] = 0x11;
  struct Case {
    const char* what;
    std::vector<Bytes> waiting;
    Bytes added;
    std::vector<Bytes> expected;
  };
  // Each row gives the messages already waiting, the one added and the whole list expected
  // afterwards. Replaced means that the new value takes the old one's position; kept means that it
  // goes to the end, behind whatever blocked it.
  const Case cases[] = {
      {"the same parameter: replaced in its place",
       {voice_change(kAlgorithm, 1), voice_change(54, 9)},
       voice_change(kAlgorithm, 7),
       {voice_change(kAlgorithm, 7), voice_change(54, 9)}},
      {"the same number in another group: both",
       {voice_change(kLevelScalingOp4, 1)},
       performance_change(kLevelScalingOp4, 2),
       {voice_change(kLevelScalingOp4, 1), performance_change(kLevelScalingOp4, 2)}},
      {"another channel: both",
       {voice_change(kAlgorithm, 1)},
       other_channel,
       {voice_change(kAlgorithm, 1), other_channel}},
      {"an additional parameter",
       {additional_change(20, 1)},
       additional_change(20, 5),
       {additional_change(20, 5)}},
      {"a performance parameter",
       {performance_change(98, 1)},
       performance_change(98, 3),
       {performance_change(98, 3)}},
      {"a system parameter",
       {subgroup_change(0x7B, 8, 1)},
       subgroup_change(0x7B, 8, 0),
       {subgroup_change(0x7B, 8, 0)}},
      {"system and effect parameters of one number: both",
       {subgroup_change(0x7B, 3, 1)},
       subgroup_change(0x7C, 3, 1),
       {subgroup_change(0x7B, 3, 1), subgroup_change(0x7C, 3, 1)}},
      {"a micro-tuning key",
       {tuning_change(0x7D, 4, 60, 1)},
       tuning_change(0x7D, 4, 61, 9),
       {tuning_change(0x7D, 4, 61, 9)}},
      {"remote switches: never",
       {remote_switch(72, 0x7F)},
       remote_switch(72, 0x7F),
       {remote_switch(72, 0x7F), remote_switch(72, 0x7F)}},
      {"program change table writes: never",
       {tuning_change(0x7F, 5, 0, 10)},
       tuning_change(0x7F, 5, 1, 0),
       {tuning_change(0x7F, 5, 0, 10), tuning_change(0x7F, 5, 1, 0)}},
      {"notes: never", {kNoteOn}, kNoteOn, {kNoteOn, kNoteOn}},
      {"dumps: never",
       {kAdditionalEditDump},
       kAdditionalEditDump,
       {kAdditionalEditDump, kAdditionalEditDump}},
      {"not past a program change, which would undo it",
       {voice_change(kAlgorithm, 1), kProgramChange},
       voice_change(kAlgorithm, 7),
       {voice_change(kAlgorithm, 1), kProgramChange, voice_change(kAlgorithm, 7)}},
      {"not past a remote switch",
       {voice_change(kAlgorithm, 1), kPlayPress},
       voice_change(kAlgorithm, 7),
       {voice_change(kAlgorithm, 1), kPlayPress, voice_change(kAlgorithm, 7)}},
      {"past other parameters",
       {voice_change(kAlgorithm, 1), voice_change(54, 1), additional_change(20, 1)},
       voice_change(kAlgorithm, 7),
       {voice_change(kAlgorithm, 7), voice_change(54, 1), additional_change(20, 1)}},
      {"a voice number's low part not before its high part",
       {performance_change(kVoiceLow2, 3), performance_change(kVoiceHigh2, 1)},
       performance_change(kVoiceLow2, 5),
       {performance_change(kVoiceLow2, 3), performance_change(kVoiceHigh2, 1),
        performance_change(kVoiceLow2, 5)}},
      {"the high part of another instrument's voice is no partner",
       {performance_change(kVoiceLow2, 3), performance_change(1, 1)},
       performance_change(kVoiceLow2, 5),
       {performance_change(kVoiceLow2, 5), performance_change(1, 1)}},
      {"a fine frequency not before its operator's coarse",
       {additional_change(kFineOp2, 7), voice_change(kCoarseOp2, 2)},
       additional_change(kFineOp2, 12),
       {additional_change(kFineOp2, 7), voice_change(kCoarseOp2, 2),
        additional_change(kFineOp2, 12)}},
      {"a coarse frequency not before its operator's fine",
       {voice_change(kCoarseOp2, 2), additional_change(kFineOp2, 7)},
       voice_change(kCoarseOp2, 8),
       {voice_change(kCoarseOp2, 2), additional_change(kFineOp2, 7), voice_change(kCoarseOp2, 8)}},
      {"another operator's fine is no partner",
       {voice_change(kCoarseOp2, 2), additional_change(kFineOp3, 7)},
       voice_change(kCoarseOp2, 8),
       {voice_change(kCoarseOp2, 8), additional_change(kFineOp3, 7)}},
  };
  for (const Case& c : cases) {
    WaitingMessages waiting;
    // The starting list goes through add as well, so a new row must not hold two messages that
    // would replace each other, or the test would start from a shorter list than the row shows.
    for (const Bytes& m : c.waiting) waiting.add(m, 0);
    waiting.add(c.added, 0);
    EXPECT_EQ(waiting.messages(), c.expected) << c.what;
  }
}

TEST(PacedQueue, ThePauseAfterEachKindOfMessage) {
  const PacingSettings settings;
  struct Case {
    const char* what;
    Bytes message;
    int64_t pause_us;
  };
  // The expected pauses are read from the settings, so the rows check which pause belongs to which
  // message and not how long it is. The numbers follow the block layout: 13 + 5 is operator 2's
  // level scaling, 24 + 1 and 24 + 2 are the two parts of instrument 3's voice number, and only
  // the high part is slow.
  const Case cases[] = {
      {"a voice parameter", voice_change(52, 1), settings.interval_us},
      {"an operator's level scaling", voice_change(13 + 5, 1), settings.after_slow_change_us},
      {"an instrument's voice number, high part", performance_change(24 + 1, 1),
       settings.after_slow_change_us},
      {"an instrument's voice number, low part", performance_change(24 + 2, 1),
       settings.interval_us},
      {"the pan effect's range", subgroup_change(0x7C, 6, 1), settings.after_slow_change_us},
      {"a remote switch", kPlayPress, settings.interval_us},
      {"a program change", kProgramChange, settings.after_program_change_us},
      {"a note", kNoteOn, settings.interval_us},
      {"an edit buffer's dump", kAdditionalEditDump,
       std::max(busy_us_after(MessageKind::kSingleVoiceExtras), settings.interval_us)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pause_after(c.message, settings), c.pause_us) << c.what;
  }
  // Only the interval is raised and the other fields keep their defaults, so the program change's
  // own pause is the shorter one here and the interval has to win.
  EXPECT_EQ(pause_after(kProgramChange, {.interval_us = 150000}), 150000)
      << "never shorter than the interval";
}

// A message that reached the simulated TX81Z, with the time its first byte
// arrived.
struct Arrived {
  int64_t at_us;
  Bytes bytes;
};

std::vector<Arrived> messages_received(const sim::SimulatedTx81z& synth) {
  std::vector<Arrived> messages;
  for (const sim::TimedByte& b : synth.received()) {
    // 0xF7 has its top bit set too, but it ends a message and does not begin one. Without the
    // exception each parameter change would be split into two messages.
    const bool status = b.byte >= 0x80 && b.byte != 0xF7;
    // The second condition lets a stream that opens with a data byte start a message of its own.
    // Without it back() would be called on an empty vector.
    if (status || messages.empty()) messages.push_back({b.at_us, {}});
    messages.back().bytes.push_back(b.byte);
  }
  return messages;
}

bool buffer_full_shown(const sim::SimulatedTx81z& synth) {
  const auto shown = synth.display_texts();
  return std::count(shown.begin(), shown.end(), sim::kBufferFull) > 0;
}

class PacedQueueTest : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The burst tests with and without the queue both run with this setting, so the queue is the
    // only difference between them.
    install_sim("param_time=0.05");
    open_port();
  }

  // The gaps between the starts of the messages the synthesizer received are
  // at least `least_us` each.
  void expect_gaps_at_least(const std::vector<int64_t>& least_us) {
    const auto arrived = messages_received(synthesizer());
    // n gaps need n + 1 messages. The assertion also protects the index i + 1 below; it ends only
    // this helper, and the calling test goes on.
    ASSERT_EQ(arrived.size(), least_us.size() + 1);
    for (size_t i = 0; i < least_us.size(); ++i) {
      // Measured from first byte to first byte, so the time a message spends on the wire counts
      // towards its gap.
      EXPECT_GE(arrived[i + 1].at_us - arrived[i].at_us, least_us[i]) << "after message " << i;
    }
  }
};

constexpr uint8_t kLfoSpeed = 54;

TEST_F(PacedQueueTest, ABurstOfOneParameterEndsWithItsLastValueAndNoBufferFull) {
  const PacingSettings settings;
  // Key presses come all at once, or every 10 ms as a held key repeats.
  for (int64_t spacing_us : {0, 10000}) {
    // Both rounds start with a fresh simulation, port and queue, so that neither the bytes
    // received nor a pause still running carries over from the first spacing to the second.
    install_sim("param_time=0.05");
    open_port();
    PacedQueue queue;
    for (uint8_t value = 0; value < 100; ++value) {
      queue.push(voice_change(kLfoSpeed, value));
      // With a spacing of 0 the loop only pushes, and the rest is left to flush. With 10 ms the
      // queue is serviced after each wait, so a value can go out in the middle of the burst.
      if (spacing_us > 0) {
        runtime::wait_point(spacing_us);
        queue.service();
      }
    }
    queue.flush();
    EXPECT_TRUE(queue.waiting().empty());
    EXPECT_FALSE(pc().midi_output_pending()) << "flush waits until everything has gone";

    sim::SimulatedTx81z& synth = synthesizer();
    // Six header bytes come before the voice data in the dump, so parameter 54 is at index 60.
    EXPECT_EQ(synth.voice_edit_dump()[6 + kLfoSpeed], 99) << spacing_us;
    EXPECT_FALSE(buffer_full_shown(synth)) << spacing_us;
    const auto arrived = messages_received(synth);
    // One message per value would make exactly 100. Fewer, together with the right last value,
    // shows that replaced values were dropped and the newest one was not.
    EXPECT_LT(arrived.size(), 100u) << "waiting values were replaced";
    EXPECT_EQ(arrived.back().bytes, voice_change(kLfoSpeed, 99));
    for (size_t i = 1; i < arrived.size(); ++i) {
      EXPECT_GE(arrived[i].at_us - arrived[i - 1].at_us, settings.interval_us) << i;
    }
  }
}

TEST_F(PacedQueueTest, WithoutTheQueueTheSameBurstFillsTheBuffer) {
  for (uint8_t value = 0; value < 100; ++value) {
    // Sends the bytes straight to the driver, with no pause and no replacing. This shows that the
    // simulation can report a full buffer at all, which the checks for its absence depend on.
    for (uint8_t byte : voice_change(kLfoSpeed, value)) driver::send_data_byte(byte);
  }
  let_the_wire_finish();
  // Takes the synthesizer 10 seconds past the present clock, once the wire is empty, so that it
  // has worked through what it received before its display is read.
  synthesizer().advance_to(pc().fake_clock().monotonic_us() + 10000000);
  EXPECT_TRUE(buffer_full_shown(synthesizer()));
}

TEST_F(PacedQueueTest, TwentyDifferentParametersAllArriveInOrder) {
  const PacingSettings settings;
  PacedQueue queue;
  std::vector<Bytes> sent;
  for (uint8_t p = 0; p < 20; ++p) {
    // Voice parameters 54-73: LFO, modulation, transpose and the rest.
    sent.push_back(voice_change(static_cast<uint8_t>(54 + p), static_cast<uint8_t>(p % 2)));
    queue.push(sent.back());
  }
  queue.flush();

  const auto arrived = messages_received(synthesizer());
  std::vector<Bytes> got;
  for (const Arrived& a : arrived) got.push_back(a.bytes);
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(buffer_full_shown(synthesizer()));
  // Twenty messages have 19 gaps between them.
  expect_gaps_at_least(std::vector<int64_t>(19, settings.interval_us));
}

TEST_F(PacedQueueTest, SlowChangesAndProgramChangesGetTheirLongerPauses) {
  const PacingSettings settings;
  PacedQueue queue;
  queue.push(voice_change(5, 40));  // OP4's level scaling
  queue.push(voice_change(52, 1));
  queue.push(kProgramChange);
  // These bytes look like any other program change, and pause_after sees only bytes and settings.
  // The separate call is how the queue learns that the longer performance pause is due.
  queue.push_performance_change(Bytes{0xC0, 0x70});
  // The same parameter as the second message. It must still arrive as a fifth message, because the
  // program changes between them bar it from replacing the earlier value.
  queue.push(voice_change(52, 2));
  queue.flush();
  // Each pause belongs to the message before the gap: parameter 5, parameter 52, the program
  // change, then the performance change. The fifth message has no gap after it.
  expect_gaps_at_least({settings.after_slow_change_us, settings.interval_us,
                        settings.after_program_change_us, settings.after_performance_change_us});
  EXPECT_FALSE(buffer_full_shown(synthesizer()));
}

TEST_F(PacedQueueTest, FlushWaitsOutThePauseAfterTheLastMessage) {
  PacedQueue queue({.interval_us = 200000});
  const int64_t start = pc().fake_clock().monotonic_us();
  queue.flush();
  // An exact comparison: flushing a queue that has sent nothing must not move the clock at all.
  EXPECT_EQ(pc().fake_clock().monotonic_us(), start) << "nothing to wait for";
  queue.push(voice_change(52, 3));
  // push itself sends when no pause is running, so the list is empty before any service or flush.
  // The pause after that message is still running, and it is what the next flush has to wait for.
  EXPECT_TRUE(queue.waiting().empty()) << "the first message goes at once";
  queue.flush();
  EXPECT_GE(pc().fake_clock().monotonic_us() - start, 200000);
}

}  // namespace
}  // namespace tx81z
