// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/headless/headless.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::HeadlessPlatform;
using platform::kWireByteUs;

constexpr uint16_t kData = 0x330;
constexpr uint16_t kStatus = 0x331;

// The constructor sends 0x3F, the MPU-401 command for UART mode, then reads the data port to take
// the acknowledge byte, which would otherwise come ahead of the first fed byte.
struct Wired {
  Wired() {
    auto owned = std::make_unique<platform::ScriptedLink>();
    link = owned.get();
    link->set_paced(true);
    pc = std::make_unique<HeadlessPlatform>(std::move(owned));
    pc->bus().out(kStatus, 0x3F);
    pc->bus().in(kData);
  }
  int64_t now() { return pc->clock().monotonic_us(); }
  // Borrowed: pc owns the link, so this pointer is good only as long as pc lives.
  platform::ScriptedLink* link = nullptr;
  std::unique_ptr<HeadlessPlatform> pc;
};

TEST(HeadlessPlatform, WithoutALinkThereIsNoCardOnTheBus) {
  HeadlessPlatform pc;
  EXPECT_EQ(pc.card(), nullptr);
  EXPECT_EQ(pc.bus().in(kStatus), 0xFF);
}

TEST(HeadlessPlatform, IdleMovesTheClockToWhateverComesFirst) {
  Wired w;
  auto& pc = *w.pc;
  pc.keys().press(platform::character_key('a'), 30000);
  w.link->feed({0x90}, 12000);
  int idles = 0;
  pc.on_idle = [&] { ++idles; };

  pc.idle(10000);
  EXPECT_EQ(w.now(), 10000) << "the time-out";
  pc.idle(10000);
  EXPECT_EQ(w.now(), 12000) << "the MIDI byte";
  EXPECT_FALSE(pc.poll_key());
  pc.idle(50000);
  EXPECT_EQ(w.now(), 30000) << "the key";
  EXPECT_EQ(pc.poll_key(), platform::character_key('a'));
  EXPECT_EQ(idles, 3);
  // The byte that arrived at 12000 has waited in the card through the later idle.
  EXPECT_EQ(pc.bus().in(kData), 0x90);

  pc.set_stall_limit_us(40000);
  // From 30000 this wait ends at 35000, under the 40000 limit; the next would reach 45000.
  pc.idle(5000);
  EXPECT_THROW(pc.idle(10000), platform::HeadlessStall);
}

// Writing as a driver does, polling the busy bit: the first byte goes at
// once, a FIFO's worth wait in the card, and each byte after them costs one
// byte time.
TEST(HeadlessPlatform, FullCardCostsTheWireTimeOfTheNextByte) {
  Wired w;
  auto& bus = w.pc->bus();
  constexpr int64_t kFifo = platform::Mpu401Card::kOutputFifo;
  constexpr int kBytes = kFifo + 16;
  for (int i = 0; i < kBytes; ++i) {
    // One busy answer a byte is allowed, so a busy poll must itself move the clock on until there
    // is room.
    int polls = 0;
    while (bus.in(kStatus)&platform::kMpuStatusOutputBusy) ASSERT_LT(++polls, 2);
    bus.out(kData, static_cast<uint8_t>(i));
  }
  // Byte 0 leaves at time 0 and the next kFifo bytes queue free, so of kFifo + 16 bytes only 15
  // cost a wait.
  EXPECT_EQ(w.now(), (kBytes - 1 - kFifo) * kWireByteUs);
  EXPECT_EQ(w.link->sent().size(), static_cast<size_t>(kBytes - kFifo));
  while (w.link->sent().size() < kBytes) w.pc->idle(1000000);
  EXPECT_EQ(w.now(), (kBytes - 1) * kWireByteUs);
}

TEST(HeadlessPlatform, LinkFailureIsToldOnce) {
  Wired w;
  w.link->fail("unplugged");
  w.pc->service_midi();
  EXPECT_EQ(w.pc->take_link_notice(), "MIDI link scripted: unplugged");
  EXPECT_EQ(w.pc->take_link_notice(), "");
}

}  // namespace
