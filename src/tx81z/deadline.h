// SPDX-License-Identifier: GPL-3.0-or-later
// Time-outs on the seconds-since-midnight clock: a deadline a few seconds
// after the clock's reading, kept as a single-precision real.
#pragma once

namespace tx81z {

struct Deadline {
  double start = 0;  // the clock's reading when the wait began
  float at = 0;      // start + the wait; may lie past 86400 near midnight
};

// A deadline `seconds` after the clock's reading now.
Deadline deadline_after(float seconds);

// Whether the clock reads more than the deadline. A reading below the start
// means midnight has passed since, so it counts on from 86400.
bool deadline_passed(const Deadline& deadline);

}  // namespace tx81z
