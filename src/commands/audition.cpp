// patchferry audition: one voice of a bank played in the TX81Z's edit buffer.

#include <memory>
#include <string>

#include "app/transfer_commands.h"
#include "commands/registry.h"

namespace commands {

Command audition_entry() {
  return {
      "audition",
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
          return app::audition_command(args->file, args->slot, {run.progress, run.settings.device});
        };
      }};
}

}  // namespace commands
