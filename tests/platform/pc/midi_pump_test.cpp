// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/midi_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/links/midi_link.h"
#include "platform/pc/mpu401.h"
#include "platform/pc/pc_bus.h"

namespace {

using platform::kWireByteUs;
using platform::PcBus;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kData = 0x330;
constexpr uint16_t kStatus = 0x331;

// A card in UART mode behind a scripted link, its line masked so that the
// test reads input from the data port itself.
class MidiPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.out(kStatus, 0x3F);
    bus.in(kData);
  }
  Bytes readable() {
    Bytes bytes;
    while ((bus.in(kStatus)&platform::kMpuStatusInputEmpty) == 0) bytes.push_back(bus.in(kData));
    return bytes;
  }
  // Services at each time the pump asks for until `until_us`; the times at
  // which the link saw each new byte sent.
  std::vector<int64_t> release_times(int64_t from_us, int64_t until_us) {
    std::vector<int64_t> times;
    for (int64_t t = from_us; t >= 0 && t <= until_us;) {
      const size_t before = link.sent().size();
      const int64_t next = pump.service(t);
      for (size_t i = before; i < link.sent().size(); ++i) times.push_back(t);
      t = next;
    }
    return times;
  }

  PcBus bus;
  platform::Mpu401Card card{bus};
  platform::ScriptedLink link;
  platform::FakeClock clock;
  platform::MidiPump pump{card, link, clock};
};

TEST_F(MidiPumpTest, PacedOutputGoesOneByteEvery320usOnAbsoluteDeadlines) {
  link.set_paced(true);
  for (uint8_t b : {1, 2, 3, 4}) bus.out(kData, b);
  EXPECT_EQ(release_times(0, 10000), (std::vector<int64_t>{0, 320, 640, 960}));

  // A byte serviced late does not move the deadline of the one after it.
  for (uint8_t b : {5, 6, 7}) bus.out(kData, b);
  EXPECT_EQ(pump.service(1300), 1620);
  EXPECT_EQ(pump.service(1700), 1940) << "not 1700 + 320";
  EXPECT_EQ(pump.service(1940), -1);
  EXPECT_EQ(link.sent().size(), 7u);

  // After an idle period nothing bunches: the next byte waits its turn.
  for (uint8_t b : {8, 9}) bus.out(kData, b);
  EXPECT_EQ(release_times(5000, 20000), (std::vector<int64_t>{5000, 5320}));
}

// A wait until the output has gone is told when the card's last byte went,
// once, and not while bytes still wait.
TEST_F(MidiPumpTest, TellsWhenTheLastByteOfOutputHasGone) {
  link.set_paced(true);
  int told = 0;
  pump.on_output_drained([&] { ++told; });
  for (uint8_t b : {1, 2, 3}) bus.out(kData, b);
  EXPECT_EQ(pump.service(0), 320);
  EXPECT_EQ(pump.service(320), 640);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(pump.service(640), -1);
  EXPECT_EQ(told, 1);
  pump.service(1000);
  EXPECT_EQ(told, 1) << "nothing more went";
}

// Bytes that wait in the card keep their deadlines when a pass comes more
// than a byte time late: the ones already due go at once, so the rate holds.
TEST_F(MidiPumpTest, LatePassSendsTheWaitingBytesAlreadyDue) {
  link.set_paced(true);
  for (uint8_t b = 1; b <= 8; ++b) bus.out(kData, b);
  EXPECT_EQ(pump.service(0), 320);
  EXPECT_EQ(pump.service(1000), 1280) << "the bytes due at 320, 640 and 960 go";
  EXPECT_EQ(link.sent(), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(link.writes(), 2u) << "the three due at the late pass in one write";
}

// A link with a wire of its own gets what the card holds at once; the card
// keeps each byte until its deadline, and no byte reaches the link twice.
TEST_F(MidiPumpTest, LinkThatPacesItselfIsHandedTheOutputAheadOfItsDeadlines) {
  link.set_paced(true);
  link.set_paces_itself(true);
  for (uint8_t b : {1, 2, 3, 4}) bus.out(kData, b);
  EXPECT_EQ(pump.service(0), 320);
  EXPECT_EQ(link.sent(), (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(card.output_waiting()) << "the bytes not yet due are still the card's";

  bus.out(kData, 5);
  EXPECT_EQ(pump.service(700), 960) << "the bytes due at 320 and 640 leave the card";
  EXPECT_EQ(link.sent(), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(pump.service(960), 1280);
  EXPECT_TRUE(card.output_waiting());
  EXPECT_EQ(pump.service(1280), -1);
  EXPECT_FALSE(card.output_waiting());
  EXPECT_EQ(link.sent(), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(MidiPumpTest, UnpacedLinkTakesEverythingAtOnce) {
  for (uint8_t b : {1, 2, 3, 4}) bus.out(kData, b);
  link.feed({0x90, 0x40, 0x7F});
  EXPECT_EQ(pump.service(0), -1);
  EXPECT_EQ(link.sent(), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(readable(), (Bytes{0x90, 0x40, 0x7F}));
}

TEST_F(MidiPumpTest, PacedInputReachesTheCardAtTheWireRateAndWhenDue) {
  link.set_paced(true);
  int told = 0;
  int ends_told = 0;
  pump.on_input([&](bool message_ended) {
    ++told;
    if (message_ended) ++ends_told;
  });
  link.feed({0xF0, 0x43, 0x00});  // handed over all at once
  link.feed({0xF7}, 5000);

  EXPECT_EQ(pump.service(0), kWireByteUs);
  EXPECT_EQ(readable(), Bytes{0xF0});
  EXPECT_EQ(pump.service(320), 640);
  EXPECT_EQ(pump.service(640), 5000) << "then the link's own next byte";
  EXPECT_EQ(readable(), (Bytes{0x43, 0x00}));
  EXPECT_EQ(ends_told, 0);
  EXPECT_EQ(pump.service(4999), 5000);
  EXPECT_EQ(pump.service(5000), -1);
  EXPECT_EQ(readable(), Bytes{0xF7});
  EXPECT_EQ(told, 4);
  EXPECT_EQ(ends_told, 1) << "the F7 that ends the message";
  EXPECT_EQ(pump.bytes_in(), 4u);
}

// Bytes that wait keep their places one byte time apart: a late service
// gives the card every byte already due, not one, so the rate holds; after
// a long stall only the last few milliseconds' worth go at once, no more
// than the card's input FIFO holds.
TEST_F(MidiPumpTest, LateServiceDeliversTheInputAlreadyDue) {
  link.set_paced(true);
  link.feed(Bytes(200, 0x11));
  pump.service(0);
  EXPECT_EQ(pump.bytes_in(), 1u);
  EXPECT_EQ(pump.service(1000), 1280) << "places at 320, 640 and 960 have passed";
  EXPECT_EQ(pump.bytes_in(), 4u);
  pump.service(101000);
  EXPECT_GT(pump.bytes_in(), 10u);
  EXPECT_LE(pump.bytes_in(), 4 + platform::Mpu401Card::kInputFifo) << "not the whole stall's worth";
}

// A message that comes at the wire rate, read a slice at a time as the MIDI
// thread reads a flowing link: each pass gives the card all that came since
// the last, and the F7 reaches it at the pass that reads it, not a slice later.
TEST_F(MidiPumpTest, InputReadASliceAtATimeReachesTheCardAsSoonAsRead) {
  link.set_paced(true);
  bool ended = false;
  pump.on_input([&](bool message_ended) { ended = ended || message_ended; });
  constexpr int kBytes = 40;  // the last, an F7, arrives at 39 * 320 = 12480
  for (int i = 0; i < kBytes; ++i) {
    link.feed({static_cast<uint8_t>(i == 0            ? 0xF0
                                    : i == kBytes - 1 ? 0xF7
                                                      : 0x11)},
              i * kWireByteUs);
  }
  for (int64_t pass = 0; pass <= 12000; pass += platform::MidiPump::kInputSliceUs) {
    pump.service(pass);
    EXPECT_EQ(pump.bytes_in(), static_cast<uint64_t>(pass / kWireByteUs + 1)) << "at " << pass;
  }
  EXPECT_FALSE(ended);
  pump.service(12500);
  EXPECT_EQ(pump.bytes_in(), static_cast<uint64_t>(kBytes));
  EXPECT_TRUE(ended) << "the F7 at the pass that read it";
}

TEST_F(MidiPumpTest, FailedLinkDrainsOutputToNowhereAndIsReportedOnce) {
  link.set_paced(true);
  link.fail("unplugged");
  for (uint8_t b : {1, 2, 3, 4}) bus.out(kData, b);
  EXPECT_EQ(pump.service(0), -1);
  EXPECT_FALSE(card.output_waiting());
  EXPECT_TRUE(link.sent().empty());
  EXPECT_EQ(pump.bytes_out(), 4u);
  EXPECT_EQ(pump.take_failure(), "MIDI link scripted: unplugged");
  EXPECT_EQ(pump.take_failure(), "");
}

TEST(MidiPumpThread, MovesBothWaysOnItsOwnThread) {
  PcBus bus;
  platform::Mpu401Card card(bus);
  platform::ScriptedLink link;
  platform::RealClock clock;
  platform::MidiPump pump(card, link, clock);
  bus.out(kStatus, 0x3F);
  bus.in(kData);
  link.set_paced(true);
  link.feed({0x90, 0x40});
  pump.start_thread();
  // More bytes than the FIFO holds: status reads wait for room.
  constexpr size_t kBytes = 600;
  static_assert(kBytes > platform::Mpu401Card::kOutputFifo * 2);
  for (size_t i = 0; i < kBytes; ++i) {
    while (bus.in(kStatus)&platform::kMpuStatusOutputBusy) {
    }
    bus.out(kData, static_cast<uint8_t>(i));
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((link.sent().size() < kBytes || pump.bytes_in() < 2) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pump.stop_thread();
  ASSERT_EQ(link.sent().size(), kBytes);
  for (size_t i = 0; i < kBytes; ++i) EXPECT_EQ(link.sent()[i], static_cast<uint8_t>(i));
  // The thread wakes once for a slice of bytes, not for each.
  EXPECT_LE(link.writes(), kBytes / 8);
  EXPECT_EQ(bus.in(kData), 0x90);
  EXPECT_EQ(bus.in(kData), 0x40);
}

// A paced link that notes which thread handed it each write.
class ThreadNotingLink final : public platform::MidiLink {
 public:
  std::string name() const override { return "thread-noting"; }
  void write(uint8_t byte) override { write_bytes(&byte, 1); }
  void write_bytes(const uint8_t* bytes, size_t count) override {
    std::lock_guard lock(mutex_);
    sent_.insert(sent_.end(), bytes, bytes + count);
    writers_.push_back(std::this_thread::get_id());
  }
  size_t read(uint8_t*, size_t, int64_t) override { return 0; }
  Bytes sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::thread::id> writers() const {
    std::lock_guard lock(mutex_);
    return writers_;
  }

 private:
  mutable std::mutex mutex_;
  Bytes sent_;
  std::vector<std::thread::id> writers_;
};

// While a sender keeps the card full, its own status reads take the output
// onto the link a slice at a time, so the pump's thread sleeps on: one
// thread wakes for a slice, not two. The thread takes only the first byte
// and the last bytes, which no waiting sender comes back for.
TEST(MidiPumpThread, ASenderKeepingTheCardFullTakesTheOutputItself) {
  PcBus bus;
  platform::Mpu401Card card(bus);
  ThreadNotingLink link;
  platform::RealClock clock;
  platform::MidiPump pump(card, link, clock);
  bus.out(kStatus, 0x3F);
  bus.in(kData);
  pump.start_thread();
  constexpr size_t kBytes = 10 * platform::Mpu401Card::kOutputFifo;
  for (size_t i = 0; i < kBytes; ++i) {
    while (bus.in(kStatus)&platform::kMpuStatusOutputBusy) {
    }
    bus.out(kData, static_cast<uint8_t>(i));
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (link.sent().size() < kBytes && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pump.stop_thread();
  const Bytes sent = link.sent();
  ASSERT_EQ(sent.size(), kBytes);
  for (size_t i = 0; i < kBytes; ++i) EXPECT_EQ(sent[i], static_cast<uint8_t>(i)) << i;
  size_t by_sender = 0;
  for (std::thread::id writer : link.writers()) by_sender += writer == std::this_thread::get_id();
  const size_t by_thread = link.writers().size() - by_sender;
  EXPECT_LE(by_sender, kBytes / platform::MidiPump::kOutputSlice) << "a slice at a pass";
  EXPECT_LT(by_thread, by_sender) << "the pump's thread woke for the sender's slices";
}

// A link whose input comes at the wire rate from its first read on, noting
// which thread read it and when.
class FlowingLink final : public platform::MidiLink {
 public:
  explicit FlowingLink(size_t bytes) : bytes_(bytes) {}
  std::string name() const override { return "flowing"; }
  void write(uint8_t) override {}
  size_t read(uint8_t* buffer, size_t max, int64_t now_us) override {
    std::lock_guard lock(mutex_);
    if (start_us_ < 0) start_us_ = now_us;
    reads_.push_back({std::this_thread::get_id(), now_us});
    const size_t arrived =
        std::min(bytes_, static_cast<size_t>((now_us - start_us_) / kWireByteUs + 1));
    const size_t count = std::min(max, arrived - given_);
    std::fill_n(buffer, count, uint8_t{0x11});
    given_ += count;
    return count;
  }
  struct Read {
    std::thread::id reader;
    int64_t at_us;
  };
  std::vector<Read> reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  const size_t bytes_;
  size_t given_ = 0;
  int64_t start_us_ = -1;
  std::vector<Read> reads_;
};

// While a wait takes a flowing dump itself, the pump's thread does not read
// the link beside it; once no wait has taken it for the stand-by time, the
// thread reads it again, so that input never waits on a wait that stopped.
TEST(MidiPumpThread, AWaitTakingFlowingInputKeepsTheThreadFromReading) {
  PcBus bus;
  platform::Mpu401Card card(bus);
  FlowingLink link(4000);
  platform::RealClock clock;
  platform::MidiPump pump(card, link, clock);
  bus.out(kStatus, 0x3F);
  bus.in(kData);
  pump.start_thread();
  auto drain_card = [&] {
    while ((bus.in(kStatus)&platform::kMpuStatusInputEmpty) == 0) bus.in(kData);
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the thread finds it flowing
  std::vector<int64_t> takes;
  for (int pass = 0; pass < 10; ++pass) {
    takes.push_back(clock.monotonic_us());
    pump.take_input();
    drain_card();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int64_t stopped_us = clock.monotonic_us();
  std::this_thread::sleep_for(std::chrono::microseconds(3 * platform::MidiPump::kStandByUs));
  drain_card();
  pump.stop_thread();

  size_t by_thread_beside_a_take = 0;
  size_t by_thread_after = 0;
  for (const FlowingLink::Read& read : link.reads()) {
    if (read.reader == std::this_thread::get_id()) continue;
    if (read.at_us >= stopped_us) ++by_thread_after;
    auto take = std::upper_bound(takes.begin(), takes.end(), read.at_us);
    if (take != takes.begin() && read.at_us - *(take - 1) < platform::MidiPump::kStandByUs) {
      ++by_thread_beside_a_take;
    }
  }
  EXPECT_EQ(by_thread_beside_a_take, 0u) << "the thread read beside a wait taking the input";
  EXPECT_GT(by_thread_after, 0u) << "the thread took over once the waits stopped";
}

}  // namespace
