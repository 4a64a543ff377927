// SPDX-License-Identifier: GPL-3.0-or-later
// Patchferry: a MIDI librarian for the Yamaha TX81Z.
//
// main() is the one place that reads the command line and chooses the MIDI
// link. A first word that names a command runs that command on the bank
// files; any other words become the program's command-line text, which
// start-up splits (S FILE... is batch send), and no words at all start the
// full-screen program.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "app/startup.h"
#include "commands/help_formatter.h"
#include "commands/registry.h"
#include "platform/forwarding_platform.h"
#include "platform/links/alsa_link.h"
#include "platform/links/link_factory.h"
#include "platform/platform.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal/terminal.h"
#include "runtime/program_state.h"
#include "sim/sim_link.h"

namespace {

constexpr int kUsageError = 2;

constexpr const char* kLinksHelp =
    "LINK, the MIDI interface:\n"
    "  hw:C,D[,S]        an ALSA raw MIDI port, as --list-midi names it\n"
    "  hw:CARD=ID,DEV=D  the same, by the card's name\n"
    "  /dev/...          a serial port (set to 31,250 baud), a raw MIDI device\n"
    "                    node or a pseudo-terminal\n"
    "  sim[:OPTIONS]     the built-in simulated TX81Z\n"
    "  none              no interface\n"
    "Without --midi the first ALSA raw MIDI port is used, else none.\n";

struct ProgramOptions {
  std::string midi;
  std::string channel;  // as written; checked by channel_number()
  bool verify = false;
  bool list_midi = false;
  bool version = false;
  bool help = false;
};

constexpr const char* kChannelVariable = "PATCHFERRY_CHANNEL";

// A MIDI channel as the user writes it: 1-16 in decimal (010 is 10).
std::optional<int> channel_number(const std::string& text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 16) return std::nullopt;
  return value;
}

// The channel for a command that talks to the synthesizer: --channel, else
// PATCHFERRY_CHANNEL, else 1, into `settings`; false, having told why,
// when the variable holds no channel.
bool take_channel(const std::string& given, runtime::Settings& settings) {
  int channel = 1;
  if (!given.empty()) {
    channel = *channel_number(given);  // checked when the line was read
  } else if (const char* variable = std::getenv(kChannelVariable);
             variable != nullptr && *variable != '\0') {
    const std::optional<int> number = channel_number(variable);
    if (!number) {
      std::cerr << "patchferry: " << kChannelVariable << ": " << variable
                << " is not a channel 1-16\n";
      return false;
    }
    channel = *number;
  }
  settings.device = static_cast<uint8_t>(channel - 1);
  return true;
}

// The options of the program itself, which stand before a command's name or
// anywhere among the command-line words.
void add_program_options(CLI::App& app, ProgramOptions& options) {
  app.add_option("--midi", options.midi, "the MIDI interface to use (LINK below)")
      ->type_name("LINK")
      ->envname("PATCHFERRY_MIDI");
  app.add_option("--channel", options.channel,
                 "the TX81Z's MIDI channel, 1-16 (its basic receive channel; default 1,\n"
                 "or PATCHFERRY_CHANNEL)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            return channel_number(text) ? std::string() : text + " is not a channel 1-16";
          },
          "", "channel"));
  app.add_flag("--verify", options.verify,
               "after a send, ask the TX81Z for the bank and compare what it holds");
  app.add_flag("--list-midi", options.list_midi, "list the ALSA raw MIDI ports and end");
  app.add_flag("--version", options.version, "show the version and end");
}

// Why standard output first failed (an errno value), 0 while it works.
int output_error = 0;

void note_output_error() {
  if (output_error == 0) output_error = errno != 0 ? errno : EIO;
}

// std::cout's buffer: everything goes to stdout's stream, and why a write
// failed is kept when it does.
class CheckedOutput final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return put(&byte, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return put(text, static_cast<size_t>(count)) ? count : 0;
  }
  int sync() override {
    errno = 0;
    if (std::fflush(stdout) == 0) return 0;
    note_output_error();
    return -1;
  }

 private:
  static bool put(const char* text, size_t count) {
    errno = 0;
    if (std::fwrite(text, 1, count, stdout) == count) return true;
    note_output_error();
    return false;
  }
};

// Flushes standard output, keeping why it failed the first time it does.
void flush_output() {
  std::cout.flush();
  errno = 0;
  if (std::fflush(stdout) != 0) note_output_error();
}

// The terminal platform with its console output on standard output's
// stream, so that what the doctor and batch send write is checked as every
// command's output is (see finish_output).
class CheckedConsole final : public platform::ForwardingPlatform {
 public:
  explicit CheckedConsole(platform::Platform& inner) : ForwardingPlatform(inner) {}

  void console_write(std::string_view text) override {
    if (inner().full_screen()) return;  // the screen is the program's now
    std::cout << text;
    flush_output();
  }
};

// The exit status of a failed write: 1, but 2 for diff and find, whose 1
// means "they differ" and "nothing matched".
int write_failure_status = 1;

// Standard output made sure of once everything is written (flushed, and a
// copy of it closed): a full disk or a broken pipe is told and ends in
// failure instead of passing for success.
int finish_output(int status) {
  flush_output();
  bool failed = std::cout.fail() || std::ferror(stdout) != 0 || output_error != 0;
  int error = output_error;
  // What a file system tells only when the file is closed (stdout itself
  // stays open for the library's own flush at exit).
  const int copy = ::dup(STDOUT_FILENO);
  errno = 0;
  if (copy >= 0 && ::close(copy) != 0) {
    failed = true;
    if (error == 0) error = errno;
  }
  if (!failed) return status;
  std::cerr << "patchferry: write error" << (error != 0 ? ": " : "")
            << (error != 0 ? std::strerror(error) : "") << "\n";
  return write_failure_status;
}

// The whole command line: the program's options and the commands of the
// table, each with its own.
std::vector<commands::CommandLinePart> build_command_line(CLI::App& app, ProgramOptions& options) {
  commands::set_usage(app,
                      "Usage: patchferry [--midi LINK] [--channel N] [--verify] [S FILE...]\n"
                      "       patchferry COMMAND ARGUMENTS...\n"
                      "       patchferry --list-midi | --help | --version");
  app.description(
      "A librarian for the Yamaha TX81Z: receives its Voice, Performance and\n"
      "All-Data banks into bank files, shows the names in a bank file and sends\n"
      "it back. With S and up to eight file names it sends those files and ends.\n"
      "The library commands work on bank files and need no synthesizer;\n"
      "receive, backup, restore and audition talk to it. See\n"
      "patchferry COMMAND --help.");
  app.set_help_flag("-h,--help", "show this text and end");
  add_program_options(app, options);
  app.require_subcommand(0, 1);
  app.footer(std::string("\n") + kLinksHelp + "\n" + sim::options_help() +
             "\nKeys: F1 Help, F2 Directory, F3 Send, F4 Receive, F10 or Esc Exit.");
  return commands::add_commands(app);
}

void tell_usage_error(const CLI::App& app, const CLI::Error& error) {
  std::string help = "patchferry";
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (!chosen.empty()) help += " " + chosen.front()->get_name();
  std::cerr << "patchferry: " << error.what() << " (see " << help << " --help)\n";
}

// The link the factory opened; false with `error` set when it could not.
bool take_link(platform::LinkChoice choice, std::unique_ptr<platform::MidiLink>& link,
               std::string& error) {
  if (!choice.error.empty()) {
    error = choice.error;
    return false;
  }
  if (!choice.warning.empty()) std::cerr << choice.warning << "\n";
  link = std::move(choice.link);
  return true;
}

// The MIDI link the options name; on failure one line for standard error.
// A port found without --midi that cannot be opened (another program holds
// it) is told as a named one is, not taken for no MPU-401 at all.
// A simulated link runs on `sim_clock`, which must outlive it.
bool choose_link(const std::string& name, bool named, platform::Clock& sim_clock,
                 std::unique_ptr<platform::MidiLink>& link, std::string& error) {
  if (!named) return take_link(platform::open_default_link(), link, error);
  if (name == "sim" || name.rfind("sim:", 0) == 0) {
    sim::Options sim_options;
    std::string why;
    if (!sim::parse_options(name == "sim" ? std::string() : name.substr(4), sim_options, why)) {
      error = "patchferry: bad MIDI link " + name + ": " + why;
      return false;
    }
    link = sim::make_link(sim_options, sim_clock);
    return true;
  }
  return take_link(platform::open_named_link(name), link, error);
}

bool first_word_is_batch(const std::vector<std::string>& words) {
  return !words.empty() && (words[0] == "S" || words[0] == "s");
}

// Opens the MIDI link the options name, builds the terminal platform on it,
// installs it, runs `body` and shuts the platform down again. With
// `full_screen`, standard input and output must be a terminal.
int on_terminal_platform(const std::string& midi, bool midi_named, bool full_screen,
                         const std::function<int()>& body) {
  platform::RealClock sim_clock;  // before the link, which may run on it
  std::unique_ptr<platform::MidiLink> link;
  std::string error;
  if (!choose_link(midi, midi_named, sim_clock, link, error)) {
    std::cerr << error << "\n";
    return kUsageError;
  }
  if (full_screen && !platform::TerminalPlatform::terminal_available()) {
    std::cerr << "patchferry: standard input and output must be a terminal for the full-screen "
                 "program (use S FILE... to send files without one)\n";
    return kUsageError;
  }
  platform::TerminalPlatform terminal(std::move(link));
  CheckedConsole console(terminal);
  platform::install_platform(&console);
  int status = 0;
  try {
    status = body();
  } catch (const platform::TerminalUnavailable& unavailable) {
    terminal.shutdown();
    std::cerr << "patchferry: " << unavailable.what() << "\n";
    return kUsageError;
  }
  terminal.shutdown();
  return status;
}

// The command chosen on the command line, with the link opened when it
// talks to the synthesizer.
int run_command(const commands::CommandLinePart& chosen, const ProgramOptions& options,
                bool midi_named) {
  const commands::Command& command = *chosen.command;
  write_failure_status = command.write_failure_status;
  commands::Invocation invocation{{std::cout, std::cerr}, {}, ::isatty(STDERR_FILENO) == 1};
  invocation.settings.verify = options.verify;
  if (!command.needs_midi) return chosen.run(invocation);
  if (!take_channel(options.channel, invocation.settings)) return kUsageError;
  return on_terminal_platform(options.midi, midi_named, command.full_screen,
                              [&] { return chosen.run(invocation); });
}

// The ALSA raw MIDI ports as amidi -l lists them; with none, how to look
// for the interface.
int list_midi() {
  const std::vector<platform::PortInfo> ports = platform::list_rawmidi_ports();
  if (ports.empty()) {
    std::cerr << "patchferry: no ALSA raw MIDI port found; check that the interface is plugged "
                 "in and that its card is listed in /proc/asound/cards\n";
    return 0;
  }
  std::cout << platform::format_port_list(ports);
  return 0;
}

int run(int argc, char** argv) {
  ProgramOptions options;
  CLI::App app("", "patchferry");
  const std::vector<commands::CommandLinePart> parts = build_command_line(app, options);

  // First the program's own options alone, every other word kept in its
  // place: -S, SEND x and S FILE... are words of the program's command line.
  ProgramOptions program;
  CLI::App words_app("", "patchferry");
  words_app.set_help_flag();
  add_program_options(words_app, program);
  words_app.add_flag("-h,--help", program.help);
  words_app.allow_extras();
  try {
    words_app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    tell_usage_error(words_app, error);
    return kUsageError;
  }
  const std::vector<std::string> words = words_app.remaining();

  if (!words.empty() && commands::command_named(words[0]) != nullptr) {
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      std::cout << app.help();
      return 0;
    } catch (const CLI::ParseError& error) {
      tell_usage_error(app, error);
      return kUsageError;
    }
    if (!options.version && !options.list_midi) {
      const CLI::App* chosen = app.get_subcommands().front();
      for (const commands::CommandLinePart& part : parts) {
        if (part.part == chosen) {
          return run_command(part, options, app.get_option("--midi")->count() > 0);
        }
      }
    }
    program = options;
  }

  if (program.help) {
    std::cout << app.help();
    return 0;
  }
  if (program.version) {
    std::cout << "patchferry " << PATCHFERRY_VERSION
              << "\n"
                 "Copyright (C) 2026 The Patchferry developers\n"
                 "License GPL-3.0-or-later: GNU GPL version 3 or later "
                 "<https://gnu.org/licenses/gpl.html>\n"
                 "This is free software: you are free to change and redistribute it.\n"
                 "There is NO WARRANTY, to the extent permitted by law.\n";
    return 0;
  }
  if (program.list_midi) return list_midi();
  // Words after "--" are the program's, whatever they look like.
  const bool words_only = std::find(argv + 1, argv + argc, std::string_view("--")) != argv + argc;
  for (const std::string& word : words) {
    if (!words_only && word.size() > 2 && word.rfind("--", 0) == 0) {
      std::cerr << "patchferry: unknown option " << word << " (see patchferry --help)\n";
      return kUsageError;
    }
  }
  runtime::Settings settings;
  if (!take_channel(program.channel, settings)) return kUsageError;
  settings.verify = program.verify;
  std::string command_line;
  for (const auto& word : words) {
    if (!command_line.empty()) command_line += ' ';
    command_line += word;
  }
  return on_terminal_platform(program.midi, words_app.get_option("--midi")->count() > 0,
                              !first_word_is_batch(words),
                              [&] { return app::program_start(command_line, settings); });
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing can be told when even /dev/null is missing.
  if (!platform::open_missing_standard_descriptors()) return kUsageError;
  CheckedOutput output;
  std::streambuf* const standard = std::cout.rdbuf(&output);
  const int status = finish_output(run(argc, argv));
  std::cout.rdbuf(standard);
  return status;
}
