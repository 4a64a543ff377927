// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's 80x25 colour text screen: a cell buffer of CP437 characters and
// colour attributes, with a cursor and a current colour, like text memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kRows = 25;
constexpr int kCols = 80;

// The 16 text-mode colours in the PC's order.
enum Colour : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kBrightBlue = 9,
  kBrightGreen = 10,
  kBrightCyan = 11,
  kBrightRed = 12,
  kBrightMagenta = 13,
  kYellow = 14,
  kBrightWhite = 15,
};

constexpr uint8_t attribute(int fg, int bg) {
  return static_cast<uint8_t>(((bg & 7) << 4) | (fg & 15));
}
constexpr int foreground(uint8_t attr) { return attr & 15; }
constexpr int background(uint8_t attr) { return (attr >> 4) & 7; }

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = attribute(kLightGrey, kBlack);
  bool operator==(const Cell&) const = default;
};

class TextScreen {
 public:
  TextScreen();

  // Current colour for what is printed next.
  void color(int fg, int bg) { attr_ = attribute(fg, bg); }
  uint8_t current_attribute() const { return attr_; }

  // Cursor, 1-based; values outside the screen are clamped.
  void locate(int row, int col);
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }

  // Writes CP437 bytes from the cursor to the right in the current colour;
  // the cursor ends after the last character. Text past column 80 is cut off.
  void print(std::string_view cp437);
  void print_at(int row, int col, std::string_view cp437) {
    locate(row, col);
    print(cp437);
  }
  // A console line end: column 1 of the next row, scrolling the whole screen
  // up one row when the cursor is on row 25.
  void new_line();

  // Fills rows first..last with spaces in the current colour.
  void clear_rows(int first, int last);
  void cls() { clear_rows(1, kRows); }

  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  // The CP437 text of row `row`, columns first..last (80 characters by default).
  std::string text(int row, int first = 1, int last = kCols) const;
  // Counts every change, so a presenter can tell when to redraw.
  uint64_t generation() const { return generation_; }

 private:
  static int index(int row, int col) { return (row - 1) * kCols + (col - 1); }
  std::array<Cell, kRows * kCols> cells_;
  uint8_t attr_ = attribute(kLightGrey, kBlack);
  int row_ = 1;
  int col_ = 1;
  uint64_t generation_ = 0;
};

}  // namespace platform
