// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry dups: the voices of a library that are the same sound under
// any name.

#include "commands/dups.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/registry.h"
#include "library/library_files.h"

namespace commands {

using namespace ::library;

namespace {

// What the first reading keeps of a file with voices: where to read it
// again and which voices it holds.
struct FileVoices {
  std::string path;               // as shown
  size_t first = 0;               // the number of its first voice among all
  uint32_t count = 0;             // a file of 16 MiB holds fewer than 2^32
  uint32_t size = 0;              // of the file, to see it changed
  bool opened_elsewhere = false;  // read from another path than `path` (a name matched)
  bool standard_input = false;
};

// A voice whose digest another voice shares: a candidate for a group.
struct Candidate {
  size_t voice = 0;  // among all, in walk order
  size_t group = 0;  // first its digest's among the shared ones, then its sound's
  uint32_t file = 0;
  uint16_t bank = 1;
  uint8_t number = 0;
  bool read = false;  // found again on the second reading
  std::array<uint8_t, tx81z::kNameLength> name{};
};

// The digests of every voice, in blocks, so that a long list grows without
// being copied.
class Digests {
 public:
  void push(uint64_t digest) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<uint64_t[]>(kBlock));
    blocks_.back()[size_ % kBlock] = digest;
    ++size_;
  }
  size_t size() const { return size_; }

  uint64_t operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

  // The digests that two or more voices share, in increasing order. Sorted
  // first by their top 32 bits alone, which takes half the room.
  std::vector<uint64_t> shared() const {
    std::vector<uint64_t> shared_tops;
    {
      std::vector<uint32_t> tops;
      tops.reserve(size_);
      for (size_t i = 0; i < size_; ++i) tops.push_back(static_cast<uint32_t>((*this)[i] >> 32));
      std::sort(tops.begin(), tops.end());
      for (size_t i = 0; i + 1 < tops.size(); ++i) {
        if (tops[i] == tops[i + 1] && (shared_tops.empty() || shared_tops.back() != tops[i])) {
          shared_tops.push_back(tops[i]);
        }
      }
    }
    // The shared tops in an open-addressed table, looked up by their low bits.
    size_t size = 16;
    while (size < shared_tops.size() * 2) size *= 2;
    const size_t mask = size - 1;
    std::vector<uint64_t> table(size, kEmpty);  // a top, or kEmpty
    for (const uint64_t top : shared_tops) {
      size_t i = top & mask;
      while (table[i] != kEmpty) i = (i + 1) & mask;
      table[i] = top;
    }
    const auto shared_top = [&](uint64_t top) {
      for (size_t i = top & mask;; i = (i + 1) & mask) {
        if (table[i] == top) return true;
        if (table[i] == kEmpty) return false;
      }
    };
    std::vector<uint64_t> all;
    for (size_t i = 0; i < size_; ++i) {
      const uint64_t digest = (*this)[i];
      if (shared_top(digest >> 32)) all.push_back(digest);
    }
    std::sort(all.begin(), all.end());
    size_t kept = 0;
    for (size_t i = 0; i < all.size();) {
      size_t end = i + 1;
      while (end < all.size() && all[end] == all[i]) ++end;
      if (end - i >= 2) all[kept++] = all[i];
      i = end;
    }
    all.resize(kept);
    all.shrink_to_fit();
    return all;
  }

 private:
  static constexpr size_t kBlock = 65536;
  static constexpr uint64_t kEmpty = UINT64_MAX;  // no top of 32 bits is
  std::vector<std::unique_ptr<uint64_t[]>> blocks_;
  size_t size_ = 0;
};

// Which of the shared digests a digest is, if any: an open-addressed table
// (the digests are well mixed, so their low bits spread them).
class SharedDigests {
 public:
  explicit SharedDigests(const std::vector<uint64_t>& digests) {
    size_t size = 16;
    while (size < digests.size() * 2) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, {0, kNone});
    for (size_t run = 0; run < digests.size(); ++run) {
      size_t i = digests[run] & mask_;
      while (slots_[i].second != kNone) i = (i + 1) & mask_;
      slots_[i] = {digests[run], run};
    }
  }

  // The run of `digest`, or kNone.
  size_t run_of(uint64_t digest) const {
    for (size_t i = digest & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].second == kNone || slots_[i].first == digest) return slots_[i].second;
    }
  }

  static constexpr size_t kNone = SIZE_MAX;

 private:
  std::vector<std::pair<uint64_t, size_t>> slots_;
  size_t mask_ = 0;
};

tx81z::SoundKey key_of(const SlotInPlace& slot) {
  return tx81z::sound_key(slot.slot.record.first<tx81z::kVoiceRecordSize>());
}

}  // namespace

// Two readings: the first keeps a 64-bit digest of each voice's sound, the
// second reads again only the files holding voices whose digest another
// shares and groups those by their whole sound, so that two sounds that
// merely share a digest are never grouped.
int dups(const std::vector<std::string>& paths, Streams io) {
  return dups(paths, io, tx81z::sound_hash);
}

int dups(const std::vector<std::string>& paths, Streams io, SoundDigest digest) {
  std::vector<FileVoices> files;
  Digests digests;
  std::optional<LibraryFile> standard_input;  // it cannot be read again
  std::vector<std::string> opened_paths;      // of the files opened elsewhere, in order
  std::vector<SlotInPlace> slots;
  const bool walked = walk_library(paths, io.err, [&](const LibraryFile& file) {
    slots_in_place(file.messages, slots);
    const size_t first = digests.size();
    for (const SlotInPlace& slot : slots) {
      if (slot.slot.voice_of_bank) digests.push(digest(key_of(slot)));
    }
    if (digests.size() == first) return;
    FileVoices entry;
    entry.path = file.path;
    entry.first = first;
    entry.count = static_cast<uint32_t>(digests.size() - first);
    entry.size = static_cast<uint32_t>(file.bytes.size());
    entry.standard_input = file.opened.empty();
    if (!entry.standard_input && file.opened != file.path) {
      entry.opened_elsewhere = true;
      opened_paths.push_back(file.opened);
    }
    if (entry.standard_input) standard_input = file;
    files.push_back(std::move(entry));
  });

  // The voices whose digest is shared, in walk order, each with its run.
  std::vector<Candidate> candidates;
  size_t runs = 0;
  {
    const std::vector<uint64_t> shared = digests.shared();
    runs = shared.size();
    const SharedDigests table(shared);
    std::vector<std::pair<size_t, size_t>> voice_runs;  // until the digests are let go
    for (size_t v = 0; v < digests.size(); ++v) {
      const size_t run = table.run_of(digests[v]);
      if (run != table.kNone) voice_runs.emplace_back(v, run);
    }
    digests = Digests();
    candidates.resize(voice_runs.size());
    for (size_t i = 0; i < voice_runs.size(); ++i) {
      candidates[i].voice = voice_runs[i].first;
      candidates[i].group = voice_runs[i].second;
    }
  }

  // The second reading: each candidate's whole sound against that of the
  // first of its run; those that differ from it are grouped among
  // themselves.
  bool ok = walked;
  std::vector<tx81z::SoundKey> first_sound(runs);
  std::vector<bool> run_has_first(runs, false);
  std::map<tx81z::SoundKey, size_t> other_groups;
  size_t next_group = runs;
  LibraryFile again;
  size_t at = 0;         // the next candidate
  size_t opened_at = 0;  // the next of opened_paths
  for (size_t f = 0; f < files.size() && at < candidates.size(); ++f) {
    const FileVoices& entry = files[f];
    if (f > 0 && files[f - 1].opened_elsewhere) ++opened_at;
    if (candidates[at].voice >= entry.first + entry.count) continue;
    const size_t end = entry.first + entry.count;
    const LibraryFile* file = &again;
    if (entry.standard_input) {
      file = &*standard_input;
    } else {
      again.path = entry.path;
      again.opened = entry.opened_elsewhere ? opened_paths[opened_at] : entry.path;
      std::string why;
      if (!read_again(again, why)) {
        complain(io.err, entry.path, why);
        ok = false;
        while (at < candidates.size() && candidates[at].voice < end) ++at;
        continue;
      }
    }
    slots_in_place(file->messages, slots);
    size_t voice = entry.first;
    bool changed = file->bytes.size() != entry.size;
    for (const SlotInPlace& slot : slots) {
      if (!slot.slot.voice_of_bank) continue;
      if (voice == end) {
        changed = true;
        break;
      }
      if (at < candidates.size() && candidates[at].voice == voice) {
        Candidate& c = candidates[at++];
        const tx81z::SoundKey key = key_of(slot);
        const size_t run = c.group;
        if (!run_has_first[run]) {
          run_has_first[run] = true;
          first_sound[run] = key;
        } else if (key != first_sound[run]) {
          c.group = other_groups.try_emplace(key, next_group).first->second;
          if (c.group == next_group) ++next_group;
        }
        c.file = static_cast<uint32_t>(f);
        c.bank = static_cast<uint16_t>(slot.bank);
        c.number = static_cast<uint8_t>(slot.slot.number);
        std::copy_n(slot.slot.raw_name.begin(), c.name.size(), c.name.begin());
        c.read = true;
      }
      ++voice;
    }
    if (voice != end) changed = true;
    if (changed) {  // what was read of it stands; what was not is left out
      complain(io.err, entry.path, "changed while being read");
      ok = false;
    }
    while (at < candidates.size() && candidates[at].voice < end) ++at;
  }

  // The groups of two or more, each where its first voice stands.
  std::erase_if(candidates, [](const Candidate& c) { return !c.read; });
  std::vector<size_t> group_size(next_group, 0);
  std::vector<size_t> group_first(next_group, SIZE_MAX);
  for (const Candidate& c : candidates) {
    ++group_size[c.group];
    group_first[c.group] = std::min(group_first[c.group], c.voice);
  }
  std::erase_if(candidates, [&](const Candidate& c) { return group_size[c.group] < 2; });
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const Candidate& a, const Candidate& b) {
                     return group_first[a.group] < group_first[b.group];
                   });

  std::string text;
  std::string shown;
  size_t shown_file = SIZE_MAX;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (i > 0 && c.group != candidates[i - 1].group) text += '\n';
    if (c.file != shown_file) {
      shown_file = c.file;
      shown = shown_path(files[c.file].path);
    }
    SlotInPlace slot;
    slot.letter = "V";
    slot.bank = c.bank;
    slot.slot.number = c.number;
    slot.slot.raw_name = c.name;
    append_slot_line(text, shown, slot);
    if (text.size() >= 65536) {
      io.out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  io.out.write(text.data(), static_cast<std::streamsize>(text.size()));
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
