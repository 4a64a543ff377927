/*
 * Keeps a count of bytes moved and draws it as one line of console text when shown_ is set.
 * show_bytes() replaces the count and add() shifts it, and both go through draw(), which limits
 * redraws by the monotonic clock. finish() forces the last state out past that limit, and bar()
 * builds the text from its arguments alone.
 */
#include "app/transfer_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace app {

namespace {

constexpr int kBarWidth = 30;
constexpr int64_t kRedrawUs = 100000;

}  // namespace

// An expected size of 0 is raised to 1, because bar() divides by it.
TransferProgress::TransferProgress(bool shown, size_t expected_bytes)
    : shown_(shown), expected_(std::max<size_t>(expected_bytes, 1)) {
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

void TransferProgress::finish() {
  if (!shown_ || drawn_us_ < 0) return;
  draw(true);
  platform::pc().console_error("\n");
}

std::string TransferProgress::bar(size_t done, size_t expected, int64_t elapsed_us) {
  const size_t shown_done = std::min(done, expected);
  const int filled = static_cast<int>(shown_done * kBarWidth / expected);
  std::string text = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  text += std::to_string(done) + "/" + std::to_string(expected) + " bytes";
  if (done > 0 && done < expected) {
    // The rest at the rate so far: 1000 of 4000 bytes after 2 s gives 2 * 3000 / 1000 = 6 s.
    const double left_s =
        static_cast<double>(elapsed_us) / 1e6 * static_cast<double>(expected - done) / done;
    char left[32];
    std::snprintf(left, sizeof left, ", %.0f s left", left_s);
    text += left;
  }
  return text;
}

void TransferProgress::draw(bool now) {
  if (!shown_) return;
  const int64_t t = platform::pc().clock().monotonic_us();
  // A negative drawn_us_ means nothing is drawn yet, so the first call draws at once.
  if (!now && drawn_us_ >= 0 && t - drawn_us_ < kRedrawUs) return;
  drawn_us_ = t;
  // The line is cleared first, so that a shorter one leaves nothing behind.
  platform::pc().console_error("\r\x1b[K" + bar(done_, expected_, t - start_us_));
}

}  // namespace app
