// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminfo.h"

namespace platform {

namespace {

// Terminals whose Shift+F1 and Shift+F2 arrive as the codes of F11 and F12.
bool shifted_function_keys_as_f11_f12() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  std::string_view name(term);
  return name.starts_with("rxvt") || name.starts_with("linux");
}

// How often a loop that never waits reads the keyboard: a key waits at most
// this long to be seen, and a check point between two bytes sent costs no
// system call.
constexpr int64_t kKeyboardPollUs = 3000;
// MIDI input after this long without any wakes a sleeping wait at once, so
// that an answer is seen promptly, and so does the F7 that ends a message,
// so that a dump's end is taken at once. Other input that follows (the MIDI
// thread hands it over a slice at a time) does not: the waits that take it
// sleep a pass at a time and find it in the ring, instead of waking for
// every few bytes.
constexpr int64_t kMidiQuietUs = 3 * MidiPump::kLongInputSliceUs;

void drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

TerminalPlatform::TerminalPlatform(std::unique_ptr<MidiLink> link, int in_fd, int out_fd)
    : link_(std::move(link)),
      in_fd_(in_fd),
      out_fd_(out_fd),
      decoder_(shifted_function_keys_as_f11_f12()) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (pipe2(resize_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) resize_pipe_[0] = resize_pipe_[1] = -1;
  terminal_signals::install(wake_fd_, resize_pipe_[1]);
  if (link_) {
    card_ = std::make_unique<Mpu401Card>(bus_);
    pump_ = std::make_unique<MidiPump>(*card_, *link_, clock_);
    pump_->on_input([this](bool message_ended) { midi_input_arrived(message_ended); });
    pump_->on_output_drained([this] { wake(); });
    // The handlers of a stop and a continue run on the main thread only,
    // never beside its own work on the terminal.
    sigset_t job_control;
    sigset_t previous;
    sigemptyset(&job_control);
    sigaddset(&job_control, SIGTSTP);
    sigaddset(&job_control, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &job_control, &previous);
    pump_->start_thread();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

TerminalPlatform::~TerminalPlatform() {
  shutdown();
  pump_.reset();
  card_.reset();
  link_.reset();
  for (int fd : {wake_fd_, resize_pipe_[0], resize_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

bool TerminalPlatform::terminal_available() { return isatty(0) == 1 && isatty(1) == 1; }

void TerminalPlatform::wake() {
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

// On the MIDI thread.
void TerminalPlatform::midi_input_arrived(bool message_ended) {
  const int64_t now = clock_.monotonic_us();
  const int64_t previous = midi_input_us_.exchange(now);
  if (message_ended || now - previous >= kMidiQuietUs) wake();
}

bool TerminalPlatform::screen_available() const {
  return isatty(in_fd_) == 1 && isatty(out_fd_) == 1;
}

void TerminalPlatform::enter_full_screen() {
  if (full_screen_) return;
  if (shut_down_) return;
  if (!screen_available()) {
    throw TerminalUnavailable("standard input and output are not a terminal");
  }
  int colours = terminfo_colours(out_fd_);
  if (!terminal_modes::enter_raw(in_fd_, out_fd_)) {
    throw TerminalUnavailable("the terminal's modes cannot be set");
  }
  renderer_ = std::make_unique<TerminalRenderer>(colours);
  update_size();
  full_screen_ = true;
  must_present_ = true;  // the next check point clears the terminal and draws
}

void TerminalPlatform::update_size() {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    size_ = TerminalSize{ws.ws_row, ws.ws_col};
  } else {
    size_ = TerminalSize{kRows, kCols};  // size unknown: assume the screen fits
  }
  write_out(size_request_.size_learnt(size_, clock_.monotonic_us()));
}

void TerminalPlatform::present() {
  if (!full_screen_) return;
  const bool resized = terminal_signals::take_resize();
  const bool continued = terminal_signals::take_continue();  // the shell wrote over the screen
  if (resized || continued) {
    update_size();
    renderer_->redraw_all();
    must_present_ = true;
  }
  // Neither the notice nor the screen while the terminal may yet grow; the
  // resize or the wait's end (idle() wakes for it) brings the next present().
  if (size_request_.waiting(clock_.monotonic_us())) return;
  if (!must_present_ && screen_.generation() == shown_generation_ &&
      screen_.cursor_row() == shown_row_ && screen_.cursor_col() == shown_col_) {
    return;
  }
  write_out(renderer_->update(screen_, size_));
  shown_generation_ = screen_.generation();
  shown_row_ = screen_.cursor_row();
  shown_col_ = screen_.cursor_col();
  must_present_ = false;
}

void TerminalPlatform::write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // the terminal is gone: nothing left to show it on
    }
  }
}

void TerminalPlatform::read_keyboard() {
  if (!full_screen_ || input_gone_) return;
  keyboard_read_us_ = clock_.monotonic_us();
  keyboard_ready_ = false;
  char buffer[256];
  for (;;) {
    ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.feed(std::string_view(buffer, static_cast<size_t>(n)), clock_.monotonic_us());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      input_gone_ = true;  // the terminal hung up
      terminal_signals::request_stop(SIGHUP);
    }
    break;
  }
  take_decoded_keys();
}

void TerminalPlatform::take_decoded_keys() {
  while (auto key = decoder_.next(clock_.monotonic_us())) keys_.push_back(*key);
}

// Input that poll() found waiting is read at once; otherwise the terminal is
// read only now and then.
void TerminalPlatform::read_keyboard_when_due() {
  if (keyboard_ready_ || clock_.monotonic_us() - keyboard_read_us_ >= kKeyboardPollUs) {
    read_keyboard();
  } else {
    take_decoded_keys();  // an Esc whose time-out ran out meanwhile
  }
}

std::optional<PcKey> TerminalPlatform::poll_key() {
  read_keyboard_when_due();
  if (keys_.empty()) return std::nullopt;
  PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

bool TerminalPlatform::keys_undecided() {
  read_keyboard();
  return !decoder_.empty();
}

void TerminalPlatform::idle(int64_t timeout_us) {
  read_keyboard_when_due();  // a key not read yet ends the poll() at once
  if (!keys_.empty() || stop_requested() != 0) return;
  int64_t now = clock_.monotonic_us();
  int64_t wait_us = std::max<int64_t>(timeout_us, 0);
  if (int64_t deadline = decoder_.deadline_us(); deadline >= 0) {
    wait_us = std::min(wait_us, std::max<int64_t>(deadline - now, 0));
  }
  if (size_request_.waiting(now)) {
    wait_us = std::min(wait_us, size_request_.deadline_us() - now);  // then the notice
  }
  pollfd fds[3];
  nfds_t count = 0;
  fds[count++] = pollfd{wake_fd_, POLLIN, 0};
  fds[count++] = pollfd{resize_pipe_[0], POLLIN, 0};
  bool keyboard = full_screen_ && !input_gone_;
  if (keyboard) fds[count++] = pollfd{in_fd_, POLLIN, 0};
  // Rounded up, so that a wait for the Esc time-out does not wake just early.
  int timeout_ms = static_cast<int>(std::min<int64_t>((wait_us + 999) / 1000, 60000));
  int ready = poll(fds, count, timeout_ms);
  // A wait timed for the end of a message takes it from the link at once.
  if (pump_) pump_->take_input();
  if (ready <= 0) return;
  if (fds[0].revents & POLLIN) drain(wake_fd_);
  if (fds[1].revents & POLLIN) drain(resize_pipe_[0]);  // the next present() redraws
  if (keyboard && fds[2].revents != 0) keyboard_ready_ = true;
  if (keyboard && (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    input_gone_ = true;
    terminal_signals::request_stop(SIGHUP);
  }
}

void TerminalPlatform::console_write(std::string_view text) {
  if (full_screen_) return;  // the screen is the program's now
  write_out(text);
}

void TerminalPlatform::console_error(std::string_view text) {
  if (full_screen_) return;  // the screen is the program's now
  write_all(STDERR_FILENO, text);
}

std::string TerminalPlatform::take_link_notice() { return pump_ ? pump_->take_notice() : ""; }

std::string TerminalPlatform::link_failure() const { return pump_ ? pump_->failure() : ""; }

int TerminalPlatform::stop_requested() const { return terminal_signals::stop_signal(); }

void TerminalPlatform::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (full_screen_) {
    size_request_.stop_waiting();  // the last screen, or the notice, stays standing
    present();
    terminal_modes::leave_raw();  // attributes reset, cursor shown, modes put back
    full_screen_ = false;
  }
  if (pump_) pump_->stop_thread();
  terminal_signals::uninstall();
}

}  // namespace platform
