// SPDX-License-Identifier: GPL-3.0-or-later
// The screen frame shared by every screen: colours, the menu header box, the
// function-key bars, the prompt area and the status line, and the entry
// reader.
#pragma once

#include <string>
#include <string_view>

#include "screens/layout.h"
#include "tx81z/exchange_view.h"

namespace screens {

// Colours, foreground on background.
void normal_colour();            // 7 on 0
void box_colour();               // 15 on 1
void bar_colour();               // 0 on 7
void status_colour();            // 4 on 0
void title_background_colour();  // 4 on 7
void shading_colour();           // 0 on 3

// Printing in the current colour at a position (1-based), CP437 text.
void print_at(int row, int col, std::string_view text);

void show_pending_message();
void clear_prompt_area();

// How the send screen shows an exchange under way: the prompt area cleared
// and the text on row 23. Until the terminal is taken over nothing of the
// screen is shown, and the text goes to a console line as well.
class PromptRowView final : public tx81z::ExchangeView {
 public:
  void show_status(std::string_view text) override;
};
void draw_title_screen();
void draw_credit_box();
void draw_main_menu();
void draw_receive_screen();
void draw_voice_send_bar();
void draw_performance_send_bar();
void draw_all_data_send_bar();
void draw_directory_bar();

// Box lines in CP437: the menu header box's top and bottom (22 columns), and
// the list box's (61 columns).
std::string header_box_top();
std::string header_box_bottom();
std::string list_box_top();
std::string list_box_bottom();

// `inner` between two double vertical borders, as a box's text row is.
std::string between_borders(std::string_view inner);

// Prints a list box text row at `row`: `inner` between the box's borders,
// from the list box's column, in the current colour.
void draw_list_box_row(int row, std::string_view inner);

// The menu header box at rows 2-5, column 55, in the box colour. `line3` and
// `line4` are rows 3 and 4 as printed from column 55, borders included (for
// the fixed boxes "║" + 20 characters + "║"). Ends in the normal colour.
void draw_header_box(std::string_view line3, std::string_view line4);

// Reads an entry typed at the keyboard from the cursor position until Enter,
// echoing printable characters in the current colour (each as its CP437
// form, "?" where the code page has none); Backspace takes the last one
// back. At most as many characters as fit from the starting column to
// column 80. The result is the UTF-8 text typed, with the blanks at its ends
// removed; every other character (commas and quotes too) is kept as typed.
std::string read_entry();

}  // namespace screens
