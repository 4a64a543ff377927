// SPDX-License-Identifier: GPL-3.0-or-later
// When the terminal is smaller than the 80x25 screen, the program asks it to
// grow (the window operation CSI 8 ; rows ; cols t: xterm honours it when its
// window operations are allowed; tmux and terminals that do not know it
// ignore it) and holds the notice back for a short while, so that a terminal
// that grows is never shown it. It asks once when the full screen is taken
// and once when a resize makes the terminal too small, never again while it
// stays too small, and never soon after asking: a window manager that undoes
// the resize makes no loop.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/terminal_renderer.h"

namespace platform {

class SizeRequest {
 public:
  // How long the notice waits for the terminal's resize.
  static constexpr int64_t kAnswerWaitUs = 300000;
  // How long after a request a shrink is taken as the request undone.
  static constexpr int64_t kRequestSpacingUs = 2000000;

  // The terminal's size, learnt at `now_us` when the full screen is taken,
  // after a resize or after a continue. Gives the request to send, or "".
  std::string size_learnt(TerminalSize size, int64_t now_us);
  // Whether nothing is to be drawn at `now_us`: a request waits for its
  // answer.
  bool waiting(int64_t now_us) const { return deadline_us_ >= 0 && now_us < deadline_us_; }
  // When the wait ends (monotonic us), or -1 when no request waits.
  int64_t deadline_us() const { return deadline_us_; }
  // The wait ends at once (the program is ending).
  void stop_waiting() { deadline_us_ = -1; }

  // The request for a terminal of `size`: 80x25, or more where it has more,
  // so that it never loses rows or columns.
  static std::string request_for(TerminalSize size);

 private:
  static constexpr int64_t kNever = -(int64_t{1} << 62);
  bool fitted_ = true;  // the size learnt last fitted (or none was learnt)
  int64_t asked_us_ = kNever;
  int64_t deadline_us_ = -1;
};

}  // namespace platform
