#include "sim/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace sim {

namespace {

constexpr double kLatestAnswerSeconds = 3600.0;
constexpr int64_t kLongestBreak = 1000000;
constexpr int kHighestDevice = 15;

// A whole decimal number in [low, high], digits only.
bool parse_count(std::string_view text, int64_t low, int64_t high, int64_t& value) {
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

bool parse_seconds(std::string_view text, double& value) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(copy.c_str(), &end);
  if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(v)) return false;
  if (v < 0 || v > kLatestAnswerSeconds) return false;
  value = v;
  return true;
}

bool parse_one(std::string_view item, Options& o, std::string& error) {
  std::string_view key = item;
  std::string_view value;
  bool has_value = false;
  if (size_t eq = item.find('='); eq != std::string_view::npos) {
    key = item.substr(0, eq);
    value = item.substr(eq + 1);
    has_value = true;
  }
  const std::string name(key);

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

  if (name == "device" || name == "break" || name == "late") {
    if (!has_value) {
      error = "option " + name + " needs a value (" + name + (name == "late" ? "=SECONDS)" : "=N)");
      return false;
    }
  }
  if (name == "device") {
    int64_t n = 0;
    if (!parse_count(value, 0, kHighestDevice, n)) {
      error = "device must be a number from 0 to 15, not '" + std::string(value) + "'";
      return false;
    }
    o.device = static_cast<int>(n);
    return true;
  }
  if (name == "break") {
    if (!parse_count(value, 0, kLongestBreak, o.break_after)) {
      error = "break must be a number of bytes from 0 to 1000000, not '" + std::string(value) + "'";
      return false;
    }
    return true;
  }
  if (name == "late") {
    if (!parse_seconds(value, o.late_seconds)) {
      error = "late must be a number of seconds from 0 to 3600, not '" + std::string(value) + "'";
      return false;
    }
    return true;
  }
  error = item.empty() ? "empty option (two commas in a row?)"
                       : "unknown option '" + std::string(item) + "'";
  return false;
}

}  // namespace

bool parse_options(const std::string& text, Options& options, std::string& error) {
  std::string_view list = text;
  if (list == "sim") {
    list = {};
  } else if (list.starts_with("sim:")) {
    list.remove_prefix(4);
  }
  Options parsed;
  if (!list.empty()) {
    size_t start = 0;
    while (true) {
      size_t comma = list.find(',', start);
      std::string_view item = list.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (!parse_one(item, parsed, error)) return false;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  options = parsed;
  return true;
}

std::string options_help() {
  return "Options of the simulated TX81Z, as in --midi sim:fast,device=3:\n"
         "  silent        never answers a request\n"
         "  device=N      its device number, 0-15, sent in its dumps (default 0)\n"
         "  fast          sends its answers at once instead of 320 us a byte\n"
         "  late=SECONDS  begins each answer only after that delay\n"
         "  realtime      sends real-time bytes (F8, FE) before each answer\n"
         "  break=N       stops every dump it sends after N bytes\n"
         "  badsum        sends its dumps with wrong checksums\n"
         "  protect       memory protect on: the banks sent to it are ignored\n";
}

}  // namespace sim
