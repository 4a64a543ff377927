// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminfo.h"

// The curses headers define macros with common names; they stay in this file.
#include <curses.h>
#include <term.h>

namespace platform {

namespace {
constexpr int kColoursWhenUnknown = 8;
}

int terminfo_colours(int fd) {
  int error = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, fd, &error) != OK) return kColoursWhenUnknown;
  int colours = tigetnum(const_cast<char*>("colors"));
  TERMINAL* loaded = set_curterm(previous);
  del_curterm(loaded);
  return colours < 0 ? 0 : colours;
}

}  // namespace platform
