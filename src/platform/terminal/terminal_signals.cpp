// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal_signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform/terminal/terminal_modes.h"

namespace platform::terminal_signals {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> wake_descriptor{-1};
std::atomic<int> resize_descriptor{-1};
std::atomic<int> stop{0};
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
bool installed = false;
struct sigaction previous_stop[3]{};
struct sigaction previous_resize {};
struct sigaction previous_suspend {};
struct sigaction previous_continue {};

void poke(int fd, const void* data, size_t size) {
  if (fd < 0) return;
  int saved_errno = errno;
  ssize_t ignored = write(fd, data, size);
  (void)ignored;
  errno = saved_errno;
}

void on_stop_signal(int signal) {
  int none = 0;
  stop.compare_exchange_strong(none, signal);
  uint64_t one = 1;
  poke(wake_descriptor.load(), &one, sizeof one);
}

void on_resize(int) {
  resized.store(true);
  char byte = 0;
  poke(resize_descriptor.load(), &byte, 1);
}

// The terminal raw again at once, so that no read of it can wait; the
// screen is drawn anew at the next check point.
void on_continue(int) {
  terminal_modes::resume();
  continued.store(true);
  uint64_t one = 1;
  poke(wake_descriptor.load(), &one, sizeof one);
}

// The terminal is given back before the process stops. SIGSTOP, because a
// SIGTSTP with its default action is ignored in an orphaned process group.
void on_suspend(int) {
  int saved_errno = errno;
  terminal_modes::suspend();
  raise(SIGSTOP);
  errno = saved_errno;
  on_continue(SIGCONT);
}

}  // namespace

void install(int wake_fd, int resize_fd) {
  wake_descriptor.store(wake_fd);
  resize_descriptor.store(resize_fd);
  if (installed) return;
  stop.store(0);
  resized.store(false);
  continued.store(false);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_stop_signal;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &previous_stop[i]);
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, &previous_resize);
  // Neither of these runs inside the other.
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGCONT);
  action.sa_handler = on_suspend;
  sigaction(SIGTSTP, &action, &previous_suspend);
  action.sa_handler = on_continue;
  sigaction(SIGCONT, &action, &previous_continue);
  installed = true;
}

void uninstall() {
  if (!installed) return;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &previous_stop[i], nullptr);
  sigaction(SIGWINCH, &previous_resize, nullptr);
  sigaction(SIGTSTP, &previous_suspend, nullptr);
  sigaction(SIGCONT, &previous_continue, nullptr);
  wake_descriptor.store(-1);
  resize_descriptor.store(-1);
  installed = false;
}

int stop_signal() { return stop.load(); }

void request_stop(int signal) {
  int none = 0;
  stop.compare_exchange_strong(none, signal);
}

bool take_resize() { return resized.exchange(false); }

bool take_continue() { return continued.exchange(false); }

}  // namespace platform::terminal_signals
