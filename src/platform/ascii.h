// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII letter case, for DOS names and command words. Only A-Z and a-z
// change; every other byte, UTF-8 ones among them, is kept as it is.
#pragma once

#include <string>

namespace platform {

constexpr char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_upper(std::string text) {
  for (char& c : text) c = ascii_upper(c);
  return text;
}

}  // namespace platform
