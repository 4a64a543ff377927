// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/name_text.h"

#include <optional>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr char kUnshown = '?';

// C0, DEL and C1: the characters a terminal may take as commands.
bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Each character of `name` as `show` gives it; "?" where it is no
// character or a control character.
template <typename Show>
std::string shown_characters(std::string_view name, Show show) {
  std::string out;
  out.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    const std::optional<char32_t> c = take_utf8_character(name, pos);
    if (!c || is_control_character(*c)) {
      out.push_back(kUnshown);
    } else {
      show(out, *c);
    }
  }
  return out;
}

}  // namespace

std::string name_on_screen(std::string_view name) {
  return shown_characters(name, [](std::string& out, char32_t c) {
    out.push_back(static_cast<char>(unicode_to_cp437(c).value_or(kUnshown)));
  });
}

std::string name_on_console(std::string_view name) {
  return shown_characters(name, [](std::string& out, char32_t c) { append_utf8(out, c); });
}

}  // namespace platform
