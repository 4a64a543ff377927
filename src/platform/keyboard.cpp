// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyboard.h"

#include "platform/cp437.h"

namespace platform {

// Turns text into key presses and hands them out in the order they were queued, each no earlier
// than its own time on the caller's clock.
PcKey typed_character_key(char32_t code_point) {
  return PcKey{scan::kCharacter, unicode_to_cp437(code_point).value_or(0), kShiftNone, code_point};
}

void ScriptedKeys::type(std::string_view text, bool enter, int64_t at_us) {
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<uint8_t>(text[pos]) < 0x80) {
      press(character_key(text[pos++]), at_us);
    } else if (auto c = take_utf8_character(text, pos)) {
      press(typed_character_key(*c), at_us);
    }
  }
  if (enter) press(kEnterKey, at_us);
}

std::optional<PcKey> ScriptedKeys::poll(int64_t now_us) {
  // Only the front entry is looked at: a key due at 500 holds back one queued after it for 100.
  if (keys_.empty() || keys_.front().at_us > now_us) return std::nullopt;
  PcKey key = keys_.front().key;
  keys_.pop_front();
  return key;
}

}  // namespace platform
