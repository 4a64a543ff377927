// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated Roland MPU-401 on the PC bus: data port at base, status and
// command port at base + 1, one interrupt line. Its MIDI side is served by
// the MIDI pump.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/pc/pc_bus.h"

namespace platform {

constexpr uint8_t kMpuStatusOutputBusy = 0x40;  // cannot take a byte or command
constexpr uint8_t kMpuStatusInputEmpty = 0x80;  // nothing to read
constexpr uint8_t kMpuAcknowledge = 0xFE;
constexpr uint8_t kMpuVersion = 0x15;

class Mpu401Card {
 public:
  Mpu401Card(PcBus& bus, uint16_t base = 0x330, int line = 2);
  ~Mpu401Card();
  Mpu401Card(const Mpu401Card&) = delete;
  Mpu401Card& operator=(const Mpu401Card&) = delete;

  // MIDI side, called by the pump (any thread).
  void midi_in(uint8_t byte);
  bool take_output(uint8_t& byte);
  // Takes up to `max` bytes from the head of the output; how many it took.
  size_t take_output(uint8_t* bytes, size_t max);
  bool output_waiting() const;
  size_t output_count() const;
  // Copies up to `max` of the bytes waiting for MIDI OUT, from the one after
  // the first `skip`, without taking them; how many it copied.
  size_t peek_output(size_t skip, uint8_t* bytes, size_t max) const;
  // Told when the card has a byte for MIDI OUT.
  void on_output(std::function<void()> callback);
  // How a status read that finds the output FIFO full waits for room: called
  // with the card unlocked; it returns after room may have appeared or a
  // short time passed. Defaults to a wait for the pump to take the FIFO down
  // to kOutputRefill (so that the sender wakes once for a slice of bytes, not
  // for each), given up when the output has not moved for 50 ms; after that
  // status reads answer at once, so that a driver's poll budget gives up in
  // tens of milliseconds on a stuck link. Status reads inside an interrupt
  // handler never wait. The MIDI pump's thread, while it runs, sets a wait
  // that takes the output itself.
  void on_output_full(std::function<void()> wait);
  // Wakes a waiting status read once there is room enough (take_output
  // does so itself).
  void output_drained();
  // When the MIDI side will next take output: the default wait for room
  // sleeps until just after then by itself, so that the MIDI side has no
  // second thread to wake.
  void expect_room_at(std::chrono::steady_clock::time_point at);
  // Whether a status read is waiting for room: it fills the FIFO again as
  // soon as there is some.
  bool sender_waiting() const;

  bool uart_mode() const;
  // MIDI input bytes lost because the CPU did not read them in time.
  unsigned overruns() const;
  // Bytes waiting for MIDI OUT: 82 ms of the wire, so that a sender that is
  // woken late still keeps the wire busy, and a sender that fills it wakes
  // once for that much of a dump.
  static constexpr size_t kOutputFifo = 256;
  // A status read waiting for room goes on once the FIFO is down to this:
  // the pump takes the output a slice of kOutputFifo - kOutputRefill bytes
  // (9 ms of the wire) at a time, and the sender refills it once a slice.
  static constexpr size_t kOutputRefill = kOutputFifo - 28;
  // Bytes the card holds for the CPU: more than the MIDI side gives it at
  // once after the longest spell between two reads of the link.
  static constexpr size_t kInputFifo = 256;

 private:
  uint8_t read_status();
  uint8_t read_data();
  void write_data(uint8_t value);
  void write_command(uint8_t value);
  void push_input_locked(uint8_t byte);
  void update_line_locked();
  bool output_full_locked() const { return state_.output.size() >= kOutputFifo; }
  bool output_refillable_locked() const { return state_.output.size() <= kOutputRefill; }
  void notify_room();
  uint8_t status_locked() const;
  void wait_for_room();

  PcBus& bus_;
  uint16_t base_;
  int line_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  struct State {
    bool uart = false;
    std::deque<uint8_t> input;   // MIDI in and command answers, for the CPU
    std::deque<uint8_t> output;  // waiting for MIDI OUT
    bool line = false;
    uint8_t data = 0xFF;  // the data register keeps the last byte read
    std::chrono::steady_clock::time_point full_since{};
    std::chrono::steady_clock::time_point room_expected{};
    int waiting_for_room = 0;  // status reads waiting for room
    unsigned overruns = 0;
  } state_;
  std::function<void()> on_output_;
  std::function<void()> on_output_full_;
};

}  // namespace platform
