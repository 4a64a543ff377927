// SPDX-License-Identifier: GPL-3.0-or-later
// tx81z-sim: the simulated TX81Z as a program of its own, on a
// pseudo-terminal it makes or on a device path, for trying Patchferry's
// real MIDI links without a synthesizer.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands/help_formatter.h"
#include "platform/standard_descriptors.h"
#include "sim/byte_record.h"
#include "sim/options.h"
#include "sim/port_loop.h"
#include "sim/pseudo_terminal.h"
#include "sim/simulated_tx81z.h"

namespace {

// Turns the command line into a byte stream, a model and a loop between them, and prints what the
// model reports. main settles the arguments, the model's options, the record files and the signals
// before it opens the port, so a mistake in the command ends the program before a pseudo-terminal
// path is printed. The callbacks write to standard error, which leaves standard output to the
// path, the help and the version. A signal reaches the loop as a byte in a pipe, so the last
// printing and closing happen in main and not in the handler.
constexpr int kUsageError = 2;
// For signal set-up or a running stream that fails; a port or record file that cannot be opened
// ends with kUsageError.
constexpr int kStreamFailed = 1;

// use_device alone decides which port is opened: device may hold a path although a later --pty
// overrode it. An empty record path means no such record.
struct Arguments {
  bool use_device = false;
  std::string device;
  std::string options;
  std::string record;
  std::string record_times;
};

// Returns false so that parse_arguments can report a mistake and leave in one statement.
bool usage_error(const std::string& text, int& status) {
  std::cerr << "tx81z-sim: " << text << " (see --help)\n";
  status = kUsageError;
  return false;
}

// False means that the program is to end with `status`, which is 0 after the help or the version.
// args is complete only when it returns true.
bool parse_arguments(int argc, char** argv, Arguments& args, int& status) {
  CLI::App app("", "tx81z-sim");
  commands::set_usage(app,
                      "Usage: tx81z-sim [--pty | --device PATH] [OPTIONS] [--record FILE]\n"
                      "                 [--record-times FILE]\n"
                      "       tx81z-sim --help | --version");
  app.description(
      "A simulated Yamaha TX81Z on a byte stream, as strict as the real one. It\n"
      "answers every dump request the synthesizer answers with complete bulk\n"
      "dumps at the MIDI rate and keeps what it is sent, until it is ended by a\n"
      "signal (Ctrl+C, SIGTERM or SIGHUP). Its display messages, such as\n"
      "\"Midi CSUM Error\", are printed on standard error, one a line, and so\n"
      "is every note it is played on its receive channel: note-on (with the\n"
      "name of the voice in its edit buffer), note-off and All Notes Off. Every\n"
      "parameter change of an edit buffer is printed as it is taken or ignored,\n"
      "a voice or performance edit buffer received whole is printed whole, and\n"
      "both edit buffers are printed when it ends.");
  app.footer("\n" + sim::options_help());
  app.set_help_flag("-h,--help", "show this text and end");
  bool version = false;
  // Vectors, so that a second list gets past the parser and meets the check at the end, which
  // counts both ways of giving one together.
  std::vector<std::string> lists;
  std::vector<std::string> named_lists;
  bool pty_given = false;
  CLI::Option* pty = app.add_flag("--pty", pty_given,
                                  "make a pseudo-terminal (the default) and print\n"
                                  "the path of its slave on one line, for\n"
                                  "patchferry --midi PATH");
  CLI::Option* device = app.add_option("--device", args.device,
                                       "speak on PATH instead: a serial port (set raw\n"
                                       "at 31,250 baud) or any other byte-stream device");
  device->type_name("PATH");
  app.add_option("OPTIONS", lists, "a comma-separated list of the options below")->type_name("");
  app.add_option("--options", named_lists, "the same")->type_name("OPTIONS");
  app.add_option("--record", args.record, "write every byte received to FILE as it arrives")
      ->type_name("FILE");
  app.add_option("--record-times", args.record_times,
                 "write a line \"MICROSECONDS HEX\" to FILE for\n"
                 "every byte received, timed from the start")
      ->type_name("FILE");
  app.add_flag("--version", version, "show the version and end");
  // CLI11 reports a call for help by an exception derived from ParseError, so that one has to be
  // caught first or --help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    status = 0;
    return false;
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what(), status);
  }
  // Looked at only after a parse without errors, so an unknown option beside --version is still a
  // usage error.
  if (version) {
    std::cout << "tx81z-sim " << PATCHFERRY_VERSION
              << "\n"
                 "Copyright (C) 2026 The Patchferry developers\n"
                 "License GPL-3.0-or-later: GNU GPL version 3 or later "
                 "<https://gnu.org/licenses/gpl.html>\n"
                 "This is free software: you are free to change and redistribute it.\n"
                 "There is NO WARRANTY, to the extent permitted by law.\n";
    status = 0;
    return false;
  }
  // --pty and --device: the last one given counts.
  for (const CLI::Option* option : app.parse_order()) {
    // "--device A --pty" sets true and then false, and so makes a pseudo-terminal; the other order
    // opens A.
    if (option == pty) args.use_device = false;
    if (option == device) args.use_device = true;
  }
  lists.insert(lists.end(), named_lists.begin(), named_lists.end());
  if (lists.size() > 1) return usage_error("more than one option list", status);
  if (!lists.empty()) args.options = lists.front();
  return true;
}

// The signals that end the simulator write to this pipe, which the loop
// watches.
int stop_pipe[2] = {-1, -1};

// Runs in signal context, where write is allowed but stream output is not. errno is put back
// because the interrupted code may be about to read it.
void ask_to_stop(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

// The pipe has to exist before the first handler is installed. With SIGPIPE ignored, a write to a
// closed pipe fails with an error instead of ending the program.
bool install_stop_signals() {
  // Non-blocking, so the handler cannot hang on a full pipe; the bytes already in it are enough to
  // stop the loop.
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = ask_to_stop;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything is opened: a file or port opened while descriptor 0, 1 or 2 is closed
  // would get that number, and messages would be written into it.
  if (!platform::open_missing_standard_descriptors()) return kUsageError;
  Arguments args;
  int status = 0;
  if (!parse_arguments(argc, argv, args, status)) return status;

  sim::Options options;
  std::string error;
  if (!sim::parse_options(args.options, options, error)) {
    usage_error(error, status);
    return status;
  }

  sim::ByteRecord record;
  // Stops at the first file that fails, so `error` is about that one.
  if ((!args.record.empty() && !record.open_bytes(args.record, error)) ||
      (!args.record_times.empty() && !record.open_times(args.record_times, error))) {
    std::cerr << "tx81z-sim: cannot write the record: " << error << "\n";
    return kUsageError;
  }
  if (!install_stop_signals()) {
    std::cerr << "tx81z-sim: " << std::strerror(errno) << "\n";
    return kStreamFailed;
  }

  sim::PseudoTerminal pty;
  int fd = -1;
  if (args.use_device) {
    fd = sim::open_device(args.device, error);
  } else if (sim::PseudoTerminal::open(pty, error)) {
    fd = pty.master_fd();
  }
  if (fd < 0) {
    std::cerr << "tx81z-sim: " << error << "\n";
    return kUsageError;
  }
  // Flushed at once, so a script that reads the path through a pipe gets it before the loop
  // starts.
  if (!args.use_device) std::cout << pty.slave_path() << std::endl;

  sim::SimulatedTx81z model(options);
  model.on_display = [](const std::string& text) {
    std::cerr << "display: \"" << text << "\"" << std::endl;
  };
  model.on_note = [](const sim::NoteEvent& event) {
    std::cerr << sim::note_event_text(event) << std::endl;
  };
  sim::PortLoop loop =
      args.use_device ? sim::PortLoop(fd, model, &record) : sim::PortLoop(pty, model, &record);
  model.on_edit = [&model](const sim::EditEvent& event) {
    std::cerr << sim::edit_event_text(event, model.performance_edit()) << std::endl;
  };
  // Called for a VCED or a PCED only, so any other value than kVoiceEdit is the performance.
  model.on_edit_buffer = [&model](sim::Dump dump, int64_t at_us) {
    std::cerr << (dump == sim::Dump::kVoiceEdit ? model.voice_edit_buffer_text(at_us)
                                                : model.performance_edit_buffer_text(at_us))
              << std::endl;
  };
  // Zero means that it was asked to stop. A failure is reported only after the edit buffers are
  // printed, so they are shown in both cases.
  const int failure = loop.run(stop_pipe[0]);
  // What the edit buffers hold at the end, for comparing with an editor's.
  std::cerr << model.voice_edit_buffer_text(loop.now_us()) << "\n"
            << model.performance_edit_buffer_text(loop.now_us()) << std::endl;
  // The other descriptor came from pty, so only the device's is closed here.
  if (args.use_device) ::close(fd);
  if (failure != 0) {
    std::cerr << "tx81z-sim: " << (args.use_device ? args.device : pty.slave_path()) << ": "
              << std::strerror(failure) << "\n";
    return kStreamFailed;
  }
  return 0;
}
