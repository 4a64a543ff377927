// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text_screen.h"

#include <algorithm>

namespace platform {

// Keeps the cell buffer and its cursor, with column 81 meaning past the row's end, where printing
// stores nothing. Each change raises the generation, even if the cells end up the same.
TextScreen::TextScreen() { cells_.fill(Cell{}); }

void TextScreen::locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols + 1);
}

void TextScreen::print(std::string_view cp437) {
  for (char c : cp437) {
    if (col_ <= kCols) {
      cells_[index(row_, col_)] = Cell{static_cast<uint8_t>(c), attr_};
    }
    ++col_;
  }
  // Five characters from column 78 fill 78 to 80, and the cursor stops at 81 instead of 83.
  col_ = std::min(col_, kCols + 1);
  ++generation_;
}

void TextScreen::new_line() {
  col_ = 1;
  if (row_ < kRows) {
    ++row_;
  } else {
    std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kCols, cells_.end(), Cell{' ', attr_});
  }
  ++generation_;
}

void TextScreen::clear_rows(int first, int last) {
  // Rows beyond the screen land on its edge: 30 to 40 clears row 25.
  first = std::clamp(first, 1, kRows);
  last = std::clamp(last, 1, kRows);
  for (int r = first; r <= last; ++r) {
    for (int c = 1; c <= kCols; ++c) cells_[index(r, c)] = Cell{' ', attr_};
  }
  ++generation_;
}

std::string TextScreen::text(int row, int first, int last) const {
  std::string out;
  for (int c = first; c <= last; ++c) out.push_back(static_cast<char>(at(row, c).ch));
  return out;
}

}  // namespace platform
