// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/voice_params.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tx81z/note_names.h"

namespace tx81z {
namespace {

// Keeps one table entry for each voice parameter that can be edited, with its group, number, range
// and label, and builds reading, clamped writing, display text and parameter-change messages on
// it. Callers get an entry from operator_param(), voice_param() or name_param() and hand it to
// value_of(), set_value() or shown_value() together with a VoiceEdit, which holds all the state.
// The lookups work by position, so the field lists, the Param order and the index constants must
// change together. Packing into a bank record does not use the table: pack_voice_into() places the
// bits itself, as the inverse of unpack_voice().
constexpr int kEditOperatorSize = 13;   // VCED parameters of one operator
constexpr int kExtrasOperatorSize = 5;  // ACED parameters of one operator
constexpr int kRecordOperatorSize = 10;
// An operator number, not a block index: operator_block(1) is 3.
constexpr int kOp1 = 1;
// Counts the enumerators from kAlgorithm up to, but without, kNameCharacter, so a new voice-wide
// parameter must stand between these two.
constexpr int kVoiceParamCount =
    static_cast<int>(Param::kNameCharacter) - static_cast<int>(Param::kAlgorithm);  // 27
// The table holds 4 * 18 = 72 operator entries, then 27 voice entries from index 72, then the name
// characters from index 99.
constexpr int kFirstVoiceEntry = kOperatorCount * static_cast<int>(kOperatorParamCount);
constexpr int kFirstNameEntry = kFirstVoiceEntry + kVoiceParamCount;
constexpr int kNameFirstNumber = 77;
constexpr int kFineLimitBelowRatioOne = 7;  // FINE's maximum while CRS is 0-3
constexpr int kLowestFullFineCoarse = 4;
// One past the last VCED number, 92: the switches are no part of a stored voice and have no table
// entry.
constexpr uint8_t kOperatorSwitchNumber = 93;

// Where each operator parameter lies in its operator's block of the VCED
// (13 a block) or the ACED (5 a block), its range and label.
struct OperatorField {
  Param param;
  uint8_t group;
  int offset;
  int low, high;
  const char* label;
};
// The rows must stand in the order of the Param enumerators, because operator_param() uses the
// enumerator as an index into them. RR is the one row whose lowest value is 1, so a stored 0 is
// raised when it is clamped.
constexpr OperatorField kOperatorFields[kOperatorParamCount] = {
    {Param::kWave, kExtrasParameterGroup, 3, 0, 7, "WAVE"},
    {Param::kFixed, kExtrasParameterGroup, 0, 0, 1, "FIX"},
    {Param::kCoarse, kVoiceParameterGroup, 11, 0, 63, "CRS"},
    {Param::kRange, kExtrasParameterGroup, 1, 0, 7, "RNG"},
    {Param::kFine, kExtrasParameterGroup, 2, 0, 15, "FINE"},
    {Param::kDetune, kVoiceParameterGroup, 12, 0, 6, "DET"},
    {Param::kAttackRate, kVoiceParameterGroup, 0, 0, 31, "AR"},
    {Param::kDecay1Rate, kVoiceParameterGroup, 1, 0, 31, "D1R"},
    {Param::kDecay1Level, kVoiceParameterGroup, 4, 0, 15, "D1L"},
    {Param::kDecay2Rate, kVoiceParameterGroup, 2, 0, 31, "D2R"},
    {Param::kReleaseRate, kVoiceParameterGroup, 3, 1, 15, "RR"},
    {Param::kEgShift, kExtrasParameterGroup, 4, 0, 3, "SHFT"},
    {Param::kOutputLevel, kVoiceParameterGroup, 10, 0, 99, "OUT"},
    {Param::kVelocitySensitivity, kVoiceParameterGroup, 9, 0, 7, "KVS"},
    {Param::kRateScaling, kVoiceParameterGroup, 6, 0, 3, "RS"},
    {Param::kLevelScaling, kVoiceParameterGroup, 5, 0, 99, "LS"},
    {Param::kEgBiasSensitivity, kVoiceParameterGroup, 7, 0, 7, "EBS"},
    {Param::kAmpModEnable, kVoiceParameterGroup, 8, 0, 1, "AME"},
};

struct VoiceField {
  Param param;
  uint8_t group;
  // The number within the whole group, not an offset into a block as in OperatorField.
  int number;
  int low, high;
  const char* label;
};
// Must follow the Param order from kAlgorithm on, as voice_param() relies on it. VCED 70 (chorus)
// and 87-92 (pitch EG) have no row, so clamping and parameter_changes() pass over them; only
// packing and unpacking carry them.
constexpr VoiceField kVoiceFields[kVoiceParamCount] = {
    {Param::kAlgorithm, kVoiceParameterGroup, 52, 0, 7, "ALG"},
    {Param::kFeedback, kVoiceParameterGroup, 53, 0, 7, "FB"},
    {Param::kLfoWave, kVoiceParameterGroup, 59, 0, 3, "LFO"},
    {Param::kLfoSpeed, kVoiceParameterGroup, 54, 0, 99, "SPEED"},
    {Param::kLfoDelay, kVoiceParameterGroup, 55, 0, 99, "DELAY"},
    {Param::kPitchModDepth, kVoiceParameterGroup, 56, 0, 99, "PMD"},
    {Param::kAmpModDepth, kVoiceParameterGroup, 57, 0, 99, "AMD"},
    {Param::kLfoSync, kVoiceParameterGroup, 58, 0, 1, "SYNC"},
    {Param::kPitchModSensitivity, kVoiceParameterGroup, 60, 0, 7, "PMS"},
    {Param::kAmpModSensitivity, kVoiceParameterGroup, 61, 0, 3, "AMS"},
    {Param::kTranspose, kVoiceParameterGroup, 62, 0, 48, "TRPS"},
    {Param::kPolyMono, kVoiceParameterGroup, 63, 0, 1, "POLY"},
    {Param::kPitchBendRange, kVoiceParameterGroup, 64, 0, 12, "PB"},
    {Param::kPortamentoMode, kVoiceParameterGroup, 65, 0, 1, "PMODE"},
    {Param::kPortamentoTime, kVoiceParameterGroup, 66, 0, 99, "PTIME"},
    {Param::kFootVolume, kVoiceParameterGroup, 67, 0, 99, "FC VOL"},
    {Param::kSustainSwitch, kVoiceParameterGroup, 68, 0, 1, "FS SUS"},
    {Param::kPortamentoSwitch, kVoiceParameterGroup, 69, 0, 1, "FS POR"},
    {Param::kWheelPitch, kVoiceParameterGroup, 71, 0, 99, "MW PIT"},
    {Param::kWheelAmplitude, kVoiceParameterGroup, 72, 0, 99, "MW AMP"},
    {Param::kBreathPitch, kVoiceParameterGroup, 73, 0, 99, "BC PIT"},
    {Param::kBreathAmplitude, kVoiceParameterGroup, 74, 0, 99, "BC AMP"},
    {Param::kBreathPitchBias, kVoiceParameterGroup, 75, 0, 100, "BC BIAS"},
    {Param::kBreathEgBias, kVoiceParameterGroup, 76, 0, 99, "BC EG"},
    {Param::kReverbRate, kExtrasParameterGroup, 20, 0, 7, "REV"},
    {Param::kFootPitch, kExtrasParameterGroup, 21, 0, 99, "FC PIT"},
    {Param::kFootAmplitude, kExtrasParameterGroup, 22, 0, 99, "FC AMP"},
};

// Operators are laid out by number, 1 to 4, while their parameter numbers follow the block order
// 4, 2, 3, 1. CRS of OP3 lies in block 2 and so gets number 2 * 13 + 11 = 37; its FINE, in the
// ACED, gets 2 * 5 + 2 = 12.
std::vector<VoiceParam> make_table() {
  std::vector<VoiceParam> table;
  for (int op = 1; op <= kOperatorCount; ++op) {
    const int block = operator_block(op);
    for (const OperatorField& f : kOperatorFields) {
      const int base =
          f.group == kVoiceParameterGroup ? block * kEditOperatorSize : block * kExtrasOperatorSize;
      table.push_back(
          {f.param, op, 0, f.group, static_cast<uint8_t>(base + f.offset), f.low, f.high, f.label});
    }
  }
  for (const VoiceField& f : kVoiceFields) {
    table.push_back(
        {f.param, 0, 0, f.group, static_cast<uint8_t>(f.number), f.low, f.high, f.label});
  }
  for (int c = 0; c < static_cast<int>(kNameLength); ++c) {
    // All name entries share one Param and are told apart by the character index alone.
    table.push_back({Param::kNameCharacter, 0, c, kVoiceParameterGroup,
                     static_cast<uint8_t>(kNameFirstNumber + c), 32, 127, "NAME"});
  }
  return table;
}

// Built on the first call and not changed afterwards, so references and spans into it stay valid
// while the program runs.
const std::vector<VoiceParam>& table() {
  static const std::vector<VoiceParam> entries = make_table();
  return entries;
}

// Holds only as long as the operator parameters come first in Param and kAmpModEnable is the last
// of them.
bool is_operator_param(Param p) { return p <= Param::kAmpModEnable; }

// Gives raw access without clamping. set_value() clamps before it writes here; other callers must
// store a value that is already in range.
uint8_t& slot_of(VoiceEdit& voice, const VoiceParam& p) {
  return p.group == kVoiceParameterGroup ? voice.vced.at(p.number) : voice.aced.at(p.number);
}

// ---- how the synthesizer shows values ----

// The displayed ratio ×100 of each CRS at FINE 0, the firmware's rounding
// fixes included.
constexpr int kRatioAtFineZero[64] = {
    50,   71,   78,   87,   100,  141,  157,  173,  200,  282,  300,  314,  346,  400,  424,  471,
    500,  519,  565,  600,  628,  692,  700,  707,  785,  800,  848,  865,  900,  942,  989,  1000,
    1038, 1099, 1100, 1130, 1200, 1211, 1256, 1272, 1300, 1384, 1400, 1410, 1413, 1500, 1555, 1557,
    1570, 1696, 1727, 1730, 1837, 1884, 1903, 1978, 2041, 2076, 2120, 2198, 2249, 2355, 2422, 2595};

// Each CRS is a family (1.00, about √2, π/2, √3, ×100) times a multiplier
// m (m = 0 stands for ×0.5): the CRS values of each family, m = 0 to 15.
constexpr int kFamilies[4] = {100, 141, 157, 173};
// Each CRS from 0 to 63 stands in exactly one place, so the search in ratio_hundredths() finds one
// family and one multiplier for it.
constexpr uint8_t kFamilyCoarse[4][16] = {
    {0, 4, 8, 10, 13, 16, 19, 22, 25, 28, 31, 34, 36, 40, 42, 45},
    {1, 5, 9, 14, 18, 23, 26, 30, 35, 39, 43, 46, 49, 52, 55, 58},
    {2, 6, 11, 15, 20, 24, 29, 33, 38, 44, 48, 50, 53, 56, 59, 61},
    {3, 7, 12, 17, 21, 27, 32, 37, 41, 47, 51, 54, 57, 60, 62, 63},
};

// The ratio ×100 the synthesizer shows for CRS and FINE: each FINE step
// adds a sixteenth of the family's value (an eighth below ratio 1.00).
int ratio_hundredths(int coarse, int fine) {
  // FINE 0 needs its own table because the formula does not always give the shown number: CRS 14
  // is family 141 with m = 3, which computes to 423, while the table says 424.
  if (fine == 0) return kRatioAtFineZero[coarse];
  for (int f = 0; f < 4; ++f) {
    for (int m = 0; m < 16; ++m) {
      if (kFamilyCoarse[f][m] != coarse) continue;
      // CRS 5 with FINE 8 is family 141, m = 1: a = 24, and 24 * 141 / 16 is cut to 211, shown as
      // 2.11. CRS 0 with FINE 7 gives a = 15 and 93, still below 1.00.
      const int a = m == 0 ? 8 + fine : 16 * m + fine;
      return a * kFamilies[f] / 16;
    }
  }
  return 0;
}

// Hz = (B + FINE) · 2^RANGE, B = 8 for CRS 0-3, else 16 · (CRS div 4).
int fixed_hz(int coarse, int range, int fine) {
  // The integer division makes four neighbouring CRS values share a base: CRS 8-11 all give 32.
  // CRS 10 with FINE 3 and RANGE 2 is (32 + 3) * 4 = 140 Hz.
  const int base = coarse < kLowestFullFineCoarse ? 8 : 16 * (coarse / 4);
  return (base + fine) << range;
}

// Each name is about the highest frequency of its range: CRS 63 with FINE 15 gives 240 + 15 = 255
// Hz at RANGE 0, and the figure doubles with each step.
constexpr const char* kRangeNames[] = {"255Hz", "510Hz", "1KHz",  "2KHz",
                                       "4KHz",  "8KHz",  "16KHz", "32KHz"};
constexpr const char* kEgShiftNames[] = {"96dB", "48dB", "24dB", "12dB"};
constexpr const char* kLfoWaveNames[] = {"saw up", "square", "triangl", "S/Hold"};
constexpr int kTransposeNoteOffset = 36;  // transpose 0 is C1, 24 C3

// A value outside the list is shown as a plain number instead of being used as an index, since a
// VoiceEdit may hold values that were not clamped.
template <size_t N>
std::string pick(const char* const (&names)[N], int value) {
  if (value >= 0 && value < static_cast<int>(N)) return names[value];
  return std::to_string(value);
}

std::string signed_text(int value) {
  return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

std::string off_on(int value) { return value == 0 ? "off" : "on"; }

// 127 is within a name character's range but is shown as '?'.
char printable(int c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?'; }

int clamp_to(int value, ValueRange range) { return std::clamp(value, range.low, range.high); }

// ---- packing ----

void put(uint8_t& byte, int first, int count, uint8_t value) {
  // With first 3 and count 2 the mask is 0x18, so a value of 2 sets 0x10 and the other six bits of
  // the byte stay. Value bits beyond the field's width are cut off, not carried into its
  // neighbour.
  const uint8_t mask = static_cast<uint8_t>(((1u << count) - 1) << first);
  byte = static_cast<uint8_t>((byte & ~mask) | ((value << first) & mask));
}

}  // namespace

std::span<const VoiceParam> voice_params() { return table(); }

// The blocks lie in the order OP4, OP2, OP3, OP1 in the record and the edit buffer alike. Code
// that addresses a block must come through here rather than use op - 1.
int operator_block(int op) {
  switch (op) {
    case 4:
      return 0;
    case 2:
      return 1;
    case 3:
      return 2;
    case 1:
      return 3;
    default:
      throw std::out_of_range("operator number");
  }
}

const VoiceParam& operator_param(Param param, int op) {
  if (!is_operator_param(param) || op < 1 || op > kOperatorCount) {
    throw std::out_of_range("operator parameter");
  }
  // The position uses the operator number, not its block, matching the order in which make_table()
  // adds the entries.
  return table()[static_cast<size_t>(op - 1) * kOperatorParamCount + static_cast<size_t>(param)];
}

const VoiceParam& voice_param(Param param) {
  // Name characters are refused because several entries share that Param; name_param() picks one
  // by its index.
  if (is_operator_param(param) || param == Param::kNameCharacter) {
    throw std::out_of_range("voice parameter");
  }
  return table()[kFirstVoiceEntry + static_cast<int>(param) - static_cast<int>(Param::kAlgorithm)];
}

const VoiceParam& name_param(int character) {
  if (character < 0 || character >= static_cast<int>(kNameLength)) {
    throw std::out_of_range("name character");
  }
  return table()[static_cast<size_t>(kFirstNameEntry + character)];
}

// Returns the byte as stored, which can lie above the entry's range until bring_into_range() or
// set_value() has clamped it.
int value_of(const VoiceEdit& voice, const VoiceParam& p) {
  return p.group == kVoiceParameterGroup ? voice.vced.at(p.number) : voice.aced.at(p.number);
}

// The range depends on the voice as it stands: FINE reaches 15 only while the same operator's CRS
// is 4 or more, so a caller setting both must set CRS first. OP1's EG shift is pinned to 0.
ValueRange allowed_range(const VoiceEdit& voice, const VoiceParam& p) {
  ValueRange range{p.low, p.high};
  if (p.param == Param::kFine &&
      value_of(voice, operator_param(Param::kCoarse, p.op)) < kLowestFullFineCoarse) {
    range.high = kFineLimitBelowRatioOne;
  }
  if (p.param == Param::kEgShift && p.op == kOp1) range.high = 0;
  return range;
}

// Returns the value really stored, which may differ from the one asked for.
int set_value(VoiceEdit& voice, const VoiceParam& p, int value) {
  const int v = clamp_to(value, allowed_range(voice, p));
  slot_of(voice, p) = static_cast<uint8_t>(v);
  // A new CRS can narrow FINE's range, so FINE is clamped again at once. Going from CRS 4 with
  // FINE 12 to CRS 2 leaves FINE at 7, and raising CRS afterwards does not bring the 12 back.
  if (p.param == Param::kCoarse) {
    const VoiceParam& fine = operator_param(Param::kFine, p.op);
    slot_of(voice, fine) =
        static_cast<uint8_t>(clamp_to(value_of(voice, fine), allowed_range(voice, fine)));
  }
  return v;
}

void bring_into_range(VoiceEdit& voice) {
  for (const VoiceParam& p : table()) {
    const int v = value_of(voice, p);
    // A name character below 32 becomes '$' here; clamping alone would turn it into a space.
    set_value(voice, p, p.param == Param::kNameCharacter && v < p.low ? '$' : v);
  }
}

// What to add to a stored value to get the shown number: detune 0-6 reads as -3 to +3.
// shown_value() writes the same offsets out itself, so a change here must be made there too.
int shown_offset(const VoiceParam& p) {
  switch (p.param) {
    case Param::kAlgorithm:
    case Param::kWave:
      return 1;
    case Param::kDetune:
      return -3;
    case Param::kBreathPitchBias:
      return -50;
    default:
      return 0;
  }
}

std::string frequency_text(const VoiceEdit& voice, int op) {
  // The cap keeps the CRS within the 64 entries of the ratio table even when the voice was not
  // brought into range.
  const int coarse = std::min(value_of(voice, operator_param(Param::kCoarse, op)), 63);
  int fine = std::min(value_of(voice, operator_param(Param::kFine, op)), 15);
  // Below ratio 1.00 the synthesizer holds FINE at 7 whatever a file says.
  if (coarse < kLowestFullFineCoarse) fine = std::min(fine, kFineLimitBelowRatioOne);
  if (value_of(voice, operator_param(Param::kFixed, op)) != 0) {
    const int range = std::min(value_of(voice, operator_param(Param::kRange, op)), 7);
    return std::to_string(fixed_hz(coarse, range, fine)) + "Hz";
  }
  const int ratio = ratio_hundredths(coarse, fine);
  // Hundredths below ten need a leading zero: a ratio of 707 has 7 hundredths and must read 7.07,
  // not 7.7.
  std::string cents = std::to_string(ratio % 100);
  if (cents.size() < 2) cents.insert(0, "0");
  return std::to_string(ratio / 100) + "." + cents;
}

std::string shown_value(const VoiceEdit& voice, const VoiceParam& p) {
  const int v = value_of(voice, p);
  switch (p.param) {
    case Param::kWave:
      return "W" + std::to_string(v + 1);
    case Param::kFixed:
      return v == 0 ? "ratio" : "fixed";
    // Shows the resulting frequency rather than the CRS number, so this text also changes with
    // FIX, RNG and FINE.
    case Param::kCoarse:
      return frequency_text(voice, p.op);
    case Param::kRange:
      return pick(kRangeNames, v);
    case Param::kDetune:
      return signed_text(v - 3);
    case Param::kEgShift:
      return pick(kEgShiftNames, v);
    case Param::kAmpModEnable:
    case Param::kLfoSync:
    case Param::kSustainSwitch:
    case Param::kPortamentoSwitch:
      return off_on(v);
    case Param::kAlgorithm:
      return std::to_string(v + 1);
    case Param::kLfoWave:
      return pick(kLfoWaveNames, v);
    case Param::kTranspose:
      // A stored transpose of 24 becomes note 60, C3. The cap at kHighestNote is for stored values
      // far above the usual limit of 48.
      return note_name(std::min(v + kTransposeNoteOffset, kHighestNote));
    case Param::kPolyMono:
      return v == 0 ? "Poly" : "Mono";
    case Param::kPortamentoMode: {
      // Fingered portamento works only in mono; in poly the synthesizer
      // shows full time whatever is stored.
      const bool mono = value_of(voice, voice_param(Param::kPolyMono)) != 0;
      return v != 0 && mono ? "Fingered" : "Full Time";
    }
    case Param::kBreathPitchBias:
      return signed_text(v - 50);
    case Param::kReverbRate:
      return v == 0 ? "off" : std::to_string(v);
    case Param::kNameCharacter:
      return std::string(1, printable(v));
    default:
      return std::to_string(v);
  }
}

// The result always has the full name length; trailing spaces are not trimmed.
std::string voice_name(const VoiceEdit& voice) {
  std::string name;
  for (int c = 0; c < static_cast<int>(kNameLength); ++c) {
    name += printable(value_of(voice, name_param(c)));
  }
  return name;
}

void set_voice_name(VoiceEdit& voice, std::string_view name) {
  for (int c = 0; c < static_cast<int>(kNameLength); ++c) {
    // A short name is padded with spaces and a long one cut. Without the unsigned cast a byte
    // above 127 could turn negative and be clamped to a space; as it is, it becomes 127.
    const int ch = c < static_cast<int>(name.size()) ? static_cast<unsigned char>(name[c]) : ' ';
    set_value(voice, name_param(c), ch);
  }
}

std::vector<uint8_t> parameter_change(const VoiceParam& p, int value, int device) {
  // The value is cut to seven bits because a MIDI data byte must not have its top bit set. Unlike
  // the bulk dumps, this message carries no checksum.
  const uint8_t message[kParameterChangeSize] = {
      kSysExStart, kYamaha, 0x10, p.group, p.number, static_cast<uint8_t>(value & 0x7F), kSysExEnd};
  return addressed(message, static_cast<uint8_t>(device));
}

// Gives the messages that turn `before` into `after`, in table order except for a FINE that must
// go ahead of its CRS. Equal voices give an empty list.
std::vector<std::vector<uint8_t>> parameter_changes(const VoiceEdit& before, const VoiceEdit& after,
                                                    int device) {
  std::vector<std::vector<uint8_t>> messages;
  auto changed = [&](const VoiceParam& p) { return value_of(before, p) != value_of(after, p); };
  auto send = [&](const VoiceParam& p) {
    messages.push_back(parameter_change(p, value_of(after, p), device));
  };
  for (const VoiceParam& p : table()) {
    if (!changed(p)) continue;
    if (p.param == Param::kCoarse) {
      // The synthesizer drops a FINE above 7 while CRS is 0-3: a FINE that
      // fits under any CRS goes first, a larger one after its CRS.
      const VoiceParam& fine = operator_param(Param::kFine, p.op);
      // Going from CRS 10, FINE 12 to CRS 2, FINE 5 sends FINE 5 and then CRS 2. In the other
      // direction FINE 12 waits for its own turn, which comes after CRS in the table.
      if (changed(fine) && value_of(after, fine) <= kFineLimitBelowRatioOne) send(fine);
      send(p);
      continue;
    }
    // This test must stay the exact counterpart of the one in the CRS branch, or a FINE would be
    // sent twice or not at all.
    if (p.param == Param::kFine && changed(operator_param(Param::kCoarse, p.op)) &&
        value_of(after, p) <= kFineLimitBelowRatioOne) {
      continue;  // sent before its CRS
    }
    send(p);
  }
  return messages;
}

std::vector<uint8_t> operator_switch_message(const OperatorsOn& on, int device) {
  // The bits run against the operator numbers: on[0], which is OP1, sets 8 and OP4 sets 1. With
  // only OP1 and OP3 on, the byte is 8 + 2 = 10.
  const uint8_t dd =
      static_cast<uint8_t>((on[0] ? 8 : 0) | (on[1] ? 4 : 0) | (on[2] ? 2 : 0) | (on[3] ? 1 : 0));
  const uint8_t message[kParameterChangeSize] = {
      kSysExStart, kYamaha, 0x10, kVoiceParameterGroup, kOperatorSwitchNumber, dd, kSysExEnd};
  return addressed(message, static_cast<uint8_t>(device));
}

// `algorithm` is the stored value 0-7, one less than the number shown. Stored 4 has the mask 0x5,
// so OP1 and OP3 are its carriers. Arguments out of range give false.
bool is_carrier(int algorithm, int op) {
  // Bit op-1 set for each carrier of algorithms 1-8.
  constexpr uint8_t kCarriers[8] = {0x1, 0x1, 0x1, 0x1, 0x5, 0x7, 0x7, 0xF};
  if (algorithm < 0 || algorithm > 7 || op < 1 || op > kOperatorCount) return false;
  return (kCarriers[algorithm] >> (op - 1) & 1) != 0;
}

bool modulates(int algorithm, int from, int to) {
  // Each algorithm's links, a pair of operator numbers, modulator first.
  struct Link {
    int from, to;
  };
  // Pairs of zeros fill the rows of algorithms with fewer than three links. They cannot match,
  // because operator numbers below 1 are turned away before the search.
  static constexpr Link kLinks[8][3] = {
      {{4, 3}, {3, 2}, {2, 1}}, {{3, 2}, {4, 2}, {2, 1}}, {{3, 2}, {2, 1}, {4, 1}},
      {{4, 3}, {3, 1}, {2, 1}}, {{2, 1}, {4, 3}, {0, 0}}, {{4, 1}, {4, 2}, {4, 3}},
      {{4, 3}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}},
  };
  if (algorithm < 0 || algorithm > 7 || from < 1 || to < 1) return false;
  for (const Link& link : kLinks[algorithm]) {
    if (link.from == from && link.to == to) return true;
  }
  return false;
}

// Silent means that no carrier is switched on with both an output level and an attack rate above
// 0. Modulators are not looked at, since they are heard only through a carrier.
bool is_silent(const VoiceEdit& voice, const OperatorsOn& on) {
  // The mask keeps the algorithm within 0-7; a larger number would leave is_carrier() with no
  // carriers, and the voice would pass for silent.
  const int algorithm = value_of(voice, voice_param(Param::kAlgorithm)) & 7;
  for (int op = 1; op <= kOperatorCount; ++op) {
    if (!is_carrier(algorithm, op) || !on[op - 1]) continue;
    if (value_of(voice, operator_param(Param::kOutputLevel, op)) > 0 &&
        value_of(voice, operator_param(Param::kAttackRate, op)) > 0) {
      return false;
    }
  }
  return true;
}

// Starts from an all-zero record, so bits that a VoiceEdit does not hold come out as 0. To keep
// them, pack into the existing record with pack_voice_into().
VoiceRecord pack_voice(const VoiceEdit& voice) {
  VoiceRecord record{};
  pack_voice_into(voice, record);
  return record;
}

// Changes only the bits it names and leaves the rest of the record as it was. Each put() has the
// same byte, first bit and width as the matching bits() call in unpack_voice(), so the two must be
// changed together.
void pack_voice_into(const VoiceEdit& voice, std::span<uint8_t, kVoiceRecordSize> r) {
  const auto& v = voice.vced;
  for (int k = 0; k < kOperatorCount; ++k) {
    uint8_t* op = r.data() + k * kRecordOperatorSize;
    const uint8_t* p = v.data() + k * kEditOperatorSize;
    put(op[0], 0, 5, p[0]);   // AR
    put(op[1], 0, 5, p[1]);   // D1R
    put(op[2], 0, 5, p[2]);   // D2R
    put(op[3], 0, 4, p[3]);   // RR
    put(op[4], 0, 4, p[4]);   // D1L
    put(op[5], 0, 7, p[5]);   // level scaling
    put(op[9], 3, 2, p[6]);   // rate scaling
    put(op[6], 3, 3, p[7]);   // EG bias sensitivity
    put(op[6], 6, 1, p[8]);   // amplitude modulation enable
    put(op[6], 0, 3, p[9]);   // key velocity sensitivity
    put(op[7], 0, 7, p[10]);  // output level
    put(op[8], 0, 6, p[11]);  // coarse frequency
    put(op[9], 0, 3, p[12]);  // detune
  }
  // Byte 40 is shared: algorithm in bits 0-2, feedback in bits 3-5 and LFO sync in bit 6.
  put(r[40], 0, 3, v[52]);  // algorithm
  put(r[40], 3, 3, v[53]);  // feedback
  put(r[41], 0, 7, v[54]);  // LFO speed
  put(r[42], 0, 7, v[55]);  // LFO delay
  put(r[43], 0, 7, v[56]);  // pitch modulation depth
  put(r[44], 0, 7, v[57]);  // amplitude modulation depth
  put(r[40], 6, 1, v[58]);  // LFO sync
  put(r[45], 0, 2, v[59]);  // LFO wave
  put(r[45], 4, 3, v[60]);  // pitch modulation sensitivity
  put(r[45], 2, 2, v[61]);  // amplitude modulation sensitivity
  put(r[46], 0, 6, v[62]);  // transpose
  put(r[48], 3, 1, v[63]);  // poly / mono
  put(r[47], 0, 4, v[64]);  // pitch-bend range
  put(r[48], 0, 1, v[65]);  // portamento mode
  put(r[49], 0, 7, v[66]);  // portamento time
  put(r[50], 0, 7, v[67]);  // foot controller volume
  put(r[48], 2, 1, v[68]);  // sustain foot switch
  put(r[48], 1, 1, v[69]);  // portamento foot switch
  put(r[48], 4, 1, v[70]);  // chorus (DX21)
  for (size_t i = 0; i < 6; ++i) put(r[51 + i], 0, 7, v[71 + i]);  // wheel and breath
  for (size_t i = 0; i < kNameLength; ++i) put(r[kVoiceNameOffset + i], 0, 7, v[77 + i]);
  for (size_t i = 0; i < 6; ++i) put(r[67 + i], 0, 7, v[87 + i]);  // pitch EG rates, levels

  const auto& a = voice.aced;
  for (int k = 0; k < kOperatorCount; ++k) {
    // Each operator has a pair of bytes from 73 on, in block order: OP4 has 73 and 74, OP1 has 79
    // and 80.
    uint8_t& m = r[73 + 2 * k];
    uint8_t& m1 = r[74 + 2 * k];
    const uint8_t* p = a.data() + k * kExtrasOperatorSize;
    put(m, 3, 1, p[0]);   // fixed frequency
    put(m, 0, 3, p[1]);   // fixed range
    put(m1, 0, 4, p[2]);  // frequency fine
    put(m1, 4, 3, p[3]);  // waveform
    // OP1's EG shift is never used by the synthesizer: the record's bits stay.
    if (k != operator_block(kOp1)) put(m, 4, 2, p[4]);
  }
  put(r[81], 0, 3, a[20]);  // reverb rate
  put(r[82], 0, 7, a[21]);  // foot controller pitch
  put(r[83], 0, 7, a[22]);  // foot controller amplitude
}

// Copies both parts of an operator whole, so a CRS and FINE that fitted together still do. An
// invalid operator number throws before anything has changed.
void copy_operator(VoiceEdit& voice, int from, int to) {
  const int f = operator_block(from);
  const int t = operator_block(to);
  if (f == t) return;
  std::copy_n(voice.vced.begin() + f * kEditOperatorSize, kEditOperatorSize,
              voice.vced.begin() + t * kEditOperatorSize);
  std::copy_n(voice.aced.begin() + f * kExtrasOperatorSize, kExtrasOperatorSize,
              voice.aced.begin() + t * kExtrasOperatorSize);
  // The copied block may bring another operator's EG shift, which OP1 must not have.
  if (to == kOp1) slot_of(voice, operator_param(Param::kEgShift, kOp1)) = 0;
}

void swap_operators(VoiceEdit& voice, int a, int b) {
  const int x = operator_block(a);
  const int y = operator_block(b);
  std::swap_ranges(voice.vced.begin() + x * kEditOperatorSize,
                   voice.vced.begin() + (x + 1) * kEditOperatorSize,
                   voice.vced.begin() + y * kEditOperatorSize);
  std::swap_ranges(voice.aced.begin() + x * kExtrasOperatorSize,
                   voice.aced.begin() + (x + 1) * kExtrasOperatorSize,
                   voice.aced.begin() + y * kExtrasOperatorSize);
  // Needed when OP1 takes part in the swap. The other operator then receives OP1's shift and its
  // own is lost, so swapping twice does not bring it back.
  slot_of(voice, operator_param(Param::kEgShift, kOp1)) = 0;
}

}  // namespace tx81z
