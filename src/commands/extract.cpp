// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry extract: one voice of a bank as a single-voice file.

#include <memory>
#include <ostream>

#include "commands/commands.h"
#include "commands/registry.h"
#include "library/library_files.h"
#include "tx81z/voice_edit.h"

namespace commands {

using namespace ::library;
namespace {

// The work runs as a chain of checks: parse the slot text, read the file, find the Voice bank
// asked for, find the slot in it, unpack its record and build the dumps. Each step that fails
// complains on the error stream and returns at once, and the write comes last, so a wrong slot or
// a missing bank never reaches the output file. Mistakes in the arguments give kBadUsage, trouble
// with a file or what it holds gives kFileFailed.
constexpr const char* kSlotForms =
    "a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank of a file";

}  // namespace

int extract(const std::string& file, const std::string& slot_text, const std::string& out_file,
            Streams io) {
  const std::optional<tx81z::VoiceSlot> wanted = tx81z::parse_voice_slot(slot_text);
  if (!wanted) {
    complain(io.err, slot_text, kSlotForms);
    return kBadUsage;
  }
  // Refused before anything is read, since writing the voice would replace the bank it comes from.
  if (same_file(file, out_file)) {
    complain(io.err, out_file, "is the file read; write the voice to another file");
    return kBadUsage;
  }
  const std::optional<LibraryFile> in = read_library_file(file, io.err);
  if (!in) return kFileFailed;

  int banks = 0;
  const tx81z::SysExMessage* bank = nullptr;
  for (const tx81z::SysExMessage& m : in->messages) {
    // The && keeps other kinds of message from being counted. For 2:V01 the first Voice bank makes
    // banks 1, which does not match, and the second makes it 2, which does. When none matches,
    // banks is left at the file's total, which the complaint below uses.
    if (m.kind == tx81z::MessageKind::kVoiceBank && ++banks == wanted->bank) {
      bank = &m;
      break;
    }
  }
  if (bank == nullptr) {
    complain(io.err, in->path,
             banks == 0 ? "no Voice bank in it"
                        : "it holds only " + std::to_string(banks) + " Voice bank" +
                              (banks == 1 ? "" : "s"));
    return kFileFailed;
  }
  std::optional<tx81z::Slot> voice;
  for (tx81z::Slot& s : tx81z::slots_of(*bank)) {
    // The slot is moved out so that it outlives the loop. A slot the bank does not yield leaves
    // voice empty.
    if (s.number == wanted->number) voice = std::move(s);
  }
  if (!voice) {
    complain(io.err, in->path,
             "voice " + std::to_string(wanted->number) + " is not whole in its Voice bank");
    return kFileFailed;
  }

  // The span copies nothing: the record must hold at least kVoiceRecordSize bytes, and voice must
  // live until unpack_voice is done.
  const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(voice->record.data(),
                                                                 tx81z::kVoiceRecordSize);
  const std::vector<uint8_t> bytes = tx81z::edit_buffer_dumps(tx81z::unpack_voice(record));
  std::string why;
  if (!write_library_file(out_file, bytes, io.out, why)) {
    complain(io.err, out_file, why);
    return kFileFailed;
  }
  const std::string label = tx81z::slot_label("V", wanted->number, wanted->bank);
  // This goes to the error stream because OUT may be standard output, where text would mix with
  // the dump bytes.
  io.err << shown_path(out_file) << "  written: " << label << " " << shown_name(*voice) << " of "
         << shown_path(in->path) << " as a single voice (ACED and VCED), " << bytes.size()
         << " bytes\n";
  return kDone;
}

Command extract_entry() {
  return {"extract",
          "one voice of a bank as a single-voice file",
          "Usage: patchferry extract FILE SLOT OUT",
          "Writes voice SLOT (1-32, V01-V32, or 2:V01 for a file's second Voice\n"
          "bank) of FILE to OUT as the TX81Z's edit buffer takes it: the ACED dump\n"
          "of its TX81Z-only parameters, then its VCED dump (142 bytes). FILE - is\n"
          "standard input, OUT - standard output.",
          false,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string in, slot, out;
            };
            // Parsing fills these fields after this function has returned, so the struct is shared
            // between the option bindings and the Run that reads it later.
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->in, "a file that holds a Voice bank")
                ->required()
                ->type_name("");
            command.add_option("SLOT", args->slot, "the voice")->required()->type_name("");
            command.add_option("OUT", args->out, "the single-voice file to write")
                ->required()
                ->type_name("");
            return [args](const Invocation& run) {
              return extract(args->in, args->slot, args->out, run.io);
            };
          }};
}

}  // namespace commands
