// tx81z-sim: the simulated TX81Z as a program of its own, on a
// pseudo-terminal it makes or on a device path, for trying Patchferry's
// real MIDI links without a synthesizer.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/standard_descriptors.h"
#include "sim/byte_record.h"
#include "sim/options.h"
#include "sim/port_loop.h"
#include "sim/pseudo_terminal.h"
#include "sim/simulated_tx81z.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kStreamFailed = 1;

void print_help() {
  std::cout << "Usage: tx81z-sim [--pty | --device PATH] [OPTIONS] [--record FILE]\n"
               "                 [--record-times FILE]\n"
               "       tx81z-sim --help | --version\n"
               "\n"
               "A simulated Yamaha TX81Z on a byte stream, as strict as the real one. It\n"
               "answers every dump request the synthesizer answers with complete bulk\n"
               "dumps at the MIDI rate and keeps what it is sent, until it is ended by a\n"
               "signal (Ctrl+C, SIGTERM or SIGHUP). Its display messages, such as\n"
               "\"Midi CSUM Error\", are printed on standard error, one a line.\n"
               "\n"
               "  --pty               make a pseudo-terminal (the default) and print the\n"
               "                      path of its slave on one line, for\n"
               "                      patchferry --midi PATH\n"
               "  --device PATH       speak on PATH instead: a serial port (set raw at\n"
               "                      31,250 baud) or any other byte-stream device\n"
               "  OPTIONS, --options OPTIONS\n"
               "                      a comma-separated list of the options below\n"
               "  --record FILE       write every byte received to FILE as it arrives\n"
               "  --record-times FILE write a line \"MICROSECONDS HEX\" to FILE for every\n"
               "                      byte received, timed from the start\n"
               "  --help              show this text and end\n"
               "  --version           show the version and end\n"
               "\n"
            << sim::options_help();
}

struct Arguments {
  bool use_device = false;
  std::string device;
  std::string options;
  bool options_given = false;
  std::string record;
  std::string record_times;
};

bool usage_error(const std::string& text, int& status) {
  std::cerr << "tx81z-sim: " << text << " (see --help)\n";
  status = kUsageError;
  return false;
}

bool parse_arguments(int argc, char** argv, Arguments& args, int& status) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      print_help();
      status = 0;
      return false;
    }
    if (arg == "--version") {
      std::cout << "tx81z-sim " << PATCHFERRY_VERSION << "\n";
      status = 0;
      return false;
    }
    if (arg == "--pty") {
      args.use_device = false;
    } else if (arg == "--device") {
      if (!value(args.device)) return usage_error("--device needs a path", status);
      args.use_device = true;
    } else if (arg == "--record") {
      if (!value(args.record)) return usage_error("--record needs a file name", status);
    } else if (arg == "--record-times") {
      if (!value(args.record_times)) return usage_error("--record-times needs a file name", status);
    } else if (arg == "--options" || !arg.starts_with("-")) {
      std::string list = arg;
      if (arg == "--options" && !value(list)) return usage_error("--options needs a list", status);
      if (args.options_given) return usage_error("more than one option list", status);
      args.options = list;
      args.options_given = true;
    } else {
      return usage_error("unknown argument '" + arg + "'", status);
    }
  }
  return true;
}

// The signals that end the simulator write to this pipe, which the loop
// watches.
int stop_pipe[2] = {-1, -1};

void ask_to_stop(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

bool install_stop_signals() {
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
  if (!args.use_device) std::cout << pty.slave_path() << std::endl;

  sim::SimulatedTx81z model(options);
  model.on_display = [](const std::string& text) {
    std::cerr << "display: \"" << text << "\"" << std::endl;
  };
  sim::PortLoop loop =
      args.use_device ? sim::PortLoop(fd, model, &record) : sim::PortLoop(pty, model, &record);
  const int failure = loop.run(stop_pipe[0]);
  if (args.use_device) ::close(fd);
  if (failure != 0) {
    std::cerr << "tx81z-sim: " << (args.use_device ? args.device : pty.slave_path()) << ": "
              << std::strerror(failure) << "\n";
    return kStreamFailed;
  }
  return 0;
}
