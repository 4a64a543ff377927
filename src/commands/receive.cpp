// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry receive: a bank from the TX81Z into a bank file.

#include "tx81z/receive.h"

#include <memory>
#include <string>

#include "commands/registry.h"
#include "commands/transfer_common.h"
#include "platform/files/dos_files.h"
#include "screens/disk_errors.h"
#include "tx81z/formats.h"

namespace commands {

namespace {

using namespace transfer;

// Whether something is there under `name` (a file to be replaced).
bool file_is_there(const std::string& name) {
  try {
    platform::ReadFile file(name);
  } catch (const platform::DiskError& error) {
    // Only "not found" counts as absent. A file that exists but cannot be opened for another
    // reason counts as there, so a damaged bank will not replace it.
    return error.code != platform::dos_error::kFileNotFound;
  }
  return true;
}

// The name is settled before the synthesizer is asked for anything, so a bad one costs no
// transfer. A name that cannot be completed gives kTransferUsage; every later trouble gives
// kTransferFailed, including a damaged bank that was saved after all.
int receive(tx81z::BankRequest request, const std::string& typed, const TransferOptions& options) {
  std::string name;
  try {
    name = tx81z::with_default_extension(typed);
  } catch (const platform::DiskError& error) {
    tell(shown(typed) + ": " + screens::disk_error_text(error));
    return kTransferUsage;
  }
  // A name that cannot be written (a missing directory, a directory) is
  // told before the transfer.
  try {
    // The probe is only constructed and goes out of scope at the end of this block, with nothing
    // written through it. The real write is made by save_bank_file further down.
    platform::ReplaceFile probe(name);
  } catch (const platform::DiskError& error) {
    tell(shown(name) + ": " + screens::disk_error_text(error) + ": the bank was not saved");
    return kTransferFailed;
  }
  // Asked before the transfer and remembered, since the answer is needed once the state of the
  // received bank is known.
  const bool replaces = file_is_there(name);
  // Neither receive_bank nor save_bank_file is given the request, so the kind has to be set here
  // before either is called.
  tx81z::set_bank_kind(request);
  // The size serves the progress display only; receive_bank is not given it.
  const size_t expected = request == tx81z::BankRequest::kVoice ? tx81z::kVoiceDumpSize
                          : request == tx81z::BankRequest::kPerformance
                              ? tx81z::kPerformanceDumpSize
                              : tx81z::kAllDataDumpSize;
  TransferProgress progress(options.progress, "receiving", expected);
  const tx81z::ReceiveResult result = tx81z::receive_bank(options.device, &progress);
  progress.finish();
  if (!result.received) {
    // Trailing spaces are cut for the one-line message: "abc  " becomes "abc", and a text of
    // spaces alone becomes empty.
    std::string failure = result.failure;
    while (!failure.empty() && failure.back() == ' ') failure.pop_back();
    tell(failure);
    return kTransferFailed;
  }
  // A damaged bank never takes the place of a file that is there.
  if (!result.damage.empty() && replaces) {
    tell(shown(name) + ": " + result.damage + ": not saved, the file is left as it was");
    return kTransferFailed;
  }
  try {
    // Only the name is passed: the bytes come from what the transfer left behind in the tx81z
    // code, not from result.
    tx81z::save_bank_file(name);
  } catch (const platform::DiskError& error) {
    tell(shown(name) + ": " + screens::disk_error_text(error) + ": the bank was not saved");
    return kTransferFailed;
  }
  // Damage gets this far only when no file was there before. The bank is kept, but the status
  // still tells a script that something went wrong.
  if (!result.damage.empty()) {
    tell(shown(name) + ": saved as received, but " + result.damage);
    return kTransferFailed;
  }
  tell(shown(name) + ": saved");
  return kTransferDone;
}

}  // namespace

int receive_command(tx81z::BankRequest request, const std::string& file_name,
                    const TransferOptions& options) {
  return with_port([&] { return receive(request, file_name, options); });
}

Command receive_entry() {
  return {
      "receive",
      "receive a bank from the TX81Z into a bank file",
      "Usage: patchferry [--midi LINK] receive voice|performance|all FILE",
      "Asks the synthesizer for its Voice, Performance or All-Data bank and saves\n"
      "it in FILE as the Receive screen does: a name without a \".\" is cut to\n"
      "seven characters and gets .TXZ; FILE is replaced only once the new file\n"
      "is complete. Only the bank asked for is saved; what came instead is told.\n"
      "A bank with a wrong checksum is saved only where no file was (status 1).",
      true,
      kFileFailed,
      [](CLI::App& command) -> Run {
        struct Arguments {
          std::string kind, file;
        };
        auto args = std::make_shared<Arguments>();
        command.add_option("KIND", args->kind, "the bank to receive")
            ->required()
            ->type_name("")
            ->check(CLI::IsMember({"voice", "performance", "all"}));
        command.add_option("FILE", args->file, "the bank file to write")->required()->type_name("");
        return [args](const Invocation& run) {
          // The IsMember check has already limited KIND to three words, so the last branch can
          // only mean "all".
          const tx81z::BankRequest request = args->kind == "voice" ? tx81z::BankRequest::kVoice
                                             : args->kind == "performance"
                                                 ? tx81z::BankRequest::kPerformance
                                                 : tx81z::BankRequest::kAllData;
          return receive_command(request, args->file, {run.progress, run.settings.device});
        };
      }};
}

}  // namespace commands
