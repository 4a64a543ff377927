// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/size_request.h"

#include <algorithm>

#include "platform/text_screen.h"

namespace platform {

// Writes the grow request and decides when to send it: size_learnt() checks each size and
// remembers whether it fitted.
std::string SizeRequest::request_for(TerminalSize size) {
  return "\x1b[8;" + std::to_string(std::max(size.rows, kRows)) + ';' +
         std::to_string(std::max(size.cols, kCols)) + 't';
}

std::string SizeRequest::size_learnt(TerminalSize size, int64_t now_us) {
  const bool fits = size.rows >= kRows && size.cols >= kCols;
  const bool made_too_small = fitted_ && !fits;
  fitted_ = fits;
  if (fits) {
    deadline_us_ = -1;
    return "";
  }
  // Since fitted_ starts true and kNever lies far back, a first size that is too small is asked
  // about at once.
  if (!made_too_small || now_us - asked_us_ < kRequestSpacingUs) return "";
  asked_us_ = now_us;
  deadline_us_ = now_us + kAnswerWaitUs;
  return request_for(size);
}

}  // namespace platform
