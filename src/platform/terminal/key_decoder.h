// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the bytes a terminal sends for key presses into PC keys: scan code,
// shift state, CP437 character and the character typed, as Unicode. It
// understands the xterm, rxvt and Linux console forms of the function,
// cursor and editing keys with their modifier reports, Alt as an ESC prefix,
// and UTF-8 text. Bytes are fed with the time they arrived, so that a lone
// ESC can be told from the start of a sequence without a terminal and
// without waiting in real time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/keyboard.h"

namespace platform {

// An ESC followed by nothing for this long is the Esc key; the same gap ends
// any half-received sequence.
constexpr int64_t kEscapeTimeoutUs = 25000;

class KeyDecoder {
 public:
  // `shifted_f1_f2_as_f11_f12`: the terminal sends Shift+F1 and Shift+F2 as the
  // codes xterm uses for F11 and F12 (rxvt, the Linux console), so those codes
  // are read as Shift+F1 and Shift+F2.
  explicit KeyDecoder(bool shifted_f1_f2_as_f11_f12 = false)
      : rxvt_function_keys_(shifted_f1_f2_as_f11_f12) {}

  // Bytes read from the terminal at `now_us`.
  void feed(std::string_view bytes, int64_t now_us);
  // The next complete key press, if there is one by `now_us`. Bytes that make
  // no key (unknown sequences, malformed UTF-8, C1 control codes) are
  // dropped. A character outside code page 437 is a key without a CP437
  // character (ascii 0) that still carries its Unicode code point.
  std::optional<PcKey> next(int64_t now_us);
  // When next() should be asked again for bytes that are still waiting to be
  // completed (a lone ESC), or -1 when nothing waits.
  int64_t deadline_us() const;
  bool empty() const { return input_.empty(); }

 private:
  struct Byte {
    uint8_t value;
    int64_t at_us;
  };
  enum class Outcome { kKey, kDrop, kIncomplete };
  struct Result {
    Outcome outcome;
    size_t length;
    PcKey key{};
  };

  enum class Availability { kHave, kWait, kEnded };

  Result decode(size_t pos, int64_t now_us) const;
  Result decode_escape(size_t pos, int64_t now_us) const;
  Result decode_csi(size_t pos, int64_t now_us) const;
  Result decode_ss3(size_t pos, int64_t now_us) const;
  Result decode_linux_function_key(size_t pos, int64_t now_us) const;
  Result decode_utf8(size_t pos, int64_t now_us) const;
  // Whether the byte at `pos` belongs with the one before it (came soon
  // enough after it to be part of the same key).
  bool continues(size_t pos) const;
  // Whether more bytes may still come to complete what waits.
  bool may_grow(int64_t now_us) const;
  // Whether the byte at `pos` is there, may still come, or will not come.
  Availability available(size_t pos, int64_t now_us) const;

  bool rxvt_function_keys_;
  std::deque<Byte> input_;
};

}  // namespace platform
