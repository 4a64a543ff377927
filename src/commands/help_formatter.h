// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of the command lines' help texts: the usage lines first, as
// written for each command, then what it does, its arguments and options.
// A command's summary is what the program's own help lists; its longer
// text (its footer) stands in its own help.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace commands {

class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {
    column_width(24);
    label("Positionals", "Arguments");
    label("Subcommands", "Commands");
    label("REQUIRED", "");
    label("Env", "env");
  }

  std::string make_usage(const CLI::App*, std::string) const override { return usage_ + "\n"; }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    const bool command = app->get_parent() != nullptr;
    std::string text = make_usage(app, name) + "\n";
    text += command ? make_footer(app) : make_description(app);
    text += make_positionals(app);
    text += make_groups(app, mode);
    if (!command) {
      text += make_subcommands(app, mode);
      text += make_footer(app);
    }
    return text;
  }

 private:
  std::string usage_;
};

// Gives `app` the help layout with these usage lines.
inline void set_usage(CLI::App& app, std::string usage) {
  app.formatter(std::make_shared<HelpFormatter>(std::move(usage)));
}

}  // namespace commands
