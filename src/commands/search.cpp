// patchferry find and patchferry dups: names and sounds across a library.

#include <ostream>

#include "commands/commands.h"
#include "commands/library_files.h"

namespace commands {

// Matches are printed while the walk goes on, so those found stay on io.out even if the walk
// fails. Trouble outranks the search result: kNoMatch is returned only after a walk that went
// well.
int find(const std::string& text, const std::vector<std::string>& paths, Streams io) {
  bool matched = false;
  const bool ok = walk_library(paths, io.err, [&](const LibraryFile& file) {
    for (const LabelledSlot& slot : labelled_slots(file.messages)) {
      if (!tx81z::name_contains(slot.slot.name, text)) continue;
      io.out << slot_line(file.path, slot) << "\n";
      matched = true;
    }
  });
  if (!ok) return kTrouble;
  return matched ? kDone : kNoMatch;
}

int dups(const std::vector<std::string>& paths, Streams io) {
  // Line i and key i belong to the same voice, so the two lists must grow together; the groups
  // below are lists of these indexes. Nothing can be printed before the walk ends, as the next
  // file may hold a voice's twin.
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

}  // namespace commands
