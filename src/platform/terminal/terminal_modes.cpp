// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_modes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform::terminal_modes {

namespace {

// Written when the terminal is given back: normal attributes, cursor shown.
constexpr char kReset[] = "\x1b[0m\x1b[?25h";

// Signals that end the process abnormally; the terminal is restored before
// the signal takes its course.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Read from signal handlers: set up before `active` is raised.
struct Saved {
  int in_fd = -1;
  int out_fd = -1;
  termios modes{};
  termios raw_modes{};
  int file_flags = 0;  // of `in_fd`, whose O_NONBLOCK the shell shares
  struct sigaction previous[kFatalCount] {};
};
Saved saved;
std::atomic<bool> active{false};
std::atomic<bool> suspended{false};  // given back for a stop, to be taken again
bool armed = false;
bool exit_handler_registered = false;

// Reads of the terminal never wait, whatever its modes: after a stop the
// shell may have made it cooked again before the program is raw once more.
void set_reads_not_waiting() { fcntl(saved.in_fd, F_SETFL, saved.file_flags | O_NONBLOCK); }

// Only async-signal-safe calls: used from the signal handlers too. True when
// the terminal was raw.
bool restore_terminal() {
  if (!active.exchange(false)) return false;
  int saved_errno = errno;
  fcntl(saved.in_fd, F_SETFL, saved.file_flags);
  ssize_t ignored = write(saved.out_fd, kReset, sizeof kReset - 1);
  (void)ignored;
  tcsetattr(saved.in_fd, TCSAFLUSH, &saved.modes);
  errno = saved_errno;
  return true;
}

void on_fatal_signal(int signal) {
  restore_terminal();
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signal) sigaction(signal, &saved.previous[i], nullptr);
  }
  // Delivered to the previous handler (or the default action) once this one
  // returns; a fault simply happens again under it.
  raise(signal);
}

void on_exit() { restore_terminal(); }

void arm_safety_net() {
  armed = true;
  if (!exit_handler_registered) {
    std::atexit(on_exit);
    exit_handler_registered = true;
  }
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &action, &saved.previous[i]);
}

void disarm_safety_net() {
  armed = false;
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &saved.previous[i], nullptr);
}

}  // namespace

bool enter_raw(int in_fd, int out_fd) {
  if (active.load() || suspended.load()) return true;
  termios modes{};
  if (tcgetattr(in_fd, &modes) != 0) return false;
  const int file_flags = fcntl(in_fd, F_GETFL);
  if (file_flags < 0) return false;
  saved.in_fd = in_fd;
  saved.out_fd = out_fd;
  saved.modes = modes;
  saved.file_flags = file_flags;

  termios raw_modes = modes;
  raw_modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_modes.c_oflag &= ~OPOST;
  raw_modes.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw_modes.c_cflag = (raw_modes.c_cflag & ~(CSIZE | PARENB)) | CS8;
  raw_modes.c_cc[VMIN] = 0;  // a read returns at once, with what is there
  raw_modes.c_cc[VTIME] = 0;
  raw_modes.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl+Z is a keystroke, as on the PC
  raw_modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  saved.raw_modes = raw_modes;

  arm_safety_net();
  active.store(true);
  // Keys typed before (during start-up) are kept for the program.
  if (tcsetattr(in_fd, TCSADRAIN, &raw_modes) != 0) {
    active.store(false);
    disarm_safety_net();
    return false;
  }
  set_reads_not_waiting();
  return true;
}

void leave_raw() {
  suspended.store(false);
  if (!armed) return;
  restore_terminal();
  disarm_safety_net();
}

void suspend() {
  if (restore_terminal()) suspended.store(true);
}

void resume() {
  if (!suspended.exchange(false) && !active.load()) return;
  active.store(true);
  int saved_errno = errno;
  set_reads_not_waiting();
  tcsetattr(saved.in_fd, TCSANOW, &saved.raw_modes);
  errno = saved_errno;
}

bool raw() { return active.load(); }

}  // namespace platform::terminal_modes
