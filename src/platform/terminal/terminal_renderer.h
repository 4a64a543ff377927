// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the 80x25 cell buffer on a terminal: works out the escape sequences
// and UTF-8 text that bring the terminal up to date, sending only the cells
// that changed since the last time. It writes nothing itself; the caller
// sends what it returns, so the output can be checked without a terminal.
#pragma once

#include <array>
#include <string>

#include "platform/text_screen.h"

namespace platform {

struct TerminalSize {
  int rows = 0;
  int cols = 0;
  bool operator==(const TerminalSize&) const = default;
};

class TerminalRenderer {
 public:
  // `colours`: how many colours the terminal has (terminfo "colors"): 16 or
  // more gives bright foregrounds of their own, 8 shows them bold, fewer
  // gives bold and reverse video only.
  explicit TerminalRenderer(int colours) : colours_(colours) {}

  // The output that makes a terminal of `size` show `screen` at its top left
  // with the cursor at the screen's cursor. A terminal smaller than 80x25
  // gets a notice instead, and the screen is drawn whole once it is large
  // enough again.
  std::string update(const TextScreen& screen, TerminalSize size);
  // The next update clears the terminal and draws every cell.
  void redraw_all() { drawn_ = false; }
  // The SGR sequence for a cell attribute.
  std::string colour_sequence(uint8_t attr) const;

 private:
  void move_to(std::string& out, int row, int col);

  int colours_;
  std::array<Cell, kRows * kCols> shown_{};
  bool drawn_ = false;  // shown_ is what the terminal shows
  bool notice_shown_ = false;
  TerminalSize notice_size_;
  int sgr_ = -1;  // attribute the terminal is set to, -1 unknown
  int row_ = 0;   // where the terminal's cursor is, 0 unknown
  int col_ = 0;
};

}  // namespace platform
