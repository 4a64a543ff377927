// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/key_decoder.h"

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace platform {

namespace {

// Queues terminal bytes with their arrival times and takes keys off the front of the queue. next()
// has decode() look at position 0, and decode() branches by the first byte to the escape, CSI,
// SS3, Linux console and UTF-8 decoders. These change nothing: they report an outcome and a
// length, and next() erases that many bytes. Before going on to a further byte they ask
// available(), so the gaps between arrivals settle whether to wait, go on or give up.
constexpr uint8_t kEscByte = 0x1B;
constexpr uint8_t kDelByte = 0x7F;
constexpr size_t kLongestParameters = 32;  // longer ones are not key reports

// Where the letters and digits sit on the PC keyboard (scan code set 1).
uint8_t letter_scan(uint8_t c) {
  static constexpr std::string_view kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr uint8_t kFirstScan[] = {0x02, 0x10, 0x1E, 0x2C};
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  for (int row = 0; row < 4; ++row) {
    size_t at = kRows[row].find(static_cast<char>(c));
    // The place in the row is added to the row's first scan code: 'd' is at 2 in the third row, so
    // 0x1E + 2 = 0x20.
    if (at != std::string_view::npos) return static_cast<uint8_t>(kFirstScan[row] + at);
  }
  return 0;
}

PcKey plain_key(uint8_t scan_code, uint8_t shift = kShiftNone) {
  return PcKey{scan_code, 0, shift};
}

// Ctrl with a letter gives the letter's control code, as the BIOS does.
PcKey control_character(uint8_t code) {
  // Codes 1 to 26 plus 0x60 are the letters 'a' to 'z': code 3 becomes 'c', scan code 0x2E.
  return PcKey{letter_scan(static_cast<uint8_t>(code + 0x60)), code, kCtrlKey};
}

// Alt turns a character key into its bare key (no character), as the BIOS does.
PcKey with_alt(PcKey key) {
  // A character that is neither letter nor digit gets scan code 0 here, since letter_scan() does
  // not know it.
  if (key.scan == scan::kCharacter) return PcKey{letter_scan(key.ascii), 0, kAltKey};
  key.shift |= kAltKey;
  return key;
}

// The shift state in an xterm modifier parameter (1 + bits of Shift, Alt,
// Ctrl, Meta); Meta counts as Alt.
uint8_t modifier_shift(int parameter) {
  if (parameter < 2) return kShiftNone;
  // Parameter 6 gives bits 5, which is Shift and Ctrl; parameter 3 gives bits 2, which is Alt.
  int bits = parameter - 1;
  uint8_t shift = kShiftNone;
  if (bits & 1) shift |= kShiftKey;
  if (bits & 2) shift |= kAltKey;
  if (bits & 4) shift |= kCtrlKey;
  if (bits & 8) shift |= kAltKey;
  return shift;
}

// Whether a code point is a character a key can type: not a control
// character, not a surrogate, within Unicode.
bool is_typed_character(char32_t c) {
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

// A key reported by its character code with modifiers (xterm's
// modifyOtherKeys and the CSI u form).
std::optional<PcKey> coded_key(int code, uint8_t shift) {
  PcKey key;
  // These codes are control characters, which is_typed_character() refuses, so they must be
  // matched before that test.
  switch (code) {
    case 27:
      return PcKey{kEscKey.scan, kEscKey.ascii, shift};
    case 13:
      return PcKey{kEnterKey.scan, kEnterKey.ascii, shift};
    case 9:
      // Shift+Tab carries no character, the same as the key decode_csi() makes from CSI Z.
      return PcKey{scan::kTab, (shift & kShiftKey) ? uint8_t{0} : uint8_t{9}, shift};
    case 8:
    case 127:
      return PcKey{kBackspaceKey.scan, kBackspaceKey.ascii, shift};
    default:
      break;
  }
  // A missing code arrives as -1 and has to be refused before the cast to an unsigned type.
  if (code < 0 || !is_typed_character(static_cast<char32_t>(code))) return std::nullopt;
  key = typed_character_key(static_cast<char32_t>(code));
  // Setting bit 0x20 folds capitals to small letters for the test. The low five bits are then the
  // control code: 'C' (0x43) and 'c' (0x63) both give 3, as the raw byte for Ctrl+C does.
  if ((shift & kCtrlKey) && ((key.ascii | 0x20) >= 'a' && (key.ascii | 0x20) <= 'z')) {
    key = control_character(static_cast<uint8_t>(key.ascii & 0x1F));
  }
  if (shift & kAltKey) key = with_alt(key);
  return key;
}

// The number form of the editing and function keys: CSI code ~.
struct NumberedKey {
  uint8_t scan;
  uint8_t shift;
};

// The suffix only helps to choose between F1/F2 and F11/F12 here; its own shift bits are added by
// decode_csi().
std::optional<NumberedKey> numbered_key(int code, bool rxvt_function_keys, uint8_t suffix_shift) {
  switch (code) {
    case 1:
    case 7:
      return NumberedKey{scan::kHome, kShiftNone};
    case 2:
      return NumberedKey{scan::kInsert, kShiftNone};
    case 3:
      return NumberedKey{scan::kDelete, kShiftNone};
    case 4:
    case 8:
      return NumberedKey{scan::kEnd, kShiftNone};
    case 5:
      return NumberedKey{scan::kPageUp, kShiftNone};
    case 6:
      return NumberedKey{scan::kPageDown, kShiftNone};
    case 23:
    case 24:
      // rxvt: Shift+F1 is 23~ (and Ctrl+Shift+F1 23^); the shifted F11 is 23$.
      if (rxvt_function_keys && !(suffix_shift & kShiftKey)) {
        // 24 gives kF1 + 1, which is F2. For 24^ the caller adds Ctrl to the Shift set here.
        return NumberedKey{static_cast<uint8_t>(scan::kF1 + code - 23), kShiftKey};
      }
      return NumberedKey{code == 23 ? scan::kF11 : scan::kF12, kShiftNone};
    default:
      break;
  }
  // The codes skip 16, so F1 to F5 and F6 to F10 need separate ranges: 18 gives kF1 + 5 + 1, which
  // is F7.
  if (code >= 11 && code <= 15) return NumberedKey{static_cast<uint8_t>(scan::kF1 + code - 11), 0};
  if (code >= 17 && code <= 21)
    return NumberedKey{static_cast<uint8_t>(scan::kF1 + 5 + code - 17), 0};
  // F13-F20, which rxvt and the Linux console send for Shift+F3 to Shift+F10.
  static constexpr int kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  // The table is needed because the codes skip 27 and 30. 28 stands at index 2 and gives kF1 + 4,
  // Shift+F5.
  for (int i = 0; i < 8; ++i) {
    if (code == kShifted[i]) return NumberedKey{static_cast<uint8_t>(scan::kF1 + 2 + i), kShiftKey};
  }
  return std::nullopt;
}

// rxvt reports Shift, Ctrl and both by the last byte of the sequence.
uint8_t rxvt_suffix_shift(uint8_t final_byte) {
  switch (final_byte) {
    case '$':
      return kShiftKey;
    case '^':
      return kCtrlKey;
    case '@':
      return kShiftKey | kCtrlKey;
    default:
      return kShiftNone;
  }
}

std::optional<uint8_t> cursor_scan(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    default:
      return std::nullopt;
  }
}

// Parameters of a control sequence: numbers between ';', -1 where empty.
// A sub-parameter after ':' is ignored. False for private forms.
bool parse_parameters(const std::string& text, std::vector<int>& out) {
  // "1;5" gives {1, 5}, ";5" gives {-1, 5}, and empty text gives an empty list.
  out.clear();
  if (text.empty()) return true;
  // The private markers '<', '=', '>' and '?' come after ';' in ASCII, so this range test refuses
  // them.
  if (text[0] < '0' || text[0] > ';') return false;
  int value = -1;
  bool in_sub = false;
  for (char c : text) {
    if (c == ';') {
      out.push_back(value);
      value = -1;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9') {
      if (in_sub) continue;
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // The value is at most 100000 before each multiplication, so no run of digits can overflow
      // the int.
      if (value > 100000) return false;
    } else {
      return false;
    }
  }
  // The last number has no ';' after it to store it; "1;" therefore ends with a -1.
  out.push_back(value);
  return true;
}

// The fallback stands in both for a parameter that is absent and for one left empty (-1).
int parameter(const std::vector<int>& params, size_t i, int fallback) {
  return i < params.size() && params[i] >= 0 ? params[i] : fallback;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, int64_t now_us) {
  // All bytes of one call share one time, so a gap can only appear between calls.
  for (char c : bytes) input_.push_back(Byte{static_cast<uint8_t>(c), now_us});
}

std::optional<PcKey> KeyDecoder::next(int64_t now_us) {
  while (!input_.empty()) {
    Result result = decode(0, now_us);
    // The bytes stay queued, and a later call decodes them again from the start.
    if (result.outcome == Outcome::kIncomplete) return std::nullopt;
    // Every other outcome has a length of at least 1, so the loop always moves forward.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(result.length));
    if (result.outcome == Outcome::kKey) return result.key;
  }
  return std::nullopt;
}

int64_t KeyDecoder::deadline_us() const {
  // Counted from the newest byte, so each arrival puts it off; at exactly this time may_grow()
  // turns false.
  return input_.empty() ? -1 : input_.back().at_us + kEscapeTimeoutUs;
}

bool KeyDecoder::continues(size_t pos) const {
  // A '[' that comes 24999 us after an ESC belongs to it; at 25000 us the two are separate keys.
  return pos == 0 || input_[pos].at_us - input_[pos - 1].at_us < kEscapeTimeoutUs;
}

// Needs a byte in the queue; next() decodes only while there is one.
bool KeyDecoder::may_grow(int64_t now_us) const {
  return now_us - input_.back().at_us < kEscapeTimeoutUs;
}

KeyDecoder::Availability KeyDecoder::available(size_t pos, int64_t now_us) const {
  // A byte that is queued but came too late counts as the end, so it never joins an older
  // sequence.
  if (pos < input_.size()) return continues(pos) ? Availability::kHave : Availability::kEnded;
  return may_grow(now_us) ? Availability::kWait : Availability::kEnded;
}

KeyDecoder::Result KeyDecoder::decode(size_t pos, int64_t now_us) const {
  uint8_t b = input_[pos].value;
  if (b == kEscByte) return decode_escape(pos, now_us);
  if (b == '\r' || b == '\n') return {Outcome::kKey, 1, kEnterKey};
  if (b == kDelByte || b == '\b') return {Outcome::kKey, 1, kBackspaceKey};
  if (b == '\t') return {Outcome::kKey, 1, PcKey{scan::kTab, '\t', kShiftNone}};
  if (b == 0) return {Outcome::kDrop, 1};
  if (b < 0x20) {
    // The bytes from 28 to 31 have no letter, so they keep their code with scan code 0.
    if (b <= 26) return {Outcome::kKey, 1, control_character(b)};
    return {Outcome::kKey, 1, PcKey{0, b, kCtrlKey}};
  }
  if (b < 0x80) return {Outcome::kKey, 1, character_key(static_cast<char>(b))};
  return decode_utf8(pos, now_us);
}

KeyDecoder::Result KeyDecoder::decode_escape(size_t pos, int64_t now_us) const {
  switch (available(pos + 1, now_us)) {
    case Availability::kWait:
      return {Outcome::kIncomplete, 0};
    case Availability::kEnded:
      // Only the ESC is taken; a byte that came too late is decoded by itself next.
      return {Outcome::kKey, 1, kEscKey};
    case Availability::kHave:
      break;
  }
  uint8_t introducer = input_[pos + 1].value;
  if (introducer == '[' || introducer == 'O') {
    switch (available(pos + 2, now_us)) {
      case Availability::kWait:
        return {Outcome::kIncomplete, 0};
      case Availability::kEnded:
        // Silence after ESC [ or ESC O means that no sequence follows: it was Alt with that
        // character.
        return {Outcome::kKey, 2, with_alt(character_key(static_cast<char>(introducer)))};
      case Availability::kHave:
        break;
    }
    return introducer == '[' ? decode_csi(pos, now_us) : decode_ss3(pos, now_us);
  }
  // ESC before a key is Alt with that key (ESC ESC is Alt+Esc).
  Result inner = decode(pos + 1, now_us);
  // The inner length starts after the ESC. ESC ESC [ A gives 3 + 1 = 4 bytes and the key Alt+Up.
  inner.length += 1;
  if (inner.outcome == Outcome::kKey) inner.key = with_alt(inner.key);
  return inner;
}

KeyDecoder::Result KeyDecoder::decode_csi(size_t pos, int64_t now_us) const {
  size_t i = pos + 2;
  // Must come before the loop, where the second '[' would itself count as a final byte.
  if (input_[i].value == '[') return decode_linux_function_key(pos, now_us);
  std::string parameters;
  uint8_t final_byte = 0;
  for (;; ++i) {
    switch (available(i, now_us)) {
      case Availability::kWait:
        return {Outcome::kIncomplete, 0};
      case Availability::kEnded:
        return {Outcome::kDrop, i - pos};
      case Availability::kHave:
        break;
    }
    uint8_t c = input_[i].value;
    if (c >= 0x30 && c <= 0x3F) {
      // Storing stops one past the limit, which is enough to recognise the excess below. Reading
      // goes on to the final byte, so that the rest is not taken for typed text.
      if (parameters.size() <= kLongestParameters) parameters.push_back(static_cast<char>(c));
    } else if (c == '$' || (c >= 0x40 && c <= 0x7E)) {
      final_byte = c;  // rxvt ends a shifted key with '$'
      // Leaves the loop with i on the final byte, whereas the break inside the switch only leaves
      // the switch.
      break;
    } else if (c >= 0x20 && c <= 0x2F) {
      // parse_parameters() refuses this byte, which gets the whole sequence dropped.
      parameters.push_back('\x01');  // an intermediate: not a key
    } else {
      // The offending byte is not counted, so an ESC that starts the next sequence is still
      // decoded.
      return {Outcome::kDrop, i - pos};
    }
  }
  Result dropped{Outcome::kDrop, i + 1 - pos};
  std::vector<int> params;
  if (parameters.size() > kLongestParameters || !parse_parameters(parameters, params)) {
    return dropped;
  }
  auto key = [&](PcKey k) { return Result{Outcome::kKey, i + 1 - pos, k}; };
  // In "1;5" the second parameter 5 means Ctrl, so CSI 1;5A is Ctrl+Up.
  uint8_t modifiers = modifier_shift(parameter(params, 1, 1));

  if (auto cursor = cursor_scan(final_byte)) return key(plain_key(*cursor, modifiers));
  switch (final_byte) {
    case 'a':  // rxvt's shifted arrows
    case 'b':
    case 'c':
    case 'd':
      // 'a' - 0x20 is 'A'; the four letters all have a cursor key, so the dereference holds.
      return key(plain_key(*cursor_scan(final_byte - 0x20), kShiftKey));
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (parameter(params, 0, 1) != 1) return dropped;  // not a key (a position report)
      return key(function_key(final_byte - 'P' + 1, modifiers));
    case 'Z':
      return key(plain_key(scan::kTab, kShiftKey));
    case 'u': {
      auto coded = coded_key(parameter(params, 0, -1), modifiers);
      return coded ? key(*coded) : dropped;
    }
    case '~':
    case '^':
    case '$':
    case '@':
      break;
    default:
      return dropped;
  }
  int code = parameter(params, 0, -1);
  // The modifyOtherKeys form puts the character third: 27;5;99~ is Ctrl+C.
  if (code == 27 && params.size() >= 3) {
    auto coded = coded_key(parameter(params, 2, -1), modifiers);
    return coded ? key(*coded) : dropped;
  }
  uint8_t suffix = rxvt_suffix_shift(final_byte);
  auto numbered = numbered_key(code, rxvt_function_keys_, suffix);
  if (!numbered) return dropped;
  // Shift can come from the code, the suffix or a parameter: both 3^ and 3;5~ give Ctrl+Delete.
  return key(plain_key(numbered->scan, numbered->shift | suffix | modifiers));
}

KeyDecoder::Result KeyDecoder::decode_ss3(size_t pos, int64_t now_us) const {
  // ESC O, optionally a modifier (old xterm: ESC O 2 P), then one final byte.
  std::string parameters;
  size_t i = pos + 2;
  for (;; ++i) {
    switch (available(i, now_us)) {
      case Availability::kWait:
        return {Outcome::kIncomplete, 0};
      case Availability::kEnded:
        return {Outcome::kDrop, i - pos};
      case Availability::kHave:
        break;
    }
    uint8_t c = input_[i].value;
    if ((c >= '0' && c <= '9') || c == ';') {
      if (parameters.size() <= kLongestParameters) parameters.push_back(static_cast<char>(c));
      continue;
    }
    // As in decode_csi(), a byte that cannot end the sequence is left for the next decode.
    if (c < 0x40 || c > 0x7E) return {Outcome::kDrop, i - pos};
    break;
  }
  uint8_t final_byte = input_[i].value;
  Result dropped{Outcome::kDrop, i + 1 - pos};
  std::vector<int> params;
  if (parameters.size() > kLongestParameters || !parse_parameters(parameters, params)) {
    return dropped;
  }
  // The modifier is the last parameter, so "2P" and "1;2P" both give Shift+F1.
  uint8_t modifiers = modifier_shift(params.empty() ? 1 : parameter(params, params.size() - 1, 1));
  auto key = [&](PcKey k) { return Result{Outcome::kKey, i + 1 - pos, k}; };
  if (auto cursor = cursor_scan(final_byte)) return key(plain_key(*cursor, modifiers));
  if (final_byte >= 'P' && final_byte <= 'S')
    return key(function_key(final_byte - 'P' + 1, modifiers));
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt's Ctrl+arrows
    return key(plain_key(*cursor_scan(final_byte - 0x20), kCtrlKey));
  }
  if (final_byte == 'M') return key(kEnterKey);  // keypad Enter
  return dropped;
}

KeyDecoder::Result KeyDecoder::decode_linux_function_key(size_t pos, int64_t now_us) const {
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  switch (available(pos + 3, now_us)) {
    case Availability::kWait:
      return {Outcome::kIncomplete, 0};
    case Availability::kEnded:
      return {Outcome::kDrop, 3};
    case Availability::kHave:
      break;
  }
  uint8_t c = input_[pos + 3].value;
  // 'C' - 'A' + 1 is 3, so ESC [ [ C is F3.
  if (c >= 'A' && c <= 'E') return {Outcome::kKey, 4, function_key(c - 'A' + 1)};
  return {Outcome::kDrop, 4};
}

KeyDecoder::Result KeyDecoder::decode_utf8(size_t pos, int64_t now_us) const {
  const uint8_t lead = input_[pos].value;
  const size_t length = utf8_length(lead);
  if (length < 2) return {Outcome::kDrop, 1};
  std::string bytes(1, static_cast<char>(lead));
  for (size_t i = 1; i < length; ++i) {
    switch (available(pos + i, now_us)) {
      case Availability::kWait:
        // A character split between two reads waits here for its remaining bytes.
        return {Outcome::kIncomplete, 0};
      case Availability::kEnded:
        return {Outcome::kDrop, i};
      case Availability::kHave:
        break;
    }
    uint8_t c = input_[pos + i].value;
    // Only the bytes before this one are dropped: after E2 an 'a' is still typed.
    if ((c & 0xC0) != 0x80) return {Outcome::kDrop, i};
    bytes.push_back(static_cast<char>(c));
  }
  size_t at = 0;
  const std::optional<char32_t> code_point = take_utf8_character(bytes, at);
  // A well-formed control code such as C2 85 is dropped with both its bytes.
  if (!code_point || !is_typed_character(*code_point)) return {Outcome::kDrop, length};
  return {Outcome::kKey, length, typed_character_key(*code_point)};
}

}  // namespace platform
