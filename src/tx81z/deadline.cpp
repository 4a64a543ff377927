// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/deadline.h"

#include "platform/clock.h"
#include "platform/platform.h"

namespace tx81z {

// Times waits on a clock that restarts at midnight, keeping the starting reading beside the
// deadline so that a wrap can be recognised.
Deadline deadline_after(float seconds) {
  Deadline d;
  d.start = platform::pc().clock().seconds_since_midnight();
  d.at = static_cast<float>(d.start) + seconds;
  return d;
}

bool deadline_passed(const Deadline& deadline) {
  double now = platform::pc().clock().seconds_since_midnight();
  // Begun at 86399 for 3 seconds, the deadline is 86402; a later reading of 4 counts as 86404,
  // past it.
  if (now < deadline.start) now += platform::kSecondsPerDay;
  return now > deadline.at;
}

}  // namespace tx81z
