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
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "app/doctor.h"
#include "app/startup.h"
#include "app/transfer_commands.h"
#include "commands/commands.h"
#include "commands/help_formatter.h"
#include "platform/links/alsa_link.h"
#include "platform/links/link_factory.h"
#include "platform/platform.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal/terminal.h"
#include "runtime/program_state.h"
#include "sim/sim_link.h"
#include "tx81z/formats.h"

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
class CheckedConsole final : public platform::Platform {
 public:
  explicit CheckedConsole(platform::TerminalPlatform& inner) : inner_(inner) {}

  platform::Clock& clock() override { return inner_.clock(); }
  platform::TextScreen& screen() override { return inner_.screen(); }
  platform::PcBus& bus() override { return inner_.bus(); }
  std::optional<platform::PcKey> poll_key() override { return inner_.poll_key(); }
  void idle(int64_t timeout_us) override { inner_.idle(timeout_us); }
  void present() override { inner_.present(); }
  void enter_full_screen() override { inner_.enter_full_screen(); }
  bool full_screen() const override { return inner_.full_screen(); }
  bool screen_available() const override { return inner_.screen_available(); }
  void console_write(std::string_view text) override {
    if (inner_.full_screen()) return;  // the screen is the program's now
    std::cout << text;
    flush_output();
  }
  void console_error(std::string_view text) override { inner_.console_error(text); }
  std::string take_link_notice() override { return inner_.take_link_notice(); }
  std::string link_failure() const override { return inner_.link_failure(); }
  bool midi_output_pending() const override { return inner_.midi_output_pending(); }
  int stop_requested() const override { return inner_.stop_requested(); }
  void shutdown() override { inner_.shutdown(); }

 private:
  platform::TerminalPlatform& inner_;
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

// What the commands were given.
struct CommandArguments {
  std::vector<std::string> files;
  bool json = false;
  std::string text;
  std::string file_a, file_b;
  std::string in, out, slot;
  std::string kind;
  bool fix = false;
  std::string bank;  // what receive asks for
  bool verify = false;
};

CLI::App* add_command(CLI::App& app, const char* name, const char* summary, std::string usage,
                      const std::string& description) {
  CLI::App* command = app.add_subcommand(name, summary);
  commands::set_usage(*command, std::move(usage));
  command->set_help_flag("-h,--help", "show this text and end");
  command->group("Commands");
  command->footer(description);
  return command;
}

// The whole command line: the program's options and the commands.
void build_command_line(CLI::App& app, ProgramOptions& options, CommandArguments& args) {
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

  CLI::App* info =
      add_command(app, "info", "what each file holds: its TX81Z messages, and the names",
                  "Usage: patchferry info [--json] FILE...",
                  "Every System Exclusive message found in each file (dumps at any offset,\n"
                  "several in one file, the SysEx events of a MIDI file): its kind, device\n"
                  "number, length and checksum; whether the send screen takes the file; and\n"
                  "a line FILE  SLOT  NAME for each voice (V01-V32) and performance\n"
                  "(P01-P24); VE and PE are the edit buffers, 2:V01 a file's second bank.\n"
                  "FILE - is standard input.");
  info->add_option("FILE", args.files, "a bank file, or any file that holds dumps")
      ->required()
      ->type_name("");
  info->add_flag("--json", args.json, "the same as one JSON document, for programs");

  CLI::App* find =
      add_command(app, "find", "voices and performances whose name contains TEXT",
                  "Usage: patchferry find TEXT PATH...",
                  "A line FILE  SLOT  NAME for each voice and performance whose name\n"
                  "contains TEXT, capitals and small letters alike, in the files named and\n"
                  "in every file below the directories named (-: standard input). Exit\n"
                  "status 0 when a name matched, 1 when none did, 2 on trouble.");
  find->add_option("TEXT", args.text, "the text to look for")->required()->type_name("");
  find->add_option("PATH", args.files, "a file, or a directory to search through")
      ->required()
      ->type_name("");

  CLI::App* dups =
      add_command(app, "dups", "voices that are the same sound under any name",
                  "Usage: patchferry dups PATH...",
                  "The voices of the Voice banks in the files and directories named that are\n"
                  "the same sound (the same data but for the name, as the TX81Z keeps it),\n"
                  "one group of FILE  SLOT  NAME lines for each sound, the groups parted by\n"
                  "a blank line.");
  dups->add_option("PATH", args.files, "a file, or a directory to search through")
      ->required()
      ->type_name("");

  CLI::App* diff = add_command(
      app, "diff", "the slots that differ between two banks", "Usage: patchferry diff A B",
      "Each slot whose voice or performance differs between the banks of A and\n"
      "B, with both names, noted \"name only\" when only the name changed and\n"
      "\"sound only\" when only the sound did; then how many differ. Exit status\n"
      "0 when the banks agree, 1 when they differ, 2 on trouble.");
  diff->add_option("A", args.file_a, "the first bank file")->required()->type_name("");
  diff->add_option("B", args.file_b, "the second bank file")->required()->type_name("");

  CLI::App* convert =
      add_command(app, "convert", "a clean bank file from any file that holds the dumps",
                  "Usage: patchferry convert IN OUT [--kind voice|performance|all]",
                  "Writes to OUT a bank file the send screen reads, made of the first whole\n"
                  "Voice bank and Performance bank found in IN: device number 0, the right\n"
                  "byte counts, checksums recomputed. Says what was fixed and which dumps\n"
                  "were left out. Without --kind: an All-Data bank when IN holds both, else\n"
                  "the one it holds. OUT is replaced only once the new file is complete.\n"
                  "IN - is standard input, OUT - standard output.");
  convert->add_option("IN", args.in, "the file that holds the dumps")->required()->type_name("");
  convert->add_option("OUT", args.out, "the bank file to write")->required()->type_name("");
  convert->add_option("--kind", args.kind, "the bank to write (all: an All-Data bank)")
      ->type_name("KIND")
      ->check(CLI::IsMember({"voice", "performance", "all"}));

  CLI::App* extract =
      add_command(app, "extract", "one voice of a bank as a single-voice file",
                  "Usage: patchferry extract FILE SLOT OUT",
                  "Writes voice SLOT (1-32, V01-V32, or 2:V01 for a file's second Voice\n"
                  "bank) of FILE to OUT as the TX81Z's edit buffer takes it: the ACED dump\n"
                  "of its TX81Z-only parameters, then its VCED dump (142 bytes). FILE - is\n"
                  "standard input, OUT - standard output.");
  CLI::App* doctor =
      add_command(app, "doctor", "whether the TX81Z is set up to take banks, and what to change",
                  "Usage: patchferry [--midi LINK] [--channel N] doctor [--fix]",
                  "Asks the TX81Z for its System set-up on the chosen channel (else on every\n"
                  "channel) and tells its receive and transmit channels, memory protect and\n"
                  "firmware; with nothing answering, a checklist. --fix turns memory protect\n"
                  "off (press PLAY afterwards). Exit status 0 when it is ready for banks.");
  doctor->add_flag("--fix", args.fix, "turn memory protect off and check again");

  extract->add_option("FILE", args.in, "a file that holds a Voice bank")->required()->type_name("");
  extract->add_option("SLOT", args.slot, "the voice")->required()->type_name("");
  extract->add_option("OUT", args.out, "the single-voice file to write")->required()->type_name("");

  CLI::App* receive =
      add_command(app, "receive", "receive a bank from the TX81Z into a bank file",
                  "Usage: patchferry [--midi LINK] receive voice|performance|all FILE",
                  "Asks the synthesizer for its Voice, Performance or All-Data bank and saves\n"
                  "it in FILE as the Receive screen does: a name without a \".\" is cut to\n"
                  "seven characters and gets .TXZ; FILE is replaced only once the new file\n"
                  "is complete. Only the bank asked for is saved; what came instead is told.\n"
                  "A bank with a wrong checksum is saved only where no file was (status 1).");
  receive->add_option("KIND", args.bank, "the bank to receive")
      ->required()
      ->type_name("")
      ->check(CLI::IsMember({"voice", "performance", "all"}));
  receive->add_option("FILE", args.out, "the bank file to write")->required()->type_name("");

  CLI::App* backup =
      add_command(app, "backup", "everything the TX81Z holds, in one time-stamped file",
                  "Usage: patchferry [--midi LINK] backup [DIR]",
                  "Asks the synthesizer for its Voice bank, Performance bank, System set-up,\n"
                  "program change table, effects and octave and full micro-tuning, and writes\n"
                  "them all to DIR/TX81Z-YYYYMMDD-HHMMSS.syx (DIR: the current directory when\n"
                  "not given). Nothing is written unless every dump came whole. A backup\n"
                  "never replaces a file: a name already taken gets -2, -3 ...");
  backup->add_option("DIR", args.out, "the directory to write the backup in")->type_name("");

  CLI::App* restore =
      add_command(app, "restore", "send every dump of a backup back to the TX81Z",
                  "Usage: patchferry [--midi LINK] restore FILE [--verify] [--setup]",
                  "Sends each whole TX81Z dump found in FILE, with the pause the synthesizer\n"
                  "needs after it (0.8 s after a Voice bank, 0.4 s after a Performance bank,\n"
                  "0.3 s after the others), and names each message it leaves out and why\n"
                  "(cut, of the wrong length, a wrong checksum). It reads the synthesizer's\n"
                  "System set-up first: a set-up in FILE that would change its receive\n"
                  "channel, Exclusive or memory protect is sent only with --setup. With\n"
                  "--verify it then asks for the banks sent and lists each slot the\n"
                  "synthesizer does not hold as sent.");
  restore->add_option("FILE", args.in, "a backup, or any file that holds TX81Z dumps")
      ->required()
      ->type_name("");
  restore->add_flag("--verify", args.verify, "read the banks back and compare them");
  restore->add_flag("--setup")->description(
      "send a set-up that changes channel, Exclusive, protect");

  CLI::App* audition =
      add_command(app, "audition", "play one voice of a bank on the TX81Z",
                  "Usage: patchferry [--midi LINK] audition FILE SLOT",
                  "Sends voice SLOT (1-32, V01-V32, or 2:V01 for a file's second Voice\n"
                  "bank) of FILE to the synthesizer's edit buffer, ACED then VCED, so that\n"
                  "it can be heard; no bank of the synthesizer is written.");
  audition->add_option("FILE", args.in, "a file that holds a Voice bank")
      ->required()
      ->type_name("");
  audition->add_option("SLOT", args.slot, "the voice")->required()->type_name("");
}

// The doctor, which talks to the synthesizer over the chosen link.
int run_doctor_command(const ProgramOptions& options, bool midi_named, bool fix,
                       const runtime::Settings& settings);

bool is_command(const CLI::App& app, const std::string& word) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == word) return true;
  }
  return false;
}

void tell_usage_error(const CLI::App& app, const CLI::Error& error) {
  std::string help = "patchferry";
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (!chosen.empty()) help += " " + chosen.front()->get_name();
  std::cerr << "patchferry: " << error.what() << " (see " << help << " --help)\n";
}

std::optional<tx81z::BankKind> bank_kind(const std::string& kind) {
  if (kind == "voice") return tx81z::BankKind::kVoice;
  if (kind == "performance") return tx81z::BankKind::kPerformance;
  if (kind == "all") return tx81z::BankKind::kAllData;
  return std::nullopt;
}

int run_command(const CLI::App& app, const CommandArguments& args) {
  const commands::Streams io{std::cout, std::cerr};
  const std::string name = app.get_subcommands().front()->get_name();
  if (name == "diff" || name == "find") write_failure_status = 2;
  int status = kUsageError;
  if (name == "info") status = commands::info(args.files, args.json, io);
  if (name == "find") status = commands::find(args.text, args.files, io);
  if (name == "dups") status = commands::dups(args.files, io);
  if (name == "diff") status = commands::diff(args.file_a, args.file_b, io);
  if (name == "convert") status = commands::convert(args.in, args.out, bank_kind(args.kind), io);
  if (name == "extract") status = commands::extract(args.in, args.slot, args.out, io);
  return status;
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

bool is_transfer(const std::string& name) {
  return name == "receive" || name == "backup" || name == "restore" || name == "audition";
}

// A command that talks to the synthesizer, on the platform without a screen.
int run_transfer(const CLI::App& line, const CommandArguments& args, const std::string& midi,
                 bool midi_named, const runtime::Settings& settings) {
  platform::RealClock sim_clock;  // before the link, which may run on it
  std::unique_ptr<platform::MidiLink> link;
  std::string error;
  if (!choose_link(midi, midi_named, sim_clock, link, error)) {
    std::cerr << error << "\n";
    return kUsageError;
  }
  platform::TerminalPlatform pc(std::move(link));
  CheckedConsole console(pc);
  platform::install_platform(&console);
  const app::TransferOptions options{::isatty(STDERR_FILENO) == 1, settings.device};
  const std::string name = line.get_subcommands().front()->get_name();
  int status = kUsageError;
  if (name == "receive") {
    const tx81z::BankRequest request = args.bank == "voice" ? tx81z::BankRequest::kVoice
                                       : args.bank == "performance"
                                           ? tx81z::BankRequest::kPerformance
                                           : tx81z::BankRequest::kAllData;
    status = app::receive_command(request, args.out, options);
  }
  if (name == "backup") status = app::backup_command(args.out, options);
  if (name == "restore") {
    status = app::restore_command(args.in, args.verify, options,
                                  line.get_subcommand("restore")->count("--setup") > 0);
  }
  if (name == "audition") status = app::audition_command(args.in, args.slot, options);
  pc.shutdown();
  return status;
}

bool first_word_is_batch(const std::vector<std::string>& words) {
  return !words.empty() && (words[0] == "S" || words[0] == "s");
}

// The program itself: the full-screen program, or batch send.
int run_program(const std::vector<std::string>& words, const std::string& midi, bool midi_named,
                const runtime::Settings& settings) {
  std::string command_line;
  for (const auto& word : words) {
    if (!command_line.empty()) command_line += ' ';
    command_line += word;
  }

  platform::RealClock sim_clock;  // before the link, which may run on it
  std::unique_ptr<platform::MidiLink> link;
  std::string error;
  if (!choose_link(midi, midi_named, sim_clock, link, error)) {
    std::cerr << error << "\n";
    return kUsageError;
  }

  if (!first_word_is_batch(words) && !platform::TerminalPlatform::terminal_available()) {
    std::cerr << "patchferry: standard input and output must be a terminal for the full-screen "
                 "program (use S FILE... to send files without one)\n";
    return kUsageError;
  }

  platform::TerminalPlatform terminal(std::move(link));
  CheckedConsole console(terminal);
  platform::install_platform(&console);
  int status = 0;
  try {
    status = app::program_start(command_line, settings);
  } catch (const platform::TerminalUnavailable& unavailable) {
    terminal.shutdown();
    std::cerr << "patchferry: " << unavailable.what() << "\n";
    return kUsageError;
  }
  terminal.shutdown();
  return status;
}

int run_doctor_command(const ProgramOptions& options, bool midi_named, bool fix,
                       const runtime::Settings& settings) {
  platform::RealClock sim_clock;  // before the link, which may run on it
  std::unique_ptr<platform::MidiLink> link;
  std::string error;
  if (!choose_link(options.midi, midi_named, sim_clock, link, error)) {
    std::cerr << error << "\n";
    return kUsageError;
  }
  platform::TerminalPlatform terminal(std::move(link));
  CheckedConsole console(terminal);
  platform::install_platform(&console);
  const int status = app::run_doctor(fix, settings.device);
  terminal.shutdown();
  return status;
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
  CommandArguments args;
  CLI::App app("", "patchferry");
  build_command_line(app, options, args);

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

  if (!words.empty() && is_command(app, words[0])) {
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      std::cout << app.help();
      return 0;
    } catch (const CLI::ParseError& error) {
      tell_usage_error(app, error);
      return kUsageError;
    }
    if (options.version || options.list_midi) {
      program = options;
    } else if (app.get_subcommands().front()->get_name() == "doctor") {
      runtime::Settings settings;
      if (!take_channel(options.channel, settings)) return kUsageError;
      return run_doctor_command(options, app.get_option("--midi")->count() > 0, args.fix, settings);
    } else if (is_transfer(app.get_subcommands().front()->get_name())) {
      runtime::Settings settings;
      if (!take_channel(options.channel, settings)) return kUsageError;
      return run_transfer(app, args, options.midi, app.get_option("--midi")->count() > 0, settings);
    } else {
      return run_command(app, args);
    }
  }

  if (program.help) {
    std::cout << app.help();
    return 0;
  }
  if (program.version) {
    std::cout << "patchferry " << PATCHFERRY_VERSION << "\n";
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
  const bool midi_named = words_app.get_option("--midi")->count() > 0;
  runtime::Settings settings;
  if (!take_channel(program.channel, settings)) return kUsageError;
  settings.verify = program.verify;
  return run_program(words, program.midi, midi_named, settings);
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
