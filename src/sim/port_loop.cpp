// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/port_loop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace sim {

namespace {

// How often a stream with nobody on it is looked at again.
constexpr int64_t kRestUs = 10'000;
constexpr size_t kReadChunk = 4096;

bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The other end is gone for now: a pseudo-terminal's slave closed, a device
// hung up or unplugged.
bool nobody_there(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

timespec as_timespec(int64_t us) {
  return timespec{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

}  // namespace

PortLoop::PortLoop(int fd, SimulatedTx81z& model, ByteRecord* record)
    : fd_(fd), model_(model), record_(record), start_(std::chrono::steady_clock::now()) {}

PortLoop::PortLoop(const PseudoTerminal& pty, SimulatedTx81z& model, ByteRecord* record)
    : fd_(pty.master_fd()),
      pty_(&pty),
      model_(model),
      record_(record),
      start_(std::chrono::steady_clock::now()) {}

void PortLoop::lost_the_other_end() {
  if (!gone_ && pty_ != nullptr) pty_->drop_unread_input();
  gone_ = true;
  resting_ = true;
}

int64_t PortLoop::now_us() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

int PortLoop::take_input() {
  uint8_t buffer[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      const int64_t at = now_us();
      if (record_ != nullptr) record_->write(buffer, static_cast<size_t>(n), at);
      model_.receive(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), at);
      bytes_received_ += static_cast<uint64_t>(n);
      gone_ = false;
      continue;
    }
    if (n == 0 || (n < 0 && nobody_there(errno))) {
      lost_the_other_end();
      return 0;
    }
    if (transient(errno)) return 0;
    return errno;
  }
}

int PortLoop::send_due_output() {
  uint8_t buffer[kReadChunk];
  for (;;) {
    size_t n = model_.transmit(buffer, sizeof buffer, now_us());
    if (n == 0) break;
    pending_.insert(pending_.end(), buffer, buffer + n);
  }
  if (gone_) {
    bytes_dropped_ += pending_.size();
    pending_.clear();
    return 0;
  }
  while (!pending_.empty()) {
    ssize_t n = ::write(fd_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + n);
      continue;
    }
    if (n < 0 && transient(errno)) return 0;  // the stream is full: wait until it takes more
    if (n < 0 && !nobody_there(errno)) return errno;
    bytes_dropped_ += pending_.size();
    pending_.clear();
    lost_the_other_end();
  }
  return 0;
}

int PortLoop::run(int stop_fd) {
  for (;;) {
    if (int error = send_due_output(); error != 0) return error;

    int64_t wait_us = -1;  // until something arrives
    if (const int64_t next = model_.next_output_us(); next >= 0) {
      wait_us = std::max<int64_t>(0, next - now_us());
    }
    if (resting_) {
      wait_us = wait_us < 0 ? kRestUs : std::min(wait_us, kRestUs);
    }
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {resting_ ? -1 : fd_, POLLIN, 0}};
    if (!pending_.empty()) fds[1].events |= POLLOUT;
    const timespec timeout = as_timespec(wait_us);
    int ready = ::ppoll(fds, 2, wait_us < 0 ? nullptr : &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (fds[0].revents != 0) return 0;
    if (resting_) {
      resting_ = false;  // look again
      continue;
    }
    if ((fds[1].revents & POLLNVAL) != 0) return EBADF;
    // A pseudo-terminal's master reports a hang-up for as long as its slave
    // is closed; a wait on the stream that ends without one means somebody
    // is there again.
    if ((fds[1].revents & POLLHUP) == 0) gone_ = false;
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (int error = take_input(); error != 0) return error;
      // A hang-up with nothing left to read: wait before looking again.
      if ((fds[1].revents & POLLHUP) != 0) lost_the_other_end();
    }
  }
}

}  // namespace sim
