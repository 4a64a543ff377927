// patchferry unbundle: a bundle's voices into a Voice bank, and its
// performance renumbered to play them there.

#include <map>
#include <memory>
#include <ostream>

#include "commands/bank_in_place.h"
#include "commands/bundle_commands.h"
#include "commands/registry.h"
#include "library/library_files.h"
#include "tx81z/bundle.h"

namespace commands {

using namespace ::library;
namespace {

std::string trimmed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string voice_name(std::span<const uint8_t> record) {
  return "\"" +
         trimmed(
             tx81z::printable_name(record.subspan(tx81z::kVoiceNameOffset, tx81z::kNameLength))) +
         "\"";
}

}  // namespace

int unbundle(const std::string& bundle_file, const std::string& bank_file, std::optional<int> at,
             const std::string& performance_file, Streams io) {
  if (same_file(performance_file, bank_file) || same_file(performance_file, bundle_file)) {
    complain(io.err, performance_file,
             "is a file read; write the performance to a file of its own");
    return kBadUsage;
  }
  const std::optional<LibraryFile> in = read_library_file(bundle_file, io.err);
  if (!in) return kFileFailed;
  std::string why;
  const std::optional<tx81z::Bundle> bundle = tx81z::read_bundle(in->messages, why);
  if (!bundle) {
    complain(io.err, in->path, why);
    return kFileFailed;
  }

  std::map<int, int> moves;  // voice number in the bundle -> in the bank
  std::vector<std::string> lines;
  if (!bundle->voices.empty()) {
    const std::optional<LibraryFile> bank = read_library_file(bank_file, io.err);
    if (!bank) return kFileFailed;
    const VoiceBanksInFile found = voice_banks_in_place(*bank);
    if (found.banks.empty()) {
      complain(io.err, bank->path,
               found.refused.empty()
                   ? "no Voice bank in it to put the voices into"
                   : "its Voice bank cannot be rewritten: " + found.refused.front().second);
      return kFileFailed;
    }
    const VoiceBankInFile& target = found.banks.front();
    std::array<tx81z::VoiceRecord, tx81z::kVoiceCount> records{};
    for (size_t k = 0; k < records.size(); ++k) {
      std::copy_n(target.records[k].begin(), tx81z::kVoiceRecordSize, records[k].begin());
    }
    const tx81z::VoicePlacing placing = tx81z::place_voices(*bundle, records, at);
    if (!placing.ok()) {
      complain(io.err, bank->path, placing.failure + ": nothing written");
      return kFileFailed;
    }
    std::vector<std::vector<uint8_t>> changed = target.records;
    bool any_changed = false;
    for (size_t k = 0; k < placing.places.size(); ++k) {
      const tx81z::VoicePlace& place = placing.places[k];
      const tx81z::VoiceRecord& voice = bundle->voices[k].record;
      moves[place.number] = place.slot - 1;
      std::string line = shown_path(bank->path) + "  " + tx81z::slot_label("V", place.slot) + "  " +
                         voice_name(voice) + "  for " + tx81z::voice_number_label(place.number) +
                         " of the bundle";
      if (place.already_there) {
        line += ", already there";
      } else {
        const tx81z::VoiceRecord kept = tx81z::record_as_kept(voice);
        if (place.replaces) {
          line += ", in place of " + voice_name(changed[static_cast<size_t>(place.slot - 1)]);
        }
        changed[static_cast<size_t>(place.slot - 1)].assign(kept.begin(), kept.end());
        any_changed = true;
      }
      lines.push_back(std::move(line));
    }
    if (any_changed) {
      const std::optional<std::string> path = rewrite_target(bank->path, why);
      if (!path) {
        complain(io.err, bank->path, why);
        return kFileFailed;
      }
      std::vector<uint8_t> bytes = bank->bytes;
      put_records(bytes, *bank, target, changed);
      if (!write_library_file(*path, bytes, io.out, why)) {
        complain(io.err, bank->path, why);
        return kFileFailed;
      }
    }
    for (const std::string& line : lines) io.err << line << "\n";
    io.err << shown_path(bank->path)
           << (any_changed ? "  written: its Voice bank holds the bundle's voices\n"
                           : "  holds every voice of the bundle already: left as it was\n");
  }

  const tx81z::PerformanceParameters performance =
      tx81z::with_voices_moved(bundle->performance, moves);
  const std::vector<uint8_t> bytes = tx81z::pced_dump(performance);
  if (!write_library_file(performance_file, bytes, io.out, why)) {
    complain(io.err, performance_file, why);
    return kFileFailed;
  }
  std::string renumbered;
  for (const auto& [from, to] : moves) {
    if (from == to) continue;
    renumbered += (renumbered.empty() ? ", its voices " : ", ") + tx81z::voice_number_label(from) +
                  " now " + tx81z::voice_number_label(to);
  }
  io.err << shown_path(performance_file) << "  written: the performance \""
         << trimmed(tx81z::pced_name(performance)) << "\" as its single dump (PCED)"
         << (bundle->voices.empty() ? ", preset voices only"
             : renumbered.empty()   ? ", its voices where they were"
                                    : renumbered)
         << ", " << bytes.size() << " bytes\n";
  return kDone;
}

Command unbundle_entry() {
  return {"unbundle",
          "a bundle's voices into a Voice bank, its performance to play them there",
          "Usage: patchferry unbundle BUNDLE --into BANK --performance OUT [--at N]",
          "Puts the internal voices of BUNDLE (written by patchferry bundle) into\n"
          "the first Voice bank of BANK, rewritten where it stands: a voice BANK\n"
          "already holds stays where it is, each other one goes into a free slot,\n"
          "one that holds the initialised voice (--at N: into slots N, N+1, ...,\n"
          "whatever they hold). The performance, its voice numbers changed to\n"
          "those slots, is written to OUT as its single dump (PCED): send BANK,\n"
          "then OUT, and it plays as it did. Too few free slots: nothing is\n"
          "written. Each file is replaced only once the new one is complete; OUT\n"
          "- is standard output.",
          false,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string in, bank, performance;
              std::optional<int> at;
            };
            auto args = std::make_shared<Arguments>();
            command.add_option("BUNDLE", args->in, "a bundle")->required()->type_name("");
            command
                .add_option("--into", args->bank, "the bank file whose Voice bank takes the voices")
                ->required()
                ->type_name("BANK");
            command.add_option("--performance", args->performance, "where the performance goes")
                ->required()
                ->type_name("OUT");
            command.add_option("--at", args->at, "the slot of the first voice (1-32)")
                ->type_name("N")
                ->check(CLI::Range(1, tx81z::kVoiceCount).description(""));
            return [args](const Invocation& run) {
              return unbundle(args->in, args->bank, args->at, args->performance, run.io);
            };
          }};
}

}  // namespace commands
