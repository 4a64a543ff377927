// SPDX-License-Identifier: GPL-3.0-or-later
// What the TX81Z does with a parameter change of its voice edit buffer
// (group 12, VCED, and group 13, ACED) and of its performance edit buffer
// (group 10, PCED 0-109). Free of I/O, so that the model and its tests share
// one set of rules:
// - a value above the page's maximum is ignored, not clamped (bulk dumps
//   are the ones the unit clamps);
// - a FINE of 8-15 while the operator's CRS is 0-3 is dropped (that page
//   stops at 7); a CRS lowered below 4 leaves a FINE above 7 standing;
// - the numbers the unit does not know are ignored;
// - the operator switches (VCED 93) are kept apart from the voice: heard,
//   never in a dump, all on again whenever a voice is received;
// - an instrument's voice is set by its MSB (I01 or D01, loaded at once) and
//   then its LSB, added to the MSB; a voice above D32 is dropped;
// - the instruments' maximum notes never total more than 8: the instrument
//   that takes the running total past 8, and every one after it, has none
//   (the lower instruments win).
#pragma once

#include <cstdint>
#include <string>

#include "sim/initial_bank.h"

namespace sim {

// Parameter change groups.
inline constexpr uint8_t kGroupPerformanceEdit = 0x10;
inline constexpr uint8_t kGroupVoiceEdit = 0x12;
inline constexpr uint8_t kGroupAdditionalEdit = 0x13;

inline constexpr uint8_t kOperatorSwitchesNumber = 93;  // VCED
inline constexpr uint8_t kAllOperatorsOn = 0x0F;        // bit 3 OP1 ... bit 0 OP4
inline constexpr int kMaxNotesTotal = 8;
inline constexpr int kHighestVoiceNumber = 159;  // D32

// What the unit did with one change.
enum class ChangeOutcome {
  kTaken,
  kAboveRange,      // above the page's maximum
  kFineDropped,     // FINE 8-15 while CRS is 0-3
  kUnknownNumber,   // a parameter number the unit ignores
  kVoiceDropped,    // an instrument's voice above 159 (MSB and LSB together)
  kNotesExhausted,  // taken, but the instruments below already hold all 8 notes
};

// The voice edit buffer as the unit holds it.
struct VoiceEditBuffer {
  VoiceEdit& voice;
  AdditionalEdit& additional;
  uint8_t& operator_switches;
};

// Whether a group 13 number is a remote front-panel switch (64-75), which
// is not a change of the edit buffer.
bool remote_switch_number(uint8_t number);

// Applies a group 12 or group 13 change (group 13 remote switches are not
// changes: kUnknownNumber, nothing touched).
ChangeOutcome apply_voice_change(VoiceEditBuffer buffer, uint8_t group, uint8_t number,
                                 uint8_t value);

// Applies a group 10 change of PCED parameter `number` (0-127).
ChangeOutcome apply_performance_change(PerformanceEdit& performance, uint8_t number, uint8_t value);

// Sets to 0 the maximum notes of the instrument that takes the running total
// past 8 and of every instrument after it. Returns whether any changed.
bool keep_max_notes_total(PerformanceEdit& performance);

// An instrument's voice number, 0-159 (I01-I32, A01-D32), and its label.
int instrument_voice(const PerformanceEdit& performance, int instrument);  // 0-7
std::string voice_number_label(int number);                                // "I01", "D32"

// The instrument (0-7) whose LFO instrument `instrument` follows: LFO select
// 1 and 2 name the first and second instrument that has notes. -1 for off,
// vibrato, or when there is no such instrument.
int lfo_instrument(const PerformanceEdit& performance, int instrument);

// The name of a parameter: "OP1 AR", "algorithm", "I3 voice MSB"; "" for a
// number the unit ignores.
std::string parameter_name(uint8_t group, uint8_t number);

// The operator switches as the unit's algorithm page shows them, OP1 to
// OP4, 1 on: "1011" is OP2 off.
std::string operator_switches_text(uint8_t switches);

// One parameter change as the model took it or not.
struct EditEvent {
  int64_t at_us = 0;
  uint8_t group = 0;
  uint8_t number = 0;
  uint8_t value = 0;
  ChangeOutcome outcome = ChangeOutcome::kTaken;
};

// One line for a change: "edit VCED 52 algorithm 5 at 0.120000 s",
// "edit ignored ACED 7 OP2 FINE 9 at 0.200000 s: FINE above 7 while CRS is
// 0-3", "performance edit PCED 13 I2 voice MSB 1 at 1.000000 s: D01".
// `performance` is the buffer after the change, for what the change did to
// the other instruments.
std::string edit_event_text(const EditEvent& event, const PerformanceEdit& performance);

// The whole voice edit buffer in one line, as a request for it would return
// it, at a time: "voice edit buffer at 2.000000 s: \"E.PIANO 1 \" operators
// 1111 ACED 00 ... VCED 1F ...". Operators are shown OP1 to OP4, as the
// unit's algorithm page does.
std::string voice_edit_buffer_text(const AdditionalEdit& additional, const VoiceEdit& sent_voice,
                                   uint8_t operator_switches, int64_t at_us);
// "performance edit buffer at 2.000000 s: \"SINGLE    \" notes 8 0 0 0 0 0 0 0
// voices I01 ... PCED 08 00 ...".
std::string performance_edit_buffer_text(const PerformanceEdit& performance, int64_t at_us);

}  // namespace sim
