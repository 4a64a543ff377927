// SPDX-License-Identifier: GPL-3.0-or-later
// The table of the command line's commands. Each command names itself,
// gives the lines of its help, adds its own arguments and options to its
// part of the command line, and runs with what it was given; the program
// (src/main.cpp) parses, opens the MIDI link for the commands that need
// it, and runs the one chosen.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "runtime/program_state.h"

namespace commands {

// What every command runs with, besides its own arguments: the streams and
// the program's options that hold for every command.
struct Invocation {
  Streams io;
  runtime::Settings settings;  // the channel (--channel) and --verify
  bool progress = false;       // standard error is a terminal: show a progress bar there
};

// A command, run with the arguments its options were given.
using Run = std::function<int(const Invocation&)>;

struct Command {
  const char* name;
  const char* summary;      // its line in the program's help
  const char* usage;        // the usage lines of its own help
  const char* description;  // what it does, in its own help
  bool needs_midi = false;  // it talks to the synthesizer over the MIDI link
  // The exit status when its output could not be written: 1, but 2 for
  // the commands whose 1 answers a question (diff: they differ, find:
  // nothing matched).
  int write_failure_status = kFileFailed;
  // Adds its arguments and options to `command` and returns what runs it
  // once the command line has been parsed.
  Run (*add_options)(CLI::App& command);
  // It runs on the terminal taken over as the full-screen program does
  // (with the MIDI link, when it needs one).
  bool full_screen = false;
};

// Every command, in the order the program's help lists them.
const std::vector<Command>& command_table();

// The command of that name, or nullptr.
const Command* command_named(std::string_view name);

// A command of the table on the command line: its part of the command line
// (with the help layout) and what runs it.
struct CommandLinePart {
  const Command* command;
  CLI::App* part;
  Run run;
};

// Adds every command of the table to `app`, each with its options; the
// program's own options, added to `app`, are taken after a command's name
// as well.
std::vector<CommandLinePart> add_commands(CLI::App& app);

// The table's entries, one a command, each defined in the command's file.
Command info_entry();
Command find_entry();
Command dups_entry();
Command diff_entry();
Command convert_entry();
Command extract_entry();
Command compose_entry();
Command rename_entry();
Command sort_entry();
Command bundle_entry();
Command unbundle_entry();
Command doctor_entry();
Command receive_entry();
Command backup_entry();
Command restore_entry();
Command audition_entry();
Command store_entry();
Command library_entry();
Command edit_entry();

}  // namespace commands
