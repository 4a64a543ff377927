// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated PC bus: I/O ports, the first 8259 interrupt controller (mask
// register at 0x21, end-of-interrupt at 0x20), the interrupt vector table and
// the CPU's interrupt flag.
//
// Disabling interrupts is holding one lock. An interrupt that becomes pending
// while they are disabled is taken when they are enabled again, before that
// call returns (as a CPU takes it after STI); otherwise it is taken at once on
// the thread of the device that raised it. A handler runs with interrupts
// disabled. The flag belongs to one thread at a time: disabling them again on
// the thread that disabled them does nothing, as CLI twice does. Lines are
// edge-triggered, as on the ISA bus: each rising edge requests one interrupt.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

using InterruptHandler = void (*)();

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;

class PcBus {
 public:
  using InHandler = std::function<uint8_t()>;
  using OutHandler = std::function<void(uint8_t)>;

  PcBus();

  // Devices claim ports; a port nobody claims reads 0xFF and ignores writes.
  void claim_in(uint16_t port, InHandler handler);
  void claim_out(uint16_t port, OutHandler handler);
  void release(uint16_t port);

  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

  // DOS get/set interrupt vector. Vectors 8-15 start with the platform's own
  // handler, which sends the end-of-interrupt and counts the interrupt.
  InterruptHandler get_vector(uint8_t number) const;
  void set_vector(uint8_t number, InterruptHandler handler);

  // The interrupt flag. save_flags returns whether interrupts are enabled.
  void disable_interrupts();
  void enable_interrupts();
  bool save_flags() const;
  void restore_flags(bool enabled);
  bool interrupts_enabled() const;

  // Device side: a line's level changed (0-7). A rising edge requests one
  // interrupt on the line's vector (line + 8); a line that falls before its
  // request was taken withdraws it. set_line takes the interrupt at once
  // when interrupts are enabled. A device that changes its line while it
  // holds its own lock uses latch_line, then take_interrupts once unlocked,
  // so that its level is always set in the order of its state changes.
  void set_line(int line, bool level);
  void latch_line(int line, bool level);
  void take_interrupts();
  // One interrupt request on a line whatever its device does (tests).
  void request(int line);

  // Observations for tests.
  int end_of_interrupt_count() const { return eoi_count_.load(); }
  int platform_handler_count() const { return platform_handler_count_.load(); }
  uint8_t mask_register() const { return mask_.load(); }
  uint8_t request_register() const { return requests_.load(); }
  uint8_t in_service_register() const { return in_service_.load(); }

  // The bus whose interrupt handler runs on this thread, so that a handler
  // (a plain function) can find it; null outside interrupt handlers.
  static PcBus* current();

 private:
  int next_deliverable_locked() const;
  // Runs the handlers of deliverable requests; the caller holds `mutex_` and
  // the interrupt flag.
  void deliver_locked(std::unique_lock<std::mutex>& lock);
  void wait_for_flag_locked(std::unique_lock<std::mutex>& lock);
  void release_flag_locked();
  static void platform_handler();

  // Ports are claimed while no other thread uses the bus.
  std::array<InHandler, 0x400> in_{};
  std::array<OutHandler, 0x400> out_{};

  // Guards the vectors, the line levels, the registers and the flag owner.
  mutable std::mutex mutex_;
  std::condition_variable flag_released_;
  std::thread::id flag_owner_{};  // the thread that has interrupts disabled; none: enabled
  std::array<InterruptHandler, 256> vectors_{};
  uint8_t levels_ = 0;
  std::atomic<uint8_t> mask_{0xFF};
  std::atomic<uint8_t> requests_{0};    // interrupt request register
  std::atomic<uint8_t> in_service_{0};  // in-service register
  std::atomic<int> eoi_count_{0};
  std::atomic<int> platform_handler_count_{0};
};

}  // namespace platform
