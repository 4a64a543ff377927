// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/mpu401_driver.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/links/midi_link.h"
#include "platform/platform.h"

namespace {

using Bytes = std::vector<uint8_t>;
using driver::driver_state;
using driver::kReceiveRingSize;
using platform::PcBus;

// The data port; status and commands use the port one above it, 0x331.
constexpr uint16_t kBase = 0x330;
constexpr int kLine = 2;
constexpr uint8_t kVector = kLine + 8;
constexpr uint8_t kLineBit = 1 << kLine;

// The driver on the headless platform, with the emulated card behind a
// scripted link, or with no card at all.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::reset_driver_state_for_tests();
    use_card();
  }
  // The port is closed while the platform is still installed, because closing restores the vector
  // and the mask on its bus.
  void TearDown() override {
    driver::close_midi_port();
    platform::install_platform(nullptr);
  }
  // The platform owns the link; the raw pointer kept here for feeding bytes is good only as long
  // as pc holds this platform.
  void use_card() {
    auto owned = std::make_unique<platform::ScriptedLink>();
    link = owned.get();
    install(std::make_unique<platform::HeadlessPlatform>(std::move(owned)));
  }
  // With no link, arrive() must not be called, since it dereferences the pointer.
  void use_no_card() {
    link = nullptr;
    install(std::make_unique<platform::HeadlessPlatform>());
  }
  // Opened as start-up does: UART mode, buffered receive.
  void open_buffered() {
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(driver::open_midi_port(kBase, kLine), 1);
    driver::send_command(0x3F);
    driver::select_buffered_receive();
  }
  // The bytes are stamped with the present emulated time, so they are due at once and service_midi
  // can deliver them before this returns.
  void arrive(const Bytes& bytes) {
    link->feed(bytes, pc->clock().monotonic_us());
    pc->service_midi();
  }
  // Stops at the first negative value, which means that nothing waits. The values stay wider than
  // a byte so that a received 0xFF is not mistaken for -1.
  std::vector<int> take_all() {
    std::vector<int> taken;
    for (int16_t b = driver::take_received_byte(); b >= 0; b = driver::take_received_byte())
      taken.push_back(b);
    return taken;
  }
  PcBus& bus() { return pc->bus(); }

  platform::ScriptedLink* link = nullptr;
  std::unique_ptr<platform::HeadlessPlatform> pc;

 private:
  // The new platform is installed before pc lets go of the old one, so the installed pointer never
  // refers to a destroyed platform.
  void install(std::unique_ptr<platform::HeadlessPlatform> platform) {
    platform::install_platform(platform.get());
    pc = std::move(platform);
  }
};

// A stand-in for the interface at 0x330: each command written queues the
// bytes given for it, which are then read from the data port one at a
// time, one interrupt each, as from the real card.
class StandIn {
 public:
  // The handlers capture this, so the destructor has to release both ports, and the bus must
  // outlive the object. The tests call use_no_card() first, so that no emulated card answers at
  // the same ports.
  StandIn(PcBus& bus, std::map<uint8_t, Bytes> answers) : bus_(bus), answers_(std::move(answers)) {
    bus_.claim_in(kBase, [this] { return read_data(); });
    bus_.claim_in(kBase + 1, [this] { return read_status(); });
    bus_.claim_out(kBase + 1, [this](uint8_t c) { write_command(c); });
  }
  ~StandIn() {
    bus_.release(kBase);
    bus_.release(kBase + 1);
  }
  bool busy = false;

 private:
  uint8_t read_status() const {
    // Both bits mean "not ready" when set: 0x40 that nothing can be written, 0x80 that nothing can
    // be read. Idle with an empty queue is 0x80; busy as well is 0xC0.
    return static_cast<uint8_t>((busy ? 0x40 : 0) | (readable_.empty() ? 0x80 : 0));
  }
  uint8_t read_data() {
    if (readable_.empty()) return 0;
    const uint8_t byte = readable_.front();
    readable_.pop_front();
    // Lowering the line and raising it again gives each remaining byte a request of its own.
    bus_.set_line(kLine, false);
    if (!readable_.empty()) bus_.set_line(kLine, true);
    return byte;
  }
  void write_command(uint8_t command) {
    // Looking up a command that has no answer adds an empty one, so it queues nothing and is never
    // acknowledged.
    for (uint8_t b : answers_[command]) readable_.push_back(b);
    if (!readable_.empty()) bus_.set_line(kLine, true);
  }
  PcBus& bus_;
  std::map<uint8_t, Bytes> answers_;
  std::deque<uint8_t> readable_;
};

TEST_F(DriverTest, OpenFindsTheCardAndHooksItsLine) {
  const platform::InterruptHandler before = bus().get_vector(kVector);
  ASSERT_EQ(driver::open_midi_port(kBase, kLine), 1);
  const driver::DriverState& state = driver_state();
  EXPECT_EQ(state.installed, 1);
  EXPECT_EQ(state.vector_number, kVector);
  EXPECT_EQ(state.enable_mask, static_cast<uint8_t>(~kLineBit));
  EXPECT_EQ(state.previous_handler, before);
  EXPECT_EQ(bus().get_vector(kVector), driver::midi_interrupt_handler);
  EXPECT_EQ(bus().mask_register() & kLineBit, 0);
  EXPECT_EQ(state.receive_routine, driver::discard_routine) << "discarding until asked to store";
  EXPECT_EQ(driver::take_received_byte(), -1) << "the version byte was thrown away";

  // 0x11 arrives while the driver still discards, so it is lost for good: selecting the buffered
  // receive afterwards does not bring it back.
  driver::send_command(0x3F);
  arrive({0x11});
  EXPECT_EQ(driver::take_received_byte(), -1);
  driver::select_buffered_receive();
  arrive({0xF0, 0x43, 0xF7});
  EXPECT_EQ(take_all(), (std::vector<int>{0xF0, 0x43, 0xF7}));
}

TEST_F(DriverTest, OpenWithoutACardUndoesEverything) {
  use_no_card();
  const platform::InterruptHandler before = bus().get_vector(kVector);
  const uint8_t mask = bus().mask_register();
  EXPECT_EQ(driver::open_midi_port(kBase, kLine), 0);
  EXPECT_EQ(driver_state().installed, 0);
  EXPECT_EQ(bus().mask_register(), mask);
  EXPECT_EQ(bus().get_vector(kVector), before);
  EXPECT_EQ(driver::send_data_byte(0x90), 0) << "nothing there ever takes a byte";
}

TEST_F(DriverTest, OpenWhenOpenOnlySelectsDiscard) {
  open_buffered();
  // The port is already open, so this call succeeds without a reset, which would have taken the
  // card out of UART mode.
  EXPECT_EQ(driver::open_midi_port(kBase, kLine), 1);
  EXPECT_EQ(driver_state().receive_routine, driver::discard_routine);
  EXPECT_TRUE(pc->card()->uart_mode()) << "the card was not reset again";
}

TEST_F(DriverTest, TheVersionIsTheFirstValueThatIsNotFF) {
  struct Case {
    Bytes version_answer;
    int16_t opened;
  };
  // 0xFE is the acknowledge, and what follows is read until a value other than 0xFF comes. FE FF
  // 15 gives 0x15 and opens the port; FE FF and FE alone run out first, and opening fails.
  const Case cases[] = {
      {{0xFE, 0x15}, 1},
      {{0xFE, 0xFF, 0x15}, 1},
      {{0xFE, 0xFF}, 0},
      {{0xFE}, 0},
  };
  for (const Case& c : cases) {
    use_no_card();
    driver::reset_driver_state_for_tests();
    StandIn stand_in(bus(), {{0xFF, {0xFE}}, {0xAC, c.version_answer}});
    // All lines start masked, so the bit shows what opening did: cleared on success, set again or
    // still set on failure.
    bus().out(platform::kPicMaskPort, 0xFF);
    EXPECT_EQ(driver::open_midi_port(kBase, kLine), c.opened) << c.version_answer.size();
    EXPECT_EQ(bus().mask_register() & kLineBit, c.opened ? 0 : kLineBit);
    driver::close_midi_port();
  }
}

TEST_F(DriverTest, ByteReadWhileACommandWaitsTakesTheHandlersRoad) {
  use_no_card();
  // 0x3F is answered with 0x42, the acknowledge 0xFE and 0x43. send_command reads 0x42 itself
  // while it waits and hands it to the selected receive routine; it stops at 0xFE, which leaves
  // 0x43 to the interrupt handler.
  StandIn stand_in(bus(), {{0xFF, {0xFE}}, {0xAC, {0xFE, 0x15}}, {0x3F, {0x42, 0xFE, 0x43}}});
  ASSERT_EQ(driver::open_midi_port(kBase, kLine), 1);
  driver::select_buffered_receive();
  const int eois = bus().end_of_interrupt_count();
  EXPECT_EQ(driver::send_command(0x3F), 1);
  EXPECT_EQ(take_all(), (std::vector<int>{0x42, 0x43}));
  EXPECT_EQ(bus().end_of_interrupt_count(), eois + 1) << "only 0x43 came through the handler";

  // The same answer again, but now both bytes around the acknowledge go to the discard routine.
  driver::select_discard();
  EXPECT_EQ(driver::send_command(0x3F), 1);
  EXPECT_EQ(driver::take_received_byte(), -1);
}

TEST_F(DriverTest, CommandWithoutAcknowledgeAndBusyInterfaceGiveZero) {
  use_no_card();
  // No answer is given for 0x3F, so the wait for 0xFE has to run out by itself.
  StandIn stand_in(bus(), {{0xFF, {0xFE}}, {0xAC, {0xFE, 0x15}}});
  ASSERT_EQ(driver::open_midi_port(kBase, kLine), 1);
  EXPECT_EQ(driver::send_command(0x3F), 0);
  EXPECT_TRUE(bus().interrupts_enabled()) << "the flags are restored after a failed wait";
  stand_in.busy = true;
  EXPECT_EQ(driver::send_command(0x3F), 0);
  EXPECT_EQ(driver::send_data_byte(0x90), 0);
}

TEST_F(DriverTest, UnacknowledgedCommandLeavesStatusAndDataInItsFailure) {
  use_no_card();
  StandIn stand_in(bus(), {{0xFF, {0xFE}}, {0xAC, {0xFE, 0x15}}, {0x3F, {0x42}}, {0x3E, {0xFE}}});
  ASSERT_EQ(driver::open_midi_port(kBase, kLine), 1);
  EXPECT_EQ(driver::command_failure(), "");
  driver::select_buffered_receive();
  EXPECT_EQ(driver::send_command(0x3F), 0);
  // Status and data are those of the failed wait: 0x42 was already taken, so the queue is empty,
  // which sets 0x80 and makes the data port read 0.
  EXPECT_EQ(driver::command_failure(),
            "MPU-401 command 0x3F failed at 0x331 (status = 0x80, data = 0x00)");
  EXPECT_EQ(take_all(), (std::vector<int>{0x42})) << "the byte read meanwhile is kept";
  stand_in.busy = true;
  EXPECT_EQ(driver::send_command(0x3F), 0);
  EXPECT_EQ(driver::command_failure(),
            "MPU-401 command 0x3F failed at 0x331 (status = 0xC0, data = 0x00)");
  stand_in.busy = false;
  EXPECT_EQ(driver::send_command(0x3E), 1);
  EXPECT_EQ(driver::command_failure(), "") << "an acknowledged command clears it";
}

TEST_F(DriverTest, SentBytesReachTheLinkInOrder) {
  open_buffered();
  // A paced link takes its bytes over time, so the loop further down lets emulated time pass until
  // all 300 are out.
  link->set_paced(true);
  // Only the low byte may be sent: 5 is passed as 0x105 and goes out as 0x05, and 256 is passed as
  // 0x100 and goes out as 0x00.
  for (int b = 0; b < 300; ++b)
    EXPECT_EQ(driver::send_data_byte(static_cast<int16_t>(0x100 | b)), 1);
  while (link->sent().size() < 300) pc->idle(1000000);
  const Bytes sent = link->sent();
  for (int b = 0; b < 300; ++b) ASSERT_EQ(sent[b], static_cast<uint8_t>(b)) << b;
}

TEST_F(DriverTest, RingWrapsAfterItsLastCell) {
  open_buffered();
  driver::empty_receive_buffer();  // the version byte went through the first cell
  // Exactly a full ring: the write position has to wrap back to the first cell after the last
  // byte, and the read position follows once all are taken.
  Bytes bytes(kReceiveRingSize);
  // Counting modulo 251 instead of 256 makes a shift by 256 cells show up in the values.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  arrive(bytes);
  EXPECT_EQ(driver_state().count.load(), kReceiveRingSize);
  const std::vector<int> taken = take_all();
  ASSERT_EQ(taken.size(), kReceiveRingSize);
  EXPECT_EQ(taken.back(), bytes.back());
  const uint8_t* first_cell = driver::receive_ring().data();
  EXPECT_EQ(driver_state().read_position, first_cell);
  EXPECT_EQ(driver_state().write_position, first_cell);

  arrive({0xAB});
  EXPECT_EQ(driver::receive_ring()[0], 0xAB);
  EXPECT_EQ(driver::take_received_byte(), 0xAB);
}

TEST_F(DriverTest, FullRingDropsTheNewByteAndKeepsTheOldest) {
  open_buffered();
  // Two bytes more than fit. The ones at the last two indexes are dropped and counted, and those
  // already stored stay as they are.
  Bytes bytes(kReceiveRingSize + 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  arrive(bytes);
  EXPECT_EQ(driver_state().count.load(), kReceiveRingSize);
  EXPECT_EQ(driver::dropped_byte_count(), 2u);
  const std::vector<int> taken = take_all();
  ASSERT_EQ(taken.size(), kReceiveRingSize);
  EXPECT_EQ(taken.front(), 0);
  EXPECT_EQ(taken.back(), bytes[kReceiveRingSize - 1]);
}

TEST_F(DriverTest, EmptyReceiveBufferForgetsWhatWaitsButNotWhatComesLater) {
  open_buffered();
  arrive({1, 2, 3});
  driver::empty_receive_buffer();
  EXPECT_EQ(driver::take_received_byte(), -1);
  arrive({4, 5});
  EXPECT_EQ(take_all(), (std::vector<int>{4, 5}));
}

TEST_F(DriverTest, InterruptWithNothingToReadGoesToThePreviousHandler) {
  open_buffered();
  const int eois = bus().end_of_interrupt_count();
  const int passed_on = bus().platform_handler_count();
  // A request with no byte behind it. The handler passes it on and must not end the interrupt
  // itself, or the count would go up by two.
  bus().request(kLine);
  EXPECT_EQ(bus().platform_handler_count(), passed_on + 1);
  EXPECT_EQ(bus().end_of_interrupt_count(), eois + 1) << "the previous handler's own end only";

  arrive({0x90});
  EXPECT_EQ(bus().platform_handler_count(), passed_on + 1);
  EXPECT_EQ(bus().end_of_interrupt_count(), eois + 2);
  EXPECT_EQ(driver::take_received_byte(), 0x90);
}

TEST_F(DriverTest, CloseUnhooksOnceAndLeavesTheCardInPowerUpMode) {
  const platform::InterruptHandler before = bus().get_vector(kVector);
  open_buffered();
  driver::close_midi_port();
  EXPECT_EQ(driver_state().installed, 0);
  EXPECT_EQ(bus().get_vector(kVector), before);
  EXPECT_EQ(bus().mask_register() & kLineBit, kLineBit);
  EXPECT_FALSE(pc->card()->uart_mode());

  // A second close touches nothing.
  bus().set_vector(kVector, driver::midi_interrupt_handler);
  // The vector and the mask now hold values that unhooking would change, so a second close that
  // did anything would show here.
  bus().out(platform::kPicMaskPort, 0x00);
  driver::close_midi_port();
  EXPECT_EQ(bus().get_vector(kVector), driver::midi_interrupt_handler);
  EXPECT_EQ(bus().mask_register(), 0x00);
  bus().set_vector(kVector, before);
}

}  // namespace
