// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/mutate.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "tx81z/voice_params.h"

namespace tx81z {
namespace {

// The CRS values of the integer ratios 0.50, 1.00, 2.00 ... 15.00.
constexpr int kIntegerCoarse[16] = {0, 4, 8, 10, 13, 16, 19, 22, 25, 28, 31, 34, 36, 40, 42, 45};
constexpr int kFirstCoarseOfFullFine = 1;  // kIntegerCoarse[1] = 4, ratio 1.00

// The level a kept carrier has at least: the loudest carrier's of the
// voice mutated, at most this.
constexpr int kKeptCarrierLevel = 70;
constexpr int kKeptAttackRate = 20;  // for a kept carrier whose attack was 0

// A generator whose numbers are the same on every platform: the standard's
// distributions are not.
class Draw {
 public:
  explicit Draw(uint32_t seed) : engine_(seed) {}
  int between(int low, int high) {  // inclusive
    const uint32_t n = static_cast<uint32_t>(high - low) + 1;
    const uint32_t limit = UINT32_MAX - UINT32_MAX % n;
    uint32_t x = engine_();
    while (x >= limit) x = engine_();
    return low + static_cast<int>(x % n);
  }
  bool chance(double p) { return between(0, 9999) < static_cast<int>(p * 10000.0); }

 private:
  std::mt19937 engine_;
};

class Mutation {
 public:
  Mutation(VoiceEdit& voice, const MutationOptions& options)
      : voice_(voice),
        options_(options),
        wildness_(std::clamp(options.amount, kSlightMutation, kWildMutation) /
                  static_cast<double>(kWildMutation)),
        draw_(options.seed) {}

  void run() {
    if (options_.transpose) step(voice_param(Param::kTranspose));
    for (int op = 1; op <= kOperatorCount; ++op) mutate_operator(op);
    choose(voice_param(Param::kAlgorithm));
    for (Param p : {Param::kFeedback, Param::kLfoSpeed, Param::kLfoDelay, Param::kPitchModDepth,
                    Param::kAmpModDepth, Param::kPitchModSensitivity, Param::kAmpModSensitivity,
                    Param::kReverbRate}) {
      step(voice_param(p));
    }
    choose(voice_param(Param::kLfoWave));
    choose(voice_param(Param::kLfoSync));
  }

 private:
  // Most parameters move: by chance, by up to the amount's share of the range.
  bool moves() { return draw_.chance(0.1 + 0.6 * wildness_); }
  int span(int size) { return std::max(1, static_cast<int>(std::lround(wildness_ * size))); }

  void step(const VoiceParam& p) {
    if (!moves()) return;
    const int s = span(p.high - p.low);
    set_value(voice_, p, value_of(voice_, p) + draw_.between(-s, s));
  }

  // A choice among values (wave, algorithm, on/off) changes less often.
  void choose(const VoiceParam& p) {
    if (!draw_.chance((0.1 + 0.6 * wildness_) * wildness_)) return;
    const ValueRange range = allowed_range(voice_, p);
    set_value(voice_, p, draw_.between(range.low, range.high));
  }

  void mutate_operator(int op) {
    const auto param = [op](Param p) -> const VoiceParam& { return operator_param(p, op); };
    if (options_.fixed_frequency) choose(param(Param::kFixed));
    const bool fixed = value_of(voice_, param(Param::kFixed)) != 0;
    if (fixed && options_.fixed_frequency) {
      step(param(Param::kRange));
      step(param(Param::kCoarse));
    } else if (!fixed) {
      move_ratio(op);
    }
    if (options_.fine && (!fixed || options_.fixed_frequency)) step(param(Param::kFine));
    if (options_.detune) step(param(Param::kDetune));
    choose(param(Param::kWave));
    for (Param p :
         {Param::kAttackRate, Param::kDecay1Rate, Param::kDecay1Level, Param::kDecay2Rate,
          Param::kReleaseRate, Param::kEgShift, Param::kOutputLevel, Param::kVelocitySensitivity,
          Param::kRateScaling, Param::kLevelScaling, Param::kEgBiasSensitivity}) {
      step(param(p));  // OP1's EG shift has the range 0-0
    }
    choose(param(Param::kAmpModEnable));
  }

  // A ratio that moves lands on an integer ratio. A FINE above 7 that is
  // left alone keeps the ratio at 1.00 or above, where it is allowed.
  void move_ratio(int op) {
    if (!moves()) return;
    const VoiceParam& coarse = operator_param(Param::kCoarse, op);
    const int fine = value_of(voice_, operator_param(Param::kFine, op));
    const int lowest = !options_.fine && fine > 7 ? kFirstCoarseOfFullFine : 0;
    const int at = static_cast<int>(std::find(std::begin(kIntegerCoarse), std::end(kIntegerCoarse),
                                              integer_ratio_coarse(value_of(voice_, coarse))) -
                                    std::begin(kIntegerCoarse));
    const int s = span(15);
    const int to = std::clamp(at + draw_.between(-s, s), lowest, 15);
    set_value(voice_, coarse, kIntegerCoarse[to]);
  }

  VoiceEdit& voice_;
  const MutationOptions& options_;
  double wildness_;  // 0.01 to 1
  Draw draw_;
};

// The loudest carrier that is heard: the highest level with an attack.
int loudest_carrier(const VoiceEdit& voice) {
  const int algorithm = value_of(voice, voice_param(Param::kAlgorithm)) & 7;
  int best = 1;  // a carrier of every algorithm
  int best_level = -1;
  for (int op = 1; op <= kOperatorCount; ++op) {
    if (!is_carrier(algorithm, op)) continue;
    const int level = value_of(voice, operator_param(Param::kOutputLevel, op));
    const bool attacks = value_of(voice, operator_param(Param::kAttackRate, op)) > 0;
    const int rank = attacks ? level + 100 : level;  // one that attacks first
    if (rank > best_level) {
      best = op;
      best_level = rank;
    }
  }
  return best;
}

// Some carrier keeps a level: the loudest is raised to the level the voice
// had (at most kKeptCarrierLevel), and given an attack if it had none.
void keep_a_carrier(VoiceEdit& voice, const VoiceEdit& original) {
  const int was = loudest_carrier(original);
  const int was_level = value_of(original, operator_param(Param::kOutputLevel, was));
  const bool was_heard = !is_silent(original);
  const int keep = was_heard ? std::min(was_level, kKeptCarrierLevel) : kKeptCarrierLevel;
  const int op = loudest_carrier(voice);
  const VoiceParam& level = operator_param(Param::kOutputLevel, op);
  const VoiceParam& attack = operator_param(Param::kAttackRate, op);
  if (value_of(voice, level) < keep) set_value(voice, level, keep);
  if (value_of(voice, attack) == 0) set_value(voice, attack, kKeptAttackRate);
}

}  // namespace

int integer_ratio_coarse(int coarse) {
  // The first CRS of each integer ratio's catchment, as in kIntegerCoarse.
  constexpr int kFrom[16] = {0, 2, 6, 9, 13, 15, 18, 21, 24, 27, 30, 33, 36, 38, 41, 45};
  int i = 15;
  while (i > 0 && coarse < kFrom[i]) --i;
  return kIntegerCoarse[i];
}

VoiceEdit mutate_voice(const VoiceEdit& voice, const MutationOptions& options) {
  VoiceEdit result = voice;
  Mutation(result, options).run();
  bring_into_range(result);
  keep_a_carrier(result, voice);
  return result;
}

}  // namespace tx81z
