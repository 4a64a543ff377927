// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated TX81Z's front panel: modes, remote switches, program
// changes through the table, and STORE + YES writing the edit buffer.
#include "sim/front_panel.h"

#include <algorithm>
#include <cstdio>

#include "sim/sent_form.h"
#include "sim/simulated_tx81z.h"
#include "tx81z/bank_builder.h"
#include "tx81z/formats.h"
#include "tx81z/voice_edit.h"

namespace sim {

namespace {

// The groups of parameter change, and the highest parameter of each that
// takes the unit to an edit mode.
constexpr uint8_t kGroupPerformance = 0x10;
constexpr uint8_t kGroupVoice = 0x12;
constexpr uint8_t kGroupAdditional = 0x13;
constexpr uint8_t kLastVoiceParameter = 93;  // the operator switches
constexpr uint8_t kLastAdditionalParameter = 22;
constexpr uint8_t kLastPerformanceParameter = 109;
constexpr uint8_t kFirstUtilitySubgroup = 0x7B;  // system, effects, tunings, table

constexpr int kVoicesInBank = 32;

}  // namespace

std::string mode_name(const FrontPanel& panel) {
  switch (panel.mode) {
    case PanelMode::kPlay:
      return panel.performance ? "PLAY PERFORMANCE" : "PLAY SINGLE";
    case PanelMode::kEdit:
      return panel.performance ? "PERFORMANCE EDIT" : "SINGLE EDIT";
    case PanelMode::kUtility:
      return panel.performance ? "PERFORMANCE UTILITY" : "SINGLE UTILITY";
  }
  return {};
}

std::string program_name(int value) {
  if (value < 0 || value >= kProgramChangeValues) return "?";
  char text[8];
  if (value >= kFirstPerformanceValue) {
    std::snprintf(text, sizeof text, "PF%02d", value - kFirstPerformanceValue + 1);
  } else {
    std::snprintf(text, sizeof text, "%c%02d", "IABCD"[value / kVoicesInBank],
                  value % kVoicesInBank + 1);
  }
  return text;
}

// The unit presses its own keys to reach the page of the parameter: a
// voice parameter takes it to SINGLE EDIT (out of performance mode), a
// performance parameter to PERFORMANCE EDIT, a system, effect, tuning or
// table change to SINGLE UTILITY. Whatever store was asking is given up.
void SimulatedTx81z::panel_parameter_change(uint8_t group, uint8_t number, const uint8_t* data,
                                            int64_t at_us) {
  if (group == kGroupAdditional && number >= remote::kFirst && number <= remote::kLast) {
    press_remote_switch(number, data[0] >= remote::kPressed, at_us);
    return;
  }
  FrontPanel& p = panel_;
  if ((group == kGroupVoice && number <= kLastVoiceParameter) ||
      (group == kGroupAdditional && number <= kLastAdditionalParameter)) {
    p.mode = PanelMode::kEdit;
    p.performance = false;
  } else if (group == kGroupPerformance && number <= kLastPerformanceParameter) {
    p.mode = PanelMode::kEdit;
    p.performance = true;
  } else if (group == kGroupPerformance && number >= kFirstUtilitySubgroup) {
    p.mode = PanelMode::kUtility;
    p.performance = false;
  } else {
    return;  // numbers it does not know change nothing
  }
  p.store = FrontPanel::Store::kNone;
}

// STORE acts when pressed and when let go; the other keys only when
// pressed. POWER, which restarts the real unit, is not modelled.
void SimulatedTx81z::press_remote_switch(uint8_t number, bool pressed, int64_t at_us) {
  FrontPanel& p = panel_;
  using Store = FrontPanel::Store;
  if (number == remote::kStore) {
    p.store_held = pressed;
    if (!pressed) {
      // Let go before YES: the store is given up.
      if (p.store == Store::kAsking) p.store = Store::kNone;
      return;
    }
    // Only a single voice, and only an internal one, can be stored over.
    if (p.performance || p.mode == PanelMode::kUtility || p.voice >= kFirstPresetVoice) return;
    if (memory_protect()) {
      show(kMemoryProtected, at_us);
      return;
    }
    p.store = Store::kAsking;
    p.store_slot = p.voice;
    return;
  }
  if (!pressed || number == remote::kPower) return;
  if (number == remote::kYes && p.store != Store::kNone) {
    if (p.store == Store::kAsking && p.store_held) {
      p.store = Store::kSure;
    } else if (p.store == Store::kSure && !p.store_held) {
      store_edit_buffer(at_us);
    }
    return;
  }
  // Any other key gives up a store, and acts.
  p.store = Store::kNone;
  switch (number) {
    case remote::kPlay:
      if (p.mode != PanelMode::kPlay) {
        p.mode = PanelMode::kPlay;
      } else if (p.performance) {
        p.performance = false;
        select_voice(p.voice);
      } else {
        p.performance = true;
        select_performance(p.performance_number);
      }
      return;
    case remote::kEdit:
      p.mode = PanelMode::kEdit;
      return;
    case remote::kUtility:
      p.mode = PanelMode::kUtility;
      return;
    default:
      return;  // the parameter, data and cursor keys move within a page
  }
}

// A program change is taken with the program change switch on, in a PLAY
// mode, and with no store asking; the table says what it selects. In
// individual mode a performance's instruments would change voice, which is
// not modelled: the program change is ignored there.
void SimulatedTx81z::program_change(uint8_t program, int64_t) {
  FrontPanel& p = panel_;
  const int pc_switch = setup_[setup::kProgramChange];
  if (pc_switch == 0 || p.mode != PanelMode::kPlay || p.store != FrontPanel::Store::kNone ||
      (p.performance && pc_switch == 2)) {
    ++p.program_changes_ignored;
    return;
  }
  const size_t entry = size_t{program} * 2;
  const int value = program_changes_[entry] * 128 + program_changes_[entry + 1];
  if (value >= kProgramChangeValues) {
    ++p.program_changes_ignored;
    return;
  }
  ++p.program_changes_taken;
  if (value >= kFirstPerformanceValue) {
    p.performance = true;
    select_performance(value - kFirstPerformanceValue);
  } else {
    p.performance = false;
    select_voice(value);
  }
}

// The voice selected is loaded into the edit buffer: edits are lost, every
// operator is switched on again. The preset banks' voices are not in the model: one of them
// selected leaves the edit buffer as it was.
void SimulatedTx81z::select_voice(int value) {
  panel_.voice = value;
  operator_switches_ = kAllOperatorsOn;
  if (value >= kFirstPresetVoice) return;
  const uint8_t* record = voices_.data() + static_cast<size_t>(value) * tx81z::kVoiceRecordSize;
  voice_edit_ = voice_edit_of(record);
  additional_edit_ = additional_edit_of(record);
  additional_edit_received_ = false;
}

void SimulatedTx81z::select_performance(int number) {
  panel_.performance_number = number;
  if (number >= tx81z::kPerformanceCount) return;
  performance_edit_ = performance_edit_of(performances_.data() + static_cast<size_t>(number) *
                                                                     tx81z::kPerformanceRecordSize);
}

// The edit buffer, VCED and ACED, packed into the voice record of the slot
// asked for, as much of it as the unit keeps.
void SimulatedTx81z::store_edit_buffer(int64_t) {
  FrontPanel& p = panel_;
  p.store = FrontPanel::Store::kNone;
  tx81z::VoiceEdit edit;
  std::copy(voice_edit_.begin(), voice_edit_.end(), edit.vced.begin());
  std::copy(additional_edit_.begin(), additional_edit_.end(), edit.aced.begin());
  const tx81z::VoiceRecord record = tx81z::record_from_edit_buffer(edit);
  uint8_t* slot = voices_.data() + static_cast<size_t>(p.store_slot) * tx81z::kVoiceRecordSize;
  for (size_t i = 0; i < tx81z::kVoiceRecordSize; ++i) {
    if (kept_voice_byte(i)) slot[i] = record[i];
  }
  ++p.voices_stored;
}

}  // namespace sim
