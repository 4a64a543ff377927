// patchferry audition: one voice of a bank played in the TX81Z's edit buffer.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/registry.h"
#include "commands/transfer_common.h"
#include "driver/mpu401_driver.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"
#include "tx81z/voice_edit.h"

namespace commands {

namespace {

using namespace transfer;

// Audition takes any file of banks, as the library commands do.
constexpr int64_t kLargestBankFile = 16 * 1024 * 1024;
constexpr const char* kBankFileTooLong = "larger than any bank file (over 16 MiB)";

int audition(const std::string& file_name, const std::string& slot_text,
             const TransferOptions& options) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(file_name, bytes, why, kLargestBankFile, kBankFileTooLong)) {
    tell(shown(file_name) + ": " + why);
    return kTransferFailed;
  }
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(bytes);
  const std::optional<tx81z::VoiceSlot> wanted = tx81z::parse_voice_slot(slot_text);
  int banks = 0;
  const tx81z::SysExMessage* bank = nullptr;
  for (const tx81z::SysExMessage& m : messages) {
    if (wanted && m.kind == tx81z::MessageKind::kVoiceBank && ++banks == wanted->bank) {
      bank = &m;
      break;
    }
  }
  std::optional<tx81z::Slot> voice;
  if (bank != nullptr) {
    for (tx81z::Slot& s : tx81z::slots_of(*bank)) {
      if (s.number == wanted->number) voice = std::move(s);
    }
  }
  if (!voice) {
    tell(shown(file_name) + ": no voice " + shown(slot_text) + " in a whole Voice bank of it");
    return kTransferFailed;
  }
  const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(voice->record.data(),
                                                                 tx81z::kVoiceRecordSize);
  const std::vector<uint8_t> dumps =
      tx81z::edit_buffer_dumps(tx81z::unpack_voice(record), options.device);
  TransferProgress progress(options.progress, "sending", dumps.size());
  driver::empty_receive_buffer();
  send_bytes(dumps, progress);
  tx81z::wait_until_sent();
  progress.finish();
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(shown(file_name) + ": " + failure);
    return kTransferFailed;
  }
  const std::string label = tx81z::slot_label("V", wanted->number, wanted->bank);
  tell(label + " " + voice->name + " of " + shown(file_name) + ": sent to the edit buffer");
  return kTransferDone;
}

}  // namespace

int audition_command(const std::string& file_name, const std::string& slot,
                     const TransferOptions& options) {
  if (!tx81z::parse_voice_slot(slot)) {
    tell(shown(slot) +
         ": a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank "
         "of a file");
    return kTransferUsage;
  }
  return with_port([&] { return audition(file_name, slot, options); });
}

Command audition_entry() {
  return {"audition",
          "play one voice of a bank on the TX81Z",
          "Usage: patchferry [--midi LINK] audition FILE SLOT",
          "Sends voice SLOT (1-32, V01-V32, or 2:V01 for a file's second Voice\n"
          "bank) of FILE to the synthesizer's edit buffer, ACED then VCED, so that\n"
          "it can be heard; no bank of the synthesizer is written.",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string file, slot;
            };
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->file, "a file that holds a Voice bank")
                ->required()
                ->type_name("");
            command.add_option("SLOT", args->slot, "the voice")->required()->type_name("");
            return [args](const Invocation& run) {
              return audition_command(args->file, args->slot, {run.progress, run.settings.device});
            };
          }};
}

}  // namespace commands
