// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry store: one voice of a bank into one internal slot of the
// TX81Z, checked by reading the Voice bank back.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "commands/transfer_common.h"
#include "tx81z/bank_builder.h"
#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"
#include "tx81z/store_voice.h"
#include "tx81z/voice_edit.h"

namespace commands {

namespace {

using namespace transfer;

constexpr const char* kBadSlot =
    ": a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank of a file";
constexpr const char* kBadTarget = ": --to names an internal voice of the TX81Z, I01-I32";

// Finds the voice in the file, tells what is about to happen, then leaves the exchange with the
// synthesizer to store_voice and turns its result into a message and a status. Of all the ways it
// can end, kVerified alone gives kTransferDone.
int store(const std::string& file_name, const tx81z::VoiceSlot& wanted, int target,
          const TransferOptions& options) {
  const std::optional<std::vector<tx81z::SysExMessage>> read = bank_file_messages(file_name);
  if (!read) return kTransferFailed;
  const std::vector<tx81z::SysExMessage>& messages = *read;
  std::optional<tx81z::ChosenVoice> voice;
  int banks = 0;
  for (size_t i = 0; i < messages.size() && !voice; ++i) {
    // The count goes up only for Voice banks, as && skips it for other messages. For 2:V01 the
    // first Voice bank makes it 1 and is passed over, and the second makes it 2 and is read.
    if (messages[i].kind == tx81z::MessageKind::kVoiceBank && ++banks == wanted.bank) {
      voice = tx81z::voice_of_message(messages, i, wanted.number);
      // The bank asked for was reached but gave no voice. No later bank can match, since the count
      // only grows, so the search ends here.
      if (!voice) break;
    }
  }
  const std::string label = tx81z::slot_label("V", wanted.number, wanted.bank);
  if (!voice) {
    tell(shown(file_name) + ": no voice " + label + " in a whole Voice bank of it");
    return kTransferFailed;
  }
  const std::string name = tx81z::printable_name(
      std::span(voice->record).subspan(tx81z::kVoiceNameOffset, tx81z::kNameLength));
  const std::string to = tx81z::internal_slot_name(target);
  // The device is held from 0 while channels are told from 1, so device 0 is shown as channel 1.
  tell("storing " + label + " " + name + " of " + shown(file_name) + " into " + to +
       " on channel " + std::to_string(options.device + 1));

  // The callback tells the steps as store_voice reports them, so the user can follow the exchange
  // while it runs.
  const tx81z::StoreResult result =
      tx81z::store_voice(voice->record, target, options.device,
                         [](tx81z::StoreStep step) { tell(tx81z::store_step_text(step)); });
  // The step named in the result tells where the exchange ended; it is used in the two messages
  // that also carry a problem.
  const std::string step = tx81z::store_step_text(result.step);
  switch (result.end) {
    case tx81z::StoreResult::End::kVerified:
      tell("Verified: " + to + " holds " + name +
           "; the other 31 voices and the program change table are as they were");
      return kTransferDone;
    // Kept apart from the other stops because the user can put it right, so the message says how.
    case tx81z::StoreResult::End::kMemoryProtect:
      tell(
          "the TX81Z's memory protect is on: nothing stored. Turn it off (patchferry doctor "
          "--fix, or Mem Protect off in its UTILITY), then store again");
      return kTransferFailed;
    case tx81z::StoreResult::End::kStopped:
      // This message promises that nothing was stored, which the one for kNotVerified does not:
      // there the slot's content is left open.
      tell("stopped before STORE, nothing stored: " + step + ": " + result.problem);
      return kTransferFailed;
    case tx81z::StoreResult::End::kNotVerified:
      tell("Not verified: " + step + ": " + result.problem);
      return kTransferFailed;
  }
  // Reached only if the result has an end that no case names; that must not pass for success.
  return kTransferFailed;
}

}  // namespace

// Both slots are parsed before with_port is called, so a mistyped slot gives kTransferUsage
// without the port being used. The two have different forms: SLOT names a voice of the file and
// may carry a bank number, while --to names one of the synthesizer's own, I01-I32.
int store_command(const std::string& file_name, const std::string& slot, const std::string& to,
                  const TransferOptions& options) {
  const std::optional<tx81z::VoiceSlot> wanted = tx81z::parse_voice_slot(slot);
  if (!wanted) {
    tell(shown(slot) + kBadSlot);
    return kTransferUsage;
  }
  const std::optional<int> target = tx81z::parse_internal_slot(to);
  if (!target) {
    tell(shown(to) + kBadTarget);
    return kTransferUsage;
  }
  // The lambda captures by reference, so it relies on with_port calling it before this function
  // returns. Both optionals were checked above and can be dereferenced.
  return with_port([&] { return store(file_name, *wanted, *target, options); });
}

Command store_entry() {
  return {
      "store",
      "store one voice of a bank into one slot of the TX81Z",
      "Usage: patchferry [--midi LINK] [--channel N] store FILE SLOT --to I01-I32",
      "Stores voice SLOT (1-32, V01-V32, or 2:V01 for a file's second Voice\n"
      "bank) of FILE into internal voice --to of the synthesizer, without\n"
      "sending a bank: memory protect and the program change switch are\n"
      "checked first, the program change table and the Voice bank read, the\n"
      "slot selected by a program change (a table entry that holds it, or\n"
      "entry 0 set to it and put back), the voice sent to the edit buffer and\n"
      "STORE and YES pressed by remote switch. Nothing is stored when an answer\n"
      "is not the one expected. Then the Voice bank is read back: the slot must\n"
      "hold the voice, and the other 31 voices and the program change table\n"
      "must be as they were.",
      true,
      kFileFailed,
      [](CLI::App& command) -> Run {
        struct Arguments {
          std::string file, slot, to;
        };
        // The returned lambda shares ownership of these fields, which are filled by the parser
        // later and read when the command runs.
        auto args = std::make_shared<Arguments>();
        command.add_option("FILE", args->file, "a file that holds a Voice bank")
            ->required()
            ->type_name("");
        command.add_option("SLOT", args->slot, "the voice of the file")->required()->type_name("");
        // Although written as an option, --to is required, so there is no default slot that could
        // be overwritten by leaving it out.
        command.add_option("--to", args->to, "the internal voice it goes into: I01-I32")
            ->required()
            ->type_name("I01-I32");
        return [args](const Invocation& run) {
          return store_command(args->file, args->slot, args->to,
                               {run.progress, run.settings.device});
        };
      }};
}

}  // namespace commands
