// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry compose: a Voice bank of one's own from voices of many banks.

#include <sys/stat.h>

#include <map>
#include <memory>
#include <ostream>
#include <utility>

#include "commands/bank_commands.h"
#include "commands/commands.h"
#include "commands/registry.h"
#include "library/library_files.h"
#include "platform/files/dos_files.h"
#include "tx81z/bank_builder.h"
#include "tx81z/voice_edit.h"

namespace commands {

using namespace ::library;
namespace {

constexpr const char* kSourceForms =
    "not a voice: name one FILE:SLOT (a slot 1-32, V01-V32, or 2:V01 for the second Voice "
    "bank of a file), NAME=FILE:SLOT to rename it";

// A directory counts as existing too, since any successful stat will do. The answer serves to
// choose between readings of a source text; whether the file can be read shows later.
bool exists(const std::string& name) {
  struct stat st {};
  return ::stat(platform::resolve_name(name).c_str(), &st) == 0;
}

// FILE:SLOT split at the last colon or the last two that make a slot, so
// that a path may hold colons. When both splits make a slot, the one whose
// file exists wins; the two-colon form (b.mid:2:V17) when both or neither
// do.
std::optional<std::pair<std::string, tx81z::VoiceSlot>> file_and_slot(std::string_view text) {
  std::optional<std::pair<std::string, tx81z::VoiceSlot>> one, two;
  const size_t last = text.rfind(':');
  // A colon at the very start would leave an empty file name, so ":V03" is no voice. With `last`
  // at least 1 from here on, `last - 1` in the next search cannot wrap round.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  if (auto slot = tx81z::parse_voice_slot(text.substr(last + 1))) {
    one.emplace(std::string(text.substr(0, last)), *slot);
  }
  const size_t before = text.rfind(':', last - 1);
  if (before != std::string_view::npos && before != 0) {
    if (auto slot = tx81z::parse_voice_slot(text.substr(before + 1))) {
      two.emplace(std::string(text.substr(0, before)), *slot);
    }
  }
  // For "b.mid:2:V17", `one` is slot V17 of a file "b.mid:2" and `two` is slot 2:V17 of "b.mid".
  // `one` wins here if "b.mid:2" exists and "b.mid" does not.
  if (one && two) return exists(one->first) && !exists(two->first) ? one : two;
  return two ? two : one;
}

}  // namespace

std::optional<VoiceSource> parse_voice_source(const std::string& text) {
  // The whole text as FILE:SLOT first, so that a path may hold "=";
  // otherwise NAME= before it, the name ending at the first "=" that
  // leaves a file that exists, or at the first "=".
  std::optional<VoiceSource> first_found;
  // Tries one reading of the text. The first that parses is kept in `first_found` as a fallback
  // and gives way to one whose file exists; true is returned for that one alone and tells the
  // caller to stop looking.
  const auto consider = [&](std::optional<std::string> name, std::string_view rest) -> bool {
    auto split = file_and_slot(rest);
    if (!split) return false;
    VoiceSource source{text, std::move(name), split->first, split->second};
    const bool found = exists(source.file);
    if (found || !first_found) first_found = std::move(source);
    return found;
  };
  if (consider(std::nullopt, text)) return first_found;
  std::optional<VoiceSource> plain = std::move(first_found);
  // Moving from an optional leaves it engaged, so without this reset the loop below would take the
  // fallback as already set and not record its own first reading.
  first_found.reset();
  // "A=B=x.syx:V03" is tried as name "A" with file "B=x.syx", then as name "A=B" with file
  // "x.syx". If neither file exists, the first reading stands.
  for (size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
    if (consider(text.substr(0, eq), std::string_view(text).substr(eq + 1))) return first_found;
  }
  if (first_found) return first_found;
  // Reached when no "=" gave a usable reading. A source such as "a.syx:V03" whose file is missing
  // still comes back, so the failure is reported on reading the file and not as a badly formed
  // source.
  return plain;
}

// Counts Voice banks in file order up to `wanted.bank`, then looks for the slot number in that
// bank. The model goes back with the record because compose hands both to BankBuilder::put. On
// failure `why` holds the reason.
std::optional<FoundVoice> find_voice(const LibraryFile& file, tx81z::VoiceSlot wanted,
                                     std::string& why) {
  int banks = 0;
  for (const tx81z::SysExMessage& m : file.messages) {
    if (m.kind != tx81z::MessageKind::kVoiceBank) continue;
    std::vector<tx81z::Slot> slots = tx81z::slots_of(m);
    // The order of the two tests matters: a bank that yields no slots is passed over before the
    // count goes up, so 2:V01 means the second bank that has voices to give.
    if (slots.empty() || ++banks != wanted.bank) continue;
    for (tx81z::Slot& s : slots) {
      if (s.number == wanted.number) return FoundVoice{std::move(s), m.model};
    }
    // The bank asked for was reached but lacks this slot. The search ends here, as going on to a
    // later bank would give a voice the user did not name.
    why = "voice " + std::to_string(wanted.number) + " is not whole in its Voice bank";
    return std::nullopt;
  }
  why = banks == 0
            ? "no Voice bank in it"
            : "it holds only " + std::to_string(banks) + " Voice bank" + (banks == 1 ? "" : "s");
  return std::nullopt;
}

// An empty result means the name may be used; callers test for that with empty().
std::string name_refusal_text(std::string_view name) {
  std::optional<std::string> why = tx81z::voice_name_refusal(name);
  if (!why) return {};
  // A reason in the middle of a line starts with a small letter.
  if (!why->empty() && (*why)[0] >= 'A' && (*why)[0] <= 'Z')
    (*why)[0] = static_cast<char>((*why)[0] - 'A' + 'a');
  return "the name \"" + shown_path(name) + "\" is refused: " + *why;
}

// Arguments are checked first, then the bank is put together in memory, and `out_file` is written
// last, so each earlier return leaves it untouched. Reports go to `err` because `out` may be
// carrying the bank itself.
int compose(const std::string& out_file, const std::vector<std::string>& source_texts, int at,
            const std::string& bank_file, Streams io) {
  // With 32 slots, `at` 30 leaves 3 (30, 31 and 32) and `at` 33 leaves 0. An `at` of 0 would leave
  // 33, which is why the lower bound has its own test below.
  const int slots_left = tx81z::BankBuilder::kSlots - at + 1;
  if (at < 1 || slots_left < 1) {
    complain(io.err, out_file, "--at names a slot 1-32");
    return kBadUsage;
  }
  if (static_cast<int>(source_texts.size()) > slots_left) {
    complain(io.err, out_file,
             std::to_string(source_texts.size()) + " voices from " + tx81z::slot_label("V", at) +
                 " on, but only " + std::to_string(slots_left) + " slot" +
                 (slots_left == 1 ? " is" : "s are") + " left: nothing written");
    return kBadUsage;
  }
  std::vector<VoiceSource> sources;
  for (const std::string& text : source_texts) {
    std::optional<VoiceSource> source = parse_voice_source(text);
    if (!source) {
      complain(io.err, text, kSourceForms);
      return kBadUsage;
    }
    if (source->name) {
      // Names are tested before a bank is read, so that the rename further down can go ahead
      // without looking at a result.
      if (const std::string why = name_refusal_text(*source->name); !why.empty()) {
        complain(io.err, text, why);
        return kBadUsage;
      }
    }
    sources.push_back(std::move(*source));
  }

  tx81z::BankBuilder bank;
  if (!bank_file.empty()) {
    const std::optional<LibraryFile> start = read_library_file(bank_file, io.err);
    if (!start) return kFileFailed;
    std::optional<tx81z::BankBuilder> from;
    for (const tx81z::SysExMessage& m : start->messages) {
      // A bank cut short is passed over, and so is one from_voice_bank cannot use; the first that
      // yields a builder becomes the start.
      if (m.kind == tx81z::MessageKind::kVoiceBank && !m.truncated) {
        from = tx81z::BankBuilder::from_voice_bank(m.bytes);
        if (from) break;
      }
    }
    if (!from) {
      complain(io.err, start->path, "no whole Voice bank in it to start from");
      return kFileFailed;
    }
    bank = std::move(*from);
  }

  // Each file is read once, however many voices come from it.
  std::map<std::string, LibraryFile> files;
  std::vector<std::string> lines;
  int slot = at;
  for (const VoiceSource& source : sources) {
    // Keeping what was read also matters for "-": standard input cannot be read again for a second
    // voice. The key is the file name as the source gives it.
    auto it = files.find(source.file);
    if (it == files.end()) {
      std::optional<LibraryFile> read = read_library_file(source.file, io.err);
      if (!read) return kFileFailed;
      it = files.emplace(source.file, std::move(*read)).first;
    }
    std::string why;
    const std::optional<FoundVoice> voice = find_voice(it->second, source.slot, why);
    if (!voice) {
      complain(io.err, source.text, why);
      return kFileFailed;
    }
    // The span has a fixed size, so the record must hold at least kVoiceRecordSize bytes. It only
    // points into `voice`, which lives to the end of this turn of the loop.
    const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(voice->slot.record.data(),
                                                                   tx81z::kVoiceRecordSize);
    // put comes before rename because the record brings its own name with it; the other way round
    // the new name would be lost.
    bank.put(slot, record, voice->model);
    if (source.name) bank.rename(slot, *source.name);  // refused above when it cannot be

    // OUT  V01  NAME  from FILE  V03[  OLD NAME, renamed]
    std::string name = bank.name(slot);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string line = shown_path(out_file) + "  " + tx81z::slot_label("V", slot) + "  " + name +
                       "  from " + shown_path(source.file) + "  " +
                       tx81z::slot_label("V", source.slot.number, source.slot.bank);
    // The old name is still to be had from the voice found, since the rename changed the builder's
    // copy.
    if (source.name) line += "  " + shown_name(voice->slot) + ", renamed";
    if (voice->model == tx81z::VoiceBankModel::kDX21Family) {
      line += " (a DX21, DX27 or DX100 voice, as a TX81Z keeps it)";
    }
    // Held back until the file is written, so that a run that fails on a later voice does not list
    // earlier ones as done.
    lines.push_back(std::move(line));
    ++slot;
  }

  const std::vector<uint8_t> bytes = bank.voice_bank_dump();
  std::string why;
  if (!write_library_file(out_file, bytes, io.out, why)) {
    complain(io.err, out_file, why);
    return kFileFailed;
  }
  for (const std::string& line : lines) io.err << line << "\n";
  const int count = static_cast<int>(sources.size());
  // Three voices from slot 5 on are told as V05-V07 (5 + 3 - 1 = 7), a single one as just V05.
  io.err << shown_path(out_file) << "  written: a Voice bank, " << count << " voice"
         << (count == 1 ? "" : "s") << " in " << tx81z::slot_label("V", at)
         << (count > 1 ? "-" + tx81z::slot_label("V", at + count - 1) : "") << ", the other slots "
         << (bank_file.empty() ? "initialised voices" : "as in " + shown_path(bank_file)) << ", "
         << bytes.size() << " bytes\n";
  return kDone;
}

Command compose_entry() {
  return {
      "compose",
      "a Voice bank of one's own from voices of many banks",
      "Usage: patchferry compose OUT [NAME=]FILE:SLOT... [--at N] [--bank FILE]",
      "Writes to OUT a Voice bank the send screen takes, the voices named put\n"
      "in order into slots 1, 2, ... (--at N: from slot N on), the other slots\n"
      "the TX81Z's initialised voice (--bank FILE: as in the first Voice bank\n"
      "of FILE). A voice is FILE:SLOT, SLOT as extract names it (1-32, V01-V32,\n"
      "2:V01 for a file's second Voice bank: a.syx:V03, b.mid:2:V17); NAME=\n"
      "before it renames it (\"WARM PAD=a.syx:V03\"). Each voice goes in as a\n"
      "TX81Z keeps it: a DX21, DX27 or DX100 voice without the TX81Z-only\n"
      "parameters it never had, so that it sounds as it did. More voices than\n"
      "slots left, a name a TX81Z cannot show or a voice not found: nothing is\n"
      "written. OUT is replaced only once the new file is complete; OUT -\n"
      "is standard output.",
      false,
      kFileFailed,
      [](CLI::App& command) -> Run {
        struct Arguments {
          std::string out, bank;
          std::vector<std::string> sources;
          int at = 1;
        };
        // The options keep references to these fields and fill them on parsing, after this
        // function has returned. The shared pointer captured by the returned function keeps the
        // fields alive until the command runs.
        auto args = std::make_shared<Arguments>();
        command.add_option("OUT", args->out, "the bank file to write")->required()->type_name("");
        command.add_option("SOURCE", args->sources, "a voice: [NAME=]FILE:SLOT")
            ->required()
            ->type_name("");
        // A bad number is refused while the command line is parsed; compose tests the range again
        // for callers that do not come this way. The empty description keeps the range out of the
        // help text.
        command.add_option("--at", args->at, "the slot of the first voice (1-32)")
            ->type_name("N")
            ->check(CLI::Range(1, tx81z::kVoiceCount).description(""));
        command.add_option("--bank", args->bank, "a bank file to start from")->type_name("FILE");
        return [args](const Invocation& run) {
          return compose(args->out, args->sources, args->at, args->bank, run.io);
        };
      }};
}

}  // namespace commands
