// SPDX-License-Identifier: GPL-3.0-or-later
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

// Puts a bundle's voices into a bank file and its performance either into that bank or into a file
// of its own. unbundle checks the arguments, reads the files and makes its changes in a copy of
// the bank's bytes. Placing the voices fills a map from old to new voice numbers, which then
// renumbers the performance, so the voices have to come first. The bank is written once, after
// both changes, and a failure before that leaves it untouched. unbundle_entry binds this to the
// command line.
constexpr size_t kPerformanceDataOffset = 16;  // behind the ten-byte tag

std::string trimmed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A name of spaces alone is trimmed to nothing and shown as an empty pair of quotes.
std::string quoted(std::span<const uint8_t> raw) {
  return "\"" + trimmed(tx81z::printable_name(raw)) + "\"";
}

std::string voice_name(std::span<const uint8_t> record) {
  return quoted(record.subspan(tx81z::kVoiceNameOffset, tx81z::kNameLength));
}

// A file's Performance bank `bank` (from 1, as the labels count them),
// whole and found in place, so that one record of it can be rewritten.
struct PerformanceBankInFile {
  // Index of the bank in the file's `messages`.
  size_t message = 0;
  // Where each byte of the message stands in the file: byte k is at places[k]. Writing through
  // this list does not need the message's bytes to stand together.
  std::vector<size_t> places;
};
std::optional<PerformanceBankInFile> performance_bank_in_place(const LibraryFile& file, int bank,
                                                               std::string& why) {
  int banks = 0;
  for (size_t i = 0; i < file.messages.size(); ++i) {
    const tx81z::SysExMessage& m = file.messages[i];
    // A Performance bank without slots is not counted, so bank 2 is the second one that has some.
    if (m.kind != tx81z::MessageKind::kPerformanceBank || tx81z::slots_of(m).empty()) continue;
    if (++banks != bank) continue;
    // Only the bank asked for is checked; earlier ones are just counted. The caller computes a
    // record's offset in this message and sets its checksum near the end, which both need the full
    // size.
    if (m.truncated || m.data_count != m.expected_count ||
        m.bytes.size() != tx81z::whole_dump_size(tx81z::MessageKind::kPerformanceBank)) {
      why = "its Performance bank is not whole";
      return std::nullopt;
    }
    std::optional<std::vector<size_t>> places = message_places(file.bytes, m);
    if (!places) {
      why = "its Performance bank's place in the file cannot be found";
      return std::nullopt;
    }
    return PerformanceBankInFile{i, std::move(*places)};
  }
  why = banks == 0 ? "no Performance bank in it for --to; name a file with --performance"
                   : "it holds only " + std::to_string(banks) + " Performance bank" +
                         (banks == 1 ? "" : "s");
  return std::nullopt;
}

}  // namespace

int unbundle(const std::string& bundle_file, const std::string& bank_file, std::optional<int> at,
             const std::string& performance_file, const std::string& to_slot, Streams io) {
  // Equal when both are given and when neither is, so exactly one destination gets past this test.
  if (performance_file.empty() == to_slot.empty()) {
    complain(io.err, bundle_file,
             "name where the performance goes: --performance OUT for its single dump, or --to "
             "SLOT for a slot of the Performance bank of BANK");
    return kBadUsage;
  }
  std::optional<tx81z::PerformanceSlot> to;
  if (!to_slot.empty()) {
    to = tx81z::parse_performance_slot(to_slot);
    if (!to) {
      complain(io.err, to_slot,
               "a performance is named 1-24, P01-P24, or 2:P01 for the second Performance bank "
               "of a file");
      return kBadUsage;
    }
  }
  // OUT is written last, so a path shared with the bank or the bundle would replace that file with
  // a single dump.
  if (!performance_file.empty() &&
      (same_file(performance_file, bank_file) || same_file(performance_file, bundle_file))) {
    complain(io.err, performance_file,
             "is a file read; write the performance to a file of its own, or put it into BANK "
             "with --to SLOT");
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
  std::vector<std::string> done;  // what the bank now holds, for its last line
  std::optional<LibraryFile> bank;
  std::vector<uint8_t> bytes;
  // With no internal voices to place and no --to, BANK is not opened at all; `bank` stays empty
  // and nothing is told about it.
  if (!bundle->voices.empty() || to) {
    bank = read_library_file(bank_file, io.err);
    if (!bank) return kFileFailed;
    // Changes go into this copy, while `bank` keeps the file as it was read.
    bytes = bank->bytes;
  }
  if (!bundle->voices.empty()) {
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
    // Starts as the bank's own records, so slots that take no voice reach put_records unchanged.
    std::vector<std::vector<uint8_t>> changed = target.records;
    bool any_changed = false;
    for (size_t k = 0; k < placing.places.size(); ++k) {
      const tx81z::VoicePlace& place = placing.places[k];
      const tx81z::VoiceRecord& voice = bundle->voices[k].record;
      // places[k] belongs to voices[k]. Slots count from 1, voice numbers and indexes from 0: slot
      // 5 becomes voice number 4 in the performance and changed[4] here.
      moves[place.number] = place.slot - 1;
      std::string line = shown_path(bank->path) + "  " + tx81z::slot_label("V", place.slot) + "  " +
                         voice_name(voice) + "  for " + tx81z::voice_number_text(place.number) +
                         " of the bundle";
      if (place.already_there) {
        line += ", already there";
      } else {
        const tx81z::VoiceRecord kept = tx81z::record_as_kept(voice);
        if (place.replaces) {
          // The old name has to be read before the assignment below overwrites the record.
          line += ", in place of " + voice_name(changed[static_cast<size_t>(place.slot - 1)]);
        }
        changed[static_cast<size_t>(place.slot - 1)].assign(kept.begin(), kept.end());
        any_changed = true;
      }
      lines.push_back(std::move(line));
    }
    // When every voice is already there `done` gets no entry, and without --to the file is then
    // not rewritten.
    if (any_changed) {
      put_records(bytes, *bank, target, changed);
      done.push_back("its Voice bank holds the bundle's voices");
    }
  }

  const tx81z::PerformanceEdit performance = tx81z::with_voices_moved(bundle->performance, moves);
  std::string renumbered;
  for (const auto& [from, to_voice] : moves) {
    // Voices that keep their number are not told: with moves 0 to 4 and 1 to 1, only the first
    // appears in the text.
    if (from == to_voice) continue;
    renumbered += (renumbered.empty() ? ", its voices " : ", ") + tx81z::voice_number_text(from) +
                  " now " + tx81z::voice_number_text(to_voice);
  }
  const std::string voices_text = bundle->voices.empty() ? ", preset voices only"
                                  : renumbered.empty()   ? ", its voices where they were"
                                                         : renumbered;
  const std::string name = "\"" + trimmed(tx81z::performance_name(performance)) + "\"";
  if (to) {
    // `bank` is set here, because a given --to makes it be read above even for a bundle without
    // voices.
    const std::optional<PerformanceBankInFile> target =
        performance_bank_in_place(*bank, to->bank, why);
    if (!target) {
      complain(io.err, bank->path, why + ": nothing written");
      return kFileFailed;
    }
    // Taken from the bank as read. The voice changes already in `bytes` belong to another message,
    // so writing this one back does not undo them.
    std::vector<uint8_t> message = bank->messages[target->message].bytes;
    // Slot 3 starts two records after the data offset. The size check in performance_bank_in_place
    // keeps the record inside the message.
    const size_t first = kPerformanceDataOffset +
                         tx81z::kPerformanceRecordSize * static_cast<size_t>(to->number - 1);
    // This is a view into `message`, so the line with the old name must be built before the new
    // record is copied in.
    const std::span<const uint8_t> old_name(message.data() + first + tx81z::kPerformanceNameOffset,
                                            tx81z::kNameLength);
    const std::string label = tx81z::slot_label("P", to->number, to->bank);
    lines.push_back(shown_path(bank->path) + "  " + label + "  " + name + "  in place of " +
                    quoted(old_name) + voices_text);
    // Written whole: the bits of the old record that no parameter holds are cleared.
    tx81z::PerformanceRecord record{};
    tx81z::pack_performance_into(performance, record);
    std::copy(record.begin(), record.end(), message.begin() + static_cast<ptrdiff_t>(first));
    // The checksum stands just before the closing F7 and must be computed after the new record is
    // in place, or it would cover the old performance.
    message[message.size() - 2] = tx81z::bulk_checksum(message);
    // Each byte goes back to its own place, so the length of the file and everything around the
    // message stay the same.
    for (size_t k = 0; k < message.size(); ++k) bytes[target->places[k]] = message[k];
    done.push_back(label + " the performance");
  }
  if (!done.empty()) {
    // Voices and performance go out in one write, so the bank file does not get the renumbered
    // performance without the voices it plays.
    const std::optional<std::string> path = rewrite_target(bank->path, why);
    if (!path || !write_library_file(*path, bytes, io.out, why)) {
      complain(io.err, bank->path, why);
      return kFileFailed;
    }
  }
  // The lines were gathered until now so that a placement is told only after the bank's write, if
  // one was needed, has succeeded.
  for (const std::string& line : lines) io.err << line << "\n";
  if (!done.empty()) {
    io.err << shown_path(bank->path) << "  written: " << done.front()
           << (done.size() > 1 ? ", and " + done.back() : "") << "\n";
  } else if (bank) {
    // Reached only without --to, which always adds to `done`, and when no voice had to be written.
    io.err << shown_path(bank->path)
           << "  holds every voice of the bundle already: left as it was\n";
  }
  if (to) return kDone;

  const std::vector<uint8_t> dump = tx81z::performance_edit_dump(performance);
  // Any change to the bank is already written by now, so a failure here leaves the voices in it
  // and only the performance file is missing.
  if (!write_library_file(performance_file, dump, io.out, why)) {
    complain(io.err, performance_file, why);
    return kFileFailed;
  }
  io.err << shown_path(performance_file) << "  written: the performance " << name
         << " as its single dump (PCED)" << voices_text << ", " << dump.size() << " bytes\n";
  return kDone;
}

Command unbundle_entry() {
  return {
      "unbundle",
      "put a bundle into a bank, its performance renumbered",
      "Usage: patchferry unbundle BUNDLE --into BANK (--performance OUT | --to SLOT) [--at N]",
      "Puts the internal voices of BUNDLE (written by patchferry bundle) into\n"
      "the first Voice bank of BANK, rewritten where it stands: a voice BANK\n"
      "already holds stays where it is, each other one goes into a free slot,\n"
      "one that holds the initialised voice (--at N: into slots N, N+1, ...,\n"
      "whatever they hold). The performance, its voice numbers changed to\n"
      "those slots, is written to OUT as its single dump (PCED): send BANK,\n"
      "then OUT, and it plays as it did; or, with --to SLOT (P01-P24), into\n"
      "that slot of the Performance bank of BANK (an All-Data bank), in place\n"
      "of the performance there: send BANK alone. Too few free slots: nothing\n"
      "is written. Each file is replaced only once the new one is complete;\n"
      "OUT - is standard output.",
      false,
      kFileFailed,
      [](CLI::App& command) -> Run {
        struct Arguments {
          std::string in, bank, performance, to;
          std::optional<int> at;
        };
        // Parsing stores the values through references into this object after the function has
        // returned; the returned lambda shares its ownership and so keeps it alive until the
        // command runs.
        auto args = std::make_shared<Arguments>();
        command.add_option("BUNDLE", args->in, "a bundle")->required()->type_name("");
        command.add_option("--into", args->bank, "the bank file whose Voice bank takes the voices")
            ->required()
            ->type_name("BANK");
        CLI::Option* out =
            command.add_option("--performance", args->performance, "the performance's own file")
                ->type_name("OUT");
        // Giving both options is refused while parsing; giving neither gets as far as unbundle,
        // which refuses it.
        command
            .add_option("--to", args->to,
                        "the performance into this slot of BANK's Performance bank")
            ->type_name("SLOT")
            ->excludes(out);
        // The range is checked here and not again in unbundle. Left out, `at` stays empty and
        // place_voices chooses the slots.
        command.add_option("--at", args->at, "the slot of the first voice (1-32)")
            ->type_name("N")
            ->check(CLI::Range(1, tx81z::kVoiceCount).description(""));
        return [args](const Invocation& run) {
          return unbundle(args->in, args->bank, args->at, args->performance, args->to, run.io);
        };
      }};
}

}  // namespace commands
