// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/mpu401.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/pc/pc_bus.h"

namespace {

using platform::Mpu401Card;
using platform::PcBus;

constexpr uint16_t kData = 0x330;
constexpr uint16_t kStatus = 0x331;
constexpr uint8_t kVector = 10;

std::vector<uint8_t> handler_bytes;

// Takes one byte an interrupt, as a driver's handler does.
void one_byte_handler() {
  PcBus* bus = PcBus::current();
  handler_bytes.push_back(bus->in(kData));
  bus->out(platform::kPicCommandPort, platform::kEndOfInterrupt);
}

class Mpu401Test : public ::testing::Test {
 protected:
  void SetUp() override { handler_bytes.clear(); }

  // Everything the CPU can read now, polling as a driver does.
  std::vector<uint8_t> readable() {
    std::vector<uint8_t> bytes;
    while ((bus.in(kStatus)&platform::kMpuStatusInputEmpty) == 0) bytes.push_back(bus.in(kData));
    return bytes;
  }
  void enter_uart_mode() {
    bus.out(kStatus, 0x3F);
    readable();
  }
  void unmask_line() {
    bus.set_vector(kVector, one_byte_handler);
    bus.out(platform::kPicMaskPort, 0xFB);
  }

  PcBus bus;
  Mpu401Card card{bus};
};

TEST_F(Mpu401Test, CommandsAnswerInEachMode) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(bus.in(kStatus), platform::kMpuStatusInputEmpty) << "idle: nothing to read, can take";

  bus.out(kStatus, 0xAC);
  EXPECT_EQ(readable(), (Bytes{0xFE, platform::kMpuVersion}));
  bus.out(kStatus, 0xFF);
  EXPECT_EQ(readable(), Bytes{0xFE});
  bus.out(kStatus, 0x3F);
  EXPECT_EQ(readable(), Bytes{0xFE});
  EXPECT_TRUE(card.uart_mode());

  // In UART mode only reset is heard, and it is acknowledged too.
  bus.out(kStatus, 0xAC);
  bus.out(kStatus, 0x3F);
  EXPECT_EQ(readable(), Bytes{});
  bus.out(kStatus, 0xFF);
  EXPECT_EQ(readable(), Bytes{0xFE});
  EXPECT_FALSE(card.uart_mode());
}

TEST_F(Mpu401Test, MidiTravelsOnlyInUartMode) {
  bus.out(kData, 0x90);
  EXPECT_FALSE(card.output_waiting()) << "data bytes mean nothing in power-up mode";
  card.midi_in(0x45);
  EXPECT_EQ(readable(), std::vector<uint8_t>{}) << "power-up mode keeps MIDI input to itself";

  enter_uart_mode();
  bus.out(kData, 0x90);
  uint8_t byte = 0;
  ASSERT_TRUE(card.take_output(byte));
  EXPECT_EQ(byte, 0x90);
  card.midi_in(0x45);
  EXPECT_EQ(readable(), std::vector<uint8_t>{0x45});
}

TEST_F(Mpu401Test, FullOutputSetsBusyAndAStatusReadAsksForRoomUnlocked) {
  enter_uart_mode();
  int waits = 0;
  card.on_output_full([&] {
    ++waits;
    if (waits == 2) card.output_drained();  // nothing taken: still full
    if (waits == 3) {
      uint8_t byte = 0;
      card.take_output(byte);  // the card must not be locked here
    }
  });
  for (size_t i = 1; i <= Mpu401Card::kOutputFifo; ++i) bus.out(kData, static_cast<uint8_t>(i));
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(bus.in(kStatus), platform::kMpuStatusOutputBusy | platform::kMpuStatusInputEmpty);
  EXPECT_EQ(bus.in(kStatus), platform::kMpuStatusOutputBusy | platform::kMpuStatusInputEmpty);
  EXPECT_EQ(bus.in(kStatus), platform::kMpuStatusInputEmpty);
  EXPECT_EQ(waits, 3);
}

// Without a hook a status read that finds the FIFO full sleeps until the
// pump has taken a slice of it, not until the first byte goes.
TEST_F(Mpu401Test, FullOutputWaitsUntilThePumpHasTakenASlice) {
  enter_uart_mode();
  for (size_t i = 0; i < Mpu401Card::kOutputFifo; ++i) bus.out(kData, static_cast<uint8_t>(i));
  std::atomic<size_t> taken{0};
  std::thread pump([&] {
    uint8_t byte = 0;
    for (size_t i = 0; i < Mpu401Card::kOutputFifo; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      ++taken;
      card.take_output(byte);
    }
  });
  const uint8_t status = bus.in(kStatus);
  const size_t taken_when_answered = taken.load();
  pump.join();
  EXPECT_EQ(status & platform::kMpuStatusOutputBusy, 0);
  EXPECT_GE(taken_when_answered, Mpu401Card::kOutputFifo - Mpu401Card::kOutputRefill);
}

// A read told of the pump's next pass sleeps until it; when that pass comes
// late, the read still waits for the room it makes.
TEST_F(Mpu401Test, FullOutputWaitsOnForAPassThatComesLate) {
  enter_uart_mode();
  for (size_t i = 0; i < Mpu401Card::kOutputFifo; ++i) bus.out(kData, static_cast<uint8_t>(i));
  const auto start = std::chrono::steady_clock::now();
  card.expect_room_at(start + std::chrono::milliseconds(2));
  std::atomic<bool> taken{false};
  std::thread pump([&] {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
    uint8_t bytes[Mpu401Card::kOutputFifo];
    EXPECT_TRUE(card.sender_waiting());
    taken = true;
    card.take_output(bytes, Mpu401Card::kOutputFifo - Mpu401Card::kOutputRefill);
  });
  const uint8_t status = bus.in(kStatus);
  const bool taken_when_answered = taken.load();
  pump.join();
  EXPECT_EQ(status & platform::kMpuStatusOutputBusy, 0);
  EXPECT_TRUE(taken_when_answered);
  EXPECT_FALSE(card.sender_waiting());
}

// Output that never moves: the first read gives up waiting, and the rest of
// a driver's poll budget answers at once instead of taking minutes.
TEST_F(Mpu401Test, StuckOutputEndsAPollBudgetQuickly) {
  enter_uart_mode();
  for (size_t i = 0; i < Mpu401Card::kOutputFifo; ++i) bus.out(kData, static_cast<uint8_t>(i));
  const auto start = std::chrono::steady_clock::now();
  int busy = 0;
  for (int poll = 0; poll < 65535; ++poll) {
    if (bus.in(kStatus)&platform::kMpuStatusOutputBusy) ++busy;
  }
  EXPECT_EQ(busy, 65535);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Mpu401Test, EachByteMakesItsOwnInterrupt) {
  enter_uart_mode();
  unmask_line();
  bus.disable_interrupts();
  for (uint8_t b : {0x10, 0x20, 0x30}) card.midi_in(b);
  EXPECT_TRUE(handler_bytes.empty());
  bus.enable_interrupts();
  EXPECT_EQ(handler_bytes, (std::vector<uint8_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(bus.platform_handler_count(), 0) << "no interrupt without a byte behind it";

  card.midi_in(0x40);
  EXPECT_EQ(handler_bytes.back(), 0x40);
}

TEST_F(Mpu401Test, InputTheCpuDoesNotReadOverrunsTheCard) {
  enter_uart_mode();
  for (size_t i = 0; i < Mpu401Card::kInputFifo + 3; ++i) card.midi_in(static_cast<uint8_t>(i));
  EXPECT_EQ(card.overruns(), 3u);
  const std::vector<uint8_t> bytes = readable();
  ASSERT_EQ(bytes.size(), Mpu401Card::kInputFifo);
  EXPECT_EQ(bytes.front(), 0);
  EXPECT_EQ(bytes.back(), Mpu401Card::kInputFifo - 1) << "the oldest bytes are kept";
}

TEST(Mpu401Card, LeavesTheBusAsItFoundIt) {
  PcBus bus;
  {
    Mpu401Card card(bus);
    EXPECT_NE(bus.in(kStatus), 0xFF);
  }
  EXPECT_EQ(bus.in(kStatus), 0xFF);
  EXPECT_EQ(bus.in(kData), 0xFF);
}

}  // namespace
