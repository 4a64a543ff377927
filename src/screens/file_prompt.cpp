// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/file_prompt.h"

#include "platform/name_text.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "runtime/existence_test.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "tx81z/receive.h"

namespace screens {

namespace {

constexpr char kOverwriteQuestion[] = " already exists on file... Overwrite it? (Y/N) ";

// Prints `text` from row 23, column 1, going on at column 1 of the next row
// where it passes column 80, as console output does; the cursor ends just
// after it. A long file name thus leaves room to answer the question.
void print_wrapped_from_prompt_row(const std::string& text) {
  const size_t width = platform::kCols;
  for (size_t i = 0; i < text.size(); i += width) {
    print_at(kPromptRow + static_cast<int>(i / width), 1, text.substr(i, width));
  }
  platform::pc().screen().locate(kPromptRow + static_cast<int>(text.size() / width),
                                 static_cast<int>(text.size() % width) + 1);
}

}  // namespace

bool ask_yes_no(const std::string& question) {
  for (;;) {
    print_wrapped_from_prompt_row(question);
    runtime::flush_keyboard();
    const std::string answer = read_entry();
    if (answer == "Y" || answer == "y") return true;
    if (answer == "N" || answer == "n") return false;
  }
}

bool ask_bank_file_name(std::string_view label) {
  for (;;) {
    runtime::keys_off();
    clear_prompt_area();
    const std::string prompt = "Enter " + std::string(label) + " File Name :";
    print_at(kPromptRow, 1, prompt);
    platform::pc().screen().locate(kPromptRow, static_cast<int>(prompt.size()) + 1);
    runtime::flush_keyboard();
    std::string name = read_entry();
    runtime::program.file_name = name;
    if (name.empty()) return false;
    name = tx81z::with_default_extension(name);
    runtime::program.file_name = name;
    if (!runtime::existence_test(name)) return true;
    if (ask_yes_no(platform::name_on_screen(name) + kOverwriteQuestion)) return true;
  }
}

}  // namespace screens
