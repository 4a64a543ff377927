// patchferry receive: a bank from the TX81Z into a bank file.

#include <memory>
#include <string>

#include "app/transfer_commands.h"
#include "commands/registry.h"

namespace commands {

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
          const tx81z::BankRequest request = args->kind == "voice" ? tx81z::BankRequest::kVoice
                                             : args->kind == "performance"
                                                 ? tx81z::BankRequest::kPerformance
                                                 : tx81z::BankRequest::kAllData;
          return app::receive_command(request, args->file, {run.progress, run.settings.device});
        };
      }};
}

}  // namespace commands
