// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry sort: the voices of a bank file put in order where they stand.

#include <algorithm>
#include <memory>
#include <numeric>
#include <ostream>

#include "commands/bank_commands.h"
#include "commands/bank_in_place.h"
#include "commands/registry.h"

namespace commands {

using namespace ::library;
namespace {

// A name as it is sorted: blanks at the end dropped, small letters as
// capitals.
std::string sort_key(const tx81z::Slot& slot) {
  std::string key = shown_name(slot);
  // Only plain ASCII letters are changed, whatever the locale, so "Studio" and "STUDIO" get the
  // same key and count as equal names.
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether sort key `a` comes before `b`, a run of digits read as a number
// (STUDIO 2 before STUDIO 10).
bool name_before(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Numbers are compared only where both names have a digit at this point. In "A1" against "AB"
    // the digit is compared as a character, and '1' comes before 'B'.
    if (is_digit(a[i]) && is_digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      // Leading zeros aside, the longer run is the larger number.
      size_t zi = i, zj = j;
      while (zi + 1 < ei && a[zi] == '0') ++zi;
      while (zj + 1 < ej && b[zj] == '0') ++zj;
      // "007" and "10" shorten to "7" and "10", so lengths 1 and 2 already decide. The last digit
      // of a run is never dropped, which leaves "000" as "0".
      if (ei - zi != ej - zj) return ei - zi < ej - zj;
      // Runs of equal length compare as text just as they do as numbers, so no conversion is
      // needed and no length can overflow.
      if (const int c = a.compare(zi, ei - zi, b, zj, ej - zj); c != 0) return c < 0;
      // The numbers are equal, though perhaps written with different zeros, as in 02 and 2. Each
      // name moves on past its own run, and the rest decides.
      i = ei;
      j = ej;
      continue;
    }
    // Compared as unsigned, because char may be signed and would then put bytes above 127 before
    // the letters.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One name has run out: the one with nothing left comes first, as "BASS" before "BASS 2". Equal
  // names give false both ways, which std::stable_sort needs from its comparison.
  return a.size() - i < b.size() - j;
}

// New slot k+1 holds old slot order[k] + 1; equal names keep their order.
std::vector<size_t> sorted_order(const std::vector<tx81z::Slot>& slots, SortOrder order) {
  std::vector<size_t> by_name(slots.size());
  std::iota(by_name.begin(), by_name.end(), 0);
  // The keys are made once and stay in old slot order, so the indexes being sorted can look them
  // up directly.
  std::vector<std::string> keys;
  for (const tx81z::Slot& s : slots) keys.push_back(sort_key(s));
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&](size_t a, size_t b) { return name_before(keys[a], keys[b]); });
  if (order == SortOrder::kName) return by_name;

  // Each sound's voices, in name order, where the first of them stands.
  std::vector<size_t> by_sound;
  std::vector<bool> placed(slots.size(), false);
  // For names A, B and C in order, where A and C share a sound, the result is A, C, B. The inner
  // loop also places voice i itself, and placed keeps a voice from being taken twice, so each old
  // slot appears exactly once.
  for (size_t i : by_name) {
    if (placed[i]) continue;
    for (size_t j : by_name) {
      if (!placed[j] && slots[j].sound == slots[i].sound) {
        placed[j] = true;
        by_sound.push_back(j);
      }
    }
  }
  return by_sound;
}

bool has_performance_bank(const LibraryFile& file) {
  return std::any_of(file.messages.begin(), file.messages.end(), [](const tx81z::SysExMessage& m) {
    return m.kind == tx81z::MessageKind::kPerformanceBank;
  });
}

}  // namespace

// Reorders copies of the records, bank by bank, and writes the file once at the end if any voice
// moved. One bank that can be rewritten is enough to go on; the others are reported and left as
// they were. The list of slots is held back until the write has succeeded, so it never tells of
// moves that were not made.
int sort(const std::string& file, SortOrder order, Streams io) {
  std::string why;
  int status = kDone;
  const std::optional<FileInPlace> in_place = read_for_rewrite(file, io.err, status);
  if (!in_place) return status;
  const LibraryFile* in = &in_place->file;
  const std::string* target = &in_place->target;
  const std::string path = shown_path(in->path);

  const VoiceBanksInFile found = voice_banks_in_place(*in);
  // Only the reason for the first refused bank is told here, even if several were refused.
  if (found.banks.empty()) {
    complain(io.err, in->path,
             found.refused.empty()
                 ? "no Voice bank in it"
                 : "its Voice bank cannot be rewritten: " + found.refused.front().second);
    return kFileFailed;
  }
  for (const auto& [bank, reason] : found.refused) {
    io.err << path << "  Voice bank " << bank << " left as it was: " << reason << "\n";
  }

  std::vector<uint8_t> bytes = in->bytes;
  std::vector<std::string> lines;
  int moved = 0;
  for (const VoiceBankInFile& bank : found.banks) {
    const std::vector<tx81z::Slot> slots = tx81z::slots_of(in->messages[bank.message]);
    const std::vector<size_t> new_order = sorted_order(slots, order);
    std::vector<std::vector<uint8_t>> records;
    for (size_t k = 0; k < new_order.size(); ++k) {
      // If new_order[0] is 4, the voice of old slot V05 goes to V01 and its line ends in "(was
      // V05)". Both indexes start at 0, hence the + 1 in each label.
      const size_t from = new_order[k];
      records.push_back(bank.records[from]);
      std::string line = path + "  " + tx81z::slot_label("V", static_cast<int>(k + 1), bank.bank) +
                         "  " + shown_name(slots[from]);
      if (from != k) {
        line += "  (was " + tx81z::slot_label("V", static_cast<int>(from + 1), bank.bank) + ")";
        ++moved;
      }
      lines.push_back(std::move(line));
    }
    // All banks are put into the same bytes, so a single write carries every change. A bank whose
    // records come out the same is not touched.
    if (records != bank.records) put_records(bytes, *in, bank, records);
  }
  const char* by = order == SortOrder::kName ? "by name" : "by sound";
  // The count covers all banks, so the file is left unwritten only if none of them had a voice to
  // move.
  if (moved == 0) {
    io.err << path << "  already in order " << by << ": left as it was\n";
    return kDone;
  }
  if (!write_library_file(*target, bytes, io.out, why)) {
    complain(io.err, in->path, why);
    return kFileFailed;
  }
  for (const std::string& line : lines) io.err << line << "\n";
  io.err << path << "  sorted " << by << " in place: " << moved << " voice"
         << (moved == 1 ? "" : "s") << " moved, checksum recomputed\n";
  if (has_performance_bank(*in)) {
    io.err << path
           << "  its Performance bank is left as it was: performances that play voices "
              "I01-I32 still name them by their old slots\n";
  }
  return kDone;
}

Command sort_entry() {
  return {"sort",
          "put the voices of a bank file in order, in place",
          "Usage: patchferry sort FILE [--by name|sound]",
          "Sorts the 32 voices of each Voice bank of FILE, where it stands, and\n"
          "recomputes the bank's checksum; every other byte of FILE stays as it\n"
          "was (a Performance bank, other dumps, a MIDI file's events). --by name\n"
          "(the default): by name, capitals and small letters alike, numbers in\n"
          "names as numbers (STUDIO 2 before STUDIO 10), equal names in their old\n"
          "order. --by sound: in name order, but the voices that are\n"
          "the same sound (as dups finds them) side by side, each group where the\n"
          "first of its names stands. Voices keep every byte of their records.\n"
          "FILE is replaced only once the new file is complete.",
          false,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string file, by = "name";
            };
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->file, "a bank file")->required()->type_name("");
            // CLI11 refuses any value but these two, so whatever is not "sound" in the lambda
            // below is "name", the default included.
            command.add_option("--by", args->by, "the order: name or sound")
                ->type_name("ORDER")
                ->check(CLI::IsMember({"name", "sound"}));
            return [args](const Invocation& run) {
              return sort(args->file, args->by == "sound" ? SortOrder::kSound : SortOrder::kName,
                          run.io);
            };
          }};
}

}  // namespace commands
