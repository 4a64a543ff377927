// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/json_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace commands {
namespace {

TEST(JsonWriter, StringsAreEscapedAndAlwaysValid) {
  // The control characters are given with a length of 4, since a string made from the literal
  // alone would end at its first zero byte. Each byte that is not part of valid UTF-8 gets its own
  // replacement, so a three-byte character cut to two gives two.
  const struct {
    std::string text, json;
  } cases[] = {
      {"PIANO 1", R"("PIANO 1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r", R"("\n\t\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"caf\xc3\xa9 \xe2\x99\xab", "\"caf\xc3\xa9 \xe2\x99\xab\""},  // UTF-8 is kept
      {"\xff\xc3", R"("\ufffd\ufffd")"},                             // not UTF-8
      {"\xe2\x99", R"("\ufffd\ufffd")"},                             // a cut character
      {"\xc2\x80\xc2\x9b[2J\xc2\xa0", R"("\u0080\u009b[2J)"
                                      "\xc2\xa0\""},  // C1 escaped
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.json;
}

TEST(JsonWriter, PutsTheCommasAndColons) {
  std::ostringstream out;
  JsonWriter json(out);
  json.begin_object();
  json.key("files");
  json.begin_array();
  json.begin_object();
  json.key("n");
  json.value(3);
  json.key("ok");
  json.value(true);
  json.key("none");
  json.null();
  json.end_object();
  // A literal converts to bool more readily than to std::string, so the quoted "x" in the result
  // also shows that the right overload is chosen.
  json.value("x");
  json.begin_array();
  json.end_array();
  json.end_array();
  // After two nested levels have closed, the writer must still know that the outer object has a
  // member, or the comma here would be lost.
  json.key("last");
  json.value(size_t{4104});
  json.end_object();
  EXPECT_EQ(out.str(), R"({"files":[{"n":3,"ok":true,"none":null},"x",[]],"last":4104})");
}

}  // namespace
}  // namespace commands
