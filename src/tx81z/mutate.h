// SPDX-License-Identifier: GPL-3.0-or-later
// Variations of a voice that stay musical: each mutable parameter moved by
// chance, further the wilder the amount, every value inside its range and
// the synthesizer's rules. What makes a voice out of tune or out of its
// playing range is left alone unless asked for: fixed frequencies, detune,
// FINE and transpose. A ratio that moves lands on an integer ratio. OP1's
// EG shift stays 0, and some carrier always keeps a level, so that the
// variation is never silent. Free of I/O.
#pragma once

#include <cstdint>

#include "tx81z/voice_edit.h"

namespace tx81z {

constexpr int kSlightMutation = 1;
constexpr int kWildMutation = 100;

struct MutationOptions {
  int amount = 25;    // kSlightMutation (a few small moves) to kWildMutation
  uint32_t seed = 1;  // the same seed and voice make the same variation
  // What is left alone unless asked for.
  bool fixed_frequency = false;  // fixed or ratio, and a fixed operator's frequency and range
  bool detune = false;
  bool fine = false;
  bool transpose = false;
};

// A variation of `voice`. The controllers, play mode, portamento, pitch-bend
// range and name are never changed; nor is the frequency of an operator
// in fixed mode unless `fixed_frequency` is asked for. A value that came in
// outside its range leaves as the synthesizer would hold it.
VoiceEdit mutate_voice(const VoiceEdit& voice, const MutationOptions& options);

// The CRS of the integer ratio nearest `coarse`'s ratio: 0 (0.50), 4
// (1.00), 8 (2.00), 10 (3.00) ... 45 (15.00), which the ratios above 15
// come down to.
int integer_ratio_coarse(int coarse);

}  // namespace tx81z
