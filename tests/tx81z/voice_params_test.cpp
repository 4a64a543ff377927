// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/voice_params.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "support/bank_files.h"
#include "tx81z/kept_voice.h"
#include "voice_records.h"

namespace tx81z {
namespace {

using test_support::Fields;
using test_support::Record;
using test_support::RecordDraw;

// The same values travel in the messages as the group byte, 0x12 for VCED and 0x13 for ACED, as
// the expected bytes further down show.
constexpr uint8_t kVced = kVoiceParameterGroup;
constexpr uint8_t kAced = kExtrasParameterGroup;

// Sets the edit buffer's byte itself, no rule applied.
void put_raw(VoiceEdit& v, const VoiceParam& p, int value) {
  // at() throws for a number outside the array, so a wrong table entry fails the test instead of
  // writing past the end.
  uint8_t* slot = p.group == kVced ? &v.vced.at(p.number) : &v.aced.at(p.number);
  *slot = static_cast<uint8_t>(value);
}

// Each call makes its own draw from the seed, so a test's voice does not depend on what other
// tests have drawn.
VoiceEdit in_range_voice(uint32_t seed) {
  RecordDraw draw(seed);
  return unpack_voice(draw.voice(Fields::kInRange));
}

// Each operator parameter as the fact sheet lists it: its group, its
// number in the operator's block (13 VCED, 5 ACED), its range.
struct Expected {
  Param param;
  uint8_t group;
  int number;
  int low, high;
};
// The numbers here count within one operator's block; the test adds the block's start. Release
// rate is the only one whose range begins at 1.
constexpr Expected kOperatorSheet[] = {
    {Param::kAttackRate, kVced, 0, 0, 31},   {Param::kDecay1Rate, kVced, 1, 0, 31},
    {Param::kDecay2Rate, kVced, 2, 0, 31},   {Param::kReleaseRate, kVced, 3, 1, 15},
    {Param::kDecay1Level, kVced, 4, 0, 15},  {Param::kLevelScaling, kVced, 5, 0, 99},
    {Param::kRateScaling, kVced, 6, 0, 3},   {Param::kEgBiasSensitivity, kVced, 7, 0, 7},
    {Param::kAmpModEnable, kVced, 8, 0, 1},  {Param::kVelocitySensitivity, kVced, 9, 0, 7},
    {Param::kOutputLevel, kVced, 10, 0, 99}, {Param::kCoarse, kVced, 11, 0, 63},
    {Param::kDetune, kVced, 12, 0, 6},       {Param::kFixed, kAced, 0, 0, 1},
    {Param::kRange, kAced, 1, 0, 7},         {Param::kFine, kAced, 2, 0, 15},
    {Param::kWave, kAced, 3, 0, 7},          {Param::kEgShift, kAced, 4, 0, 3},
};
// These numbers are final positions in their arrays. VCED 70 is left out, and the name at 77-86 is
// checked through name_param.
constexpr Expected kVoiceSheet[] = {
    {Param::kAlgorithm, kVced, 52, 0, 7},
    {Param::kFeedback, kVced, 53, 0, 7},
    {Param::kLfoSpeed, kVced, 54, 0, 99},
    {Param::kLfoDelay, kVced, 55, 0, 99},
    {Param::kPitchModDepth, kVced, 56, 0, 99},
    {Param::kAmpModDepth, kVced, 57, 0, 99},
    {Param::kLfoSync, kVced, 58, 0, 1},
    {Param::kLfoWave, kVced, 59, 0, 3},
    {Param::kPitchModSensitivity, kVced, 60, 0, 7},
    {Param::kAmpModSensitivity, kVced, 61, 0, 3},
    {Param::kTranspose, kVced, 62, 0, 48},
    {Param::kPolyMono, kVced, 63, 0, 1},
    {Param::kPitchBendRange, kVced, 64, 0, 12},
    {Param::kPortamentoMode, kVced, 65, 0, 1},
    {Param::kPortamentoTime, kVced, 66, 0, 99},
    {Param::kFootVolume, kVced, 67, 0, 99},
    {Param::kSustainSwitch, kVced, 68, 0, 1},
    {Param::kPortamentoSwitch, kVced, 69, 0, 1},
    {Param::kWheelPitch, kVced, 71, 0, 99},
    {Param::kWheelAmplitude, kVced, 72, 0, 99},
    {Param::kBreathPitch, kVced, 73, 0, 99},
    {Param::kBreathAmplitude, kVced, 74, 0, 99},
    {Param::kBreathPitchBias, kVced, 75, 0, 100},  // 0-100, shown -50..+50
    {Param::kBreathEgBias, kVced, 76, 0, 99},
    {Param::kReverbRate, kAced, 20, 0, 7},
    {Param::kFootPitch, kAced, 21, 0, 99},
    {Param::kFootAmplitude, kAced, 22, 0, 99},
};

TEST(VoiceParams, EveryParameterHasTheFactSheetsMessageAndRange) {
  // The blocks lie OP4, OP2, OP3, OP1 in both arrays.
  const int vced_base[] = {39, 13, 26, 0};  // OP1 .. OP4
  // Both base arrays are indexed by op - 1. OP2's FINE is therefore ACED 5 + 2 = 7, and OP3's
  // output level is VCED 26 + 10 = 36.
  const int aced_base[] = {15, 5, 10, 0};
  for (int op = 1; op <= 4; ++op) {
    for (const Expected& e : kOperatorSheet) {
      const VoiceParam& p = operator_param(e.param, op);
      const std::string what = std::string(p.label) + " OP" + std::to_string(op);
      EXPECT_EQ(p.param, e.param) << what;
      EXPECT_EQ(p.op, op) << what;
      EXPECT_EQ(p.group, e.group) << what;
      EXPECT_EQ(p.number, (e.group == kVced ? vced_base : aced_base)[op - 1] + e.number) << what;
      EXPECT_EQ(p.low, e.low) << what;
      EXPECT_EQ(p.high, e.high) << what;
    }
  }
  for (const Expected& e : kVoiceSheet) {
    const VoiceParam& p = voice_param(e.param);
    EXPECT_EQ(p.param, e.param) << p.label;
    // An op of 0 marks a parameter of the whole voice; operator parameters carry 1 to 4.
    EXPECT_EQ(p.op, 0) << p.label;
    EXPECT_EQ(p.group, e.group) << p.label;
    EXPECT_EQ(p.number, e.number) << p.label;
    EXPECT_EQ(p.low, e.low) << p.label;
    EXPECT_EQ(p.high, e.high) << p.label;
  }
  // The ten name characters are ten separate parameters, VCED 77 to 86, each taking the codes 32
  // to 127.
  for (int c = 0; c < 10; ++c) {
    const VoiceParam& p = name_param(c);
    EXPECT_EQ(p.group, kVced);
    EXPECT_EQ(p.number, 77 + c);
    EXPECT_EQ(p.low, 32);
    EXPECT_EQ(p.high, 127);
  }
}

TEST(VoiceParams, TheTableCoversEveryEditBufferParameterOnce) {
  std::set<std::pair<int, int>> seen;
  for (const VoiceParam& p : voice_params()) {
    // insert() reports false in second when the pair is already there, which catches two entries
    // for one address.
    EXPECT_TRUE(seen.insert({p.group, p.number}).second) << p.label << " twice";
    EXPECT_NE(std::string(p.label), "");
  }
  std::set<std::pair<int, int>> wanted;
  // The wanted set stops at 86, so the pitch EG that unpack_voice puts at VCED 87-92 must not
  // appear in the table as a parameter.
  for (int n = 0; n <= 86; ++n) {
    if (n != 70) wanted.insert({kVced, n});  // chorus is the DX21's
  }
  for (int n = 0; n <= 22; ++n) wanted.insert({kAced, n});
  // Comparing whole sets catches both a missing parameter and one too many.
  EXPECT_EQ(seen, wanted);
  // Asking for a voice parameter by operator, an operator parameter without one, operator 5 or an
  // eleventh character must throw, not return some neighbouring entry.
  EXPECT_THROW(operator_param(Param::kAlgorithm, 1), std::out_of_range);
  EXPECT_THROW(operator_param(Param::kAttackRate, 5), std::out_of_range);
  EXPECT_THROW(voice_param(Param::kAttackRate), std::out_of_range);
  EXPECT_THROW(name_param(10), std::out_of_range);
}

TEST(VoiceParams, AChangeIsItsParameterChangeOnTheChannel) {
  // OP2's FINE is ACED 7, hence 0x13 0x07 and then the value 9. The channel goes into the low four
  // bits of the third byte: 0x10 with 5 gives 0x15.
  const std::vector<uint8_t> out = parameter_change(operator_param(Param::kFine, 2), 9, 5);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xF0, 0x43, 0x15, 0x13, 0x07, 0x09, 0xF7}));
  // The stored value is what goes out: 100 is sent as 100, although it is shown as +50.
  const std::vector<uint8_t> bias = parameter_change(voice_param(Param::kBreathPitchBias), 100, 0);
  EXPECT_EQ(bias, (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x12, 75, 100, 0xF7}));
}

// The ratio at FINE 0 and at its highest FINE for each CRS, as the
// synthesizer shows them.
constexpr const char* kRatios[64][2] = {
    {"0.50", "0.93"},   {"0.71", "1.32"},   {"0.78", "1.47"},   {"0.87", "1.62"},
    {"1.00", "1.93"},   {"1.41", "2.73"},   {"1.57", "3.04"},   {"1.73", "3.35"},
    {"2.00", "2.93"},   {"2.82", "4.14"},   {"3.00", "3.93"},   {"3.14", "4.61"},
    {"3.46", "5.08"},   {"4.00", "4.93"},   {"4.24", "5.55"},   {"4.71", "6.18"},
    {"5.00", "5.93"},   {"5.19", "6.81"},   {"5.65", "6.96"},   {"6.00", "6.93"},
    {"6.28", "7.75"},   {"6.92", "8.54"},   {"7.00", "7.93"},   {"7.07", "8.37"},
    {"7.85", "9.32"},   {"8.00", "8.93"},   {"8.48", "9.78"},   {"8.65", "10.27"},
    {"9.00", "9.93"},   {"9.42", "10.89"},  {"9.89", "11.19"},  {"10.00", "10.93"},
    {"10.38", "12.00"}, {"10.99", "12.46"}, {"11.00", "11.93"}, {"11.30", "12.60"},
    {"12.00", "12.93"}, {"12.11", "13.73"}, {"12.56", "14.03"}, {"12.72", "14.01"},
    {"13.00", "13.93"}, {"13.84", "15.46"}, {"14.00", "14.93"}, {"14.10", "15.42"},
    {"14.13", "15.60"}, {"15.00", "15.93"}, {"15.55", "16.83"}, {"15.57", "17.19"},
    {"15.70", "17.17"}, {"16.96", "18.24"}, {"17.27", "18.74"}, {"17.30", "18.92"},
    {"18.37", "19.65"}, {"18.84", "20.31"}, {"19.03", "20.65"}, {"19.78", "21.06"},
    {"20.41", "21.88"}, {"20.76", "22.38"}, {"21.20", "22.47"}, {"21.98", "23.45"},
    {"22.49", "24.11"}, {"23.55", "25.02"}, {"24.22", "25.84"}, {"25.95", "27.57"},
};

TEST(VoiceParams, RatiosAreShownAsTheSynthesizerShowsThem) {
  VoiceEdit v;
  const VoiceParam& coarse = operator_param(Param::kCoarse, 3);
  const VoiceParam& fine = operator_param(Param::kFine, 3);
  for (int crs = 0; crs < 64; ++crs) {
    // FINE has to go back to 0 in each round, because the round before left it at its highest
    // value.
    set_value(v, fine, 0);
    set_value(v, coarse, crs);
    EXPECT_EQ(shown_value(v, coarse), kRatios[crs][0]) << "CRS " << crs;
    set_value(v, fine, 15);  // held at 7 below ratio 1.00
    EXPECT_EQ(shown_value(v, coarse), kRatios[crs][1]) << "CRS " << crs;
  }
  // Between the ends each FINE step is a sixteenth of the family's value.
  set_value(v, coarse, 5);  // 1.41
  set_value(v, fine, 1);
  // One step is 1.41 / 16 = 0.088, which makes 1.498. The text cuts the digits off, so 1.49 is
  // expected and not 1.50.
  EXPECT_EQ(frequency_text(v, 3), "1.49");
  set_value(v, coarse, 14);  // 4.24, a corrected value at FINE 0
  set_value(v, fine, 1);
  // From the shown 4.24, a step of 0.088 would give 4.328 and so 4.32. The expected 4.31 fits a
  // start from 3 * 1.41 = 4.23, so the corrected value must not be carried into the other FINE
  // steps.
  EXPECT_EQ(frequency_text(v, 3), "4.31");
}

TEST(VoiceParams, FixedFrequenciesAreInHertz) {
  struct Case {
    int coarse, range, fine;
    const char* shown;
  };
  // CRS without its two low bits gives steps of 16 Hz, FINE adds single hertz and each range
  // doubles the result. CRS 8, range 3, FINE 5 is (32 + 5) * 8 = 296. With CRS 0-3 the base is 8
  // instead of 0, so CRS 1, range 1, FINE 12 held at 7 is (8 + 7) * 2 = 30.
  const Case cases[] = {
      {0, 0, 0, "8Hz"},     {3, 0, 7, "15Hz"},
      {4, 0, 0, "16Hz"},    {7, 0, 0, "16Hz"},  // the two low bits of CRS do not count
      {63, 0, 15, "255Hz"}, {63, 7, 15, "32640Hz"},
      {8, 3, 5, "296Hz"},   {1, 1, 12, "30Hz"},  // a file's FINE 12 below 4 sounds as 7
  };
  for (const Case& c : cases) {
    VoiceEdit v;
    v.aced[0] = 1;  // OP4 fixed
    // The bytes are written directly because set_value would already hold FINE at 7 for a low CRS,
    // and then the last case would not test what shown_value does with such a file.
    v.vced[11] = static_cast<uint8_t>(c.coarse);
    v.aced[1] = static_cast<uint8_t>(c.range);
    v.aced[2] = static_cast<uint8_t>(c.fine);
    EXPECT_EQ(shown_value(v, operator_param(Param::kCoarse, 4)), c.shown) << c.coarse;
  }
}

TEST(VoiceParams, OtherValuesAreShownAsTheSynthesizerShowsThem) {
  struct Case {
    Param param;
    int op, value;
    const char* shown;
  };
  const Case cases[] = {
      {Param::kWave, 1, 0, "W1"},
      {Param::kWave, 1, 7, "W8"},
      {Param::kDetune, 2, 0, "-3"},
      {Param::kDetune, 2, 3, "0"},
      {Param::kDetune, 2, 6, "+3"},
      {Param::kEgShift, 2, 0, "96dB"},
      {Param::kEgShift, 2, 3, "12dB"},
      {Param::kRange, 1, 2, "1KHz"},
      {Param::kAmpModEnable, 4, 1, "on"},
      {Param::kAttackRate, 4, 31, "31"},
      {Param::kAlgorithm, 0, 0, "1"},
      {Param::kAlgorithm, 0, 7, "8"},
      {Param::kLfoWave, 0, 0, "saw up"},
      {Param::kLfoWave, 0, 3, "S/Hold"},
      {Param::kTranspose, 0, 0, "C1"},
      {Param::kTranspose, 0, 1, "C#1"},
      {Param::kTranspose, 0, 24, "C3"},
      {Param::kTranspose, 0, 48, "C5"},
      {Param::kPolyMono, 0, 1, "Mono"},
      {Param::kBreathPitchBias, 0, 0, "-50"},
      {Param::kBreathPitchBias, 0, 50, "0"},
      {Param::kBreathPitchBias, 0, 100, "+50"},
      {Param::kReverbRate, 0, 0, "off"},
      {Param::kReverbRate, 0, 7, "7"},
      {Param::kLfoSync, 0, 0, "off"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh voice, since some texts depend on other parameters, as portamento
    // mode does on poly or mono.
    VoiceEdit v;
    // An op of 0 in the table means the parameter belongs to the voice and needs the other lookup.
    const VoiceParam& p = c.op == 0 ? voice_param(c.param) : operator_param(c.param, c.op);
    set_value(v, p, c.value);
    EXPECT_EQ(shown_value(v, p), c.shown) << p.label << " " << c.value;
  }
  // The numbers shown and typed, against the stored ones.
  EXPECT_EQ(shown_offset(voice_param(Param::kAlgorithm)), 1);
  // The number shown is the stored one plus this offset: wave 0 shows as W1, detune 0 as -3 and
  // bias 50 as 0.
  EXPECT_EQ(shown_offset(operator_param(Param::kWave, 2)), 1);
  EXPECT_EQ(shown_offset(operator_param(Param::kDetune, 2)), -3);
  EXPECT_EQ(shown_offset(voice_param(Param::kBreathPitchBias)), -50);
  EXPECT_EQ(shown_offset(operator_param(Param::kAttackRate, 2)), 0);
  // Fingered portamento works in mono only; in poly the synthesizer shows
  // full time.
  VoiceEdit v;
  const VoiceParam& mode = voice_param(Param::kPortamentoMode);
  set_value(v, mode, 1);
  EXPECT_EQ(shown_value(v, mode), "Full Time");
  set_value(v, voice_param(Param::kPolyMono), 1);
  EXPECT_EQ(shown_value(v, mode), "Fingered");
}

TEST(VoiceParams, TheNameIsTenCharacters) {
  VoiceEdit v;
  // A short name is padded with blanks, so nothing of a longer earlier name can remain; a long one
  // is cut after ten characters.
  set_voice_name(v, "BRASS");
  EXPECT_EQ(voice_name(v), "BRASS     ");
  set_voice_name(v, "A LONGER NAME");
  EXPECT_EQ(voice_name(v), "A LONGER N");
  EXPECT_EQ(shown_value(v, name_param(2)), "L");
  // The two strings are joined at run time because B is a hex digit: written as one literal,
  // "\x01B" would be a single character.
  set_voice_name(v, std::string("\x01") + "B");
  EXPECT_EQ(value_of(v, name_param(0)), ' ');  // below blank is brought up
}

TEST(VoiceParams, ValuesStayInsideTheirRangesAndTheSynthesizersRules) {
  VoiceEdit v = in_range_voice(3);
  struct Case {
    Param param;
    int op, asked, set;
  };
  // Requests outside a range land on its nearest end, 120 on 99 and 0 on 1 for release rate. OP1's
  // EG shift can only be 0, while OP2 takes 3.
  const Case cases[] = {
      {Param::kOutputLevel, 2, 120, 99},
      {Param::kOutputLevel, 2, -5, 0},
      {Param::kReleaseRate, 3, 0, 1},
      {Param::kEgShift, 1, 3, 0},
      {Param::kEgShift, 2, 3, 3},
      {Param::kTranspose, 0, 60, 48},
      {Param::kBreathPitchBias, 0, 100, 100},
  };
  for (const Case& c : cases) {
    const VoiceParam& p = c.op == 0 ? voice_param(c.param) : operator_param(c.param, c.op);
    // set_value returns the value it really stored, so a caller can tell when a request was held
    // back.
    EXPECT_EQ(set_value(v, p, c.asked), c.set) << p.label;
    EXPECT_EQ(value_of(v, p), c.set) << p.label;
  }
  // FINE stops at 7 below ratio 1.00 (CRS 0-3), in ratio and fixed mode.
  const VoiceParam& coarse = operator_param(Param::kCoarse, 4);
  const VoiceParam& fine = operator_param(Param::kFine, 4);
  for (int fixed = 0; fixed <= 1; ++fixed) {
    set_value(v, operator_param(Param::kFixed, 4), fixed);
    set_value(v, coarse, 3);
    // The upper limit of FINE depends on the current CRS, so allowed_range needs the voice as well
    // as the parameter.
    EXPECT_EQ(allowed_range(v, fine).high, 7);
    EXPECT_EQ(set_value(v, fine, 12), 7);
    set_value(v, coarse, 4);
    EXPECT_EQ(allowed_range(v, fine).high, 15);
    EXPECT_EQ(set_value(v, fine, 12), 12);
    // FINE still holds 12 from the step above. Moving CRS from 4 to 2 must take it to 7 in the
    // same call, or the voice would hold a pair the rule forbids.
    set_value(v, coarse, 2);  // lowering CRS brings FINE down with it
    EXPECT_EQ(value_of(v, fine), 7);
  }
  EXPECT_EQ(allowed_range(v, operator_param(Param::kEgShift, 1)).high, 0);
}

TEST(VoiceParams, AVoiceLoadedIsBroughtIntoRangeAsTheSynthesizerDoes) {
  VoiceEdit v;
  v.vced[3] = 0;     // OP4 RR
  v.vced[12] = 7;    // OP4 detune
  // OP2's CRS is VCED 13 + 11 = 24 and its FINE is ACED 5 + 2 = 7. Each value alone is within its
  // range; only the two together break the rule.
  v.vced[24] = 2;    // OP2 CRS below 4 ...
  v.aced[7] = 13;    // ... with FINE 13
  v.aced[19] = 2;    // OP1 EG shift
  v.vced[77] = 5;    // a control character in the name
  v.vced[62] = 60;   // transpose
  v.vced[75] = 100;  // the bias's top
  // The values above went straight into the arrays, as they would come from a file, so this call
  // alone has to put them right.
  bring_into_range(v);
  EXPECT_EQ(v.vced[3], 1);
  EXPECT_EQ(v.vced[12], 6);
  EXPECT_EQ(v.aced[7], 7);
  EXPECT_EQ(v.aced[19], 0);
  // The name byte 5 comes back as '$', code 36, so a control character is not simply raised to the
  // lowest allowed code, 32.
  EXPECT_EQ(v.vced[77], '$');
  EXPECT_EQ(v.vced[62], 48);
  // The bias goes up to 100, unlike the depths that end at 99, so a common limit of 99 would
  // damage a valid value here.
  EXPECT_EQ(v.vced[75], 100);
}

// The synthesizer's edit buffer as parameter changes reach it: a value
// above its range is ignored, and so is a FINE above 7 while CRS is 0-3.
void apply_as_the_synthesizer(VoiceEdit& buffer, const std::vector<uint8_t>& m) {
  // A failed ASSERT returns from this helper only; the calling test goes on and finds the
  // difference in its own comparison.
  ASSERT_EQ(m.size(), kParameterChangeSize);
  ASSERT_EQ(m[0], 0xF0);
  ASSERT_EQ(m[2] & 0xF0, 0x10);
  for (const VoiceParam& p : voice_params()) {
    if (p.group != m[3] || p.number != m[4]) continue;
    // A value that is too high is dropped without a failure. The buffer then keeps its old value,
    // and the caller's final comparison brings the loss to light.
    if (m[5] > p.high) return;
    // The check reads CRS from the buffer as it stands at this moment, which makes the outcome
    // depend on the order of the messages.
    if (p.param == Param::kFine && m[5] > 7 &&
        value_of(buffer, operator_param(Param::kCoarse, p.op)) < 4) {
      return;
    }
    // put_raw is needed here: set_value would clamp values and lower FINE along with CRS, and so
    // hide messages sent wrongly or not at all.
    put_raw(buffer, p, m[5]);
    return;
  }
  // Reaching this point means that a message addressed a group and number the parameter table does
  // not have.
  FAIL() << "no parameter " << int(m[3]) << " " << int(m[4]);
}

// Only group and number are kept, so a test can compare which parameters were sent, and in what
// order, apart from their values.
std::vector<std::pair<int, int>> sent(const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<std::pair<int, int>> out;
  for (const auto& m : messages) out.push_back({m[3], m[4]});
  return out;
}

TEST(VoiceParams, CoarseAndFineGoInTheOrderTheSynthesizerTakes) {
  const VoiceParam& coarse = operator_param(Param::kCoarse, 2);  // VCED 24
  const VoiceParam& fine = operator_param(Param::kFine, 2);      // ACED 7
  VoiceEdit before = in_range_voice(5);
  set_value(before, coarse, 5);
  set_value(before, fine, 12);

  // CRS down below 4 with FINE 12: FINE 7 first, then CRS.
  VoiceEdit lowered = before;
  // This one call changes two parameters, since FINE drops from 12 to 7 with CRS. That is why two
  // messages are expected.
  set_value(lowered, coarse, 2);
  const auto down = parameter_changes(before, lowered, 3);
  // In this order the buffer never holds a FINE above 7 beside a CRS below 4, not even between the
  // two messages.
  EXPECT_EQ(sent(down), (std::vector<std::pair<int, int>>{{kAced, 7}, {kVced, 24}}));
  EXPECT_EQ(down[0][5], 7);
  // This 0x13 is the channel byte, 0x10 with channel 3, and not the group byte that happens to
  // have the same value.
  EXPECT_EQ(down[0][2], 0x13);

  // From below 4 to a FINE above 7: CRS first.
  VoiceEdit raised = lowered;
  set_value(raised, coarse, 9);
  set_value(raised, fine, 14);
  // The order is reversed here: while CRS is still 2, the synthesizer would ignore a FINE of 14,
  // and it would stay at 7.
  EXPECT_EQ(sent(parameter_changes(lowered, raised, 0)),
            (std::vector<std::pair<int, int>>{{kVced, 24}, {kAced, 7}}));

  // Nothing for nothing changed; one message for one value.
  EXPECT_TRUE(parameter_changes(before, before, 0).empty());
  VoiceEdit one = before;
  set_value(one, operator_param(Param::kOutputLevel, 1), 12);
  EXPECT_EQ(sent(parameter_changes(before, one, 0)),
            (std::vector<std::pair<int, int>>{{kVced, 49}}));
}

TEST(VoiceParams, ANameGoesAsTheCharactersThatChanged) {
  VoiceEdit before;
  set_voice_name(before, "E.PIANO 1");
  VoiceEdit after = before;
  set_voice_name(after, "E.PIANA 2");
  const auto messages = parameter_changes(before, after, 0);
  // The names differ at their seventh and ninth characters, which are VCED 77 + 6 = 83 and 77 + 8
  // = 85. Unchanged characters send nothing.
  EXPECT_EQ(sent(messages), (std::vector<std::pair<int, int>>{{kVced, 83}, {kVced, 85}}));
  EXPECT_EQ(messages[0][5], 'A');
  EXPECT_EQ(messages[1][5], '2');
}

TEST(VoiceParams, EditsSentReachTheSynthesizersEditBufferWhole) {
  // Many random edits of real-looking voices: the changes, applied in the
  // order given by a synthesizer that drops what it does not take, leave
  // its edit buffer equal to the edited voice.
  RecordDraw draw(11);
  const auto params = voice_params();
  for (int round = 0; round < 400; ++round) {
    const VoiceEdit before = unpack_voice(draw.voice(Fields::kInRange));
    VoiceEdit after = before;
    const int edits = 1 + draw.pick(0, 5);
    for (int e = 0; e < edits; ++e) {
      const VoiceParam& p = params[draw.pick(0, static_cast<int>(params.size()) - 1)];
      // Values up to 127 go beyond most ranges on purpose. set_value brings them in, so the edited
      // voice is always one that editing can produce.
      set_value(after, p, draw.pick(0, 127));
    }
    // A move across ratio 1.00 with FINE on both sides of 7, often.
    const int op = 1 + draw.pick(0, 3);
    // CRS 0-7 falls on both sides of 4, so many rounds need CRS and FINE sent in the right order.
    // Picks from the full range of 0-63 would seldom get there.
    set_value(after, operator_param(Param::kCoarse, op), draw.pick(0, 7));
    set_value(after, operator_param(Param::kFine, op), draw.pick(0, 15));
    // The buffer starts as the unedited voice, just as the synthesizer would hold it before the
    // first change arrives.
    VoiceEdit buffer = before;
    for (const auto& m : parameter_changes(before, after, 0)) apply_as_the_synthesizer(buffer, m);
    // All parameters are compared, not just the edited ones, so a message that disturbs something
    // else fails as well.
    for (const VoiceParam& p : params) {
      ASSERT_EQ(value_of(buffer, p), value_of(after, p))
          << p.label << " OP" << p.op << " round " << round;
    }
  }
}

TEST(VoiceParams, TheOperatorSwitchIsOneBitAnOperator) {
  struct Case {
    OperatorsOn on;
    uint8_t dd;
  };
  // The flags are listed from OP1 to OP4, but OP1 is the highest bit: OP1 alone is 0x08, OP4 alone
  // is 0x01, and OP2 with OP3 is 4 + 2 = 0x06.
  const Case cases[] = {{kAllOperatorsOn, 0x0F},
                        {{true, false, false, false}, 0x08},
                        {{false, false, false, true}, 0x01},
                        {{false, true, true, false}, 0x06},
                        {{false, false, false, false}, 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(operator_switch_message(c.on, 9),
              (std::vector<uint8_t>{0xF0, 0x43, 0x19, 0x12, 0x5D, c.dd, 0xF7}));
  }
}

TEST(VoiceParams, CarriersOfEachAlgorithmAndSilence) {
  // The algorithm index counts from 0, so the fifth entry, "13", is what the synthesizer shows as
  // algorithm 5.
  const char* const carriers[8] = {"1", "1", "1", "1", "13", "123", "123", "1234"};
  for (int alg = 0; alg < 8; ++alg) {
    std::string got;
    for (int op = 1; op <= 4; ++op) {
      if (is_carrier(alg, op)) got += static_cast<char>('0' + op);
    }
    EXPECT_EQ(got, carriers[alg]) << "algorithm " << alg + 1;
  }
  // Who modulates whom, as "from>to" pairs.
  const char* const links[8] = {"4>3 3>2 2>1 ", "4>2 3>2 2>1 ", "4>1 3>2 2>1 ", "4>3 3>1 2>1 ",
                                "4>3 2>1 ",     "4>3 4>2 4>1 ", "4>3 ",         ""};
  for (int alg = 0; alg < 8; ++alg) {
    std::string got;
    // Both loops run downwards, which fixes the order of the pairs in the text: algorithm 5 gives
    // "4>3 2>1 ", with a blank after each pair.
    for (int from = 4; from >= 1; --from) {
      for (int to = 4; to >= 1; --to) {
        if (modulates(alg, from, to)) got += std::to_string(from) + ">" + std::to_string(to) + " ";
      }
    }
    EXPECT_EQ(got, links[alg]) << "algorithm " << alg + 1;
  }
  VoiceEdit v;
  set_value(v, voice_param(Param::kAlgorithm), 4);  // algorithm 5: carriers 1 and 3
  for (int op = 1; op <= 4; ++op) {
    // All attack rates are at their top, so for now only the output levels can decide whether the
    // voice is silent.
    set_value(v, operator_param(Param::kAttackRate, op), 31);
    set_value(v, operator_param(Param::kOutputLevel, op), op == 1 || op == 3 ? 0 : 99);
  }
  EXPECT_TRUE(is_silent(v));  // the loud modulators are not heard
  set_value(v, operator_param(Param::kOutputLevel, 3), 40);
  EXPECT_FALSE(is_silent(v));
  // The flags start with OP1, so the third one switches off OP3, the only carrier with any output.
  EXPECT_TRUE(is_silent(v, {true, true, false, true}));  // OP3 switched off
  // OP3 still has output 40 here; an attack rate of 0 alone is enough to make it silent.
  set_value(v, operator_param(Param::kAttackRate, 3), 0);
  EXPECT_TRUE(is_silent(v));  // an envelope that never rises
}

TEST(VoiceParams, PackingGivesBackWhatTheSynthesizerKeeps) {
  RecordDraw draw(21);
  std::vector<Record> records;
  // Three kinds of record are tried: arbitrary bits in the fields, values within their ranges, and
  // voices from dx_voice. Packing has to work for values out of range too.
  for (int i = 0; i < 300; ++i) records.push_back(draw.voice(Fields::kAnyBits));
  for (int i = 0; i < 100; ++i) records.push_back(draw.voice(Fields::kInRange));
  for (uint32_t s = 0; s < 20; ++s) records.push_back(test_support::dx_voice(s));
  for (const Record& r : records) {
    const VoiceEdit voice = unpack_voice(r);
    const VoiceRecord packed = pack_voice(voice);
    // Both sides go through voice_as_kept, because a drawn record may hold bits that no parameter
    // carries and that packing cannot bring back.
    ASSERT_EQ(voice_as_kept(packed), voice_as_kept(r));
    EXPECT_EQ(unpack_voice(packed).vced, voice.vced);
    EXPECT_EQ(unpack_voice(packed).aced, voice.aced);
    // pack_voice has no earlier record to draw on, so the bytes no parameter reaches come out as
    // 0.
    for (size_t i = 84; i < kVoiceRecordSize; ++i) ASSERT_EQ(packed[i], 0);
    EXPECT_EQ(packed[79] & 0x30, 0);  // OP1's EG shift
  }
}

TEST(VoiceParams, PackingOverARecordLeavesAnUneditedOneByteForByte) {
  // Any bytes at all, the test banks' included: bits no parameter holds,
  // OP1's EG shift and bytes 84-127 stay.
  RecordDraw draw(31);
  std::vector<Record> records;
  for (int i = 0; i < 300; ++i) records.push_back(draw.any_bytes());
  const std::vector<uint8_t> bank = test_support::voice_bank();
  for (int k = 0; k < kVoiceCount; ++k) {
    Record r;
    // Bank records start after the 6-byte header and lie 128 bytes apart, so the second voice
    // begins at byte 134.
    std::copy_n(bank.begin() + 6 + 128 * k, kVoiceRecordSize, r.begin());
    records.push_back(r);
  }
  for (const Record& r : records) {
    Record again = r;
    // pack_voice_into may write only the bits that belong to a parameter. Clearing a whole byte
    // first would lose the spare bits, and the comparison below would fail.
    pack_voice_into(unpack_voice(r), again);
    ASSERT_EQ(again, r);
  }
}

TEST(VoiceParams, EachParameterPacksIntoItsOwnBits) {
  // One edit over a record changes the bits of that parameter only, and
  // unpacks as the value set.
  RecordDraw draw(41);
  const Record r = draw.voice(Fields::kInRange);
  const VoiceEdit voice = unpack_voice(r);
  for (const VoiceParam& p : voice_params()) {
    // The synthesizer keeps no EG shift for OP1 and packing does not write it, so an edit to it
    // would not come back.
    if (p.param == Param::kEgShift && p.op == 1) continue;  // never packed
    VoiceEdit edited = voice;
    const int was = value_of(voice, p);
    const ValueRange range = allowed_range(voice, p);
    // The new value is the top of the range, or the bottom if the voice is already there: an
    // attack rate of 12 becomes 31, and 31 becomes 0.
    const int now = was == range.high ? range.low : range.high;
    if (now == was) continue;
    // set_value could lower FINE while CRS is being changed, which would alter a second byte and
    // break the count below.
    put_raw(edited, p, now);
    Record packed = r;
    pack_voice_into(edited, packed);
    EXPECT_EQ(value_of(unpack_voice(packed), p), now) << p.label << " OP" << p.op;
    int bytes_changed = 0;
    // Each comparison adds 1 for a byte that differs; every parameter in the table lies within a
    // single byte of the record.
    for (size_t i = 0; i < kVoiceRecordSize; ++i) bytes_changed += packed[i] != r[i];
    EXPECT_EQ(bytes_changed, 1) << p.label << " OP" << p.op;
    for (const VoiceParam& other : voice_params()) {
      // Comparing addresses works only if voice_params() hands out the same table on each call.
      if (&other == &p || (other.param == Param::kEgShift && other.op == 1)) continue;
      ASSERT_EQ(value_of(unpack_voice(packed), other), value_of(voice, other))
          << p.label << " OP" << p.op << " spilled into " << other.label << " OP" << other.op;
    }
  }
}

TEST(VoiceParams, OperatorsAreCopiedAndSwappedWhole) {
  const VoiceEdit voice = in_range_voice(51);
  // The helper lists one operator's values in table order, so equal lists mean that the operators
  // agree in all their parameters, VCED and ACED alike.
  auto of = [](const VoiceEdit& v, int op) {
    std::vector<int> values;
    for (const VoiceParam& p : voice_params()) {
      if (p.op == op) values.push_back(value_of(v, p));
    }
    return values;
  };
  VoiceEdit shifted = voice;
  // OP2 gets an EG shift other than 0, so the copy to OP1 below really has something to leave out.
  set_value(shifted, operator_param(Param::kEgShift, 2), 2);

  VoiceEdit copied = shifted;
  // The arguments are source, then target: OP4 takes OP2's values, while OP2 and the uninvolved
  // OP1 keep theirs.
  copy_operator(copied, 2, 4);
  EXPECT_EQ(of(copied, 4), of(shifted, 2));
  EXPECT_EQ(of(copied, 2), of(shifted, 2));
  EXPECT_EQ(of(copied, 1), of(shifted, 1));

  copy_operator(copied, 2, 1);  // OP1 takes everything but the EG shift
  EXPECT_EQ(value_of(copied, operator_param(Param::kEgShift, 1)), 0);
  EXPECT_EQ(value_of(copied, operator_param(Param::kOutputLevel, 1)),
            value_of(shifted, operator_param(Param::kOutputLevel, 2)));

  VoiceEdit swapped = shifted;
  swap_operators(swapped, 3, 4);
  EXPECT_EQ(of(swapped, 3), of(shifted, 4));
  EXPECT_EQ(of(swapped, 4), of(shifted, 3));
  // Swapping with OP1 cannot be complete, because OP1's EG shift has to stay 0. The attack rates
  // are checked in both directions to show that the rest does move.
  swap_operators(swapped, 2, 1);
  EXPECT_EQ(value_of(swapped, operator_param(Param::kEgShift, 1)), 0);
  EXPECT_EQ(value_of(swapped, operator_param(Param::kAttackRate, 1)),
            value_of(shifted, operator_param(Param::kAttackRate, 2)));
  EXPECT_EQ(value_of(swapped, operator_param(Param::kAttackRate, 2)),
            value_of(shifted, operator_param(Param::kAttackRate, 1)));
  // The swap of OP3 and OP4 made earlier must survive the swap of the other two.
  EXPECT_EQ(of(swapped, 3), of(shifted, 4));

  VoiceEdit same = voice;
  // With source and target the same, both calls must leave the voice as it was.
  copy_operator(same, 3, 3);
  swap_operators(same, 3, 3);
  EXPECT_EQ(same.vced, voice.vced);
  EXPECT_EQ(same.aced, voice.aced);
}

}  // namespace
}  // namespace tx81z
