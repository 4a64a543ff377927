// The simulated TX81Z's options, as given after "sim:" in a MIDI link name.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct Options {
  bool silent = false;       // never answers a request
  int device = 0;            // device number (0-15) in the dumps it sends
  bool fast = false;         // answers without wire pacing
  double late_seconds = 0;   // delay before each answer begins
  bool realtime = false;     // real-time bytes (F8, FE) before each answer
  int64_t break_after = -1;  // stops every dump after this many bytes; -1 never
  bool badsum = false;       // sends wrong checksums
  bool protect = false;      // memory protect on: received dumps are ignored
};

// Parses a comma-separated option list such as "device=3,fast". A whole link
// name ("sim" or "sim:...") is accepted too. On failure returns false with a
// one-line reason in `error` and leaves `options` unchanged.
bool parse_options(const std::string& text, Options& options, std::string& error);

// The options described for --help and the README, one a line.
std::string options_help();

}  // namespace sim
