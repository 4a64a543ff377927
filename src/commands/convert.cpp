// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry convert: a clean bank file from whatever file holds the dumps.

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/describe.h"
#include "commands/registry.h"
#include "library/library_files.h"

namespace commands {

using namespace ::library;
namespace {

// The words that follow "left out: " in a report line. A kind other than a Voice bank is worded as
// a Performance bank.
std::string left_out_text(const tx81z::LeftOutDump& d) {
  const bool voice = d.kind == tx81z::MessageKind::kVoiceBank;
  switch (d.reason) {
    case tx81z::LeftOutReason::kTruncated:
      return "cut before its end";
    case tx81z::LeftOutReason::kWrongLength:
      return voice ? "not 32 whole voices" : "not 32 whole performance records";
    case tx81z::LeftOutReason::kAnotherTaken:
      return voice ? "a Voice bank came before it" : "a Performance bank came before it";
    case tx81z::LeftOutReason::kKindNotChosen:
      return "not the kind asked for";
  }
  // Reached only by a value outside the cases above. As the switch has no default, a compiler can
  // warn when a new reason is added without its text.
  return "?";
}

// Starts from "... taken" and adds a phrase for each repair, so a dump that needed none gets no
// more than that. A dump from device 3 with a bad checksum reads "Voice bank taken, device 3 made
// 0, checksum 5A was wrong, now 12".
std::string taken_text(const tx81z::SysExMessage& m, const tx81z::ConvertedDump& d) {
  std::string text = kind_text(d.kind, m.model) + " taken";
  if (d.device != 0) text += ", device " + std::to_string(d.device) + " made 0";
  if (d.count_was_wrong) text += ", byte count put right";
  if (d.checksum_was_wrong) {
    text +=
        ", checksum " + hex_byte(d.old_checksum) + " was wrong, now " + hex_byte(d.new_checksum);
  }
  return text;
}

// The conversion names its dumps by offset, and this finds the message again for its model and
// place. The reference points into `file`, which must outlive it and must hold at least one
// message.
const tx81z::SysExMessage& message_at(const LibraryFile& file, size_t offset) {
  for (const tx81z::SysExMessage& m : file.messages) {
    if (m.offset == offset) return m;
  }
  return file.messages.front();  // every dump used or left out is one of them
}

// Called once ok() has said no. The default covers the case where neither kind of bank was found.
std::string failure_text(tx81z::ConvertFailure failure) {
  switch (failure) {
    case tx81z::ConvertFailure::kNoVoiceBank:
      return "no whole Voice bank in it";
    case tx81z::ConvertFailure::kNoPerformanceBank:
      return "no whole Performance bank in it";
    default:
      return "no whole Voice or Performance bank in it";
  }
}

const char* bank_text(tx81z::BankKind kind) {
  switch (kind) {
    case tx81z::BankKind::kVoice:
      return "Voice bank";
    case tx81z::BankKind::kPerformance:
      return "Performance bank";
    case tx81z::BankKind::kAllData:
      return "All-Data bank";
  }
  return "?";
}

}  // namespace

int convert(const std::string& in_file, const std::string& out_file,
            std::optional<tx81z::BankKind> kind, Streams io) {
  // Tested before anything is read, since writing would replace the very file the dumps come from.
  if (same_file(in_file, out_file)) {
    complain(io.err, out_file, "is the file read; write the clean bank to another file");
    return kBadUsage;
  }
  const std::optional<LibraryFile> in = read_library_file(in_file, io.err);
  if (!in) return kFileFailed;
  // An empty `kind` leaves the choice of bank to the conversion; `c.kind` then says which was
  // made, and the closing report uses it.
  const tx81z::Conversion c = tx81z::convert_to_bank(in->messages, kind);
  const std::string in_path = shown_path(in->path);
  // What became of each bank found, in file order.
  std::vector<std::pair<size_t, std::string>> lines;
  for (const tx81z::ConvertedDump& d : c.used) {
    const tx81z::SysExMessage& m = message_at(*in, d.offset);
    lines.emplace_back(d.offset, where_text(m) + ": " + taken_text(m, d));
  }
  for (const tx81z::LeftOutDump& d : c.left_out) {
    const tx81z::SysExMessage& m = message_at(*in, d.offset);
    lines.emplace_back(d.offset, where_text(m) + ": " + kind_text(d.kind, m.model) +
                                     " left out: " + left_out_text(d));
  }
  // Dumps used and left out come as two lists, and sorting the pairs merges them by offset. The
  // offset is kept as a number because as text 4000 would sort before 900.
  std::sort(lines.begin(), lines.end());
  // Told before the result is tested, so that a failed conversion still explains why each bank
  // found was of no use.
  for (const auto& [offset, line] : lines) io.err << in_path << "  " << line << "\n";
  if (!c.ok()) {
    complain(io.err, in->path, failure_text(c.failure));
    return kFileFailed;
  }
  std::string why;
  // For "-" the bank goes to `io.out`, which is why the lines above and below are written to
  // `err`.
  if (!write_library_file(out_file, c.bank, io.out, why)) {
    complain(io.err, out_file, why);
    return kFileFailed;
  }
  io.err << shown_path(out_file) << "  written: " << bank_text(c.kind) << ", " << c.bank.size()
         << " bytes\n";
  return kDone;
}

Command convert_entry() {
  return {
      "convert",
      "a clean bank file from any file that holds the dumps",
      "Usage: patchferry convert IN OUT [--kind voice|performance|all]",
      "Writes to OUT a bank file the send screen reads, made of the first whole\n"
      "Voice bank and Performance bank found in IN: device number 0, the right\n"
      "byte counts, checksums recomputed. Says what was fixed and which dumps\n"
      "were left out. Without --kind: an All-Data bank when IN holds both, else\n"
      "the one it holds. OUT is replaced only once the new file is complete.\n"
      "IN - is standard input, OUT - standard output.",
      false,
      kFileFailed,
      [](CLI::App& command) -> Run {
        struct Arguments {
          std::string in, out, kind;
        };
        // Shared with the returned function, because the options write into these fields after
        // this setup has ended.
        auto args = std::make_shared<Arguments>();
        command.add_option("IN", args->in, "the file that holds the dumps")
            ->required()
            ->type_name("");
        command.add_option("OUT", args->out, "the bank file to write")->required()->type_name("");
        command.add_option("--kind", args->kind, "the bank to write (all: an All-Data bank)")
            ->type_name("KIND")
            ->check(CLI::IsMember({"voice", "performance", "all"}));
        return [args](const Invocation& run) {
          // Stays empty when --kind is not given, which is what asks the conversion to choose.
          // Other words do not get this far, as IsMember refuses them during parsing.
          std::optional<tx81z::BankKind> kind;
          if (args->kind == "voice") kind = tx81z::BankKind::kVoice;
          if (args->kind == "performance") kind = tx81z::BankKind::kPerformance;
          if (args->kind == "all") kind = tx81z::BankKind::kAllData;
          return convert(args->in, args->out, kind, run.io);
        };
      }};
}

}  // namespace commands
