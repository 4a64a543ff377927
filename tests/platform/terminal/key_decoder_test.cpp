// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace platform {

// GoogleTest finds this printer by argument-dependent lookup, so it must stand in PcKey's own
// namespace, outside the unnamed one.
void PrintTo(const PcKey& key, std::ostream* os) {
  // The longest text, with eight hex digits of code point, takes 41 characters and the terminating
  // zero, so 48 bytes are enough.
  char text[48];
  std::snprintf(text, sizeof text, "{scan %02X, ascii %02X, shift %02X, U+%04X}", key.scan,
                key.ascii, key.shift, static_cast<unsigned>(key.unicode));
  *os << text;
}

namespace {

constexpr int64_t kLater = 1000000;  // well past any time-out

// Every key the bytes make when they all arrived at once.
std::vector<PcKey> keys_of(const std::string& bytes, bool rxvt = false) {
  // A new decoder for each call keeps one case's leftovers out of the next. The bytes are fed at
  // time 0 and the keys asked for at kLater, so an unfinished sequence at the end is settled by
  // its time-out instead of being waited for.
  KeyDecoder decoder(rxvt);
  decoder.feed(bytes, 0);
  std::vector<PcKey> keys;
  while (auto key = decoder.next(kLater)) keys.push_back(*key);
  return keys;
}

// For keys that type no character: the ASCII byte is 0 and the code point keeps its default.
PcKey key(uint8_t scan_code, uint8_t shift = kShiftNone) { return PcKey{scan_code, 0, shift}; }

const uint8_t kCtrlShift = kCtrlKey | kShiftKey;
const uint8_t kCtrlAlt = kCtrlKey | kAltKey;

TEST(KeyDecoder, FunctionKeysInXtermFormWithEveryModifier) {
  struct Modifier {
    int parameter;
    uint8_t shift;
  };
  // The parameter is 1 plus a sum of bits: 1 for Shift, 2 for Alt, 4 for Ctrl, 8 for Meta. So 6 =
  // 1 + 1 + 4 is Ctrl+Shift, and 9 = 1 + 8, Meta, is expected as Alt.
  const Modifier modifiers[] = {{1, kShiftNone}, {2, kShiftKey}, {3, kAltKey}, {5, kCtrlKey},
                                {6, kCtrlShift}, {7, kCtrlAlt},  {9, kAltKey}};
  // Indexed by n - 1. F1 to F4 are sent with the letters P to S and never use their zeros; the
  // numbers skip 16, so F5 is 15 and F6 is 17.
  const int codes[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21};
  for (int n = 1; n <= 10; ++n) {
    for (const Modifier& m : modifiers) {
      std::string bytes;
      // The four branches build, for example, ESC O R for F3, ESC [1;5R for Ctrl+F3, ESC [17~ for
      // F6 and ESC [17;2~ for Shift+F6. The 1 before the semicolon only holds the place of a
      // number, as the letter names the key.
      if (n <= 4 && m.parameter == 1) {
        bytes = std::string("\x1bO") + static_cast<char>('P' + n - 1);
      } else if (n <= 4) {
        bytes = "\x1b[1;" + std::to_string(m.parameter) + static_cast<char>('P' + n - 1);
      } else if (m.parameter == 1) {
        bytes = "\x1b[" + std::to_string(codes[n - 1]) + "~";
      } else {
        bytes = "\x1b[" + std::to_string(codes[n - 1]) + ";" + std::to_string(m.parameter) + "~";
      }
      EXPECT_EQ(keys_of(bytes), std::vector{function_key(n, m.shift)})
          << "F" << n << " modifier " << m.parameter;
    }
  }
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<PcKey> keys;
  // Needed because some sequences mean different keys: ESC [23~ is F11 in xterm but Shift+F1 in
  // rxvt.
  bool rxvt = false;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes, c.rxvt), c.keys) << c.name;
}

TEST(KeyDecoder, FunctionKeysInOtherTerminalsForms) {
  // In the rxvt forms a final ^ stands for Ctrl, a final $ for Shift, and a doubled ESC for Alt.
  // Shift+F3 to Shift+F10 have numbers of their own, 25 to 34, and are understood without the rxvt
  // flag; 23 and 24 are the ones that depend on it.
  check({
      {"vt220 F1", "\x1b[11~", {function_key(1)}},
      {"vt220 F4 shifted", "\x1b[14;2~", {function_key(4, kShiftKey)}},
      {"plain CSI F1", "\x1b[P", {function_key(1)}},
      {"old xterm Shift+F1", "\x1bO2P", {function_key(1, kShiftKey)}},
      {"old xterm Ctrl+F4", "\x1bO5S", {function_key(4, kCtrlKey)}},
      {"rxvt Ctrl+F1", "\x1b[11^", {function_key(1, kCtrlKey)}},
      {"rxvt Ctrl+F10", "\x1b[21^", {function_key(10, kCtrlKey)}},
      {"rxvt Alt+F1", "\x1b\x1b[11~", {function_key(1, kAltKey)}},
      {"rxvt Alt+F2 (xterm form)", "\x1b\x1bOQ", {function_key(2, kAltKey)}},
      {"rxvt Shift+F3", "\x1b[25~", {function_key(3, kShiftKey)}},
      {"rxvt Shift+F10", "\x1b[34~", {function_key(10, kShiftKey)}},
      {"rxvt Ctrl+Shift+F10", "\x1b[34^", {function_key(10, kCtrlShift)}},
      {"rxvt Shift+F1", "\x1b[23~", {function_key(1, kShiftKey)}, true},
      {"rxvt Ctrl+Shift+F2", "\x1b[24^", {function_key(2, kCtrlShift)}, true},
      {"rxvt Shift+F11", "\x1b[23$", {key(scan::kF11, kShiftKey)}, true},
      {"xterm F11", "\x1b[23~", {key(scan::kF11)}},
      {"xterm Shift+F12", "\x1b[24;2~", {key(scan::kF12, kShiftKey)}},
      {"Linux console F1", "\x1b[[A", {function_key(1)}},
      {"Linux console F5", "\x1b[[E", {function_key(5)}},
      {"Linux console F6", "\x1b[17~", {function_key(6)}},
  });
}

TEST(KeyDecoder, CursorAndEditingKeysReportTheirModifiers) {
  // The first number means different things by the final byte: in ESC [5;3~ the 5 names Page Up,
  // while in ESC [1;2H the H names Home and the 1 is a filler. For rxvt's lower-case letters the
  // introducer tells the modifier: ESC [a is Shift+Up, ESC O a is Ctrl+Up.
  check({
      {"Up", "\x1b[A", {key(scan::kUp)}},
      {"Up, application mode", "\x1bOA", {key(scan::kUp)}},
      {"Down", "\x1b[B", {key(scan::kDown)}},
      {"Right", "\x1b[C", {key(scan::kRight)}},
      {"Left", "\x1b[D", {key(scan::kLeft)}},
      {"Home", "\x1b[H", {key(scan::kHome)}},
      {"Home, application mode", "\x1bOH", {key(scan::kHome)}},
      {"Home, vt220", "\x1b[1~", {key(scan::kHome)}},
      {"Home, rxvt", "\x1b[7~", {key(scan::kHome)}},
      {"End", "\x1b[F", {key(scan::kEnd)}},
      {"End, vt220", "\x1b[4~", {key(scan::kEnd)}},
      {"End, rxvt", "\x1b[8~", {key(scan::kEnd)}},
      {"Page Up", "\x1b[5~", {key(scan::kPageUp)}},
      {"Page Down", "\x1b[6~", {key(scan::kPageDown)}},
      {"Insert", "\x1b[2~", {key(scan::kInsert)}},
      {"Delete", "\x1b[3~", {key(scan::kDelete)}},
      {"Shift+Home", "\x1b[1;2H", {key(scan::kHome, kShiftKey)}},
      {"Ctrl+End", "\x1b[1;5F", {key(scan::kEnd, kCtrlKey)}},
      {"Alt+Page Up", "\x1b[5;3~", {key(scan::kPageUp, kAltKey)}},
      {"Ctrl+Shift+Down", "\x1b[1;6B", {key(scan::kDown, kCtrlShift)}},
      {"Shift+Delete", "\x1b[3;2~", {key(scan::kDelete, kShiftKey)}},
      {"rxvt Shift+Up", "\x1b[a", {key(scan::kUp, kShiftKey)}},
      {"rxvt Ctrl+Up", "\x1bOa", {key(scan::kUp, kCtrlKey)}},
      {"rxvt Shift+Home", "\x1b[7$", {key(scan::kHome, kShiftKey)}},
      {"rxvt Ctrl+Page Down", "\x1b[6^", {key(scan::kPageDown, kCtrlKey)}},
      {"rxvt Alt+Up", "\x1b\x1b[A", {key(scan::kUp, kAltKey)}},
      {"Shift+Tab", "\x1b[Z", {key(scan::kTab, kShiftKey)}},
  });
}

TEST(KeyDecoder, CharactersAndControlKeys) {
  // A typed character carries both its code point and its CP437 byte: C3 A9 is U+00E9, which is
  // 0x82 there. With no such byte the ASCII field is 0 and the code point still tells what was
  // typed. Malformed input makes no key and must not swallow the x after it; C0 A0, for instance,
  // would decode to a space if overlong forms were let through.
  check({
      {"letters", "aZ", {character_key('a'), character_key('Z')}},
      {"Enter as CR", "\r", {kEnterKey}},
      {"Enter as LF", "\n", {kEnterKey}},
      {"Backspace as DEL", "\x7f", {kBackspaceKey}},
      {"Backspace as BS", "\b", {kBackspaceKey}},
      {"Tab", "\t", {PcKey{scan::kTab, '\t', kShiftNone}}},
      {"Ctrl+A", "\x01", {PcKey{0x1E, 0x01, kCtrlKey}}},
      {"e acute becomes 0x82", "\xc3\xa9", {PcKey{scan::kCharacter, 0x82, kShiftNone, U'é'}}},
      {"box corner", "\xe2\x95\x94", {PcKey{scan::kCharacter, 0xC9, kShiftNone, U'╔'}}},
      {"a smiley has its CP437 glyph", "\xe2\x98\xba", {PcKey{scan::kCharacter, 0x01, 0, U'☺'}}},
      {"euro sign has no CP437 byte but is typed",
       "\xe2\x82\xac"
       "x",
       {PcKey{scan::kCharacter, 0, kShiftNone, U'€'}, character_key('x')}},
      {"emoji has no CP437 byte but is typed",
       "\xf0\x9f\x98\x80"
       "x",
       {PcKey{scan::kCharacter, 0, kShiftNone, 0x1F600}, character_key('x')}},
      {"e acute, CSI u", "\x1b[233u", {PcKey{scan::kCharacter, 0x82, kShiftNone, U'é'}}},
      {"euro sign, CSI u", "\x1b[8364u", {PcKey{scan::kCharacter, 0, kShiftNone, U'€'}}},
      {"C1 control code is dropped", "\xc2\x9bx", {character_key('x')}},
      {"surrogate is dropped", "\xed\xa0\x80x", {character_key('x')}},
      {"stray continuation byte", "\x80x", {character_key('x')}},
      {"overlong form", "\xc0\xa0x", {character_key('x')}},
      {"broken sequence keeps the next key", "\xc3x", {character_key('x')}},
      {"NUL", std::string("\0x", 2), {character_key('x')}},
      {"Alt+x", "\x1bx", {PcKey{0x2D, 0, kAltKey}}},
      {"Alt+1",
       "\x1b"
       "1",
       {PcKey{0x02, 0, kAltKey}}},
      {"Alt+Enter", "\x1b\r", {PcKey{scan::kEnter, 0x0D, kAltKey}}},
  });
}

TEST(KeyDecoder, EscVariants) {
  // The two extended forms order their numbers differently. In ESC [27;2;27~ the first 27 is a
  // fixed marker, 2 is Shift and the last 27 is the key; in ESC [97;5u the key comes first, 97 for
  // a, then 5 for Ctrl, and the result equals that of the plain byte 0x01.
  check({
      {"Esc", "\x1b", {kEscKey}},
      {"Alt+Esc", "\x1b\x1b", {PcKey{scan::kEsc, 0x1B, kAltKey}}},
      {"Shift+Esc, modifyOtherKeys", "\x1b[27;2;27~", {PcKey{scan::kEsc, 0x1B, kShiftKey}}},
      {"Shift+Esc, CSI u", "\x1b[27;2u", {PcKey{scan::kEsc, 0x1B, kShiftKey}}},
      {"Esc, CSI u", "\x1b[27u", {kEscKey}},
      {"Ctrl+a, CSI u", "\x1b[97;5u", {PcKey{0x1E, 0x01, kCtrlKey}}},
      {"Esc then Alt+[ when alone", "\x1b[", {PcKey{0, 0, kAltKey}}},
  });
}

TEST(KeyDecoder, SequencesThatAreNoKeysAreDroppedWhole) {
  // The a after most sequences shows that exactly the sequence was dropped: no byte of it is typed
  // and the next key survives. The cursor report ends in R as a modified F3 does, so the final
  // letter alone cannot decide. A control byte breaks a sequence off and still counts as a key,
  // hence the Enter.
  check({
      {"cursor position report",
       "\x1b[12;40R"
       "a",
       {character_key('a')}},
      {"paste start",
       "\x1b[200~"
       "a",
       {character_key('a')}},
      {"unknown number",
       "\x1b[99~"
       "a",
       {character_key('a')}},
      {"private form",
       "\x1b[?1;2c"
       "a",
       {character_key('a')}},
      {"intermediate byte",
       "\x1b[1 q"
       "a",
       {character_key('a')}},
      {"keypad 5",
       "\x1b[E"
       "a",
       {character_key('a')}},
      {"unknown SS3",
       "\x1bOz"
       "a",
       {character_key('a')}},
      {"control byte inside", "\x1b[1\r", {kEnterKey}},
      {"overlong", "\x1b[" + std::string(40, '1') + "~a", {character_key('a')}},
  });
}

TEST(KeyDecoder, LoneEscIsTheEscKeyAfterTheTimeOut) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 1000);
  EXPECT_EQ(decoder.next(1000), std::nullopt);
  EXPECT_EQ(decoder.deadline_us(), 1000 + kEscapeTimeoutUs);
  // The time-out is inclusive: one microsecond before the deadline the ESC could still start a
  // sequence, and at the deadline itself it is the Esc key. With nothing left waiting the deadline
  // is -1.
  EXPECT_EQ(decoder.next(1000 + kEscapeTimeoutUs - 1), std::nullopt);
  EXPECT_EQ(decoder.next(1000 + kEscapeTimeoutUs), kEscKey);
  EXPECT_TRUE(decoder.empty());
  EXPECT_EQ(decoder.deadline_us(), -1);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", 0);
  // The half sequence stays in the decoder as long as 10000 is below kEscapeTimeoutUs; a shorter
  // time-out would drop it here.
  EXPECT_EQ(decoder.next(10000), std::nullopt);
  decoder.feed("2H", 10000);
  EXPECT_EQ(decoder.next(10000), key(scan::kHome, kShiftKey));
}

TEST(KeyDecoder, BytesThatCameTooLateStartANewKey) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  decoder.feed("x", kEscapeTimeoutUs);  // the program was busy; next() is asked late
  // Both bytes are already in the decoder at the first call, yet they must not be joined into
  // Alt+x: what counts is when the bytes arrived, not when the key is asked for.
  EXPECT_EQ(decoder.next(kEscapeTimeoutUs), kEscKey);
  EXPECT_EQ(decoder.next(kEscapeTimeoutUs), character_key('x'));
}

TEST(KeyDecoder, IncompleteSequenceIsDroppedAfterTheTimeOut) {
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", 0);
  EXPECT_EQ(decoder.next(kEscapeTimeoutUs - 1), std::nullopt);
  // The result is empty both while the decoder waits and after it drops the bytes, so empty()
  // tells the two apart. Had the prefix been kept, the A fed next would have completed a cursor
  // key instead of being a letter.
  EXPECT_EQ(decoder.next(kEscapeTimeoutUs), std::nullopt);
  EXPECT_TRUE(decoder.empty());
  decoder.feed("A", kEscapeTimeoutUs + 10);
  EXPECT_EQ(decoder.next(kEscapeTimeoutUs + 10), character_key('A'));
}

TEST(KeyDecoder, IncompleteUtf8WaitsThenIsDropped) {
  KeyDecoder decoder;
  decoder.feed("\xc3", 0);
  EXPECT_EQ(decoder.next(0), std::nullopt);
  EXPECT_FALSE(decoder.empty());
  decoder.feed("\xa9", 1000);
  EXPECT_EQ(decoder.next(1000), (PcKey{scan::kCharacter, 0x82, kShiftNone, U'é'}));
  // The same lead byte, now with nothing after it: unlike a lone ESC, it makes no key when its
  // time runs out.
  decoder.feed("\xc3", 2000);
  EXPECT_EQ(decoder.next(2000 + kEscapeTimeoutUs), std::nullopt);
  EXPECT_TRUE(decoder.empty());
}

}  // namespace
}  // namespace platform
