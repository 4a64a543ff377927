// SPDX-License-Identifier: GPL-3.0-or-later
// Every parameter of a TX81Z voice as an editor shows and changes it: one
// table giving each parameter's place in the edit buffer (VoiceEdit), its
// range, the parameter change that carries it, a short label and how the
// synthesizer shows its value; setting a value with the synthesizer's rules
// kept, the parameter changes for an edit in the order the synthesizer needs
// them, the operator on/off switch, packing the edit buffer back into a
// voice record, and copying and swapping operators. Free of I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tx81z/formats.h"
#include "tx81z/voice_edit.h"

namespace tx81z {

using VoiceRecord = std::array<uint8_t, kVoiceRecordSize>;

// The groups of the two parameter changes, F0 43 1n gg pp dd F7: the group
// names the array of VoiceEdit and the parameter number is the index in it.
constexpr uint8_t kVoiceParameterGroup = 0x12;   // VCED
constexpr uint8_t kExtrasParameterGroup = 0x13;  // ACED
constexpr size_t kParameterChangeSize = 7;

// What a parameter is. The first group belongs to each of the four
// operators, the rest to the voice as a whole.
enum class Param : uint8_t {
  // an operator's
  kWave,                 // W1-W8
  kFixed,                // ratio or fixed frequency
  kCoarse,               // CRS: the ratio, or in fixed mode the frequency
  kRange,                // fixed frequency range, 255Hz-32KHz
  kFine,                 // FINE
  kDetune,               // -3..+3
  kAttackRate,           // AR
  kDecay1Rate,           // D1R
  kDecay1Level,          // D1L
  kDecay2Rate,           // D2R
  kReleaseRate,          // RR
  kEgShift,              // 96, 48, 24, 12 dB
  kOutputLevel,          // OUT
  kVelocitySensitivity,  // KVS
  kRateScaling,          // RS
  kLevelScaling,         // LS
  kEgBiasSensitivity,    // EBS
  kAmpModEnable,         // AME
  // the voice's
  kAlgorithm,
  kFeedback,
  kLfoWave,
  kLfoSpeed,
  kLfoDelay,
  kPitchModDepth,
  kAmpModDepth,
  kLfoSync,
  kPitchModSensitivity,
  kAmpModSensitivity,
  kTranspose,
  kPolyMono,
  kPitchBendRange,
  kPortamentoMode,
  kPortamentoTime,
  kFootVolume,
  kSustainSwitch,
  kPortamentoSwitch,
  kWheelPitch,
  kWheelAmplitude,
  kBreathPitch,
  kBreathAmplitude,
  kBreathPitchBias,
  kBreathEgBias,
  kReverbRate,
  kFootPitch,
  kFootAmplitude,
  kNameCharacter,  // one of the ten
};

constexpr int kOperatorCount = 4;
constexpr size_t kOperatorParamCount = static_cast<size_t>(Param::kAmpModEnable) + 1;  // 18

// One parameter of the table.
struct VoiceParam {
  Param param;
  int op = 0;          // operator 1-4; 0 for the voice's parameters
  int character = 0;   // 0-9, the name's characters
  uint8_t group = 0;   // kVoiceParameterGroup (VCED) or kExtrasParameterGroup (ACED)
  uint8_t number = 0;  // the parameter-change number, the index in that array
  int low = 0;         // the range the synthesizer takes
  int high = 0;
  const char* label = "";  // short, for a screen: "AR", "CRS", "ALG" ...
};

// The whole table: OP1's parameters, OP2's, OP3's, OP4's (each in the order
// of Param), then the voice's, then the name's ten characters.
std::span<const VoiceParam> voice_params();

// One entry of the table. `op` is 1-4; `character` 0-9. Anything else
// throws std::out_of_range, as does an operator's Param asked of the voice
// and the other way round.
const VoiceParam& operator_param(Param param, int op);
const VoiceParam& voice_param(Param param);
const VoiceParam& name_param(int character);

// Where an operator's parameters lie in the record and the edit buffer:
// block 0 is OP4, 1 OP2, 2 OP3, 3 OP1.
int operator_block(int op);

// The value as the edit buffer holds it.
int value_of(const VoiceEdit& voice, const VoiceParam& p);

struct ValueRange {
  int low = 0;
  int high = 0;
};
// The values the synthesizer takes for `p` in this voice: the table's range
// narrowed by the rules: FINE at most 7 while CRS is 0-3 (ratio below 1.00,
// or the lowest fixed frequencies), OP1's EG shift 0.
ValueRange allowed_range(const VoiceEdit& voice, const VoiceParam& p);

// Sets `p` to `value` brought into allowed_range(), and keeps the rules:
// a CRS set to 0-3 brings a FINE above 7 down to 7. Returns the value set.
int set_value(VoiceEdit& voice, const VoiceParam& p, int value);

// Every value of the table brought into its allowed range, as the
// synthesizer brings a voice it loads: RR 0 to 1, FINE down to 7 below
// ratio 1.00, OP1's EG shift 0, anything above its range to its maximum,
// a name character below blank to '$'.
void bring_into_range(VoiceEdit& voice);

// The value as the synthesizer shows it: the frequency for CRS ("1.00",
// "27.57", or "440Hz" in fixed mode, FINE included), "W1"-"W8", "-3".."+3"
// for detune, "96dB".."12dB", transpose as a note ("C3"), "off"/"on",
// "Poly"/"Mono", the LFO waves, "Full Time"/"Fingered" (always "Full Time"
// in poly, as the synthesizer shows it), the bias -50..+50, reverb "off"
// or 1-7, a name character as itself; numbers for the rest.
std::string shown_value(const VoiceEdit& voice, const VoiceParam& p);

// The number shown (and typed) for a value is the stored value plus this:
// 1 for the algorithm and the wave (1-8, W1-W8), -3 for detune (-3..+3),
// -50 for the breath controller's pitch bias; 0 for the rest.
int shown_offset(const VoiceParam& p);

// The operator's frequency as the synthesizer shows it: the ratio with two
// decimals, or the fixed frequency in Hz ("255Hz").
std::string frequency_text(const VoiceEdit& voice, int op);

// The voice's name (10 characters) and setting it: blank-padded or cut to
// ten, each character brought into 32-127.
std::string voice_name(const VoiceEdit& voice);
void set_voice_name(VoiceEdit& voice, std::string_view name);

// F0 43 1n gg pp dd F7 for `p` at `value`, n = `device`.
std::vector<uint8_t> parameter_change(const VoiceParam& p, int value, int device);

// The parameter changes that make the synthesizer's edit buffer, holding
// `before`, hold `after`: one for each value that differs, in table order,
// except that an operator's FINE and CRS go in the order the synthesizer
// takes them (a FINE of 7 or less first, then CRS; a CRS of 4 or more
// first, then a FINE above 7). A name goes as its changed characters.
std::vector<std::vector<uint8_t>> parameter_changes(const VoiceEdit& before, const VoiceEdit& after,
                                                    int device);

// Which operators sound: on[0] is OP1 ... on[3] OP4. Heard only, never part
// of a voice; the synthesizer sets all on whenever a voice is loaded.
using OperatorsOn = std::array<bool, kOperatorCount>;
constexpr OperatorsOn kAllOperatorsOn{true, true, true, true};
// F0 43 1n 12 5D dd F7, dd = OP1·8 + OP2·4 + OP3·2 + OP4.
std::vector<uint8_t> operator_switch_message(const OperatorsOn& on, int device);

// Whether `op` (1-4) is a carrier, heard directly, in `algorithm` (the
// stored 0-7, algorithms 1-8).
bool is_carrier(int algorithm, int op);
// Whether operator `from` modulates operator `to` in `algorithm` (0-7),
// for the algorithm's diagram. OP4 also modulates itself by the feedback.
bool modulates(int algorithm, int from, int to);
// A voice no note of which is heard: every carrier has output level 0, an
// attack rate of 0 or is switched off.
bool is_silent(const VoiceEdit& voice, const OperatorsOn& on = kAllOperatorsOn);

// The 128-byte voice record of a bank that unpack_voice() reads `voice`
// from: OP1's EG shift 0, the bytes a TX81Z does not use (84-127) zero.
VoiceRecord pack_voice(const VoiceEdit& voice);
// The same written over a record: the bits no parameter holds, bytes
// 84-127 and OP1's EG shift (which the synthesizer never uses) stay as they
// were, so that a voice unpacked and packed back unchanged leaves its record
// byte for byte the same.
void pack_voice_into(const VoiceEdit& voice, std::span<uint8_t, kVoiceRecordSize> record);

// Operator `from`'s parameters onto operator `to`, or the two exchanged
// (1-4 each). OP1's EG shift stays 0.
void copy_operator(VoiceEdit& voice, int from, int to);
void swap_operators(VoiceEdit& voice, int a, int b);

}  // namespace tx81z
