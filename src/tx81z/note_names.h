// SPDX-License-Identifier: GPL-3.0-or-later
// Notes as the TX81Z names them (C-2 = 0, C3 = 60, G8 = 127) and the channel
// messages that play them. Free of I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tx81z {

constexpr int kLowestNote = 0;     // C-2
constexpr int kHighestNote = 127;  // G8
constexpr int kMiddleC = 60;       // C3

// The note `text` names: a letter C D E F G A B (either case), a sharp "#"
// or a flat "b", and an octave from -2 to 8 ("C3", "C#3", "Db3", "C-2",
// "G8"), or a number 0-127. Nothing when it names none.
std::optional<int> parse_note(std::string_view text);
// The TX81Z's name of `note` (0-127), sharps for the black keys: "C#3".
std::string note_name(int note);

// The channel messages of a test note, on `channel` 0-15. A note-off is
// 8n kk 40; All Notes Off is the control change Bn 7B 00.
std::vector<uint8_t> note_on_message(int channel, int note, int velocity);
std::vector<uint8_t> note_off_message(int channel, int note);
std::vector<uint8_t> all_notes_off_message(int channel);

constexpr uint8_t kNoteOffStatus = 0x80;
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kControlChangeStatus = 0xB0;
constexpr uint8_t kAllNotesOffController = 0x7B;
constexpr uint8_t kNoteOffVelocity = 0x40;

}  // namespace tx81z
