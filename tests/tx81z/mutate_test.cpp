// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/mutate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tx81z/voice_params.h"
#include "voice_records.h"

namespace tx81z {
namespace {

using test_support::Fields;
using test_support::RecordDraw;

// All count voices come from one running draw, so a test gets many different voices from a single
// seed. The tests here pass seeds 1 to 6, a different one for each call.
std::vector<VoiceEdit> voices(Fields fields, int count, uint32_t seed) {
  RecordDraw draw(seed);
  std::vector<VoiceEdit> out;
  for (int i = 0; i < count; ++i) out.push_back(unpack_voice(draw.voice(fields)));
  return out;
}

// Every value differs from `a` in how many of the table's parameters.
int changed_count(const VoiceEdit& a, const VoiceEdit& b) {
  int n = 0;
  // Each comparison adds 0 or 1, so this counts parameters and not distance: a value going from 10
  // to 11 weighs as much as one going from 10 to 90. Bytes that no table entry covers are not
  // seen.
  for (const VoiceParam& p : voice_params()) n += value_of(a, p) != value_of(b, p);
  return n;
}

// Both named ends of the scale and two amounts between them, so that the tests looping over these
// also meet the smallest and the largest changes.
const int kAmounts[] = {kSlightMutation, 25, 60, kWildMutation};

TEST(Mutate, EveryValueStaysInsideItsRangeAndRules) {
  std::vector<VoiceEdit> all = voices(Fields::kAnyBits, 40, 1);  // out of range coming in
  const std::vector<VoiceEdit> legal = voices(Fields::kInRange, 40, 2);
  all.insert(all.end(), legal.begin(), legal.end());
  uint32_t seed = 0;
  for (const VoiceEdit& v : all) {
    for (int amount : kAmounts) {
      // The four switches are, in order, fixed, detune, fine and transpose, as the cases of
      // WhatIsAskedForMoves show. Every run takes its own seed: the first voice at the first
      // amount uses 1 here and 2 for the default options below, so the seed in a failure message
      // points to one run.
      MutationOptions asked_all{amount, ++seed, true, true, true, true};
      for (const MutationOptions& o : {MutationOptions{amount, ++seed}, asked_all}) {
        const VoiceEdit m = mutate_voice(v, o);
        for (const VoiceParam& p : voice_params()) {
          // The range is asked of the variation m and not of the source v, because allowed_range
          // depends on the voice it is given. Limits taken from v could be out of date once other
          // parameters have moved.
          const ValueRange r = allowed_range(m, p);
          const int value = value_of(m, p);
          ASSERT_TRUE(value >= r.low && value <= r.high)
              << p.label << " OP" << p.op << " = " << value << ", seed " << o.seed;
        }
      }
    }
  }
}

TEST(Mutate, NoVariationIsSilent) {
  std::vector<VoiceEdit> all = voices(Fields::kInRange, 40, 3);
  // Voices a wild mutation easily silences: one carrier, quiet; and one
  // silent already.
  VoiceEdit quiet = all[0];
  set_value(quiet, voice_param(Param::kAlgorithm), 0);
  // Level 3 is so near zero that a small step down is enough to reach it.
  set_value(quiet, operator_param(Param::kOutputLevel, 1), 3);
  all.push_back(quiet);
  VoiceEdit silent = all[1];
  for (int op = 1; op <= 4; ++op) set_value(silent, operator_param(Param::kOutputLevel, op), 0);
  // Operator 1 now has two zeroed values, level and attack rate, so the mutation has more than one
  // level to put right.
  set_value(silent, operator_param(Param::kAttackRate, 1), 0);
  // Checks the premise with the same is_silent that judges the results. If this voice already
  // counted as sounding, its runs below would prove nothing about bringing a silent voice back.
  ASSERT_TRUE(is_silent(silent));
  all.push_back(silent);
  uint32_t seed = 100;
  for (const VoiceEdit& v : all) {
    for (int amount : kAmounts) {
      // Ten seeds for each voice and amount: 42 voices, 4 amounts and 10 seeds make 1680
      // variations, with seeds 101 to 1780.
      for (int i = 0; i < 10; ++i) {
        const MutationOptions o{amount, ++seed, true, true, true, true};
        ASSERT_FALSE(is_silent(mutate_voice(v, o))) << "seed " << o.seed;
      }
    }
  }
}

TEST(Mutate, WhatIsLeftAloneStaysUnlessAskedFor) {
  // Each voice has one fixed-frequency operator, so that both kinds are seen.
  std::vector<VoiceEdit> all = voices(Fields::kInRange, 60, 4);
  for (size_t i = 0; i < all.size(); ++i) {
    // Goes round the operators: voice 0 gets operator 1, voice 3 operator 4, voice 4 operator 1
    // again. Over 60 voices each operator is the fixed one 15 times.
    const int op = 1 + static_cast<int>(i % 4);
    // Writes the switch of all four operators, 1 for the chosen one and 0 for the others, so
    // nothing the draw put there can leave a second fixed operator.
    for (int o = 1; o <= 4; ++o) set_value(all[i], operator_param(Param::kFixed, o), o == op);
  }
  // Coarse, range and the fixed switch are not listed here, because what they may do depends on
  // the operator's mode. They are checked one by one further down.
  const Param kPerOperator[] = {Param::kDetune, Param::kFine};
  const Param kVoiceWide[] = {
      Param::kTranspose,       Param::kPolyMono,         Param::kPitchBendRange,
      Param::kPortamentoMode,  Param::kPortamentoTime,   Param::kFootVolume,
      Param::kSustainSwitch,   Param::kPortamentoSwitch, Param::kWheelPitch,
      Param::kWheelAmplitude,  Param::kBreathPitch,      Param::kBreathAmplitude,
      Param::kBreathPitchBias, Param::kBreathEgBias,     Param::kFootPitch,
      Param::kFootAmplitude};
  // Remembers whether any coarse value moved at all. Without it the integer ratio check could pass
  // by never being reached.
  bool ratio_moved = false;
  uint32_t seed = 500;
  for (const VoiceEdit& v : all) {
    for (int amount : kAmounts) {
      // Only amount and seed are given, so the four switches keep their defaults. The checks below
      // hold only while those defaults leave detune, fine, transpose and the fixed switch alone.
      const MutationOptions o{amount, ++seed};
      const VoiceEdit m = mutate_voice(v, o);
      const std::string at = "seed " + std::to_string(o.seed);
      EXPECT_EQ(voice_name(m), voice_name(v)) << at;
      for (Param p : kVoiceWide) {
        ASSERT_EQ(value_of(m, voice_param(p)), value_of(v, voice_param(p)))
            << voice_param(p).label << " " << at;
      }
      for (int op = 1; op <= 4; ++op) {
        for (Param p : kPerOperator) {
          ASSERT_EQ(value_of(m, operator_param(p, op)), value_of(v, operator_param(p, op)))
              << operator_param(p, op).label << " OP" << op << " " << at;
        }
        const bool fixed = value_of(v, operator_param(Param::kFixed, op)) != 0;
        ASSERT_EQ(value_of(m, operator_param(Param::kFixed, op)), fixed) << at;
        const int was = value_of(v, operator_param(Param::kCoarse, op));
        const int now = value_of(m, operator_param(Param::kCoarse, op));
        // The mode is read from the source voice, but the assertion above has just shown that the
        // variation has the same one, so the branch is right for both.
        if (fixed) {
          ASSERT_EQ(now, was) << "a fixed frequency, OP" << op << " " << at;
          ASSERT_EQ(value_of(m, operator_param(Param::kRange, op)),
                    value_of(v, operator_param(Param::kRange, op)))
              << at;
        } else if (now != was) {
          ratio_moved = true;
          // A value that the snap maps to itself is an integer ratio: 8 passes, while 5 would fail
          // because it snaps to 4. Only moved values are held to this, since the drawn voice may
          // start from any ratio and keep it.
          ASSERT_EQ(now, integer_ratio_coarse(now)) << "CRS " << now << " OP" << op << " " << at;
        }
      }
      // Compared with 0 itself and not with the source voice's value.
      ASSERT_EQ(value_of(m, operator_param(Param::kEgShift, 1)), 0) << at;
    }
  }
  EXPECT_TRUE(ratio_moved);
}

TEST(Mutate, WhatIsAskedForMoves) {
  const std::vector<VoiceEdit> all = voices(Fields::kInRange, 30, 5);
  struct Case {
    const char* what;
    MutationOptions options;
    Param param;
    bool per_operator;
  };
  // Each case turns on exactly one of the four switches, so the movement counted belongs to that
  // switch. The seed of 0 is overwritten for each voice in the loop.
  const Case cases[] = {
      {"detune", {kWildMutation, 0, false, true, false, false}, Param::kDetune, true},
      {"fine", {kWildMutation, 0, false, false, true, false}, Param::kFine, true},
      {"transpose", {kWildMutation, 0, false, false, false, true}, Param::kTranspose, false},
      {"fixed", {kWildMutation, 0, true, false, false, false}, Param::kFixed, true},
  };
  for (const Case& c : cases) {
    int moved = 0;
    uint32_t seed = 900;
    for (const VoiceEdit& v : all) {
      MutationOptions o = c.options;
      o.seed = ++seed;
      const VoiceEdit m = mutate_voice(v, o);
      // Operator 0 means a voice-wide parameter: the loop then runs once, from 0 to 0, and
      // otherwise from 1 to 4. That gives 30 comparisons for transpose and 120 for the others.
      for (int op = c.per_operator ? 1 : 0; op <= (c.per_operator ? 4 : 0); ++op) {
        const VoiceParam& p = op == 0 ? voice_param(c.param) : operator_param(c.param, op);
        moved += value_of(m, p) != value_of(v, p);
      }
    }
    EXPECT_GT(moved, 5) << c.what;
  }
}

TEST(Mutate, TheSameSeedMakesTheSameVariationAndTheAmountHowFar) {
  const std::vector<VoiceEdit> all = voices(Fields::kInRange, 30, 6);
  int slight = 0;
  int wild = 0;
  int differ = 0;
  uint32_t seed = 1300;
  for (const VoiceEdit& v : all) {
    const MutationOptions o{40, ++seed};
    const VoiceEdit a = mutate_voice(v, o);
    const VoiceEdit b = mutate_voice(v, o);
    // The whole arrays are compared, so a difference in a byte outside the parameter table would
    // be caught too.
    ASSERT_EQ(a.vced, b.vced);
    ASSERT_EQ(a.aced, b.aced);
    // Adds 1 for each voice whose two variations differ anywhere. The offset keeps this seed away
    // from the counter's own values, which end at 1390: the first voice compares 1301 with 101301.
    differ += changed_count(a, mutate_voice(v, {40, seed + 100000})) > 0;
    slight += changed_count(v, mutate_voice(v, {kSlightMutation, ++seed}));
    wild += changed_count(v, mutate_voice(v, {kWildMutation, ++seed}));
  }
  // Out of 30 voices, so up to four may come out alike under both seeds.
  EXPECT_GT(differ, 25);
  EXPECT_GT(slight, 0);
  // Totals over all 30 voices: 50 slight changes would call for at least 151 wild ones. The check
  // above is needed first, because with slight at 0 a single wild change would be enough here.
  EXPECT_GT(wild, 3 * slight);
}

TEST(Mutate, RatiosSnapToTheNearestIntegerRatio) {
  // From the integer snap: the CRS values that go to each integer ratio.
  struct Case {
    int from, to, target;
  };
  // The rows cover 0 to 63 without a gap, both ends included. Each target lies inside its own row,
  // so snapping a second time changes nothing: 5 goes to 4, and 4 stays 4.
  const Case cases[] = {{0, 1, 0},    {2, 5, 4},    {6, 8, 8},    {9, 12, 10},
                        {13, 14, 13}, {15, 17, 16}, {18, 20, 19}, {21, 23, 22},
                        {24, 26, 25}, {27, 29, 28}, {30, 32, 31}, {33, 35, 34},
                        {36, 37, 36}, {38, 40, 40}, {41, 44, 42}, {45, 63, 45}};
  for (const Case& c : cases) {
    for (int crs = c.from; crs <= c.to; ++crs)
      EXPECT_EQ(integer_ratio_coarse(crs), c.target) << crs;
  }
}

}  // namespace
}  // namespace tx81z
