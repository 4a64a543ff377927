// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/pc_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::PcBus;

constexpr int kLine = 2;
constexpr uint8_t kVector = kLine + 8;
constexpr uint8_t kLineBit = 1 << kLine;

// What the test handler saw; the handler itself is a plain function, as a
// driver's is, and finds its bus through PcBus::current().
struct Seen {
  // Atomic because the handler may run on a device's thread while the test's thread reads the
  // results. The thread id is a plain field, so a test reads it after joining the device.
  std::atomic<int> runs{0};
  std::atomic<bool> enabled_inside{false};
  std::atomic<bool> found_bus{false};
  std::thread::id thread;
  bool send_eoi = true;
};
Seen seen;
PcBus* expected_bus = nullptr;

// The count goes up after the other fields are set, so a thread that sees the new count sees them
// too. It goes up before the end of interrupt is sent, so a device watching it may raise its next
// request while the line is still in service, and the bus must keep that request.
void counting_handler() {
  PcBus* bus = PcBus::current();
  seen.found_bus = bus == expected_bus;
  seen.enabled_inside = bus->interrupts_enabled();
  seen.thread = std::this_thread::get_id();
  ++seen.runs;
  if (seen.send_eoi) bus->out(platform::kPicCommandPort, platform::kEndOfInterrupt);
}

class PcBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.runs = 0;
    seen.send_eoi = true;
    expected_bus = &bus;
    bus.set_vector(kVector, counting_handler);
    bus.out(platform::kPicMaskPort, static_cast<uint8_t>(~kLineBit));
  }
  PcBus bus;
};

TEST(PcBusPorts, UnclaimedPortsReadFFAndClaimsRouteBothWays) {
  PcBus bus;
  EXPECT_EQ(bus.in(0x330), 0xFF);
  bus.out(0x330, 1);  // ignored
  uint8_t written = 0;
  bus.claim_in(0x330, [] { return uint8_t{0x42}; });
  bus.claim_out(0x330, [&](uint8_t v) { written = v; });
  EXPECT_EQ(bus.in(0x330), 0x42);
  bus.out(0x330, 0x99);
  EXPECT_EQ(written, 0x99);
  bus.release(0x330);
  EXPECT_EQ(bus.in(0x330), 0xFF);

  EXPECT_EQ(bus.in(platform::kPicMaskPort), 0xFF);  // every line masked at first
  bus.out(platform::kPicMaskPort, 0xFB);
  EXPECT_EQ(bus.in(platform::kPicMaskPort), 0xFB);
  EXPECT_EQ(bus.mask_register(), 0xFB);
}

TEST_F(PcBusTest, RisingEdgeRunsTheHandlerAtOnceWithInterruptsDisabled) {
  bus.set_line(kLine, true);
  EXPECT_EQ(seen.runs, 1);
  EXPECT_FALSE(seen.enabled_inside);
  EXPECT_TRUE(seen.found_bus);
  EXPECT_TRUE(bus.interrupts_enabled()) << "the return from the interrupt enables them again";
  EXPECT_EQ(bus.end_of_interrupt_count(), 1);
  EXPECT_EQ(PcBus::current(), nullptr);

  bus.set_line(kLine, true);  // still high: no new edge
  EXPECT_EQ(seen.runs, 1);
  bus.set_line(kLine, false);
  bus.set_line(kLine, true);
  EXPECT_EQ(seen.runs, 2);
}

TEST_F(PcBusTest, InterruptPendingWhileDisabledIsTakenBeforeEnableReturns) {
  bus.disable_interrupts();
  bus.set_line(kLine, true);
  EXPECT_EQ(seen.runs, 0);
  EXPECT_EQ(bus.request_register(), kLineBit);
  bus.enable_interrupts();
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(bus.request_register(), 0);
}

TEST_F(PcBusTest, DisablingTwiceAndRestoringSavedFlagsNests) {
  bus.disable_interrupts();
  // The saved state is false because this thread has already disabled interrupts, so restoring it
  // must not let the pending request through.
  const bool outer = bus.save_flags();
  EXPECT_FALSE(outer);
  bus.disable_interrupts();  // already disabled by this thread: no deadlock
  bus.request(kLine);
  bus.restore_flags(outer);
  EXPECT_EQ(seen.runs, 0) << "restoring a disabled state keeps them disabled";
  bus.restore_flags(true);
  EXPECT_EQ(seen.runs, 1);
}

TEST_F(PcBusTest, MaskedLineWaitsForUnmaskAndFallingLineWithdrawsItsRequest) {
  bus.out(platform::kPicMaskPort, 0xFF);
  bus.set_line(kLine, true);
  EXPECT_EQ(seen.runs, 0);
  bus.out(platform::kPicMaskPort, static_cast<uint8_t>(~kLineBit));
  EXPECT_EQ(seen.runs, 1);

  // The line has to fall first, or raising it again would be no new edge.
  bus.set_line(kLine, false);
  bus.disable_interrupts();
  bus.set_line(kLine, true);
  bus.set_line(kLine, false);  // gone before the CPU took it
  bus.enable_interrupts();
  EXPECT_EQ(seen.runs, 1);
}

TEST_F(PcBusTest, LineInServiceWaitsForEndOfInterrupt) {
  // Without the handler's end of interrupt, bit 0x04 stays set in service and the second request
  // is held back.
  seen.send_eoi = false;
  bus.request(kLine);
  bus.request(kLine);
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(bus.in_service_register(), kLineBit);
  bus.out(platform::kPicCommandPort, platform::kEndOfInterrupt);
  EXPECT_EQ(seen.runs, 2) << "the request waiting behind it is taken after the end";
}

TEST(PcBusPlatformHandler, LineVectorsStartWithTheHandlerThatEndsTheInterrupt) {
  PcBus bus;
  for (uint8_t v = 8; v < 16; ++v) EXPECT_NE(bus.get_vector(v), nullptr) << int(v);
  bus.out(platform::kPicMaskPort, 0x00);
  bus.request(2);
  bus.request(5);
  EXPECT_EQ(bus.platform_handler_count(), 2);
  EXPECT_EQ(bus.end_of_interrupt_count(), 2);
  EXPECT_EQ(bus.in_service_register(), 0);
}

TEST_F(PcBusTest, DeviceThreadDeliversOnItsOwnThreadWhenInterruptsAreEnabled) {
  std::thread device([&] { bus.request(kLine); });
  device.join();
  EXPECT_EQ(seen.runs, 1);
  EXPECT_NE(seen.thread, std::this_thread::get_id());

  // While this thread has them disabled, the device's request waits for it.
  bus.disable_interrupts();
  // The join returns with the handler not yet run: the request is left pending and does not block
  // the device. The thread that enables interrupts then runs the handler itself.
  std::thread later([&] { bus.request(kLine); });
  later.join();
  EXPECT_EQ(seen.runs, 1);
  bus.enable_interrupts();
  EXPECT_EQ(seen.runs, 2);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
}

// A device raises one request after another while the main thread keeps
// disabling and enabling: every request is taken, none is left pending.
TEST_F(PcBusTest, NoRequestIsLostBetweenADeviceAndTheInterruptFlag) {
  constexpr int kRequests = 2000;
  std::atomic<bool> stuck{false};
  std::thread device([&] {
    for (int i = 0; i < kRequests && !stuck; ++i) {
      bus.request(kLine);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Waiting for run i + 1 before the next request keeps two requests from merging into the
      // line's one pending bit, so the final count can be exact.
      while (seen.runs <= i) {
        // A lost request would leave both loops waiting for ever; after ten seconds this flag ends
        // them both and the test fails instead.
        if (std::chrono::steady_clock::now() > give_up) stuck = true;
        if (stuck) break;
        std::this_thread::yield();
      }
    }
  });
  while (seen.runs < kRequests && !stuck) {
    bus.disable_interrupts();
    bus.enable_interrupts();
  }
  device.join();
  EXPECT_FALSE(stuck);
  EXPECT_EQ(seen.runs, kRequests);
}

}  // namespace
