// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry rename: one voice of a bank file renamed where it stands.

#include <memory>
#include <ostream>

#include "commands/bank_commands.h"
#include "commands/bank_in_place.h"
#include "commands/registry.h"
#include "tx81z/bank_builder.h"

namespace commands {

using namespace ::library;
namespace {

constexpr const char* kSlotForms =
    "a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank of a file";

// The bank `wanted` of a file found in place, or why there is none to
// rewrite.
const VoiceBankInFile* bank_to_rewrite(const VoiceBanksInFile& found, int wanted,
                                       std::string& why) {
  for (const VoiceBankInFile& bank : found.banks) {
    // The pointer returned leads into found, so found has to outlive its use. On success why is
    // left untouched.
    if (bank.bank == wanted) return &bank;
  }
  for (const auto& [bank, reason] : found.refused) {
    if (bank == wanted) {
      // Bank 1 is told without its number; for wanted 2 the text reads "its Voice bank 2 cannot be
      // rewritten: " and the reason.
      why = (wanted == 1 ? std::string("its Voice bank")
                         : "its Voice bank " + std::to_string(wanted)) +
            " cannot be rewritten: " + reason;
      return nullptr;
    }
  }
  // Refused banks count as present here, so a file with one bank, asked for bank 2, gives "it
  // holds only 1 Voice bank".
  const size_t banks = found.banks.size() + found.refused.size();
  why = banks == 0
            ? "no Voice bank in it"
            : "it holds only " + std::to_string(banks) + " Voice bank" + (banks == 1 ? "" : "s");
  return nullptr;
}

}  // namespace

// Checks both slot and name before the file is read, so a bad argument gives kBadUsage even for a
// file that cannot be opened. The change is then made on copies of the records and of the file's
// bytes, and reaches the file in one write at the end; a return before that leaves it alone.
int rename(const std::string& file, const std::string& slot_text, const std::string& name,
           Streams io) {
  const std::optional<tx81z::VoiceSlot> wanted = tx81z::parse_voice_slot(slot_text);
  if (!wanted) {
    complain(io.err, slot_text, kSlotForms);
    return kBadUsage;
  }
  if (const std::string why = name_refusal_text(name); !why.empty()) {
    complain(io.err, file, why);
    return kBadUsage;
  }
  std::string why;
  int status = kDone;
  const std::optional<FileInPlace> in_place = read_for_rewrite(file, io.err, status);
  if (!in_place) return status;
  // Both pointers lead into in_place, which lives to the end of the function. Messages name the
  // path of the file, while the write goes to target.
  const LibraryFile* in = &in_place->file;
  const std::string* target = &in_place->target;

  const VoiceBanksInFile found = voice_banks_in_place(*in);
  const VoiceBankInFile* bank = bank_to_rewrite(found, wanted->bank, why);
  if (bank == nullptr) {
    complain(io.err, in->path, why);
    return kFileFailed;
  }
  std::vector<std::vector<uint8_t>> records = bank->records;
  // Voice numbers start at 1 and records at 0, so V01 is records[0] and V32 is records[31]. This
  // is a reference into records, which must not be resized while it is used.
  std::vector<uint8_t>& record = records[static_cast<size_t>(wanted->number - 1)];
  // The old name has to be taken before the copy below overwrites it, since the closing message
  // tells both names.
  const std::string old_name = tx81z::printable_name(
      std::span<const uint8_t>(record).subspan(tx81z::kVoiceNameOffset, tx81z::kNameLength));
  const auto raw = tx81z::padded_voice_name(name);
  std::copy(raw.begin(), raw.end(), record.begin() + tx81z::kVoiceNameOffset);

  std::vector<uint8_t> bytes = in->bytes;
  // The answer concerns the checksum as it stood before the rewrite and only picks the wording of
  // the closing message.
  const bool checksum_was_right = put_records(bytes, *in, *bank, records);
  if (!write_library_file(*target, bytes, io.out, why)) {
    complain(io.err, in->path, why);
    return kFileFailed;
  }
  const auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  io.err << shown_path(in->path) << "  " << tx81z::slot_label("V", wanted->number, wanted->bank)
         << "  " << trimmed(old_name) << " renamed " << trimmed(tx81z::printable_name(raw))
         << " in place, checksum " << (checksum_was_right ? "recomputed" : "was wrong, now right")
         << "\n";
  return kDone;
}

Command rename_entry() {
  return {"rename",
          "rename a voice of a bank file in place",
          "Usage: patchferry rename FILE SLOT NAME",
          "Gives voice SLOT (1-32, V01-V32, or 2:V01 for a file's second Voice\n"
          "bank) of FILE the name NAME (10 characters at most, each one a TX81Z\n"
          "shows: plain ASCII, blank to ~; padded with blanks) and recomputes the\n"
          "bank's checksum. Every other byte of FILE stays as it was: its other\n"
          "banks, a Performance bank, a MIDI file's events. FILE is replaced only\n"
          "once the new file is complete.",
          false,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string file, slot, name;
            };
            // The options are bound to these fields now but filled when the command line is
            // parsed, after this function has returned. The shared pointer held by the returned
            // lambda keeps the fields alive until the command runs.
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->file, "a bank file")->required()->type_name("");
            command.add_option("SLOT", args->slot, "the voice")->required()->type_name("");
            command.add_option("NAME", args->name, "its new name")->required()->type_name("");
            return [args](const Invocation& run) {
              return rename(args->file, args->slot, args->name, run.io);
            };
          }};
}

}  // namespace commands
