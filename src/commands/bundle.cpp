// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry bundle: a performance and the internal voices it plays, in one
// file.

#include "tx81z/bundle.h"

#include <memory>
#include <ostream>

#include "commands/bundle_commands.h"
#include "commands/registry.h"
#include "library/library_files.h"

namespace commands {

using namespace ::library;
namespace {

constexpr const char* kSlotForms =
    "a performance is named 1-24, P01-P24, or 2:P01 for the second Performance bank of a file";

// The index of a file's Performance bank `bank` (from 1, as the labels count
// them), or nothing with `why`.
std::optional<size_t> performance_bank_at(const LibraryFile& file, int bank, std::string& why) {
  // Banks without any slot are passed over and not counted. Asked for bank 3 of a file with two,
  // it says "it holds only 2 Performance banks".
  int banks = 0;
  for (size_t i = 0; i < file.messages.size(); ++i) {
    const tx81z::SysExMessage& m = file.messages[i];
    if (m.kind != tx81z::MessageKind::kPerformanceBank || tx81z::slots_of(m).empty()) continue;
    if (++banks == bank) return i;
  }
  why = banks == 0 ? "no Performance bank in it"
                   : "it holds only " + std::to_string(banks) + " Performance bank" +
                         (banks == 1 ? "" : "s");
  return std::nullopt;
}

// Looks at the messages with an index below `before` and keeps the last Voice bank: with Voice
// banks at 0 and 1 and a performance at 2, it gives 1. Passing the number of messages asks for the
// first Voice bank instead. The index of a performance bank is always below that number, so the
// two uses cannot be confused.
std::optional<size_t> voice_bank_in(const LibraryFile& file, size_t before) {
  std::optional<size_t> found;
  for (size_t i = 0; i < file.messages.size() && i < before; ++i) {
    if (file.messages[i].kind == tx81z::MessageKind::kVoiceBank &&
        !tx81z::slots_of(file.messages[i]).empty()) {
      found = i;
      if (before == file.messages.size()) break;  // the first of a file named for its voices
    }
  }
  return found;
}

// Only blanks at the end go; those in front or between words stay.
std::string trimmed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

// Every check comes before the single write near the end, so a performance that cannot be bundled
// whole leaves OUT alone. A bad slot or output name returns kBadUsage; trouble with the files or
// what they hold returns kFileFailed.
int bundle(const std::string& file, const std::string& slot_text, const std::string& out_file,
           const std::string& voices_file, Streams io) {
  const std::optional<tx81z::PerformanceSlot> wanted = tx81z::parse_performance_slot(slot_text);
  if (!wanted) {
    complain(io.err, slot_text, kSlotForms);
    return kBadUsage;
  }
  // Tested before reading or writing, as the bundle would otherwise replace one of its own
  // sources. An empty voices_file means none was given.
  for (const std::string& read : {file, voices_file}) {
    if (!read.empty() && same_file(read, out_file)) {
      complain(io.err, out_file, "is a file read; write the bundle to another file");
      return kBadUsage;
    }
  }
  const std::optional<LibraryFile> in = read_library_file(file, io.err);
  if (!in) return kFileFailed;
  std::string why;
  const std::optional<size_t> bank_index = performance_bank_at(*in, wanted->bank, why);
  if (!bank_index) {
    complain(io.err, in->path, why);
    return kFileFailed;
  }
  std::optional<tx81z::Slot> record;
  // A bank cut short may lack the wanted number; record then stays empty and is refused below.
  for (tx81z::Slot& s : tx81z::slots_of(in->messages[*bank_index])) {
    if (s.number == wanted->number) record = std::move(s);
  }
  const std::string label = tx81z::slot_label("P", wanted->number, wanted->bank);
  if (!record) {
    complain(io.err, in->path, "performance " + label + " is not whole in its Performance bank");
    return kFileFailed;
  }
  tx81z::Bundle made;
  // The span checks no length, so the record has to hold a full kPerformanceRecordSize bytes.
  made.performance =
      tx81z::unpack_performance(std::span<const uint8_t, tx81z::kPerformanceRecordSize>(
          record->record.data(), tx81z::kPerformanceRecordSize));
  const std::string performance =
      label + " \"" + trimmed(tx81z::performance_name(made.performance)) + "\"";
  for (int i = 1; i <= tx81z::kInstrumentCount; ++i) {
    using tx81z::PerfParam;
    const int voice =
        tx81z::value_of(made.performance, tx81z::instrument_param(PerfParam::kVoice, i));
    const int notes =
        tx81z::value_of(made.performance, tx81z::instrument_param(PerfParam::kMaxNotes, i));
    // An instrument without notes is silent, so its voice number does not matter: 160 with 0 notes
    // passes, while 160 with 1 note is refused. This runs before any voice is looked up, so a
    // number no synthesizer has is told as such and not as a missing voice.
    if (notes > 0 && voice > tx81z::kHighestVoice) {
      complain(io.err, in->path,
               performance + ": instrument " + std::to_string(i) + " plays voice number " +
                   std::to_string(voice) + ", which no TX81Z has (0-159, I01-D32)");
      return kFileFailed;
    }
  }

  // Where the internal voices come from.
  std::optional<LibraryFile> voices_read;
  // Points into one of the two optionals, and both live until the function returns. voices_read is
  // declared outside the block below for that reason.
  const LibraryFile* voices = &*in;
  if (!voices_file.empty()) {
    voices_read = read_library_file(voices_file, io.err);
    if (!voices_read) return kFileFailed;
    voices = &*voices_read;
  }
  const std::vector<int> played = tx81z::internal_voices_played(made.performance);
  // Without --voices the nearest Voice bank before the performance is used, as the two are taken
  // to belong together. With it, the count of messages is passed and the first bank of that file
  // is used.
  const std::optional<size_t> voice_bank = voices_file.empty()
                                               ? voice_bank_in(*in, *bank_index)
                                               : voice_bank_in(*voices, voices->messages.size());
  std::vector<std::string> missing;
  std::vector<std::string> lines;
  // Goes through all the voices even after one is missing, so that the complaint can name every
  // one of them at once.
  for (int number : played) {
    std::optional<tx81z::ChosenVoice> voice;
    // Voice numbers count from 0 and slots from 1: number 4 is I05, in slot 5. Without a Voice
    // bank, voice stays empty and each number ends up in missing.
    if (voice_bank) voice = tx81z::voice_of_message(voices->messages, *voice_bank, number + 1);
    std::vector<int> instruments = tx81z::instruments_playing(made.performance, number);
    std::string instrument_text;
    for (size_t k = 0; k < instruments.size(); ++k) {
      // Joined as in a sentence: instruments 1, 2 and 5 give "1, 2 and 5", and a single one gives
      // just its number.
      instrument_text += (k == 0                        ? ""
                          : k + 1 == instruments.size() ? " and "
                                                        : ", ") +
                         std::to_string(instruments[k]);
    }
    const std::string voice_label = tx81z::voice_number_text(number);
    const std::string for_text =
        std::string(" for instrument") + (instruments.size() == 1 ? " " : "s ") + instrument_text;
    if (!voice) {
      missing.push_back(voice_label + for_text);
      continue;
    }
    // Added in the order of internal_voices_played(), which is therefore the order the voices are
    // handed on for the file.
    made.voices.push_back({number, voice->record});
    // Kept back until the file is written, so a failed write does not report voices as bundled.
    lines.push_back(
        shown_path(out_file) + "  " + voice_label + "  " +
        trimmed(tx81z::printable_name(
            std::span(voice->record).subspan(tx81z::kVoiceNameOffset, tx81z::kNameLength))) +
        "  from " + shown_path(voices->path) + for_text);
  }
  // One missing voice is enough to refuse the bundle, since the performance would not sound as it
  // should with the voices left.
  if (!missing.empty()) {
    std::string text = performance + " plays ";
    for (size_t k = 0; k < missing.size(); ++k) {
      text += (k == 0 ? "" : k + 1 == missing.size() ? " and " : ", ") + missing[k];
    }
    text += missing.size() == 1 ? ", which is not at hand: " : ", which are not at hand: ";
    // With no bank at all the text says where one was looked for, and suggests --voices only if it
    // was not used. With a bank, the voice itself was not whole in it.
    if (!voice_bank) {
      text += voices_file.empty() ? "no Voice bank before it; name one with --voices FILE"
                                  : "no Voice bank in " + shown_path(voices->path);
    } else {
      text += "not whole in the Voice bank of " + shown_path(voices->path);
    }
    complain(io.err, in->path, text + ": nothing written");
    return kFileFailed;
  }

  // Only the performance and the voices gathered in made go in; the rest of the source banks is
  // left out.
  const std::vector<uint8_t> bytes = tx81z::bundle_file_bytes(made);
  // io.out is passed for the case where OUT is standard output. The report goes to io.err, so it
  // cannot mix with the bundle's bytes there.
  if (!write_library_file(out_file, bytes, io.out, why)) {
    complain(io.err, out_file, why);
    return kFileFailed;
  }
  io.err << shown_path(out_file) << "  " << performance << "  from " << shown_path(in->path)
         << "\n";
  for (const std::string& line : lines) io.err << line << "\n";
  // Counts voices, not instruments: two instruments that play I05 add one voice.
  const size_t count = made.voices.size();
  io.err << shown_path(out_file) << "  written: a bundle, the performance (PCED) and " << count
         << " internal voice" << (count == 1 ? "" : "s") << " (ACED and VCED each), "
         << bytes.size() << " bytes\n";
  return kDone;
}

Command bundle_entry() {
  return {"bundle",
          "a performance and the voices it plays, in one file",
          "Usage: patchferry bundle FILE SLOT OUT [--voices FILE]",
          "Writes to OUT performance SLOT (1-24, P01-P24, or 2:P01 for a file's\n"
          "second Performance bank) of FILE with the internal voices (I01-I32) its\n"
          "instruments with notes play: the performance as the TX81Z's\n"
          "performance edit buffer takes it (PCED), then each voice once, lowest\n"
          "number first, as its voice edit buffer takes it (ACED and VCED). The\n"
          "voices come from the Voice bank before the performance in FILE (an\n"
          "All-Data bank's), or from the first Voice bank of --voices FILE; preset\n"
          "voices (A01-D32) are the synthesizer's own and go as their numbers. A\n"
          "voice not at hand: nothing is written. Sent as it is, a bundle loads\n"
          "the edit buffers and stores nothing; patchferry unbundle puts it into a\n"
          "bank. OUT - is standard output.",
          false,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string in, slot, out, voices;
            };
            // Owned jointly with the run callback, since CLI11 fills the fields when it parses,
            // after this function has returned. voices stays empty without --voices, which
            // bundle() reads as taking them from FILE.
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->in, "a file that holds a Performance bank")
                ->required()
                ->type_name("");
            command.add_option("SLOT", args->slot, "the performance")->required()->type_name("");
            command.add_option("OUT", args->out, "the bundle to write")->required()->type_name("");
            command.add_option("--voices", args->voices, "a file whose Voice bank has the voices")
                ->type_name("FILE");
            // Hands on only the streams and neither progress nor device: the command works on
            // files and sends nothing to the synthesizer.
            return [args](const Invocation& run) {
              return bundle(args->in, args->slot, args->out, args->voices, run.io);
            };
          }};
}

}  // namespace commands
