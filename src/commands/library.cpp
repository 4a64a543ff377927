// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry library: the library screen, full-screen, on a collection of
// bank files.

#include <memory>
#include <string>
#include <vector>

#include "app/interface.h"
#include "commands/full_screen.h"
#include "commands/registry.h"
#include "platform/platform.h"
#include "runtime/program_state.h"
#include "screens/library_screen.h"
#include "tx81z/presence_probe.h"

namespace commands {

namespace {

struct LibraryArguments {
  std::vector<std::string> paths;
  std::string bank;
};

// The screen on the platform installed: the interface opened and, once the
// screen is up, the synthesizer asked for its set-up as start-up asks, so
// that a missing one is told once; the terminal is given back on every way
// out.
int library_command(const LibraryArguments& args, const runtime::Settings& settings) {
  return run_full_screen(settings, [&]() -> std::optional<int> {
    screens::LibraryScreenOptions options;
    options.paths = args.paths;
    options.bank_file = args.bank;
    options.synthesizer = app::open_interface().present;
    if (options.synthesizer) {
      options.ask_synthesizer = [] {
        return tx81z::presence_probe(runtime::program.settings.device).empty();
      };
    }
    screens::library_screen(options);
    return std::nullopt;
  });
}

}  // namespace

Command library_entry() {
  Command entry{
      "library",
      "every voice of a collection on one screen, heard and put into a bank",
      "Usage: patchferry [--midi LINK] [--channel N] [--verify] library [PATH...] "
      "[--bank FILE]",
      "The library screen: one line for each voice of the Voice banks in the\n"
      "files and directories named (the current directory without one),\n"
      "searched recursively without following links. Typing filters by\n"
      "name; Enter plays the voice on the TX81Z; a bank of one's own is built\n"
      "beside the list, written to a file and sent. F1 shows the keys.",
      true,
      kFileFailed,
      [](CLI::App& command) -> Run {
        auto args = std::make_shared<LibraryArguments>();
        command.add_option("PATH", args->paths, "a file, or a directory to search")->type_name("");
        command.add_option("--bank", args->bank, "the bank to start from")->type_name("FILE");
        return [args](const Invocation& run) { return library_command(*args, run.settings); };
      }};
  entry.full_screen = true;
  return entry;
}

}  // namespace commands
