// SPDX-License-Identifier: GPL-3.0-or-later
// The MPU-401 UART driver: finds and resets the interface, collects every
// byte it receives into a 3,072-byte ring from its interrupt handler, and
// sends bytes by polling. The interface's UART mode is entered by the caller
// through send_command(0x3F).
//
// Results are 1 for success and 0 for failure; take_received_byte gives -1
// when nothing is waiting. Every wait is a poll budget of 65,535 reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/pc/pc_bus.h"

namespace driver {

constexpr size_t kReceiveRingSize = 3072;
constexpr int32_t kPollBudget = 65535;

// Where the interrupt handler hands each received byte.
using ReceiveRoutine = void (*)(uint8_t byte);

// The two receive routines: append to the ring, or throw the byte away.
void store_routine(uint8_t byte);
void discard_routine(uint8_t byte);

// Everything the driver keeps, from program start to exit. The positions
// point into its own ring, so a fresh state is built in place, never copied.
struct DriverState {
  std::array<uint8_t, kReceiveRingSize> ring{};
  uint16_t data_port = 0x330;
  uint16_t status_port = 0x331;
  uint16_t command_port = 0x331;
  uint8_t* read_position = ring.data();
  uint8_t* write_position = ring.data();
  // Read without disabling interrupts by take_received_byte's first test.
  std::atomic<uint16_t> count{0};
  // Bytes that arrived while the ring was full.
  std::atomic<uint32_t> dropped_bytes{0};
  uint8_t installed = 0;
  uint8_t enable_mask = 0;
  uint8_t vector_number = 0x0A;
  platform::InterruptHandler previous_handler = nullptr;
  ReceiveRoutine receive_routine = discard_routine;
  // The last command that went unacknowledged, with the status and data
  // bytes read after it; empty once a command is acknowledged.
  std::string command_failure{};
};

int16_t open_midi_port(uint16_t base_port, int16_t line);
int16_t send_command(int16_t command);
void select_buffered_receive();
void select_discard();
int16_t send_data_byte(int16_t byte);
int16_t take_received_byte();
void empty_receive_buffer();
void close_midi_port();

// Installed on the line's vector while the port is open.
void midi_interrupt_handler();

const DriverState& driver_state();
// The text of the last command that went unacknowledged (empty when the
// last one was acknowledged).
const std::string& command_failure();
const std::array<uint8_t, kReceiveRingSize>& receive_ring();
// Bytes that arrived while the ring was full, since the last reset.
uint32_t dropped_byte_count();
// Puts the driver back as it is at program start (closed, discarding, ring
// empty), without touching the bus.
void reset_driver_state_for_tests();

}  // namespace driver
