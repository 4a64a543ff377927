// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/transfer_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace commands {

namespace {

// Keeps the figures of a transfer and draws them as one line in place. show_bytes and add change
// the byte count, begin_pause accounts for waiting, and draw limits the redraws and takes the
// pauses out of the working time before bar makes the text. finish forces a last draw and ends the
// line.
constexpr int kBarWidth = 30;
constexpr int64_t kRedrawUs = 100000;

}  // namespace

// An expected count of 0 is raised to 1, because bar() divides by it.
TransferProgress::TransferProgress(bool shown, std::string_view activity, size_t expected_bytes,
                                   int64_t pauses_us)
    : shown_(shown),
      activity_(activity),
      expected_(std::max<size_t>(expected_bytes, 1)),
      pauses_left_us_(std::max<int64_t>(pauses_us, 0)) {
  if (shown_) start_us_ = platform::pc().clock().monotonic_us();
}

void TransferProgress::show_bytes(size_t count) {
  done_ = count;
  draw(false);
}

void TransferProgress::add(int64_t bytes) {
  const int64_t done = static_cast<int64_t>(done_) + bytes;
  done_ = static_cast<size_t>(std::max<int64_t>(done, 0));
  draw(false);
}

void TransferProgress::begin_pause(int64_t us) {
  if (!shown_) return;
  const int64_t t = platform::pc().clock().monotonic_us();
  // Adds what the previous pause really took, up to its planned end: one of 500 ms counts 300 ms
  // if the next begins after 300, and 500 if it begins later. Before the first pause this gives 0.
  paused_us_ += std::clamp<int64_t>(t, pause_start_us_, pause_end_us_) - pause_start_us_;
  pause_start_us_ = t;
  pause_end_us_ = t + std::max<int64_t>(us, 0);
  pauses_left_us_ = std::max<int64_t>(pauses_left_us_ - us, 0);
  draw(false);
}

void TransferProgress::redraw() { draw(false); }

void TransferProgress::finish() {
  if (!shown_ || drawn_us_ < 0) return;
  draw(true);
  platform::pc().console_error("\n");
}

std::string TransferProgress::bar(std::string_view activity, size_t done, size_t expected,
                                  int64_t working_us, int64_t pauses_left_us) {
  const size_t shown_done = std::min(done, expected);
  // Rounded down, so the bar is full only when all bytes are there: 4095 of 4096 fill 29 of 30.
  const int filled = static_cast<int>(shown_done * kBarWidth / expected);
  std::string text = std::string(activity) + " [" + std::string(filled, '#') +
                     std::string(kBarWidth - filled, '.') + "] ";
  text += std::to_string(done) + "/" + std::to_string(expected) + " bytes";
  if (done > 0 && (done < expected || pauses_left_us > 0)) {
    // The rate so far is applied to the rest: 1000 of 4000 bytes in 2 s leave 2 * 3000 / 1000 = 6
    // s, before pauses.
    const double bytes_left_s = static_cast<double>(std::max<int64_t>(working_us, 0)) / 1e6 *
                                static_cast<double>(expected - shown_done) / done;
    char left[32];
    std::snprintf(left, sizeof left, ", %.0f s left",
                  bytes_left_s + static_cast<double>(pauses_left_us) / 1e6);
    text += left;
  }
  return text;
}

void TransferProgress::draw(bool now) {
  if (!shown_) return;
  const int64_t t = platform::pc().clock().monotonic_us();
  if (!now && drawn_us_ >= 0 && t - drawn_us_ < kRedrawUs) return;
  drawn_us_ = t;
  // The time in pauses is left out of the rate; what is left of them is
  // added to the time left.
  const int64_t in_pause = std::clamp<int64_t>(t, pause_start_us_, pause_end_us_) - pause_start_us_;
  const int64_t pause_rest = std::max<int64_t>(pause_end_us_ - t, 0);
  const int64_t working = t - start_us_ - paused_us_ - in_pause;
  // The line is cleared first, so that a shorter one leaves nothing behind.
  platform::pc().console_error(
      "\r\x1b[K" + bar(activity_, done_, expected_, working, pauses_left_us_ + pause_rest));
}

}  // namespace commands
