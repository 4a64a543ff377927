// Patchferry: a MIDI librarian for the Yamaha TX81Z.
//
// main() is the one place that reads the options and chooses the MIDI link;
// what is left of the arguments becomes the program's command-line text.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/links/alsa_link.h"
#include "platform/links/link_factory.h"
#include "platform/platform.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal/terminal.h"
#include "sim/sim_link.h"

namespace {

constexpr int kUsageError = 2;

void print_help() {
  std::cout << "Usage: patchferry [--midi LINK] [S FILE...]\n"
               "       patchferry --list-midi | --help | --version\n"
               "\n"
               "A librarian for the Yamaha TX81Z: receives its Voice, Performance and\n"
               "All-Data banks into bank files, shows the names in a bank file and sends\n"
               "it back. With S and up to eight file names it sends those files and ends.\n"
               "\n"
               "Options:\n"
               "  --midi LINK   the MIDI interface to use (also PATCHFERRY_MIDI):\n"
               "                  hw:C,D[,S]     an ALSA raw MIDI port, as --list-midi names it\n"
               "                  hw:CARD=ID,DEV=D  the same, by the card's name\n"
               "                  /dev/...       a serial port (set to 31,250 baud), a raw\n"
               "                                 MIDI device node or a pseudo-terminal\n"
               "                  sim[:OPTIONS]  the built-in simulated TX81Z\n"
               "                  none           no interface\n"
               "                Without it the first ALSA raw MIDI port is used, else none.\n"
               "  --list-midi   list the ALSA raw MIDI ports and end\n"
               "  --help        show this text and end\n"
               "  --version     show the version and end\n"
               "\n"
            << sim::options_help()
            << "\n"
               "Keys: F1 Help, F2 Directory, F3 Send, F4 Receive, F10 or Esc Exit.\n";
}

struct Options {
  std::string midi;
  bool midi_given = false;
  std::vector<std::string> words;
};

// Takes the options out of the arguments; the rest are the command-line words.
bool parse_arguments(int argc, char** argv, Options& options, int& status) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_help();
      status = 0;
      return false;
    }
    if (arg == "--version") {
      std::cout << "patchferry " << PATCHFERRY_VERSION << "\n";
      status = 0;
      return false;
    }
    if (arg == "--list-midi") {
      std::cout << platform::format_port_list(platform::list_rawmidi_ports());
      status = 0;
      return false;
    }
    if (arg == "--midi" || arg.rfind("--midi=", 0) == 0) {
      if (arg == "--midi") {
        if (i + 1 >= argc) {
          std::cerr << "patchferry: --midi needs a link name (see --help)\n";
          status = kUsageError;
          return false;
        }
        options.midi = argv[++i];
      } else {
        options.midi = arg.substr(7);
      }
      options.midi_given = true;
      continue;
    }
    options.words.push_back(arg);
  }
  if (!options.midi_given) {
    if (const char* env = std::getenv("PATCHFERRY_MIDI"); env != nullptr && *env != '\0') {
      options.midi = env;
      options.midi_given = true;
    }
  }
  return true;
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
bool choose_link(const Options& options, std::unique_ptr<platform::MidiLink>& link,
                 std::string& error) {
  static platform::RealClock sim_clock;
  if (!options.midi_given) return take_link(platform::open_default_link(), link, error);
  const std::string& name = options.midi;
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

}  // namespace

int main(int argc, char** argv) {
  // Nothing can be told when even /dev/null is missing.
  if (!platform::open_missing_standard_descriptors()) return kUsageError;
  Options options;
  int status = 0;
  if (!parse_arguments(argc, argv, options, status)) return status;

  std::string command_line;
  for (const auto& word : options.words) {
    if (!command_line.empty()) command_line += ' ';
    command_line += word;
  }

  std::unique_ptr<platform::MidiLink> link;
  std::string error;
  if (!choose_link(options, link, error)) {
    std::cerr << error << "\n";
    return kUsageError;
  }

  if (!first_word_is_batch(options.words) && !platform::TerminalPlatform::terminal_available()) {
    std::cerr << "patchferry: standard input and output must be a terminal for the full-screen "
                 "program (use S FILE... to send files without one)\n";
    return kUsageError;
  }

  platform::TerminalPlatform terminal(std::move(link));
  platform::install_platform(&terminal);
  try {
    status = app::program_start(command_line);
  } catch (const platform::TerminalUnavailable& unavailable) {
    terminal.shutdown();
    std::cerr << "patchferry: " << unavailable.what() << "\n";
    return kUsageError;
  }
  terminal.shutdown();
  return status;
}
