// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/mpu401_driver.h"

#include <cstdio>
#include <memory>

#include "platform/platform.h"

namespace driver {

namespace {

// Status port bits.
constexpr uint8_t kCannotTakeBit = 0x40;     // the interface cannot take a byte or command
constexpr uint8_t kNothingToReadBit = 0x80;  // no byte waiting at the data port

constexpr uint8_t kAcknowledge = 0xFE;
constexpr uint8_t kResetCommand = 0xFF;           // back to power-up mode
constexpr uint8_t kRequestVersionCommand = 0xAC;  // acknowledge, then one version byte
constexpr uint8_t kNotAVersion = 0xFF;            // what a missing interface reads as

constexpr uint8_t kFirstLineVector = 8;

DriverState state;

platform::PcBus& bus() { return platform::pc().bus(); }

bool cannot_take(uint8_t status) { return (status & kCannotTakeBit) != 0; }
bool nothing_to_read(uint8_t status) { return (status & kNothingToReadBit) != 0; }

// After incrementing, a position at or beyond the end goes back to the start.
void advance(uint8_t*& position) {
  ++position;
  if (position >= state.ring.data() + state.ring.size()) position = state.ring.data();
}

// Polls the status port until the interface can take a byte, at most one
// poll budget.
bool wait_until_ready() {
  for (int32_t poll = 0; poll < kPollBudget; ++poll) {
    if (!cannot_take(bus().in(state.status_port))) return true;
  }
  return false;
}

// A failed command is told with the status and data bytes read after it. A
// byte that was waiting takes the handler's road, so that none is lost.
void note_failure(uint8_t command) {
  platform::PcBus& pc_bus = bus();
  const uint8_t status = pc_bus.in(state.status_port);
  const uint8_t data = pc_bus.in(state.data_port);
  if (!nothing_to_read(status)) state.receive_routine(data);
  char text[80];
  std::snprintf(text, sizeof text,
                "MPU-401 command 0x%02X failed at 0x%X (status = 0x%02X, data = 0x%02X)", command,
                static_cast<unsigned>(state.command_port), status, data);
  state.command_failure = text;
}

// Writes a command and waits for its acknowledge with interrupts disabled,
// so the interrupt handler never sees it; bytes read meanwhile take the road
// they would have taken through the handler.
// A command that is not acknowledged leaves its failure's text.
int16_t command_handshake(uint8_t command) {
  platform::PcBus& pc_bus = bus();
  const bool flags = pc_bus.save_flags();
  int16_t result = 0;
  if (wait_until_ready()) {
    pc_bus.disable_interrupts();
    pc_bus.out(state.command_port, command);
    for (int32_t poll = 0; poll < kPollBudget; ++poll) {
      if (nothing_to_read(pc_bus.in(state.status_port))) continue;
      const uint8_t byte = pc_bus.in(state.data_port);
      if (byte == kAcknowledge) {
        result = 1;
        break;
      }
      state.receive_routine(byte);
    }
  }
  if (result == 1) {
    state.command_failure.clear();
  } else {
    pc_bus.disable_interrupts();
    note_failure(command);
  }
  pc_bus.restore_flags(flags);
  return result;
}

// The data port is read once after the reset's acknowledge and the value
// thrown away.
int16_t reset_interface() {
  const int16_t result = command_handshake(kResetCommand);
  bus().in(state.data_port);
  return result;
}

void set_receive_routine(ReceiveRoutine routine) {
  bus().disable_interrupts();
  state.receive_routine = routine;
  bus().enable_interrupts();
}

}  // namespace

// Full ring: a byte arriving while 3,072 wait is dropped and counted, never overwriting.
void store_routine(uint8_t byte) {
  if (state.count.load() >= kReceiveRingSize) {
    ++state.dropped_bytes;
    return;
  }
  *state.write_position = byte;
  advance(state.write_position);
  state.count.fetch_add(1);
}

void discard_routine(uint8_t /*byte*/) {}

void midi_interrupt_handler() {
  platform::PcBus& pc_bus = bus();
  if (nothing_to_read(pc_bus.in(state.status_port))) {
    // Not the interface's interrupt: it belongs to whoever had the vector,
    // and that handler ends it.
    if (state.previous_handler != nullptr) state.previous_handler();
    return;
  }
  state.receive_routine(pc_bus.in(state.data_port));
  pc_bus.out(platform::kPicCommandPort, platform::kEndOfInterrupt);
}

int16_t open_midi_port(uint16_t base_port, int16_t line) {
  if (state.installed != 1) {
    platform::PcBus& pc_bus = bus();
    state.data_port = base_port;
    state.status_port = state.command_port = static_cast<uint16_t>(base_port + 1);
    state.vector_number = static_cast<uint8_t>(line + kFirstLineVector);
    state.enable_mask = static_cast<uint8_t>(~(1u << line));
    state.read_position = state.write_position = state.ring.data();
    state.count = 0;
    reset_interface();
    // The vector is set before the line is unmasked.
    state.previous_handler = pc_bus.get_vector(state.vector_number);
    pc_bus.set_vector(state.vector_number, midi_interrupt_handler);
    pc_bus.out(platform::kPicMaskPort, pc_bus.in(platform::kPicMaskPort)&state.enable_mask);
    state.installed = 1;
    // The version byte comes in through the handler; a missing interface
    // reads as 0xFF, and so does -1 from an empty ring.
    set_receive_routine(store_routine);
    command_handshake(kRequestVersionCommand);
    bool answered = false;
    for (int32_t take = 0; take < kPollBudget && !answered; ++take) {
      answered = (take_received_byte() & 0xFF) != kNotAVersion;
    }
    if (!answered) close_midi_port();
  }
  set_receive_routine(discard_routine);
  return state.installed;
}

int16_t send_command(int16_t command) { return command_handshake(static_cast<uint8_t>(command)); }

void select_buffered_receive() { set_receive_routine(store_routine); }

void select_discard() { set_receive_routine(discard_routine); }

int16_t send_data_byte(int16_t byte) {
  if (!wait_until_ready()) return 0;
  bus().out(state.data_port, static_cast<uint8_t>(byte));
  return 1;
}

// The count can only grow while it is tested, so the test needs no lock.
int16_t take_received_byte() {
  if (state.count.load() == 0) return -1;
  bus().disable_interrupts();
  state.count.fetch_sub(1);
  const uint8_t byte = *state.read_position;
  advance(state.read_position);
  bus().enable_interrupts();
  return byte;
}

void empty_receive_buffer() {
  bus().disable_interrupts();
  state.read_position = state.write_position = state.ring.data();
  state.count = 0;
  bus().enable_interrupts();
}

void close_midi_port() {
  if (state.installed == 1) {
    platform::PcBus& pc_bus = bus();
    pc_bus.out(platform::kPicMaskPort,
               pc_bus.in(platform::kPicMaskPort) | static_cast<uint8_t>(~state.enable_mask));
    command_handshake(kResetCommand);
    pc_bus.set_vector(state.vector_number, state.previous_handler);
  }
  state.installed = 0;
}

const DriverState& driver_state() { return state; }

const std::string& command_failure() { return state.command_failure; }

const std::array<uint8_t, kReceiveRingSize>& receive_ring() { return state.ring; }

uint32_t dropped_byte_count() { return state.dropped_bytes.load(); }

void reset_driver_state_for_tests() {
  std::destroy_at(&state);
  std::construct_at(&state);
}

}  // namespace driver
