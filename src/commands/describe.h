// SPDX-License-Identifier: GPL-3.0-or-later
// How the commands tell what a message is, in words for a line and as the
// identifiers of the JSON output.
#pragma once

#include <string>

#include "tx81z/bank_reader.h"

namespace commands {

// "Voice bank", "Voice bank from a DX21, DX27 or DX100", "System set-up"...
std::string kind_text(tx81z::MessageKind kind,
                      tx81z::VoiceBankModel model = tx81z::VoiceBankModel::kNotAVoiceBank);
// "voice-bank", "system-setup"...
const char* kind_id(tx81z::MessageKind kind);

// Where a message was found: "offset 22", and "(MIDI file)" for one
// gathered from a Standard MIDI File's SysEx events.
std::string where_text(const tx81z::SysExMessage& message);

// What a message is and how whole: its kind, device number, length, byte
// count and checksum, as far as it has them; for a run of counted
// messages, how many and how long.
std::string message_text(const tx81z::SysExMessage& message);

// The checksum a dump should carry (for a whole one).
uint8_t right_checksum(const tx81z::SysExMessage& message);

// Whether the send screen takes the file, as a line: "takes it as an
// All-Data bank", "refuses it: ...".
std::string send_screen_text(const tx81z::SendScreenTake& take);

std::string hex_byte(unsigned value);  // "5A"

}  // namespace commands
