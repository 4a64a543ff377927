// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/mpu401.h"

#include <algorithm>
#include <thread>

namespace platform {

namespace {

// Commands the card answers.
constexpr uint8_t kResetCommand = 0xFF;           // back to power-up mode
constexpr uint8_t kUartModeCommand = 0x3F;        // bytes pass straight through
constexpr uint8_t kRequestVersionCommand = 0xAC;  // acknowledge, then the version

// Output that has not moved for this long is stuck: a status read waits for
// room no longer, and later ones answer at once, so a poll budget runs out
// instead of lasting a minute.
constexpr auto kStuckOutput = std::chrono::milliseconds(50);
// How long after the pump's expected pass a waiting status read looks again:
// time for the pass to have taken its bytes.
constexpr auto kRoomLookAfter = std::chrono::microseconds(300);

}  // namespace

Mpu401Card::Mpu401Card(PcBus& bus, uint16_t base, int line) : bus_(bus), base_(base), line_(line) {
  const uint16_t status_port = static_cast<uint16_t>(base_ + 1);
  bus_.claim_in(base_, [this] { return read_data(); });
  bus_.claim_out(base_, [this](uint8_t value) { write_data(value); });
  bus_.claim_in(status_port, [this] { return read_status(); });
  bus_.claim_out(status_port, [this](uint8_t value) { write_command(value); });
}

Mpu401Card::~Mpu401Card() {
  bus_.release(base_);
  bus_.release(static_cast<uint16_t>(base_ + 1));
  bus_.set_line(line_, false);
}

void Mpu401Card::midi_in(uint8_t byte) {
  {
    std::lock_guard lock(mutex_);
    // In power-up mode the card parses MIDI for its own sequencer and gives
    // the CPU nothing of it.
    if (!state_.uart) return;
    push_input_locked(byte);
    update_line_locked();
  }
  bus_.take_interrupts();
}

bool Mpu401Card::take_output(uint8_t& byte) { return take_output(&byte, 1) == 1; }

size_t Mpu401Card::take_output(uint8_t* bytes, size_t max) {
  size_t count = 0;
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    count = std::min(max, state_.output.size());
    if (count == 0) return 0;
    std::copy_n(state_.output.begin(), count, bytes);
    state_.output.erase(state_.output.begin(),
                        state_.output.begin() + static_cast<ptrdiff_t>(count));
    room = output_refillable_locked();
  }
  if (room) notify_room();
  return count;
}

bool Mpu401Card::output_waiting() const {
  std::lock_guard lock(mutex_);
  return !state_.output.empty();
}

bool Mpu401Card::sender_waiting() const {
  std::lock_guard lock(mutex_);
  return state_.waiting_for_room > 0;
}

size_t Mpu401Card::output_count() const {
  std::lock_guard lock(mutex_);
  return state_.output.size();
}

size_t Mpu401Card::peek_output(size_t skip, uint8_t* bytes, size_t max) const {
  std::lock_guard lock(mutex_);
  if (skip >= state_.output.size()) return 0;
  const size_t count = std::min(max, state_.output.size() - skip);
  std::copy_n(state_.output.begin() + static_cast<ptrdiff_t>(skip), count, bytes);
  return count;
}

void Mpu401Card::on_output(std::function<void()> callback) { on_output_ = std::move(callback); }

void Mpu401Card::on_output_full(std::function<void()> wait) { on_output_full_ = std::move(wait); }

void Mpu401Card::output_drained() {
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    room = output_refillable_locked();
  }
  if (room) notify_room();
}

// The waiting status read is woken only when it may go on (waking it for
// every byte taken would cost a thread switch a byte), and with the card
// unlocked, so that it does not wake only to wait for the lock.
void Mpu401Card::notify_room() { room_.notify_all(); }

bool Mpu401Card::uart_mode() const {
  std::lock_guard lock(mutex_);
  return state_.uart;
}

unsigned Mpu401Card::overruns() const {
  std::lock_guard lock(mutex_);
  return state_.overruns;
}

uint8_t Mpu401Card::read_status() {
  std::unique_lock lock(mutex_);
  if (output_full_locked() && PcBus::current() == nullptr) {
    ++state_.waiting_for_room;
    lock.unlock();
    if (on_output_full_) {
      on_output_full_();
    } else {
      wait_for_room();
    }
    lock.lock();
    --state_.waiting_for_room;
  }
  return status_locked();
}

uint8_t Mpu401Card::status_locked() const {
  uint8_t status = 0;
  if (output_full_locked()) status |= kMpuStatusOutputBusy;
  if (state_.input.empty()) status |= kMpuStatusInputEmpty;
  return status;
}

void Mpu401Card::expect_room_at(std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(mutex_);
  state_.room_expected = at;
}

// A pass of the pump that is expected is slept through, not waited on: the
// pump then wakes no one. Only when it did not make room does the read wait
// to be woken.
void Mpu401Card::wait_for_room() {
  std::unique_lock lock(mutex_);
  if (!output_full_locked()) return;
  const auto stuck_at = state_.full_since + kStuckOutput;
  const auto now = std::chrono::steady_clock::now();
  if (now > stuck_at) return;
  const auto look_at = state_.room_expected + kRoomLookAfter;
  if (look_at > now && look_at < stuck_at) {
    lock.unlock();
    std::this_thread::sleep_until(look_at);
    lock.lock();
  }
  room_.wait_until(lock, stuck_at, [this] { return output_refillable_locked(); });
}

uint8_t Mpu401Card::read_data() {
  uint8_t byte;
  {
    std::lock_guard lock(mutex_);
    if (state_.input.empty()) return state_.data;
    state_.data = state_.input.front();
    state_.input.pop_front();
    // One interrupt takes one byte: with more waiting, the line drops and
    // rises again so that the next byte makes an interrupt of its own.
    if (!state_.input.empty() && state_.line) {
      bus_.latch_line(line_, false);
      state_.line = false;
    }
    update_line_locked();
    byte = state_.data;
  }
  bus_.take_interrupts();
  return byte;
}

void Mpu401Card::write_data(uint8_t value) {
  {
    std::lock_guard lock(mutex_);
    // Data bytes mean nothing to the card in its power-up mode, and a byte
    // written while the card cannot take one is lost, as on the real card.
    if (!state_.uart || output_full_locked()) return;
    state_.output.push_back(value);
    if (output_full_locked()) state_.full_since = std::chrono::steady_clock::now();
  }
  if (on_output_) on_output_();
}

void Mpu401Card::write_command(uint8_t value) {
  {
    std::lock_guard lock(mutex_);
    if (value == kResetCommand) {
      // Bytes already taken for MIDI OUT still go out.
      state_.uart = false;
      state_.input.clear();
      update_line_locked();
      push_input_locked(kMpuAcknowledge);
    } else if (state_.uart) {
      // In UART mode every command but reset is ignored.
    } else if (value == kUartModeCommand) {
      state_.uart = true;
      push_input_locked(kMpuAcknowledge);
    } else if (value == kRequestVersionCommand) {
      push_input_locked(kMpuAcknowledge);
      push_input_locked(kMpuVersion);
    } else {
      push_input_locked(kMpuAcknowledge);  // the power-up mode acknowledges every command
    }
    update_line_locked();
  }
  bus_.take_interrupts();
}

void Mpu401Card::push_input_locked(uint8_t byte) {
  if (state_.input.size() >= kInputFifo) {
    ++state_.overruns;
    return;
  }
  state_.input.push_back(byte);
}

// The line is high while the CPU has a byte to read.
void Mpu401Card::update_line_locked() {
  const bool level = !state_.input.empty();
  if (level == state_.line) return;
  state_.line = level;
  bus_.latch_line(line_, level);
}

}  // namespace platform
