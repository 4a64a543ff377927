// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace platform {

namespace {

// 0x00-0x1F and 0x7F: the glyphs the PC's character generator draws there.
constexpr std::array<char32_t, 32> kLowGlyphs{
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};
constexpr char32_t kHouse = U'⌂';

// 0x80-0xFF.
constexpr std::array<char32_t, 128> kHighGlyphs{
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',     U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä',
    U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û',     U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥',
    U'₧', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',     U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼',
    U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',     U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗',
    U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├',     U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥',     U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘',
    U'┌', U'█', U'▄', U'▌', U'▐', U'▀', U'α', U'ß',     U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ',
    U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩', U'≡',     U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0'};

struct Tables {
  std::array<std::string, 256> utf8;
  std::unordered_map<char32_t, uint8_t> reverse;

  // Byte 0 stays out of the reverse map because it shows the same blank as 0x20; emplace keeps the
  // first entry for a key, so 0 would otherwise win.
  Tables() {
    for (int b = 0; b < 256; ++b) {
      append_utf8(utf8[b], cp437_to_unicode(static_cast<uint8_t>(b)));
      if (b != 0)
        reverse.emplace(cp437_to_unicode(static_cast<uint8_t>(b)), static_cast<uint8_t>(b));
    }
  }
};

const Tables& tables() {
  // Built on first use, once even with several threads, and kept until exit, so the views
  // cp437_utf8() returns stay valid.
  static const Tables instance;
  return instance;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  // This must come before the ASCII test below, which would return 0x7F as the control character.
  if (byte == 0x7F) return kHouse;
  if (byte < 0x80) return byte;
  return kHighGlyphs[byte - 0x80];
}

std::string_view cp437_utf8(uint8_t byte) { return tables().utf8[byte]; }

std::optional<uint8_t> unicode_to_cp437(char32_t code_point) {
  const auto& reverse = tables().reverse;
  auto found = reverse.find(code_point);
  if (found == reverse.end()) return std::nullopt;
  return found->second;
}

// The value is not checked: a surrogate or a number beyond U+10FFFF is encoded all the same.
// U+00E9 takes the two-byte branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t code_point) {
  auto put = [&out](uint32_t v) { out.push_back(static_cast<char>(v)); };
  uint32_t c = code_point;
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

size_t utf8_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could begin only overlong forms, and a lead above F4 only values beyond U+10FFFF, so
  // both count as no lead, like the continuation bytes 80-BF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The caller must make sure that `pos` is below text.size(), as the lead byte is read unchecked.
// Every path moves `pos` forward, so a loop over the text ends.
std::optional<char32_t> take_utf8_character(std::string_view text, size_t& pos) {
  // The payload bits of a lead byte, and the smallest value that needs that
  // many bytes (a smaller one is an overlong form), by length.
  static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  const size_t length = utf8_length(lead);
  if (length == 0 || text.size() - pos < length) {
    ++pos;
    return std::nullopt;
  }
  // Each continuation byte adds six bits: E2 99 A5 starts as 2, grows to 0x99 and ends as 0x2665.
  char32_t code_point = lead & kLeadBits[length];
  for (size_t i = 1; i < length; ++i) {
    const uint8_t c = byte(pos + i);
    if ((c & 0xC0) != 0x80) {
      // Only the lead is skipped, since the byte that broke the sequence may begin a character
      // itself: C3 41 gives nothing, then "A" on the next call.
      ++pos;
      return std::nullopt;
    }
    code_point = (code_point << 6) | (c & 0x3F);
  }
  // Lead and continuation bytes can look right and still be refused here: E0 80 80 gives 0, below
  // 0x800; ED A0 80 gives the surrogate D800; F4 90 80 80 gives 0x110000.
  if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return code_point;
}

}  // namespace platform
