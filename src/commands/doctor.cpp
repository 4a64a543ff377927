// patchferry doctor: whether the TX81Z is set up to take banks, and what to
// change.

#include "app/doctor.h"

#include <memory>

#include "commands/registry.h"

namespace commands {

Command doctor_entry() {
  return {"doctor",
          "whether the TX81Z is set up to take banks, and what to change",
          "Usage: patchferry [--midi LINK] [--channel N] doctor [--fix]",
          "Asks the TX81Z for its System set-up on the chosen channel (else on every\n"
          "channel) and tells its receive and transmit channels, memory protect and\n"
          "firmware; with nothing answering, a checklist. --fix turns memory protect\n"
          "off (press PLAY afterwards). Exit status 0 when it is ready for banks.",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            auto fix = std::make_shared<bool>(false);
            command.add_flag("--fix", *fix, "turn memory protect off and check again");
            return
                [fix](const Invocation& run) { return app::run_doctor(*fix, run.settings.device); };
          }};
}

}  // namespace commands
