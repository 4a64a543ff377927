// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/pc_bus.h"

namespace platform {

namespace {

constexpr int kLines = 8;
constexpr uint8_t kFirstLineVector = 8;

// The bus whose handler runs on this thread; set for the length of one
// interrupt, so nested interrupts and several buses each find their own.
thread_local PcBus* serving_bus = nullptr;

uint8_t line_bit(int line) { return static_cast<uint8_t>(1u << line); }

bool valid_line(int line) { return line >= 0 && line < kLines; }

}  // namespace

PcBus::PcBus() {
  for (int line = 0; line < kLines; ++line) vectors_[kFirstLineVector + line] = platform_handler;
}

void PcBus::claim_in(uint16_t port, InHandler handler) {
  if (port < in_.size()) in_[port] = std::move(handler);
}

void PcBus::claim_out(uint16_t port, OutHandler handler) {
  if (port < out_.size()) out_[port] = std::move(handler);
}

void PcBus::release(uint16_t port) {
  if (port < in_.size()) in_[port] = nullptr;
  if (port < out_.size()) out_[port] = nullptr;
}

uint8_t PcBus::in(uint16_t port) {
  if (port == kPicMaskPort) return mask_.load();
  if (port == kPicCommandPort) return requests_.load();  // reads the request register
  if (port < in_.size() && in_[port]) return in_[port]();
  return 0xFF;
}

void PcBus::out(uint16_t port, uint8_t value) {
  if (port == kPicMaskPort) {
    {
      std::lock_guard lock(mutex_);
      mask_.store(value);
    }
    take_interrupts();  // an unmasked line may have a request waiting
    return;
  }
  if (port == kPicCommandPort) {
    if (value != kEndOfInterrupt) return;  // other controller commands are not emulated
    {
      std::lock_guard lock(mutex_);
      const uint8_t in_service = in_service_.load();
      // Non-specific: ends the highest-priority interrupt in service.
      if (in_service != 0) in_service_.store(in_service & (in_service - 1));
      ++eoi_count_;
    }
    take_interrupts();
    return;
  }
  if (port < out_.size() && out_[port]) out_[port](value);
}

InterruptHandler PcBus::get_vector(uint8_t number) const {
  std::lock_guard lock(mutex_);
  return vectors_[number];
}

void PcBus::set_vector(uint8_t number, InterruptHandler handler) {
  std::lock_guard lock(mutex_);
  vectors_[number] = handler;
}

void PcBus::disable_interrupts() {
  std::unique_lock lock(mutex_);
  if (flag_owner_ == std::this_thread::get_id()) return;
  wait_for_flag_locked(lock);
}

void PcBus::enable_interrupts() {
  std::unique_lock lock(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (flag_owner_ != me) {
    if (flag_owner_ != std::thread::id{} || next_deliverable_locked() < 0) return;
    flag_owner_ = me;
  }
  deliver_locked(lock);
  release_flag_locked();
}

bool PcBus::save_flags() const { return interrupts_enabled(); }

void PcBus::restore_flags(bool enabled) {
  if (enabled) {
    enable_interrupts();
  } else {
    disable_interrupts();
  }
}

bool PcBus::interrupts_enabled() const {
  std::lock_guard lock(mutex_);
  return flag_owner_ != std::this_thread::get_id();
}

void PcBus::set_line(int line, bool level) {
  latch_line(line, level);
  take_interrupts();
}

void PcBus::latch_line(int line, bool level) {
  if (!valid_line(line)) return;
  std::lock_guard lock(mutex_);
  const uint8_t bit = line_bit(line);
  const bool was_high = (levels_ & bit) != 0;
  if (level && !was_high) requests_.fetch_or(bit);
  if (!level && was_high) requests_.fetch_and(static_cast<uint8_t>(~bit));
  levels_ = level ? (levels_ | bit) : (levels_ & static_cast<uint8_t>(~bit));
}

void PcBus::request(int line) {
  if (!valid_line(line)) return;
  {
    std::lock_guard lock(mutex_);
    requests_.fetch_or(line_bit(line));
  }
  take_interrupts();
}

// Whoever holds the flag takes what is pending before giving it up, so a
// request found here with the flag held elsewhere is never lost.
void PcBus::take_interrupts() {
  std::unique_lock lock(mutex_);
  if (flag_owner_ != std::thread::id{} || next_deliverable_locked() < 0) return;
  flag_owner_ = std::this_thread::get_id();
  deliver_locked(lock);
  release_flag_locked();
}

PcBus* PcBus::current() { return serving_bus; }

// The lowest requested, unmasked line with nothing of its own or higher
// priority in service (the 8259's fully nested mode), or -1.
int PcBus::next_deliverable_locked() const {
  const uint8_t ready = requests_.load() & static_cast<uint8_t>(~mask_.load());
  if (ready == 0) return -1;
  int line = 0;
  while ((ready & line_bit(line)) == 0) ++line;
  const uint8_t same_or_higher = static_cast<uint8_t>((line_bit(line) << 1) - 1);
  return (in_service_.load() & same_or_higher) == 0 ? line : -1;
}

void PcBus::deliver_locked(std::unique_lock<std::mutex>& lock) {
  const std::thread::id me = std::this_thread::get_id();
  for (int line = next_deliverable_locked(); line >= 0; line = next_deliverable_locked()) {
    const uint8_t bit = line_bit(line);
    requests_.fetch_and(static_cast<uint8_t>(~bit));
    in_service_.fetch_or(bit);
    InterruptHandler handler = vectors_[kFirstLineVector + line];
    if (handler == nullptr) handler = platform_handler;
    lock.unlock();
    PcBus* outer = serving_bus;
    serving_bus = this;
    handler();
    serving_bus = outer;
    lock.lock();
    // The return from the interrupt disables them again if the handler
    // enabled them.
    if (flag_owner_ != me) wait_for_flag_locked(lock);
  }
}

void PcBus::wait_for_flag_locked(std::unique_lock<std::mutex>& lock) {
  flag_released_.wait(lock, [this] { return flag_owner_ == std::thread::id{}; });
  flag_owner_ = std::this_thread::get_id();
}

void PcBus::release_flag_locked() {
  flag_owner_ = std::thread::id{};
  flag_released_.notify_all();
}

// What the vectors of lines 0-7 hold before a driver hooks one: end the
// interrupt and count it.
void PcBus::platform_handler() {
  PcBus* bus = current();
  if (bus == nullptr) return;
  ++bus->platform_handler_count_;
  bus->out(kPicCommandPort, kEndOfInterrupt);
}

}  // namespace platform
