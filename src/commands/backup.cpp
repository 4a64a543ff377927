// patchferry backup: everything the TX81Z holds, in one time-stamped file.

#include <memory>
#include <string>

#include "app/transfer_commands.h"
#include "commands/registry.h"

namespace commands {

Command backup_entry() {
  return {"backup",
          "everything the TX81Z holds, in one time-stamped file",
          "Usage: patchferry [--midi LINK] backup [DIR]",
          "Asks the synthesizer for its Voice bank, Performance bank, System set-up,\n"
          "program change table, effects and octave and full micro-tuning, and writes\n"
          "them all to DIR/TX81Z-YYYYMMDD-HHMMSS.syx (DIR: the current directory when\n"
          "not given). Nothing is written unless every dump came whole. A backup\n"
          "never replaces a file: a name already taken gets -2, -3 ...",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            auto directory = std::make_shared<std::string>();
            command.add_option("DIR", *directory, "the directory to write the backup in")
                ->type_name("");
            return [directory](const Invocation& run) {
              return app::backup_command(*directory, {run.progress, run.settings.device});
            };
          }};
}

}  // namespace commands
