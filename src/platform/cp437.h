// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437, the PC's text-mode character set, and Unicode: what a cell's
// byte looks like on a UTF-8 terminal, and which byte a typed character is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character shown for a CP437 byte. 0x00 is shown as a blank;
// 0x01-0x1F and 0x7F are the PC's graphic glyphs, not control characters.
char32_t cp437_to_unicode(uint8_t byte);

// The UTF-8 text of that character.
std::string_view cp437_utf8(uint8_t byte);

// The CP437 byte for a Unicode character, if the code page has it. A blank
// is 0x20, never 0x00.
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 encoding of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

// How many bytes the UTF-8 character that `lead` begins takes; 0 for a
// byte that begins none.
size_t utf8_length(uint8_t lead);

// The character that begins at `pos` of UTF-8 `text`, with `pos` moved past
// it. A byte that begins no well-formed character (a stray continuation
// byte, a cut or overlong sequence, a surrogate, a value beyond U+10FFFF)
// gives nothing, and `pos` moves on by that one byte.
std::optional<char32_t> take_utf8_character(std::string_view text, size_t& pos);

}  // namespace platform
