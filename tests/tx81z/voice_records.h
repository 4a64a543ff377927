// SPDX-License-Identifier: GPL-3.0-or-later
// Voice records for the tests of the voice's parameters: drawn as real
// banks hold them, the same for the same seed.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "tx81z/formats.h"

namespace test_support {

using Record = std::array<uint8_t, tx81z::kVoiceRecordSize>;

// How the fields of a record are drawn.
enum class Fields {
  kAnyBits,  // any value the field's bits hold, as a file from anywhere may
  kInRange,  // inside each parameter's range and the synthesizer's rules
};

class RecordDraw {
 public:
  explicit RecordDraw(uint32_t seed) : engine_(seed) {}

  Record voice(Fields fields) {
    const bool legal = fields == Fields::kInRange;
    Record r{};
    for (int k = 0; k < 4; ++k) {
      uint8_t* op = r.data() + 10 * k;
      op[0] = pick(0, 31);                              // AR
      op[1] = pick(0, 31);                              // D1R
      op[2] = pick(0, 31);                              // D2R
      op[3] = pick(legal ? 1 : 0, 15);                  // RR
      op[4] = pick(0, 15);                              // D1L
      op[5] = pick(0, legal ? 99 : 127);                // LS
      op[6] = pick(0, 127);                             // AME, EBS, KVS
      op[7] = k == 3 ? 90 : pick(0, legal ? 99 : 127);  // OUT; OP1 a carrier of every algorithm
      op[8] = pick(0, 63);                              // CRS
      op[9] = static_cast<uint8_t>(pick(0, 3) << 3 | pick(0, legal ? 6 : 7));  // RS, DET
    }
    r[40] = pick(0, 127);  // sync, feedback, algorithm
    for (int i = 41; i <= 44; ++i) r[i] = pick(0, legal ? 99 : 127);
    r[45] = pick(0, 127);  // PMS, AMS, LFO wave
    r[46] = pick(0, legal ? 48 : 63);
    r[47] = pick(0, legal ? 12 : 15);
    r[48] = pick(0, legal ? 15 : 31);  // chorus only outside the ranges
    for (int i = 49; i <= 56; ++i) r[i] = pick(0, legal ? 99 : 127);
    for (int i = 57; i <= 66; ++i) r[i] = pick(32, 126);
    for (int i = 67; i <= 72; ++i) r[i] = pick(0, 99);
    for (int k = 0; k < 4; ++k) {
      const bool op1 = k == 3;
      uint8_t& m = r[73 + 2 * k];
      uint8_t& m1 = r[74 + 2 * k];
      m = static_cast<uint8_t>((op1 && legal ? 0 : pick(0, 3)) << 4 | pick(0, 1) << 3 |
                               pick(0, 7));  // EG shift, fixed, range
      const bool low_coarse = (r[10 * k + 8] & 0x3F) < 4;
      m1 = static_cast<uint8_t>(pick(0, 7) << 4 | pick(0, legal && low_coarse ? 7 : 15));
    }
    r[81] = pick(0, 7);
    r[82] = pick(0, legal ? 99 : 127);
    r[83] = pick(0, legal ? 99 : 127);
    return r;
  }

  // Any data bytes at all, bits outside every field and bytes 84-127
  // included.
  Record any_bytes() {
    Record r{};
    for (uint8_t& b : r) b = pick(0, 127);
    return r;
  }

  uint8_t pick(int low, int high) {
    const uint32_t n = static_cast<uint32_t>(high - low + 1);
    return static_cast<uint8_t>(low + static_cast<int>(engine_() % n));
  }

 private:
  std::mt19937 engine_;
};

// A DX21-family voice on a TX81Z: a pitch EG, no TX81Z-only bytes.
inline Record dx_voice(uint32_t seed) {
  RecordDraw draw(seed);
  Record r = draw.voice(Fields::kInRange);
  for (int i = 73; i < 84; ++i) r[i] = 0;
  return r;
}

}  // namespace test_support
