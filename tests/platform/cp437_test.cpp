// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace platform {
namespace {

struct Row {
  uint8_t byte;
  const char* utf8;
};

// Bytes below 0x20 and 0x7F are shown as glyphs, not treated as control codes.
TEST(Cp437, ShowsBoxDrawingBlocksAndGlyphs) {
  const Row rows[] = {
      {0xC9, "╔"}, {0xCD, "═"},      {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"},
      {0xBC, "╝"}, {0xCB, "╦"},      {0xB0, "░"}, {0xDC, "▄"}, {0xDB, "█"},
      {0xC4, "─"}, {0x82, "é"},      {0x01, "☺"}, {0x1F, "▼"}, {0x7F, "⌂"},
      {0xE1, "ß"}, {0xFF, "\u00A0"}, {'A', "A"},  {0x00, " "},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cp437_utf8(row.byte), row.utf8) << "byte " << int{row.byte};
  }
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndMapsBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it is shown as a space, just like 0x20: it would repeat a
  // character, and the space maps back to 0x20.
  for (int b = 1; b < 256; ++b) {
    char32_t c = cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " repeats a character";
    EXPECT_EQ(unicode_to_cp437(c), b);
  }
}

TEST(Cp437, TypedCharactersOutsideTheCodePageHaveNoByte) {
  EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'ő'), std::nullopt);
  // A character above 0xFFFF, so a lookup that kept only the low 16 bits would search for another
  // one.
  EXPECT_EQ(unicode_to_cp437(0x1F600), std::nullopt);
}

}  // namespace
}  // namespace platform
