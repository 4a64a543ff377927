// patchferry dups: the voices of a library that are the same sound under
// any name.

#include <memory>
#include <ostream>

#include "commands/commands.h"
#include "commands/registry.h"
#include "library/library_files.h"

namespace commands {

using namespace ::library;

int dups(const std::vector<std::string>& paths, Streams io) {
  std::vector<std::string> lines;
  std::vector<tx81z::SoundKey> keys;
  const bool ok = walk_library(paths, io.err, [&](const LibraryFile& file) {
    for (const LabelledSlot& slot : labelled_slots(file.messages)) {
      if (!slot.slot.sound) continue;  // only a Voice bank's voices have one
      lines.push_back(slot_line(file.path, slot));
      keys.push_back(*slot.slot.sound);
    }
  });
  bool first = true;
  for (const std::vector<size_t>& group : tx81z::same_sound_groups(keys)) {
    if (!first) io.out << "\n";
    first = false;
    for (size_t i : group) io.out << lines[i] << "\n";
  }
  return ok ? kDone : kFileFailed;
}

Command dups_entry() {
  return {"dups",
          "voices that are the same sound under any name",
          "Usage: patchferry dups PATH...",
          "The voices of the Voice banks in the files and directories named that are\n"
          "the same sound (the same data but for the name, as the TX81Z keeps it),\n"
          "one group of FILE  SLOT  NAME lines for each sound, the groups parted by\n"
          "a blank line.",
          false,
          kFileFailed,
          [](CLI::App& command) -> Run {
            auto paths = std::make_shared<std::vector<std::string>>();
            command.add_option("PATH", *paths, "a file, or a directory to search through")
                ->required()
                ->type_name("");
            return [paths](const Invocation& run) { return dups(*paths, run.io); };
          }};
}

}  // namespace commands
