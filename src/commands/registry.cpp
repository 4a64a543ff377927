// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/registry.h"

#include "commands/help_formatter.h"

namespace commands {

// Builds the table on the first call and hands out the same one from then on, so pointers to its
// entries stay valid until the program ends. The lookup by name and the set-up of the command line
// both walk it in this order.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // clang-format off
      info_entry(),
      find_entry(),
      dups_entry(),
      diff_entry(),
      convert_entry(),
      extract_entry(),
      compose_entry(),
      rename_entry(),
      sort_entry(),
      bundle_entry(),
      unbundle_entry(),
      doctor_entry(),
      receive_entry(),
      backup_entry(),
      restore_entry(),
      audition_entry(),
      store_entry(),
      library_entry(),
      edit_entry(),
      // clang-format on
  };
  return table;
}

const Command* command_named(std::string_view name) {
  for (const Command& command : command_table()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

std::vector<CommandLinePart> add_commands(CLI::App& app) {
  std::vector<CommandLinePart> parts;
  for (const Command& command : command_table()) {
    CLI::App* part = app.add_subcommand(command.name, command.summary);
    set_usage(*part, command.usage);
    part->set_help_flag("-h,--help", "show this text and end");
    part->group("Commands");
    part->footer(command.description);
    part->fallthrough();  // the program's options after the command's name
    // add_options runs now, before parsing, so that the options exist in time; the Run it returns
    // must wait until the command line has been parsed.
    parts.push_back({&command, part, command.add_options(*part)});
  }
  return parts;
}

}  // namespace commands
