// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_renderer.h"

#include <algorithm>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

namespace {

// Compares the screen's cells with a remembered copy of what the terminal shows and returns the
// bytes that close the gap. The copy, the last colour set and the cursor position carry over
// between updates. They hold only if the caller sends each returned string in order and nothing
// else writes to the terminal, or else asks for a full redraw.
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// The PC's colour order (blue 1, green 2, cyan 3, red 4, magenta 5, brown 6)
// against the terminal's (red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

// The leading 0 drops bold and reverse, so the result does not depend on the colour set before.
// Bright red on blue (0x1C) gives 0;91;44 with 16 colours and 0;1;31;44 with 8.
std::string TerminalRenderer::colour_sequence(uint8_t attr) const {
  int fg = foreground(attr);
  int bg = background(attr);
  bool bright = fg >= 8;
  std::string out = "\x1b[0";
  if (colours_ >= 16) {
    out += ';';
    append_number(out, (bright ? 90 : 30) + kTerminalColour[fg & 7]);
  } else if (colours_ >= 8) {
    if (bright) out += ";1";
    out += ';';
    append_number(out, 30 + kTerminalColour[fg & 7]);
  } else {
    if (bright) out += ";1";
    if (bg != kBlack) out += ";7";
    out += 'm';
    return out;
  }
  out += ';';
  append_number(out, 40 + kTerminalColour[bg]);
  out += 'm';
  return out;
}

void TerminalRenderer::move_to(std::string& out, int row, int col) {
  // Neighbouring changed cells need no move between them. Row 0, the unknown place, matches no
  // real position and so forces one.
  if (row == row_ && col == col_) return;
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, col);
  out += 'H';
  row_ = row;
  col_ = col;
}

std::string TerminalRenderer::update(const TextScreen& screen, TerminalSize size) {
  std::string out;
  if (size.rows < kRows || size.cols < kCols) {
    if (notice_shown_ && size == notice_size_) return out;
    const std::string lines[] = {
        "Patchferry needs a terminal of 80 x 25 or larger.",
        "This one is " + std::to_string(size.cols) + " x " + std::to_string(size.rows) + ".",
    };
    out += kClear;
    for (int i = 0; i < 2 && i < size.rows; ++i) {
      out += "\x1b[";
      append_number(out, i + 1);
      out += ";1H";
      out += lines[i].substr(0, static_cast<size_t>(std::max(size.cols, 0)));
    }
    notice_shown_ = true;
    notice_size_ = size;
    // The notice has wiped the cells, so shown_ no longer describes the terminal.
    drawn_ = false;
    sgr_ = -1;
    row_ = col_ = 0;
    return out;
  }
  notice_shown_ = false;

  bool full = !drawn_;
  if (full) {
    out += kHideCursor;
    out += kClear;
    sgr_ = -1;
    row_ = col_ = 0;
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = screen.at(r, c);
      Cell& shown = shown_[(r - 1) * kCols + (c - 1)];
      if (!full && cell == shown) continue;
      if (out.empty()) out += kHideCursor;
      move_to(out, r, c);
      if (cell.attr != sgr_) {
        out += colour_sequence(cell.attr);
        sgr_ = cell.attr;
      }
      out += cp437_utf8(cell.ch);
      shown = cell;
      // Past the last column the terminal's cursor waits to wrap: its place
      // is not to be trusted.
      if (++col_ > kCols) row_ = col_ = 0;
    }
  }
  drawn_ = true;

  // Taken before the last move: a cursor that merely moved was not hidden.
  bool drew = !out.empty();
  // The screen's cursor can stand at column 81, after a full row.
  move_to(out, screen.cursor_row(), std::min(screen.cursor_col(), kCols));
  if (drew) out += kShowCursor;
  return out;
}

}  // namespace platform
