// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/parameter_change.h"

#include <cstdio>

#include "tx81z/formats.h"

namespace sim {

namespace {

// The VCED's operator blocks, in the dump's order OP4, OP2, OP3, OP1; the
// ACED's the same, five parameters each.
constexpr int kOperatorOfBlock[4] = {4, 2, 3, 1};
// A VCED operator number splits by this size: number / 13 is the block, number % 13 the parameter.
// VCED 24 gives block 1 (OP2) and parameter 11 (CRS).
constexpr uint8_t kVoiceOperatorBlock = 13;
constexpr uint8_t kAdditionalOperatorBlock = 5;
constexpr uint8_t kVoiceOperatorParameters = 4 * kVoiceOperatorBlock;  // 52
constexpr uint8_t kAdditionalOperatorParameters = 4 * kAdditionalOperatorBlock;

constexpr uint8_t kCoarseOffset = 11;         // CRS in a VCED operator block
constexpr uint8_t kFineOffset = 2;            // FINE in an ACED operator block
constexpr uint8_t kLowestFullFineCoarse = 4;  // below it the FINE page stops at 7
constexpr uint8_t kFineMaximumLowCoarse = 7;

constexpr uint8_t kVoiceNameFirst = 77;
constexpr uint8_t kVoiceKeptEnd = 87;  // 87-92 (the DX21's pitch EG) are ignored
constexpr uint8_t kAdditionalEnd = 23;
constexpr uint8_t kRemoteFirst = 64;
constexpr uint8_t kRemoteLast = 75;

constexpr uint8_t kInstrumentBlock = 12;
constexpr uint8_t kInstruments = 8;
constexpr uint8_t kInstrumentParameters = kInstruments * kInstrumentBlock;  // 96
constexpr uint8_t kMaxNotesOffset = 0;
constexpr uint8_t kVoiceHighOffset = 1;
constexpr uint8_t kVoiceLowOffset = 2;
constexpr uint8_t kLfoSelectOffset = 10;
constexpr uint8_t kPerformanceNameFirst = 100;
constexpr uint8_t kPerformanceEnd = 110;

// The lowest value is 0 for each parameter, so only an inclusive maximum is kept.
struct Parameter {
  const char* name;
  uint8_t maximum;
};

// The order is the operator block's own, since find_parameter indexes it with number % 13;
// kCoarseOffset must go on pointing at CRS here.
constexpr Parameter kVoiceOperator[kVoiceOperatorBlock] = {
    {"AR", 31}, {"D1R", 31}, {"D2R", 31}, {"RR", 15},  {"D1L", 15}, {"LS", 99}, {"RS", 3},
    {"EBS", 7}, {"AME", 1},  {"KVS", 7},  {"OUT", 99}, {"CRS", 63}, {"DET", 6},
};

// VCED 52-76.
constexpr Parameter kVoiceCommon[] = {
    {"algorithm", 7},
    {"feedback", 7},
    {"LFO speed", 99},
    {"LFO delay", 99},
    {"PMD", 99},
    {"AMD", 99},
    {"LFO sync", 1},
    {"LFO wave", 3},
    {"PMS", 7},
    {"AMS", 3},
    {"transpose", 48},
    {"poly/mono", 1},
    {"pitch bend range", 12},
    {"portamento mode", 1},
    {"portamento time", 99},
    {"FC volume", 99},
    {"sustain switch", 1},
    {"portamento switch", 1},
    {"chorus", 1},
    {"MW pitch", 99},
    {"MW amplitude", 99},
    {"BC pitch", 99},
    {"BC amplitude", 99},
    {"BC pitch bias", 100},  // shown -50 to +50
    {"BC EG bias", 99},
};
// Checks 52 + 25 = 77: a row added or lost would shift the names and maxima behind it, or let
// find_parameter index past the table.
static_assert(kVoiceOperatorParameters + std::size(kVoiceCommon) == kVoiceNameFirst);

// Indexed by number % 5; kFineOffset must match the place of FINE.
constexpr Parameter kAdditionalOperator[kAdditionalOperatorBlock] = {
    {"FIX", 1}, {"RANGE", 7}, {"FINE", 15}, {"WAVE", 7}, {"SHIFT", 3},
};

// ACED 20-22.
constexpr Parameter kAdditionalCommon[] = {
    {"reverb rate", 7},
    {"FC pitch", 99},
    {"FC amplitude", 99},
};
static_assert(kAdditionalOperatorParameters + std::size(kAdditionalCommon) == kAdditionalEnd);

// The voice maxima hold for each half alone. Together they would reach 1 * 128 + 127 = 255, so
// apply_voice_number checks the sum as well.
constexpr Parameter kInstrument[kInstrumentBlock] = {
    {"max notes", 8},   {"voice MSB", 1},    {"voice LSB", 127}, {"channel", 16},
    {"low limit", 127}, {"high limit", 127}, {"detune", 14},     {"note shift", 48},
    {"volume", 99},     {"out assign", 3},   {"LFO select", 3},  {"micro-tune", 1},
};

// PCED 96-99.
constexpr Parameter kPerformanceCommon[] = {
    {"micro-tune table", 12},
    {"assign mode", 1},
    {"effect", 3},
    {"micro-tune key", 11},
};
static_assert(kInstrumentParameters + std::size(kPerformanceCommon) == kPerformanceNameFirst);

// find_parameter must return this very object for name characters, because parameter_name
// recognizes them by its address.
constexpr Parameter kNameCharacter = {"name", 127};
constexpr Parameter kOperatorSwitches = {"operators", kAllOperatorsOn};

// The parameter behind a number, or null for one the unit ignores.
const Parameter* find_parameter(uint8_t group, uint8_t number) {
  // Within a group the ranges are tested in ascending order, so each test needs only its upper end
  // and the subtractions cannot go below 0. VCED 54 is past the 52 operator parameters and becomes
  // kVoiceCommon[2], LFO speed.
  if (group == kGroupVoiceEdit) {
    if (number < kVoiceOperatorParameters) return &kVoiceOperator[number % kVoiceOperatorBlock];
    if (number < kVoiceNameFirst) return &kVoiceCommon[number - kVoiceOperatorParameters];
    if (number < kVoiceKeptEnd) return &kNameCharacter;
    // 93 stands alone: 87-92 and everything from 94 up end in null.
    if (number == kOperatorSwitchesNumber) return &kOperatorSwitches;
    return nullptr;
  }
  if (group == kGroupAdditionalEdit) {
    if (number < kAdditionalOperatorParameters) {
      return &kAdditionalOperator[number % kAdditionalOperatorBlock];
    }
    if (number < kAdditionalEnd) return &kAdditionalCommon[number - kAdditionalOperatorParameters];
    // The remote switches, 64-75, end here too, which is why apply_voice_change reports them as
    // kUnknownNumber.
    return nullptr;
  }
  if (group == kGroupPerformanceEdit) {
    if (number < kInstrumentParameters) return &kInstrument[number % kInstrumentBlock];
    if (number < kPerformanceNameFirst) {
      return &kPerformanceCommon[number - kInstrumentParameters];
    }
    if (number < kPerformanceEnd) return &kNameCharacter;
    return nullptr;
  }
  return nullptr;
}

// Six decimals keep the whole microsecond: 120000 becomes "0.120000".
std::string seconds_text(int64_t at_us) {
  char at[32];
  std::snprintf(at, sizeof at, "%.6f", static_cast<double>(at_us) / 1e6);
  return at;
}

// Each byte takes at most three characters, a space and two digits, and hex has room for those and
// the terminator. The first byte has no space before it.
std::string hex_bytes(const uint8_t* bytes, size_t count) {
  std::string text;
  text.reserve(3 * count);
  char hex[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", bytes[i]);
    text += hex;
  }
  return text;
}

// The length is fixed, so the name needs no terminator, but kNameLength bytes must be readable
// from the pointer.
std::string quoted_name(const uint8_t* name) {
  return "\"" + std::string(reinterpret_cast<const char*>(name), tx81z::kNameLength) + "\"";
}

std::string notes_text(const PerformanceEdit& performance) {
  std::string text = "notes";
  for (int i = 0; i < kInstruments; ++i) {
    text += " " + std::to_string(performance[kInstrumentBlock * i + kMaxNotesOffset]);
  }
  return text;
}

// Expects a voice MSB or LSB number whose value has passed the table's maximum. For PCED 13, 13 %
// 12 = 1 marks the MSB and base is 12, the start of I2.
ChangeOutcome apply_voice_number(PerformanceEdit& performance, uint8_t number, uint8_t value) {
  const size_t base = number - number % kInstrumentBlock;
  if (number % kInstrumentBlock == kVoiceHighOffset) {
    // The MSB alone selects I01 or D01.
    performance[base + kVoiceHighOffset] = value;
    // An LSB left from before could push the pair out of range: an old 100 under a new MSB of 1
    // would make 228.
    performance[base + kVoiceLowOffset] = 0;
    return ChangeOutcome::kTaken;
  }
  // With the MSB at 1, an LSB of 31 makes 159 and is taken, while 32 makes 160 and is dropped with
  // the old voice left in place. With the MSB at 0 any LSB up to 127 fits.
  if (performance[base + kVoiceHighOffset] * 128 + value > kHighestVoiceNumber) {
    return ChangeOutcome::kVoiceDropped;
  }
  performance[base + kVoiceLowOffset] = value;
  return ChangeOutcome::kTaken;
}

}  // namespace

bool remote_switch_number(uint8_t number) {
  return number >= kRemoteFirst && number <= kRemoteLast;
}

// The buffer is passed by value but holds references, so writes reach the caller's data. Every
// refusal returns before anything is written.
ChangeOutcome apply_voice_change(VoiceEditBuffer buffer, uint8_t group, uint8_t number,
                                 uint8_t value) {
  const Parameter* parameter = find_parameter(group, number);
  if (parameter == nullptr) return ChangeOutcome::kUnknownNumber;
  if (value > parameter->maximum) return ChangeOutcome::kAboveRange;
  if (group == kGroupVoiceEdit) {
    if (number == kOperatorSwitchesNumber) {
      buffer.operator_switches = value;
    } else {
      buffer.voice[number] = value;
    }
    return ChangeOutcome::kTaken;
  }
  // The range test matters as much as the remainder: ACED 22, FC amplitude, also leaves 2 when
  // divided by 5 but has no CRS to obey.
  if (number < kAdditionalOperatorParameters && number % kAdditionalOperatorBlock == kFineOffset) {
    // VCED and ACED list the operators in the same order, so one block index serves both. ACED 7
    // is block 1, whose CRS is at VCED 1 * 13 + 11 = 24.
    const size_t block = number / kAdditionalOperatorBlock;
    const uint8_t coarse = buffer.voice[block * kVoiceOperatorBlock + kCoarseOffset];
    if (coarse < kLowestFullFineCoarse && value > kFineMaximumLowCoarse) {
      return ChangeOutcome::kFineDropped;
    }
  }
  buffer.additional[number] = value;
  return ChangeOutcome::kTaken;
}

// The table check comes first for every number. Only voice halves and maximum notes depend on
// other bytes of the buffer and take their own path; the rest are stored as they come.
ChangeOutcome apply_performance_change(PerformanceEdit& performance, uint8_t number,
                                       uint8_t value) {
  const Parameter* parameter = find_parameter(kGroupPerformanceEdit, number);
  if (parameter == nullptr) return ChangeOutcome::kUnknownNumber;
  if (value > parameter->maximum) return ChangeOutcome::kAboveRange;
  if (number < kInstrumentParameters) {
    const uint8_t offset = number % kInstrumentBlock;
    if (offset == kVoiceHighOffset || offset == kVoiceLowOffset) {
      return apply_voice_number(performance, number, value);
    }
    if (offset == kMaxNotesOffset) {
      // The value must be stored before the totals are checked, since keep_max_notes_total works
      // on the buffer itself. Raising I1 from 4 to 6 while I2 has 4 makes 10, so I2 loses its
      // notes and I1 keeps its 6.
      performance[number] = value;
      keep_max_notes_total(performance);
      // A value that was not 0 but reads back as 0 was cleared by the total: with 8 notes on I1,
      // giving I2 2 ends here. Asking for 0 counts as plainly taken.
      return value != 0 && performance[number] == 0 ? ChangeOutcome::kNotesExhausted
                                                    : ChangeOutcome::kTaken;
    }
  }
  performance[number] = value;
  return ChangeOutcome::kTaken;
}

// Once the total has passed 8, `past` stays set, so a later instrument is cleared even if its
// notes would have fitted. Notes 5 2 3 1 run to 5, 7, 10 and become 5 2 0 0, although 5 + 2 + 1 is
// only 8.
bool keep_max_notes_total(PerformanceEdit& performance) {
  bool changed = false;
  int total = 0;
  bool past = false;
  for (int i = 0; i < kInstruments; ++i) {
    uint8_t& notes = performance[kInstrumentBlock * i + kMaxNotesOffset];
    total += notes;
    if (total > kMaxNotesTotal) past = true;
    // An instrument already at 0 is passed over, so the result reports real changes only.
    if (past && notes != 0) {
      notes = 0;
      changed = true;
    }
  }
  return changed;
}

// `instrument` is not checked and must be 0-7. The sum is not limited to 159 either;
// voice_number_label shows a higher one as "---".
int instrument_voice(const PerformanceEdit& performance, int instrument) {
  const size_t base = kInstrumentBlock * static_cast<size_t>(instrument);
  return performance[base + kVoiceHighOffset] * 128 + performance[base + kVoiceLowOffset];
}

std::string voice_number_label(int number) {
  static constexpr char kBanks[] = "IABCD";
  if (number < 0 || number > kHighestVoiceNumber) return "---";
  char label[8];
  // Each bank letter covers 32 voices, numbered from 1: 45 is bank 1, voice 13 + 1, so "A14", and
  // 159 is "D32". The range check above keeps the index inside kBanks.
  std::snprintf(label, sizeof label, "%c%02d", kBanks[number / 32], number % 32 + 1);
  return label;
}

int lfo_instrument(const PerformanceEdit& performance, int instrument) {
  const int select =
      performance[kInstrumentBlock * static_cast<size_t>(instrument) + kLfoSelectOffset];
  // The other two selections, 0 and 3, follow no instrument.
  if (select != 1 && select != 2) return -1;
  int found = 0;
  for (int i = 0; i < kInstruments; ++i) {
    // Instruments without notes are not counted: with notes 0 4 0 2, select 1 finds index 1 and
    // select 2 finds index 3.
    if (performance[kInstrumentBlock * i + kMaxNotesOffset] == 0) continue;
    if (++found == select) return i;
  }
  return -1;
}

std::string parameter_name(uint8_t group, uint8_t number) {
  const Parameter* parameter = find_parameter(group, number);
  if (parameter == nullptr) return "";
  const std::string name = parameter->name;
  if (group == kGroupVoiceEdit) {
    if (number < kVoiceOperatorParameters) {
      return "OP" + std::to_string(kOperatorOfBlock[number / kVoiceOperatorBlock]) + " " + name;
    }
    // VCED 77 is the first character, so the names run from "name 1" to "name 10". The operator
    // switches fall through to their bare name.
    if (parameter == &kNameCharacter) return name + " " + std::to_string(number - 76);
    return name;
  }
  if (group == kGroupAdditionalEdit) {
    if (number < kAdditionalOperatorParameters) {
      return "OP" + std::to_string(kOperatorOfBlock[number / kAdditionalOperatorBlock]) + " " +
             name;
    }
    return name;
  }
  // Only group 10 is left here, because find_parameter gives null for other groups. PCED 13 is 13
  // / 12 + 1, hence "I2 voice MSB".
  if (number < kInstrumentParameters) {
    return "I" + std::to_string(number / kInstrumentBlock + 1) + " " + name;
  }
  if (parameter == &kNameCharacter) return name + " " + std::to_string(number - 99);
  return name;
}

std::string edit_event_text(const EditEvent& event, const PerformanceEdit& performance) {
  const char* kGroupNames[] = {"PCED", "?", "VCED", "ACED"};
  const bool of_performance = event.group == kGroupPerformanceEdit;
  std::string text = of_performance ? "performance edit" : "edit";
  // kNotesExhausted is not called ignored: the change was applied, and the limit on the total then
  // cleared it.
  if (event.outcome != ChangeOutcome::kTaken && event.outcome != ChangeOutcome::kNotesExhausted) {
    text += " ignored";
  }
  // Groups 10, 12 and 13 give indexes 0, 2 and 3. The mask keeps any other group byte inside the
  // four names.
  text += std::string(" ") + kGroupNames[(event.group - kGroupPerformanceEdit) & 3] + " " +
          std::to_string(event.number);
  const std::string name = parameter_name(event.group, event.number);
  if (!name.empty()) text += " " + name;
  text += " " + std::to_string(event.value) + " at " + seconds_text(event.at_us) + " s";

  // Null for an unknown number. It is dereferenced only for kAboveRange, an outcome the apply
  // functions return only after finding the parameter, so an event must keep its outcome with its
  // own group and number.
  const Parameter* parameter = find_parameter(event.group, event.number);
  switch (event.outcome) {
    case ChangeOutcome::kTaken:
      // The effect is read from the buffer after the change, so a new MSB shows the voice it
      // selected and a new note count shows what all eight instruments were left with.
      if (of_performance && event.number < kInstrumentParameters) {
        const uint8_t offset = event.number % kInstrumentBlock;
        if (offset == kVoiceHighOffset || offset == kVoiceLowOffset) {
          text += ": " + voice_number_label(
                             instrument_voice(performance, event.number / kInstrumentBlock));
        } else if (offset == kMaxNotesOffset) {
          text += ": " + notes_text(performance);
        }
      }
      break;
    case ChangeOutcome::kAboveRange:
      text += ": above " + std::to_string(parameter->maximum);
      break;
    case ChangeOutcome::kFineDropped:
      text += ": FINE above 7 while CRS is 0-3";
      break;
    case ChangeOutcome::kUnknownNumber:
      text += ": no such parameter";
      break;
    case ChangeOutcome::kVoiceDropped:
      text += ": voice above D32";
      break;
    case ChangeOutcome::kNotesExhausted:
      text += ": the instruments before it hold the notes, " + notes_text(performance);
      break;
  }
  return text;
}

std::string operator_switches_text(uint8_t switches) {
  std::string text;
  // Bit 3 is OP1 and goes first, so 0x0B reads "1011", OP2 off. Higher bits are left out.
  for (int bit = 3; bit >= 0; --bit) text += ((switches >> bit) & 1) ? '1' : '0';
  return text;
}

// The switches come as a separate argument because the voice bytes do not carry them. The name is
// read from the voice itself, starting at VCED 77.
std::string voice_edit_buffer_text(const AdditionalEdit& additional, const VoiceEdit& sent_voice,
                                   uint8_t operator_switches, int64_t at_us) {
  return "voice edit buffer at " + seconds_text(at_us) +
         " s: " + quoted_name(sent_voice.data() + kVoiceNameFirst) + " operators " +
         operator_switches_text(operator_switches) + " ACED " +
         hex_bytes(additional.data(), additional.size()) + " VCED " +
         hex_bytes(sent_voice.data(), sent_voice.size());
}

// The notes and voices repeat in readable form what the hex bytes at the end of the line hold.
std::string performance_edit_buffer_text(const PerformanceEdit& performance, int64_t at_us) {
  std::string voices = "voices";
  for (int i = 0; i < kInstruments; ++i) {
    voices += " " + voice_number_label(instrument_voice(performance, i));
  }
  return "performance edit buffer at " + seconds_text(at_us) +
         " s: " + quoted_name(performance.data() + kPerformanceNameFirst) + " " +
         notes_text(performance) + " " + voices + " PCED " +
         hex_bytes(performance.data(), performance.size());
}

}  // namespace sim
