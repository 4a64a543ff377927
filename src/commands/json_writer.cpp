// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/json_writer.h"

#include <cstdio>
#include <ostream>

#include "platform/cp437.h"

namespace commands {

// Turns values into JSON text and keeps track of where commas belong. Every value, key and opening
// bracket passes through before_value, which consults a stack with one flag for each open
// container. Strings are taken one character at a time, and both loops over text rely on
// take_utf8_character moving pos forward even when it finds no valid character.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const std::optional<char32_t> c = platform::take_utf8_character(text, pos);
    if (!c) {
      out += "\\ufffd";
      continue;
    }
    switch (*c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {  // C0, DEL and C1
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(*c));
          out += escape;
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

bool is_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (!platform::take_utf8_character(text, pos)) return false;
  }
  return true;
}

void JsonWriter::bytes(std::string_view raw) {
  begin_array();
  // Without the step through unsigned char, a byte such as 0xE9 could come out as -23 where char
  // is signed, not 233.
  for (const char c : raw) value(static_cast<int>(static_cast<unsigned char>(c)));
  end_array();
}

// Writes the comma due before an item. In {"a":1,"b":2} the key "a" finds the flag set and clears
// it, 1 follows a key and gets nothing, and "b" gets the comma. At the top level the stack is
// empty and no comma is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ << ',';
    first_.back() = false;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_ << '{';
  first_.push_back(true);
}

void JsonWriter::end_object() {
  out_ << '}';
  first_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_ << '[';
  first_.push_back(true);
}

void JsonWriter::end_array() {
  out_ << ']';
  first_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  out_ << json_string(name) << ':';
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  before_value();
  out_ << json_string(text);
}

void JsonWriter::value(int64_t number) {
  before_value();
  out_ << number;
}

void JsonWriter::value(bool truth) {
  before_value();
  out_ << (truth ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  out_ << "null";
}

}  // namespace commands
