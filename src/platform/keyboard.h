// SPDX-License-Identifier: GPL-3.0-or-later
// PC keys: what a key press looks like to the program, as the BIOS reports it
// (scan code, character, shift state), whatever terminal it came from.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace platform {

// Shift state bits, as in the BIOS keyboard flags.
enum ShiftBits : uint8_t {
  kShiftNone = 0,
  kShiftKey = 0x01,
  kCtrlKey = 0x04,
  kAltKey = 0x08,
};

namespace scan {
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kTab = 0x0F;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPageUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPageDown = 0x51;
constexpr uint8_t kInsert = 0x52;
constexpr uint8_t kDelete = 0x53;
constexpr uint8_t kF11 = 0x57;
constexpr uint8_t kF12 = 0x58;
// A printable character from a terminal, whose physical key is unknown.
constexpr uint8_t kCharacter = 0x00;
}  // namespace scan

struct PcKey {
  uint8_t scan = 0;
  uint8_t ascii = 0;  // CP437 character, 0 for keys that give none
  uint8_t shift = kShiftNone;
  // The character typed, as Unicode, also where code page 437 lacks it; 0
  // for keys that type none (function and editing keys, control codes).
  char32_t unicode = 0;
  bool operator==(const PcKey&) const = default;
};

constexpr PcKey function_key(int n, uint8_t shift = kShiftNone) {
  return PcKey{static_cast<uint8_t>(scan::kF1 + n - 1), 0, shift};
}
// A printable ASCII character.
constexpr PcKey character_key(char c) {
  return PcKey{scan::kCharacter, static_cast<uint8_t>(c), kShiftNone, static_cast<uint8_t>(c)};
}
// Any typed character: its CP437 byte where the code page has one, else 0.
PcKey typed_character_key(char32_t code_point);
constexpr PcKey kEnterKey{scan::kEnter, 0x0D, kShiftNone};
constexpr PcKey kEscKey{scan::kEsc, 0x1B, kShiftNone};
constexpr PcKey kBackspaceKey{scan::kBackspace, 0x08, kShiftNone};

// Key presses for the headless platform; each may wait for a point on the
// monotonic clock before it counts as pressed.
class ScriptedKeys {
 public:
  void press(PcKey key, int64_t at_us = 0) { keys_.push_back({key, at_us}); }
  // Each character of UTF-8 `text` as a key press, then Enter when `enter`.
  void type(std::string_view text, bool enter = true, int64_t at_us = 0);
  std::optional<PcKey> poll(int64_t now_us);
  bool empty() const { return keys_.empty(); }
  // When the next key becomes due, or -1 when none is left.
  int64_t next_due_us() const { return keys_.empty() ? -1 : keys_.front().at_us; }
  void clear() { keys_.clear(); }

 private:
  struct Entry {
    PcKey key;
    int64_t at_us;
  };
  std::deque<Entry> keys_;
};

}  // namespace platform
