// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the library commands share: a temporary directory of
// files (the current directory during a test), the odd files a library
// holds, and a command's output, status and complaints.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/bank_files.h"
#include "support/fixture.h"

namespace commands {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

inline Bytes with_device(Bytes dump, int device) {
  dump[2] = static_cast<uint8_t>(device);
  return dump;
}

inline Bytes with_checksum(Bytes dump) {
  test_support::close_dump(dump);
  return dump;
}

// A DX21 bank: every record's bytes 73-127 zero, a pitch EG of its own.
inline Bytes dx21_bank() {
  Bytes d = test_support::voice_bank("DX");
  for (size_t k = 0; k < tx81z::kVoiceCount; ++k) {
    uint8_t* r = d.data() + 6 + k * tx81z::kVoiceRecordSize;
    std::fill(r + 73, r + tx81z::kVoiceRecordSize, 0);
    const uint8_t peg[] = {80, 70, 60, 50, 50, 50};
    std::copy(std::begin(peg), std::end(peg), r + 67);
  }
  return with_checksum(d);
}

inline Bytes be32(size_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

inline Bytes varlen(uint32_t v) {
  Bytes out{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

// A Standard MIDI File of one track: a note, then `message` as an F0 event
// and an F7 continuation packet, then the end of the track.
inline Bytes midi_file(const Bytes& message) {
  const size_t half = message.size() / 2;
  const Bytes first(message.begin() + 1, message.begin() + static_cast<ptrdiff_t>(half));
  const Bytes rest(message.begin() + static_cast<ptrdiff_t>(half), message.end());
  const Bytes track = cat({{0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00},
                           {0x00, 0xF0},
                           varlen(static_cast<uint32_t>(first.size())),
                           first,
                           {0x10, 0xF7},
                           varlen(static_cast<uint32_t>(rest.size())),
                           rest,
                           {0x00, 0xFF, 0x2F, 0x00}});
  return cat({text("MThd"),
              be32(6),
              {0x00, 0x00, 0x00, 0x01, 0x00, 0x60},
              text("MTrk"),
              be32(track.size()),
              track});
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

class CommandTest : public test_support::ProgramTest {
 protected:
  Outcome run(const std::function<int(Streams)>& command) {
    std::ostringstream out, err;
    Outcome result;
    result.status = command(Streams{out, err});
    result.out = out.str();
    result.err = err.str();
    return result;
  }
};

}  // namespace commands
