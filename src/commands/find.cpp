// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry find: the voices and performances of a library whose name
// contains a text.

#include <array>
#include <memory>
#include <ostream>

#include "commands/commands.h"
#include "commands/registry.h"
#include "library/library_files.h"

namespace commands {

using namespace ::library;

// Walks the paths and, for each file that can be read, lists its slots, turns each raw name into
// printable text and collects a line for each match. The lines of one file are written together
// before the next file is visited. The slot list and the text buffer live outside the callback and
// are refilled for each file, so nothing in them may be kept from one file to the next.
int find(const std::string& text, const std::vector<std::string>& paths, Streams io) {
  bool matched = false;
  std::vector<SlotInPlace> slots;  // used again for every file
  std::string lines;
  const bool ok = walk_library(paths, io.err, [&](const LibraryFile& file) {
    slots_in_place(file.messages, slots);
    lines.clear();
    std::string path;
    for (const SlotInPlace& slot : slots) {
      std::array<char, tx81z::kNameLength> name;
      for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t b = slot.slot.raw_name[i];
        // Bytes outside printable ASCII become '?', so a name byte of 0x05 is compared as '?', and
        // searching for "?" finds it.
        name[i] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '?';
      }
      if (!tx81z::name_contains(std::string_view(name.data(), name.size()), text)) continue;
      // Made at the first match only, so files without one skip the work.
      if (path.empty()) path = shown_path(file.path);
      append_slot_line(lines, path, slot);
      matched = true;
    }
    io.out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  });
  // Trouble outranks the matches: one unreadable path gives kTrouble even when lines were printed
  // for other files.
  if (!ok) return kTrouble;
  return matched ? kDone : kNoMatch;
}

Command find_entry() {
  return {
      "find",
      "voices and performances whose name contains TEXT",
      "Usage: patchferry find TEXT PATH...",
      "A line FILE  SLOT  NAME for each voice and performance whose name\n"
      "contains TEXT, capitals and small letters alike, in the files named and\n"
      "in every file below the directories named (-: standard input). Exit\n"
      "status 0 when a name matched, 1 when none did, 2 on trouble.",
      false,
      kTrouble,
      [](CLI::App& command) -> Run {
        struct Arguments {
          std::string text;
          std::vector<std::string> paths;
        };
        auto args = std::make_shared<Arguments>();
        command.add_option("TEXT", args->text, "the text to look for")->required()->type_name("");
        command.add_option("PATH", args->paths, "a file, or a directory to search through")
            ->required()
            ->type_name("");
        return [args](const Invocation& run) { return find(args->text, args->paths, run.io); };
      }};
}

}  // namespace commands
