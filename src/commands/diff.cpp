// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry diff: the slots that differ between the banks of two files.

#include <algorithm>
#include <memory>
#include <ostream>

#include "commands/commands.h"
#include "commands/registry.h"
#include "library/library_files.h"

namespace commands {

using namespace ::library;
namespace {

using tx81z::MessageKind;

// Reads two files, pairs the first Voice bank of one with the first of the other, does the same
// for their Performance banks, and prints a line for each slot that differs, then a count. The
// rows of kBankKinds drive the loop in diff(), which picks the banks with first_of() and has each
// difference laid out by difference_line(). Two flags gathered over both kinds settle the exit
// status.
constexpr const char* kNoSlot = "(none)";

// The pointer leads into the file's own messages, so the file must outlive it. Later banks of the
// same kind are not looked at.
const tx81z::SysExMessage* first_of(const LibraryFile& file, MessageKind kind) {
  for (const tx81z::SysExMessage& m : file.messages) {
    if (m.kind == kind) return &m;
  }
  return nullptr;
}

std::string padded(std::string name) {
  name.resize(std::max(name.size(), tx81z::kNameLength), ' ');
  return name;
}

std::string difference_line(char letter, const tx81z::SlotDifference& d) {
  std::string line = tx81z::slot_label(std::string_view(&letter, 1), d.slot);
  line += "  " + padded(d.in_a ? d.name_a : kNoSlot) + "  " + padded(d.in_b ? d.name_b : kNoSlot);
  // A slot missing from one bank is settled first, as there is no second name to compare. When
  // name and sound both changed, no note is added.
  if (!d.in_b) {
    line += "  only in the first";
  } else if (!d.in_a) {
    line += "  only in the second";
  } else if (d.name_only) {
    line += "  name only";
  } else if (d.name_a == d.name_b) {
    line += "  sound only";
  }
  while (line.back() == ' ') line.pop_back();
  // The padding of the second name is gone by now; it would trail only on lines without a note.
  return line;
}

struct BankKindNames {
  MessageKind kind;
  char letter;
  const char* bank;   // "Voice bank"
  const char* slots;  // "voices"
  int count;
};
constexpr BankKindNames kBankKinds[] = {
    {MessageKind::kVoiceBank, 'V', "Voice bank", "voices", tx81z::kVoiceCount},
    {MessageKind::kPerformanceBank, 'P', "Performance bank", "performances",
     tx81z::kPerformanceCount},
};

}  // namespace

int diff(const std::string& file_a, const std::string& file_b, Streams io) {
  const std::optional<LibraryFile> a = read_library_file(file_a, io.err);
  const std::optional<LibraryFile> b = read_library_file(file_b, io.err);
  if (!a || !b) return kTrouble;
  bool compared = false;
  bool differ = false;
  for (const BankKindNames& k : kBankKinds) {
    const tx81z::SysExMessage* bank_a = first_of(*a, k.kind);
    const tx81z::SysExMessage* bank_b = first_of(*b, k.kind);
    if (bank_a == nullptr && bank_b == nullptr) continue;
    if (bank_a == nullptr || bank_b == nullptr) {
      io.out << k.slots << ": only " << shown_path(bank_a ? a->path : b->path) << " holds a "
             << k.bank << "\n";
      differ = true;
      continue;
    }
    compared = true;
    const auto differences = tx81z::diff_banks(*bank_a, *bank_b);
    for (const tx81z::SlotDifference& d : *differences) {
      io.out << difference_line(k.letter, d) << "\n";
    }
    io.out << k.slots << ": " << differences->size() << " of " << k.count << " differ\n";
    if (!differences->empty()) differ = true;
  }
  // This outranks differ: with only voices in A and only performances in B, two "only" lines are
  // printed and differ is true, yet nothing was compared, so the status is kTrouble.
  if (!compared) {
    io.err << "patchferry: " << shown_path(a->path) << " and " << shown_path(b->path)
           << " hold no Voice or Performance bank of the same kind\n";
    return kTrouble;
  }
  return differ ? kDiffer : kDone;
}

Command diff_entry() {
  return {"diff",
          "the slots that differ between two banks",
          "Usage: patchferry diff A B",
          "Each slot whose voice or performance differs between the banks of A and\n"
          "B, with both names, noted \"name only\" when only the name changed and\n"
          "\"sound only\" when only the sound did; then how many differ. Exit status\n"
          "0 when the banks agree, 1 when they differ, 2 on trouble.",
          false,
          kTrouble,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string a, b;
            };
            // The options write into these strings when the command line is parsed and the
            // returned function reads them later; the shared pointer it captures keeps them alive
            // in between.
            auto args = std::make_shared<Arguments>();
            command.add_option("A", args->a, "the first bank file")->required()->type_name("");
            command.add_option("B", args->b, "the second bank file")->required()->type_name("");
            return [args](const Invocation& run) { return diff(args->a, args->b, run.io); };
          }};
}

}  // namespace commands
