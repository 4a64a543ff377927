// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/note_names.h"

#include <cctype>

namespace tx81z {

namespace {

// Converts between note text and note numbers, and builds the three-byte messages that play them.
// Text starting with a digit is read as a plain number; other text is consumed from the left as
// letter, accidental, sign and octave digit, and whatever does not fit gives nothing. The message
// builders do not reject values but mask them into range.
constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
// The semitone of each letter from C.
constexpr int kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
constexpr int kLowestOctave = -2;
constexpr int kHighestOctave = 8;

std::optional<int> parse_number(std::string_view text) {
  // Three digits at most keep the value below 1000, so it cannot overflow; leading zeros are
  // accepted.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kHighestNote) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> parse_note(std::string_view text) {
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) return parse_number(text);
  if (text.empty()) return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int semitone = kLetterSemitones[letter - 'A'];
  text.remove_prefix(1);
  // Only a lowercase b in second place is a flat: "bb3" is B flat, 60 + 11 - 1 = 70.
  if (!text.empty() && (text[0] == '#' || text[0] == 'b')) {
    // May leave 0-11 and so cross the octave: Cb3 is 60 - 1 = 59, the same note as B2.
    semitone += text[0] == '#' ? 1 : -1;
    text.remove_prefix(1);
  }
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.size() != 1 || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  const int octave = negative ? -(text[0] - '0') : text[0] - '0';
  if (octave < kLowestOctave || octave > kHighestOctave) return std::nullopt;
  const int note = (octave - kLowestOctave) * 12 + semitone;
  // The octave check alone is not enough: G#8 would be 128 and Cb-2 would be -1.
  if (note < kLowestNote || note > kHighestNote) return std::nullopt;
  return note;
}

std::string note_name(int note) {
  if (note < kLowestNote || note > kHighestNote) return "?";
  // For 61, the remainder 1 gives C# and 61 / 12 - 2 gives octave 3.
  return kNames[note % 12] + std::to_string(note / 12 + kLowestOctave);
}

std::vector<uint8_t> note_on_message(int channel, int note, int velocity) {
  // MIDI receivers take a note-on with velocity 0 as a note-off.
  return {static_cast<uint8_t>(kNoteOnStatus | (channel & 0x0F)), static_cast<uint8_t>(note & 0x7F),
          static_cast<uint8_t>(velocity & 0x7F)};
}

std::vector<uint8_t> note_off_message(int channel, int note) {
  return {static_cast<uint8_t>(kNoteOffStatus | (channel & 0x0F)),
          static_cast<uint8_t>(note & 0x7F), kNoteOffVelocity};
}

std::vector<uint8_t> all_notes_off_message(int channel) {
  return {static_cast<uint8_t>(kControlChangeStatus | (channel & 0x0F)), kAllNotesOffController,
          0x00};
}

}  // namespace tx81z
