// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace sim {

namespace {

// Parses the simulator's comma-separated option text into a set of options, all or nothing. The
// list is cut at commas and each item at its first equals sign; the key is then matched against a
// table of plain switches and a table of options that need a value. Values go through small strict
// parsers that write their result only on success. The first bad item ends the parse with a
// message meant for the user. The limits here are also typed out in some of those messages and in
// the help text, so they must be changed together.
constexpr double kLatestAnswerSeconds = 3600.0;
constexpr double kLongestBusySeconds = 60.0;
constexpr int64_t kLongestBreak = 1000000;
constexpr int64_t kLargestBuffer = 1000000;
constexpr int kHighestDevice = 15;
constexpr int kHighestChannel = 16;

// A whole decimal number in [low, high], digits only.
bool parse_count(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  // Nine digits at most keep the sum far inside int64_t, so no overflow check is needed. Leading
  // zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

bool parse_seconds(std::string_view text, double longest, double& value) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    // Letting through only digits and dots keeps out forms strtod would otherwise take: signs,
    // exponents, hexadecimal, leading spaces, "inf" and "nan".
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  // strtod needs a terminated string, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(copy.c_str(), &end);
  // The whole text must be consumed: "1.2.3" stops after "1.2" and is refused, and a lone "."
  // converts nothing, so end stays at the start.
  if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(v)) return false;
  if (v < 0 || v > longest) return false;
  value = v;
  return true;
}

// "1.0", "1.6": a firmware version, 1.0 or later.
bool parse_firmware(std::string_view text, bool& is_1_0) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() || text.size() > 9) {
    return false;
  }
  int64_t major = 0;
  int64_t minor = 0;
  // A second dot falls into the minor part, where parse_count refuses it, so "1.0.2" fails.
  if (!parse_count(text.substr(0, dot), 0, 99, major) ||
      !parse_count(text.substr(dot + 1), 0, 99, minor) || major < 1) {
    return false;
  }
  // Compared as numbers, so "1.00" counts as 1.0 too. It is set to false for other versions, which
  // lets a later firmware=1.6 override an earlier firmware=1.0.
  is_1_0 = major == 1 && minor == 0;
  return true;
}

// Handles one item, writing to o only when the item is valid. An option given twice is no error:
// the last value wins.
bool parse_one(std::string_view item, Options& o, std::string& error) {
  std::string_view key = item;
  std::string_view value;
  bool has_value = false;
  // Only the first equals sign splits, so "late=1=2" has the value "1=2", which the number parser
  // then refuses. has_value tells "fast" from "fast=", whose value is empty in both cases.
  if (size_t eq = item.find('='); eq != std::string_view::npos) {
    key = item.substr(0, eq);
    value = item.substr(eq + 1);
    has_value = true;
  }
  const std::string name(key);
  const std::string given(value);

  struct Flag {
    const char* name;
    bool Options::*member;
  };
  static constexpr Flag kFlags[] = {
      {"silent", &Options::silent},     {"fast", &Options::fast},
      {"realtime", &Options::realtime}, {"badsum", &Options::badsum},
      {"protect", &Options::protect},
  };
  for (const auto& flag : kFlags) {
    if (name != flag.name) continue;
    if (has_value) {
      error = "option " + name + " takes no value";
      return false;
    }
    o.*flag.member = true;
    return true;
  }

  struct Valued {
    const char* name;
    const char* form;
  };
  // This table decides which names are known and supplies the form shown when the value is
  // missing. A name added here also needs its own branch below, or it falls through to the seconds
  // options at the end.
  static constexpr Valued kValued[] = {
      {"device", "N"},  {"break", "N"},          {"late", "SECONDS"},
      {"channel", "N"}, {"exclusive", "on|off"}, {"busy", "SECONDS"},
      {"buffer", "N"},  {"firmware", "VERSION"}, {"param_time", "SECONDS"},
  };
  bool known = false;
  for (const auto& v : kValued) {
    if (name != v.name) continue;
    known = true;
    if (!has_value) {
      error = "option " + name + " needs a value (" + name + "=" + v.form + ")";
      return false;
    }
  }
  if (!known) {
    error = item.empty() ? "empty option (two commas in a row?)"
                         : "unknown option '" + std::string(item) + "'";
    return false;
  }

  if (name == "device") {
    int64_t n = 0;
    if (!parse_count(value, 0, kHighestDevice, n)) {
      error = "device must be a number from 0 to 15, not '" + given + "'";
      return false;
    }
    o.device = static_cast<int>(n);
    return true;
  }
  if (name == "channel") {
    int64_t n = 0;
    if (value == "omni") {
      o.channel = kOmni;
    } else if (parse_count(value, 1, kHighestChannel, n)) {
      // Channels are typed from 1 but stored from 0: "channel=1" stores 0 and "channel=16" stores
      // 15.
      o.channel = static_cast<int>(n - 1);
    } else {
      error = "channel must be a number from 1 to 16 or omni, not '" + given + "'";
      return false;
    }
    return true;
  }
  if (name == "exclusive") {
    if (value != "on" && value != "off") {
      error = "exclusive must be on or off, not '" + given + "'";
      return false;
    }
    o.exclusive = value == "on";
    return true;
  }
  if (name == "break") {
    if (!parse_count(value, 0, kLongestBreak, o.break_after)) {
      error = "break must be a number of bytes from 0 to 1000000, not '" + given + "'";
      return false;
    }
    return true;
  }
  if (name == "buffer") {
    if (!parse_count(value, 1, kLargestBuffer, o.buffer_bytes)) {
      error = "buffer must be a number of bytes from 1 to 1000000, not '" + given + "'";
      return false;
    }
    return true;
  }
  if (name == "firmware") {
    if (!parse_firmware(value, o.firmware_1_0)) {
      error = "firmware must be a version such as 1.0 or 1.6, not '" + given + "'";
      return false;
    }
    return true;
  }
  // Only late, busy and param_time get this far, so the last arm stands for param_time. The
  // reference lets one parse fill whichever field was named.
  double& seconds = name == "late"   ? o.late_seconds
                    : name == "busy" ? o.busy_seconds
                                     : o.param_seconds;
  const double longest = name == "late" ? kLatestAnswerSeconds : kLongestBusySeconds;
  if (!parse_seconds(value, longest, seconds)) {
    error = name + " must be a number of seconds from 0 to " +
            std::to_string(static_cast<int>(longest)) + ", not '" + given + "'";
    return false;
  }
  return true;
}

}  // namespace

// Accepts "sim", "sim:LIST" or the bare LIST. For "sim:fast,busy=1.5" the prefix is removed, then
// "fast" and "busy=1.5" are parsed in turn.
bool parse_options(const std::string& text, Options& options, std::string& error) {
  std::string_view list = text;
  if (list == "sim") {
    list = {};
  } else if (list.starts_with("sim:")) {
    list.remove_prefix(4);
  }
  // Starts from the defaults, not from the caller's values, so options left out of the text are
  // reset rather than kept.
  Options parsed;
  // An empty list is valid and gives the defaults; without this test it would be parsed as one
  // empty item and refused.
  if (!list.empty()) {
    size_t start = 0;
    while (true) {
      size_t comma = list.find(',', start);
      std::string_view item = list.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (!parse_one(item, parsed, error)) return false;
      if (comma == std::string_view::npos) break;
      // After a trailing comma start equals the list's length, which substr allows; the empty item
      // it yields is reported as an error.
      start = comma + 1;
    }
  }
  // Reached only when every item was accepted, so on failure the caller's options stay untouched.
  options = parsed;
  return true;
}

std::string options_help() {
  return "Options of the simulated TX81Z, as in --midi sim:fast,busy=1.5:\n"
         "  channel=N     its basic receive channel, 1-16 or omni (default 1): it takes\n"
         "                requests and dumps only on that channel\n"
         "  device=N      its transmit channel, 0-15, sent in its dumps (default: the\n"
         "                receive channel's)\n"
         "  protect       memory protect on: bank and set-up dumps are refused\n"
         "  exclusive=off System Exclusive off: it ignores every SysEx message\n"
         "  busy=SECONDS  busy after storing a Voice bank, half that after a\n"
         "                Performance bank (default 0.8)\n"
         "  param_time=SECONDS\n"
         "                busy taking each parameter change (default 0.05): changes\n"
         "                that come faster wait in its buffer\n"
         "  buffer=N      its MIDI receive buffer in bytes (default 220)\n"
         "  firmware=1.0  sends the 44-byte System set-up dump of firmware 1.0\n"
         "  silent        never answers a request\n"
         "  fast          sends its answers at once instead of 320 us a byte\n"
         "  late=SECONDS  begins each answer only after that delay\n"
         "  realtime      sends real-time bytes (F8, FE) before each answer\n"
         "  break=N       stops every dump it sends after N bytes\n"
         "  badsum        sends its dumps with wrong checksums\n";
}

}  // namespace sim
