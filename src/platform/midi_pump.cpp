#include "platform/midi_pump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace platform {

namespace {

// Input taken from the link ahead of the card; the link is read again once
// this much has gone in.
constexpr size_t kInputHeld = 64;
constexpr size_t kInputRefill = kInputHeld / 2;

int64_t earliest(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

MidiPump::MidiPump(Mpu401Card& card, MidiLink& link, Clock& clock)
    : card_(card), link_(link), clock_(clock) {}

MidiPump::~MidiPump() { stop_thread(); }

void MidiPump::start_thread() {
  if (running_) return;
  event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  card_.on_output([this] { wake(); });
  running_ = true;
  thread_ = std::thread([this] { thread_main(); });
}

void MidiPump::stop_thread() {
  if (!running_) return;
  // What the card still holds goes out on the wire before the thread ends, so
  // the end of the last dump is not cut off when the program exits.
  const int64_t give_up_us = clock_.monotonic_us() + kDrainLimitUs;
  while (card_.output_waiting() && clock_.monotonic_us() < give_up_us) {
    std::this_thread::sleep_for(std::chrono::microseconds(kWireByteUs));
  }
  std::this_thread::sleep_for(std::chrono::microseconds(kWireByteUs));
  running_ = false;
  wake();
  thread_.join();
  card_.on_output(nullptr);
  if (event_fd_ >= 0) close(event_fd_);
  event_fd_ = -1;
}

void MidiPump::on_input(std::function<void()> callback) { on_input_ = std::move(callback); }

std::string MidiPump::take_failure() {
  if (failure_reported_) return {};
  std::string failure = link_.failure();
  if (!failure.empty()) failure_reported_ = true;
  return failure;
}

int64_t MidiPump::service(int64_t now_us) {
  if (!link_failed_ && !link_.failure().empty()) link_failed_ = true;
  // A failed link takes the output at once, to nowhere, and gives no input.
  const bool paced = link_.paced() && !link_failed_;
  const int64_t next_release = release_output(now_us, paced);
  if (link_failed_) return next_release;
  return earliest(next_release, deliver_input(now_us, paced));
}

// A byte's deadline is the previous byte's plus one byte time, or now when
// the output has been idle longer than that: a late start never makes the
// bytes after it bunch up.
int64_t MidiPump::release_output(int64_t now_us, bool paced) {
  while (card_.output_waiting()) {
    if (paced) {
      if (!release_scheduled_) {
        next_release_us_ = std::max(last_release_us_ + kWireByteUs, now_us);
        release_scheduled_ = true;
      }
      if (next_release_us_ > now_us) return next_release_us_;
    }
    uint8_t byte = 0;
    if (!card_.take_output(byte)) break;
    card_.output_drained();
    if (!link_failed_) link_.write(byte);
    ++bytes_out_;
    last_release_us_ = paced ? next_release_us_ : now_us;
    release_scheduled_ = false;
  }
  release_scheduled_ = false;
  return -1;
}

// Input keeps the same spacing as output: a MIDI IN cannot carry more than
// one byte every 320 us, and a link that hands over a whole dump at once
// would otherwise fill the driver's ring faster than any reader takes it.
int64_t MidiPump::deliver_input(int64_t now_us, bool paced) {
  bool delivered = false;
  for (;;) {
    if (input_.size() <= kInputRefill) read_link(now_us);
    if (input_.empty()) break;
    if (paced) {
      if (!arrival_scheduled_) {
        next_arrival_us_ = std::max(last_arrival_us_ + kWireByteUs, now_us);
        arrival_scheduled_ = true;
      }
      if (next_arrival_us_ > now_us) break;
    }
    card_.midi_in(input_.front());
    input_.pop_front();
    ++bytes_in_;
    delivered = true;
    last_arrival_us_ = paced ? next_arrival_us_ : now_us;
    arrival_scheduled_ = false;
  }
  if (delivered && on_input_) on_input_();
  if (!input_.empty()) return paced ? next_arrival_us_ : now_us;
  return link_.next_input_us(now_us);
}

void MidiPump::read_link(int64_t now_us) {
  uint8_t buffer[kInputHeld];
  while (input_.size() < kInputHeld) {
    const size_t got = link_.read(buffer, kInputHeld - input_.size(), now_us);
    if (got == 0) break;
    input_.insert(input_.end(), buffer, buffer + got);
  }
}

bool MidiPump::wants_input() const { return input_.size() <= kInputRefill; }

void MidiPump::wake() {
  if (event_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(event_fd_, &one, sizeof one);
}

void MidiPump::thread_main() {
  while (running_) {
    const int64_t next = service(clock_.monotonic_us());
    pollfd fds[2] = {{event_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    const int link_fd = link_failed_ ? -1 : link_.poll_fd();
    if (link_fd >= 0 && wants_input()) fds[count++].fd = link_fd;
    timespec timeout{};
    timespec* wait = nullptr;
    if (next >= 0) {
      const int64_t us = std::max<int64_t>(0, next - clock_.monotonic_us());
      timeout.tv_sec = static_cast<time_t>(us / 1000000);
      timeout.tv_nsec = static_cast<long>(us % 1000000) * 1000;
      wait = &timeout;
    }
    ppoll(fds, count, wait, nullptr);
    if (fds[0].revents & POLLIN) {
      uint64_t value = 0;
      [[maybe_unused]] ssize_t ignored = ::read(event_fd_, &value, sizeof value);
    }
  }
}

}  // namespace platform
