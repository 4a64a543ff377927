// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that make or rewrite a Voice bank: compose, rename and sort.
// Each writes a bank the send screen takes (a bank rewritten in place keeps
// its file's format), reports what it did on `err`, and writes nothing on
// any error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "library/library_files.h"
#include "tx81z/bank_reader.h"
#include "tx81z/voice_edit.h"

namespace commands {

// A Voice bank OUT from the voices named ([NAME=]FILE:SLOT), in order from
// slot `at` (1-32) on, over the initialised voices or over the first Voice
// bank of `bank_file` (when not empty).
int compose(const std::string& out_file, const std::vector<std::string>& sources, int at,
            const std::string& bank_file, Streams io);

// Voice `slot` of FILE renamed where it stands.
int rename(const std::string& file, const std::string& slot, const std::string& name, Streams io);

// The order voices are sorted in: by name (capitals and small letters
// alike, blanks at the end ignored, a run of digits read as a number), or by sound: the voices that
// are the same sound side by side (the rule of dups), each group where the first of its names
// stands, the group in name order.
enum class SortOrder { kName, kSound };

// Every Voice bank of FILE sorted where it stands.
int sort(const std::string& file, SortOrder order, Streams io);

// A voice named on the command line: [NAME=]FILE:SLOT.
struct VoiceSource {
  std::string text;                 // as given
  std::optional<std::string> name;  // NAME= before it
  std::string file;
  tx81z::VoiceSlot slot;
};
// The voice `text` names, or nothing. FILE:SLOT is split at the last colon
// or the last two that make a slot (b.mid:2:V17), so that a path may hold
// colons; a text that names an existing file whole is never read as
// NAME=, so that a path may hold "=".
std::optional<VoiceSource> parse_voice_source(const std::string& text);

// A voice of a file, and the synthesizer its bank was made for.
struct FoundVoice {
  tx81z::Slot slot;
  tx81z::VoiceBankModel model = tx81z::VoiceBankModel::kTX81Z;
};
// Voice `wanted` of the file's Voice banks counted as their labels count
// them; `why` when there is none.
std::optional<FoundVoice> find_voice(const library::LibraryFile& file, tx81z::VoiceSlot wanted,
                                     std::string& why);

// Why a TX81Z cannot show `name` as a voice name, as a complaint's text;
// empty when it can.
std::string name_refusal_text(std::string_view name);

}  // namespace commands
