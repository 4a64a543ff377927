// SPDX-License-Identifier: GPL-3.0-or-later
// What the simulated TX81Z's front panel is doing: the mode it is in, the
// voice or performance selected, and a store under way. The remote
// switches (group 13, 64-75) press its keys; a program change selects a
// voice or performance through the program change table, and only in the
// PLAY modes; STORE and YES write the edit buffer into the internal voice
// selected. What the keys do between them follows what remote stores need:
// STORE held down, YES, STORE let go, YES again.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The remote switches, numbered as the parameter-change messages number
// them.
namespace remote {
constexpr uint8_t kPower = 64;
constexpr uint8_t kStore = 65;
constexpr uint8_t kUtility = 66;
constexpr uint8_t kEdit = 67;  // EDIT/COMPARE
constexpr uint8_t kPlay = 68;  // PLAY/PERFORM
constexpr uint8_t kParameterDown = 69;
constexpr uint8_t kParameterUp = 70;
constexpr uint8_t kNo = 71;   // DATA -1
constexpr uint8_t kYes = 72;  // DATA +1
constexpr uint8_t kCursor = 75;
constexpr uint8_t kFirst = kPower;
constexpr uint8_t kLast = kCursor;
constexpr uint8_t kPressed = 0x40;  // a value from here up presses; below lets go
}  // namespace remote

enum class PanelMode { kPlay, kEdit, kUtility };

// The program change table's values: 0-159 voices (I01-I32, then the
// presets A, B, C and D), 160-183 performances PF01-PF24.
constexpr int kFirstPresetVoice = 32;
constexpr int kFirstPerformanceValue = 160;
constexpr int kProgramChangeValues = 184;

struct FrontPanel {
  PanelMode mode = PanelMode::kPlay;
  bool performance = false;    // the performance side of the mode (PLAY PERFORMANCE ...)
  int voice = 0;               // the voice selected, 0-159 as the table numbers them
  int performance_number = 0;  // the performance selected, 0-23

  // A store under way: STORE went down (the unit asks where to), YES came
  // with STORE held (it asks "are you sure"), STORE went up; the next YES
  // writes.
  enum class Store { kNone, kAsking, kSure };
  Store store = Store::kNone;
  bool store_held = false;
  int store_slot = 0;  // 0-31, the internal voice the store writes

  int voices_stored = 0;
  int program_changes_taken = 0;
  int program_changes_ignored = 0;
};

// "PLAY SINGLE", "SINGLE EDIT", "UTILITY", "PLAY PERFORMANCE" ...
std::string mode_name(const FrontPanel& panel);

// A voice as the table numbers it: "I07", "A01" ... "D32"; "PF01" for a
// performance value.
std::string program_name(int value);

}  // namespace sim
