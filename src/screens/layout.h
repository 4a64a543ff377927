// SPDX-License-Identifier: GPL-3.0-or-later
// Where the screens' parts stand on the 80x25 text screen (rows and columns
// 1-based), and the CP437 characters their boxes are drawn with.
#pragma once

namespace screens {

// The menu header box: its top and bottom borders, its two text rows
// between them.
constexpr int kHeaderBoxTopRow = 2;
constexpr int kHeaderBoxFirstLineRow = 3;
constexpr int kHeaderBoxSecondLineRow = 4;
constexpr int kHeaderBoxBottomRow = 5;
constexpr int kHeaderBoxColumn = 55;
constexpr int kHeaderBoxInnerWidth = 20;

// The list box: its top border, its first text row, and its bottom border
// under eight rows (the send screen's names) or under ten (the help text and
// the directory listing).
constexpr int kListBoxTopRow = 7;
constexpr int kListBoxFirstRow = 8;
constexpr int kListBoxBottomRow = 16;
constexpr int kTallListBoxBottomRow = 18;
constexpr int kListBoxColumn = 11;
constexpr int kListBoxInnerWidth = 59;
constexpr int kListBoxWidth = kListBoxInnerWidth + 2;  // borders included

// The bottom rows: prompts and entries, the function-key bar, messages.
constexpr int kPromptRow = 23;
constexpr int kBarRow = 24;
constexpr int kStatusRow = 25;

// CP437 box-drawing and block characters.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleVertical = '\xBA';
constexpr char kDoubleTeeDown = '\xCB';  // a double horizontal line with one going down
constexpr char kLowerHalfBlock = '\xDC';
constexpr char kLightShade = '\xB0';

}  // namespace screens
