// SPDX-License-Identifier: GPL-3.0-or-later
// A small JSON writer for the commands' --json output: objects, arrays,
// strings, integers, truth values and null, written compactly as they come.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

// `text` as a JSON string, quotes included. Text that is UTF-8 is kept;
// control characters (C0 and C1) and DEL are escaped, and each byte that is
// not part of a well-formed UTF-8 character becomes U+FFFD, so that any
// bytes give valid JSON.
std::string json_string(std::string_view text);

// Whether `text` is well-formed UTF-8 throughout (json_string keeps it all).
bool is_utf8(std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The name of the next member of the open object.
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(int64_t number);
  void value(int number) { value(static_cast<int64_t>(number)); }
  void value(size_t number) { value(static_cast<int64_t>(number)); }
  void value(bool truth);
  void null();
  // `raw` as an array of its byte values, for text that is not UTF-8.
  void bytes(std::string_view raw);

 private:
  void before_value();

  std::ostream& out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace commands
