// SPDX-License-Identifier: GPL-3.0-or-later
// The health of a device link: the failure that ended it, bytes it could not
// send, and notices (input overruns, stalled output) waiting to be told. The
// MIDI thread updates it; any thread may ask.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class LinkState {
 public:
  explicit LinkState(std::string link_name) : link_name_(std::move(link_name)) {}

  // Marks the link failed for `reason`; the first failure is the one kept.
  void fail(const std::string& reason);
  bool failed() const { return failed_.load(); }
  std::string failure() const;

  // A byte that could not be sent; the first of a run of losses is told.
  void count_lost_byte();
  // The output took a byte again: a later loss is a new stall.
  void output_moving() { stalled_ = false; }
  // While a stall goes on, further bytes are dropped without waiting.
  bool output_stalled() const { return stalled_; }
  uint64_t bytes_lost() const { return bytes_lost_.load(); }

  // Bytes the interface dropped because its input buffer was full.
  void count_overrun(uint64_t bytes);
  uint64_t input_overruns() const { return input_overruns_.load(); }

  std::string take_notice();

 private:
  void set_notice(const std::string& text);

  const std::string link_name_;
  mutable std::mutex mutex_;
  std::string failure_;
  std::string notice_;
  std::atomic<bool> failed_{false};
  bool stalled_ = false;  // MIDI thread only
  std::atomic<uint64_t> bytes_lost_{0};
  std::atomic<uint64_t> input_overruns_{0};
};

// How long a write waits for a full output buffer before the byte is lost.
constexpr int kOutputWaitMs = 20;

// Waits until one of `fds` is ready for its events or reports an error, at
// most `timeout_ms`; false when the time ran out.
bool wait_for_ready(pollfd* fds, int count, int timeout_ms);

}  // namespace platform
