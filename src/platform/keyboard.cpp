#include "platform/keyboard.h"

namespace platform {

void ScriptedKeys::type(std::string_view text, bool enter, int64_t at_us) {
  for (char c : text) press(character_key(c), at_us);
  if (enter) press(kEnterKey, at_us);
}

std::optional<PcKey> ScriptedKeys::poll(int64_t now_us) {
  if (keys_.empty() || keys_.front().at_us > now_us) return std::nullopt;
  PcKey key = keys_.front().key;
  keys_.pop_front();
  return key;
}

}  // namespace platform
