// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/links/link_state.h"

#include <cerrno>

namespace platform {

// Keeps a link's failure and its latest notice as text under one mutex, with the failed flag and
// the counters atomic so that they are read without it. The first failure stays for good, while a
// notice is replaced by a newer one and emptied when taken.
void LinkState::fail(const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (failed_.load()) return;
  failure_ = "MIDI link " + link_name_ + ": " + reason;
  failed_.store(true);
}

std::string LinkState::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void LinkState::count_lost_byte() {
  bytes_lost_.fetch_add(1);
  // Ten losses in a row add ten to the count but set one notice, until output_moving() ends the
  // stall.
  if (stalled_) return;
  stalled_ = true;
  set_notice("MIDI link " + link_name_ + ": output stalled, bytes lost");
}

void LinkState::count_overrun(uint64_t bytes) {
  if (bytes == 0) return;
  input_overruns_.fetch_add(bytes);
  set_notice("MIDI link " + link_name_ + ": input overrun, " + std::to_string(bytes) +
             " bytes lost");
}

void LinkState::set_notice(const std::string& text) {
  std::lock_guard lock(mutex_);
  notice_ = text;
}

std::string LinkState::take_notice() {
  std::lock_guard lock(mutex_);
  std::string text;
  text.swap(notice_);
  return text;
}

bool wait_for_ready(pollfd* fds, int count, int timeout_ms) {
  for (;;) {
    int ready = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0 && errno == EINTR) continue;  // a signal: the wait is short, start it again
    // An error from poll gives false too, just as a time-out does.
    return ready > 0;
  }
}

}  // namespace platform
