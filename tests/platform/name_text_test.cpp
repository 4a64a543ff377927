// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/name_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(NameText, OnTheScreenAndOnTheConsole) {
  struct Case {
    std::string name;
    std::string screen;   // CP437
    std::string console;  // UTF-8
  };
  const Case cases[] = {
      {"BANK1.TXZ", "BANK1.TXZ", "BANK1.TXZ"},
      {"caf\xC3\xA9", "caf\x82", "caf\xC3\xA9"},
      {"\xE2\x95\x94\xE2\x98\xBA", "\xC9\x01", "\xE2\x95\x94\xE2\x98\xBA"},  // ╔☺: their glyphs
      {"\xE2\x82\xAC\xC5\x91", "??", "\xE2\x82\xAC\xC5\x91"},  // €ő: not in the code page
      {"\x1b]2;OWNED\x07.TXZ", "?]2;OWNED?.TXZ", "?]2;OWNED?.TXZ"},
      {"\x1b[2J\r\n\x7f", "?[2J???", "?[2J???"},
      {"a\xC2\x9B"
       "1m",
       "a?1m", "a?1m"},  // C1 CSI
      {"\xFF\xC3"
       "x\x80\xE2\x82",
       "??x???", "??x???"},                        // not UTF-8: a "?" a byte
      {"\xC0\xAF\xED\xA0\x80", "?????", "?????"},  // overlong "/", a surrogate
      {std::string("a\0b", 3), "a?b", "a?b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_on_screen(c.name), c.screen) << c.console;
    EXPECT_EQ(name_on_console(c.name), c.console) << c.console;
  }
}

}  // namespace
}  // namespace platform
