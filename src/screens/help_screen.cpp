// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/help_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/keys.h"
#include "screens/frame.h"
#include "screens/layout.h"

namespace screens {

namespace {

// Ten lines fill rows 8 to 17 exactly, so the bottom border lands on row 18; another line would be
// overwritten by it.
constexpr std::array<std::string_view, 10> kHelpText{
    "The Patchferry is designed to send and",
    "receive patch bank data for the Yamaha TX81Z Digital",
    "synthesizer. It supports both Voice and Performance",
    "patch banks. Besides the usual System Exclusive banks,",
    "it also supports All-Data banks that combine the",
    "Single and Performance banks into a single file.",
    "",
    "Patchferry " PATCHFERRY_VERSION " - free software for TX81Z owners.",
    "Keep a copy of every bank you care about before you",
    "send another one over it.",
};

}  // namespace

// Draws and returns without waiting for a key.
void help_screen() {
  runtime::keys_off();
  draw_header_box(between_borders("     Main Menu      "), between_borders("     Help Screen    "));
  // Needed again because draw_header_box ends in the normal colour.
  box_colour();
  print_at(kListBoxTopRow, kListBoxColumn, list_box_top());
  for (size_t i = 0; i < kHelpText.size(); ++i) {
    std::string line = "   " + std::string(kHelpText[i]);
    // Pads or cuts to 59 columns, which leaves 56 for text after the indent. The blanks also cover
    // what stood there before, even for the empty line.
    line.resize(kListBoxInnerWidth, ' ');
    draw_list_box_row(kListBoxFirstRow + static_cast<int>(i), line);
  }
  print_at(kTallListBoxBottomRow, kListBoxColumn, list_box_bottom());
  platform::pc().screen().locate(kPromptRow, 1);
  normal_colour();
}

}  // namespace screens
