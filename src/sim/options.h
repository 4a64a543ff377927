// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated TX81Z's options, as given after "sim:" in a MIDI link name.
// The defaults are the real synthesizer's; every figure can be tuned to the
// unit at hand.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct Options {
  bool silent = false;       // never answers a request
  int device = -1;           // transmit channel (0-15) in the dumps it sends; -1: the receive one's
  bool fast = false;         // answers without wire pacing
  double late_seconds = 0;   // delay before each answer begins
  bool realtime = false;     // real-time bytes (F8, FE) before each answer
  int64_t break_after = -1;  // stops every dump after this many bytes; -1 never
  bool badsum = false;       // sends wrong checksums
  bool protect = false;      // memory protect on: bank and set-up dumps are refused
  int channel = 0;           // basic receive channel, 0-15 = 1-16, 16 = omni
  bool exclusive = true;     // System Exclusive on; off, every SysEx message is ignored
  double busy_seconds = 0.8;    // busy after storing a Voice bank; half that for a Performance bank
  double param_seconds = 0.05;  // busy taking one parameter change
  int64_t buffer_bytes = 220;   // the MIDI receive buffer
  bool firmware_1_0 = false;    // a 44-byte System set-up dump, without the aftertouch byte
};

constexpr int kOmni = 16;  // receive channel: takes every channel

// Parses a comma-separated option list such as "device=3,fast". A whole link
// name ("sim" or "sim:...") is accepted too. On failure returns false with a
// one-line reason in `error` and leaves `options` unchanged.
bool parse_options(const std::string& text, Options& options, std::string& error);

// The options described for --help and the README, one a line.
std::string options_help();

}  // namespace sim
