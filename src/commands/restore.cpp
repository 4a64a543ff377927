// patchferry restore: every dump of a backup back to the TX81Z.

#include <memory>
#include <string>

#include "app/transfer_commands.h"
#include "commands/registry.h"

namespace commands {

Command restore_entry() {
  return {"restore",
          "send every dump of a backup back to the TX81Z",
          "Usage: patchferry [--midi LINK] restore FILE [--verify] [--setup]",
          "Sends each whole TX81Z dump found in FILE, with the pause the synthesizer\n"
          "needs after it (0.8 s after a Voice bank, 0.4 s after a Performance bank,\n"
          "0.3 s after the others), and names each message it leaves out and why\n"
          "(cut, of the wrong length, a wrong checksum). It reads the synthesizer's\n"
          "System set-up first: a set-up in FILE that would change its receive\n"
          "channel, Exclusive or memory protect is sent only with --setup. With\n"
          "--verify it then asks for the banks sent and lists each slot the\n"
          "synthesizer does not hold as sent.",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string file;
              bool verify = false;
              bool setup = false;
            };
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->file, "a backup, or any file that holds TX81Z dumps")
                ->required()
                ->type_name("");
            command.add_flag("--verify", args->verify, "read the banks back and compare them");
            command.add_flag("--setup", args->setup,
                             "send a set-up that changes channel, Exclusive, protect");
            // --verify means the same before the command's name as after it.
            return [args](const Invocation& run) {
              return app::restore_command(args->file, args->verify || run.settings.verify,
                                          {run.progress, run.settings.device}, args->setup);
            };
          }};
}

}  // namespace commands
