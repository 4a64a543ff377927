// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/midi_pump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace platform {

namespace {

// Input taken from the link ahead of the card; the link is read again once
// this much has gone in.
constexpr size_t kInputHeld = Mpu401Card::kInputFifo;
constexpr size_t kInputRefill = kInputHeld / 2;
// How far behind its place a waiting input byte may fall: after a stall no
// more than this much of the wire reaches the card at once, less than its
// input FIFO holds. More than the longest spell between two reads of a
// flowing link (a standing-by thread's), so that bytes read late keep the
// rate.
constexpr int64_t kInputCatchUpUs = MidiPump::kStandByUs + MidiPump::kInputSliceUs;
static_assert(kInputCatchUpUs / kWireByteUs < static_cast<int64_t>(Mpu401Card::kInputFifo));
// The byte that ends a system-exclusive message.
constexpr uint8_t kSysExEnd = 0xF7;
// The same for output: no more than the card's FIFO goes at once.
constexpr int64_t kOutputCatchUpUs = static_cast<int64_t>(Mpu401Card::kOutputFifo) * kWireByteUs;

int64_t earliest(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

MidiPump::MidiPump(Mpu401Card& card, MidiLink& link, Clock& clock)
    : card_(card), link_(link), clock_(clock) {}

MidiPump::~MidiPump() { stop_thread(); }

void MidiPump::start_thread() {
  if (running_) return;
  event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  timer_at_us_ = -1;
  input_timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  input_timer_at_us_ = -1;
  card_.on_output([this] { output_arrived(); });
  card_.on_output_full([this] { serve_waiting_sender(); });
  running_ = true;
  thread_ = std::thread([this] { thread_main(); });
}

void MidiPump::stop_thread() {
  if (!running_) return;
  // What the card still holds goes out on the wire before the thread ends, so
  // the end of the last dump is not cut off when the program exits.
  const int64_t give_up_us = clock_.monotonic_us() + kDrainLimitUs;
  for (size_t waiting = card_.output_count(); waiting > 0 && clock_.monotonic_us() < give_up_us;
       waiting = card_.output_count()) {
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<int64_t>(waiting) * kWireByteUs));
  }
  std::this_thread::sleep_for(std::chrono::microseconds(kWireByteUs));
  running_ = false;
  wake();
  thread_.join();
  card_.on_output(nullptr);
  card_.on_output_full(nullptr);
  if (event_fd_ >= 0) close(event_fd_);
  event_fd_ = -1;
  for (int* fd : {&timer_fd_, &input_timer_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void MidiPump::on_input(std::function<void(bool message_ended)> callback) {
  on_input_ = std::move(callback);
}

void MidiPump::on_output_drained(std::function<void()> callback) {
  on_output_drained_ = std::move(callback);
}

std::string MidiPump::take_failure() {
  if (failure_reported_) return {};
  std::string failure = link_.failure();
  if (!failure.empty()) failure_reported_ = true;
  return failure;
}

std::string MidiPump::take_notice() {
  if (std::string failure = take_failure(); !failure.empty()) return failure;
  return link_.take_notice();
}

int64_t MidiPump::service(int64_t now_us) {
  link_readable_ = true;  // served by hand: the link is read every time
  int64_t release_at = -1;
  int64_t input_at = -1;
  serve(now_us, release_at, input_at);
  return earliest(release_at, input_at);
}

// The caller is awake already and finds what reached the card when it
// returns: it is not told. Once a dump has flowed for kLongFlowUs, or at
// once when the waits say they take the input, the thread stands by.
void MidiPump::take_input() {
  std::lock_guard lock(service_mutex_);
  if (!input_flowing_) return;
  const bool paced = paced_locked();
  if (link_failed_) return;
  const int64_t now = clock_.monotonic_us();
  link_readable_ = true;
  const uint64_t delivered_before = bytes_in_.load();
  deliver_input(now, paced, false);
  // Nothing came: the flow may have ended, which the thread's next look
  // finds, so the stand-by is not drawn out.
  if (bytes_in_.load() == delivered_before && input_.empty()) return;
  // A short answer the thread keeps taking, and tells of its end: a wait
  // for one of unknown length sleeps until then.
  const bool dump = flowing_since_us_ >= 0 && now - flowing_since_us_ >= kLongFlowUs;
  if (!dump && !waits_take_input_.load()) return;
  looked_us_ = now;
  taken_by_wait_ = true;
  arm_input_timer(now + kStandByUs);
}

// A failed link takes the output at once, to nowhere, and gives no input.
bool MidiPump::paced_locked() {
  if (!link_failed_ && !link_.failure().empty()) link_failed_ = true;
  return link_.paced() && !link_failed_;
}

void MidiPump::serve(int64_t now_us, int64_t& release_at, int64_t& input_at) {
  const bool paced = paced_locked();
  release_at = release_output(now_us, paced);
  input_at = link_failed_ ? -1 : deliver_input(now_us, paced, true);
}

// Output is paced by output_pacer_: a byte written to an empty card goes no
// earlier than now, so a late start never makes the bytes after it bunch up;
// a byte that was waiting keeps its deadline even when a pass comes late, so
// that the rate holds, up to a FIFO's worth of the wire. Every byte due at a
// pass goes to the link in one write.
int64_t MidiPump::release_output(int64_t now_us, bool paced) {
  uint8_t bytes[Mpu401Card::kOutputFifo];
  bool took = false;
  for (;;) {
    size_t waiting = card_.output_count();
    if (waiting == 0) {
      output_pacer_.went_idle();
      handed_ahead_ = 0;
      // Told before the last look, so that a byte written after it wakes
      // the thread.
      release_due_.store(false);
      waiting = card_.output_count();
      if (waiting == 0) {
        if (took && on_output_drained_) on_output_drained_();
        break;
      }
    }
    size_t due = waiting;
    if (paced) {
      output_pacer_.schedule_head(now_us, kOutputCatchUpUs);
      due = output_pacer_.due_at(now_us, waiting);
      if (due == 0) {
        hand_ahead(waiting);
        // The next pass takes a slice when a sender waiting for room is
        // about to fill the FIFO up again, else all that waits (the end of
        // what it sent): one wake-up for the last bytes.
        const size_t slice = card_.sender_waiting() ? kOutputSlice : waiting;
        slice_due_us_ = output_pacer_.next_us() + static_cast<int64_t>(slice - 1) * kWireByteUs;
        release_due_.store(true);
        return output_pacer_.next_us();
      }
    }
    const size_t taken = card_.take_output(bytes, std::min(due, sizeof bytes));
    if (taken == 0) break;
    took = true;
    // The first of them a link that paces itself has had already.
    const size_t handed = std::min(taken, handed_ahead_);
    handed_ahead_ -= handed;
    if (!link_failed_ && taken > handed) link_.write_bytes(bytes + handed, taken - handed);
    bytes_out_ += taken;
    output_pacer_.advance(taken, now_us, paced);
  }
  output_pacer_.unschedule();
  return -1;
}

// A link that paces itself is given the bytes the card holds as soon as the
// pump sees them, so that its wire runs on while the pump sleeps.
void MidiPump::hand_ahead(size_t waiting) {
  if (link_failed_ || !link_.paces_itself() || waiting <= handed_ahead_) return;
  uint8_t bytes[Mpu401Card::kOutputFifo];
  const size_t count = card_.peek_output(handed_ahead_, bytes, sizeof bytes);
  if (count == 0) return;
  link_.write_bytes(bytes, count);
  handed_ahead_ += count;
}

// Input is paced like output (input_pacer_): a MIDI IN cannot carry more
// than one byte every 320 us, and a link that hands over a whole dump at
// once would otherwise fill the driver's ring faster than any reader takes
// it. A pass that comes late gives the card the bytes already due (at most
// kInputCatchUpUs of them, after a quiet spell too). Bytes keep their
// places however the link is read (a slice at a time, or between two
// bytes of a sender that writes late), so that bytes that came at the wire
// rate reach the card as soon as they are read, the last of a message too.
int64_t MidiPump::deliver_input(int64_t now_us, bool paced, bool tell) {
  bool delivered = false;
  bool message_ended = false;
  for (;;) {
    if (input_.size() <= kInputRefill) read_link(now_us);
    if (input_.empty()) break;
    if (paced) {
      input_pacer_.schedule_head(now_us, kInputCatchUpUs);
      if (input_pacer_.due_at(now_us, 1) == 0) break;
    }
    card_.midi_in(input_.front());
    if (input_.front() == kSysExEnd) message_ended = true;
    input_.pop_front();
    ++bytes_in_;
    delivered = true;
    input_pacer_.advance(1, now_us, paced);
  }
  if (delivered && tell && on_input_) on_input_(message_ended);
  if (!input_.empty()) return paced ? input_pacer_.next_us() : now_us;
  return link_.next_input_us(now_us);
}

// A link with a descriptor is read until it gives less than asked, and then
// not again in this pass: a read that finds nothing costs a system call.
void MidiPump::read_link(int64_t now_us) {
  if (!link_readable_) return;
  const bool descriptor = link_.poll_fd() >= 0;
  uint8_t buffer[kInputHeld];
  while (input_.size() < kInputHeld) {
    const size_t asked = kInputHeld - input_.size();
    const size_t got = link_.read(buffer, asked, now_us);
    input_.insert(input_.end(), buffer, buffer + got);
    if (got > 0) input_flowing_ = true;
    if (got == 0 || (descriptor && got < asked)) {
      if (descriptor) link_readable_ = false;
      break;
    }
  }
}

void MidiPump::wake() {
  if (event_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(event_fd_, &one, sizeof one);
}

// While output waits for its deadline the thread wakes by itself; only a
// byte written to an empty card needs to wake it.
void MidiPump::output_arrived() {
  if (!release_due_.load()) wake();
}

// A status read that finds the card's output full (on the sender's thread,
// the card unlocked): the sender sleeps until a slice of the output is due
// and takes it onto the link itself, then goes on to fill the FIFO again.
// The pump's thread is not woken for it: its output timer is put off past
// the sender's next pass, so that it takes a pass only when the sender does
// not come back for it (the last bytes of what it sends).
void MidiPump::serve_waiting_sender() {
  int64_t due_us = 0;
  {
    std::lock_guard lock(service_mutex_);
    const int64_t now = clock_.monotonic_us();
    const bool paced = paced_locked();
    release_output(now, paced);
    if (!paced || !output_pacer_.scheduled() || card_.output_count() < Mpu401Card::kOutputFifo) {
      arm_output_timer(output_pacer_.scheduled() ? after_sender(slice_due_us_) : -1);
      return;
    }
    due_us = output_pacer_.next_us() + static_cast<int64_t>(kSenderSlice - 1) * kWireByteUs;
    // A little after the sender's pass, before the slack it leaves has gone:
    // by then the sender has come back with more and set the timer again,
    // or it has no more and the thread takes over.
    sender_late_us_ = due_us + kSenderLateUs;
    arm_output_timer(sender_late_us_);
  }
  if (const int64_t us = due_us - clock_.monotonic_us(); us > 0) {
    const timespec sleep{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &sleep, nullptr);
  }
  // Should the sender not fill the FIFO again (its last bytes), the timer
  // set above lets the thread take over once the bytes left have gone.
  std::lock_guard lock(service_mutex_);
  release_output(clock_.monotonic_us(), paced_locked());
}

// Sets one of the thread's timers to `at_us` (monotonic), or stops it (-1).
// Setting it wakes no one; setting it as it is costs nothing.
void MidiPump::arm_timer(int fd, int64_t& armed_at_us, int64_t at_us) {
  if (fd < 0) return;
  if (at_us == armed_at_us && (at_us < 0 || at_us > clock_.monotonic_us())) return;
  armed_at_us = at_us;
  itimerspec setting{};
  if (at_us >= 0) {
    const int64_t us = std::max<int64_t>(1, at_us - clock_.monotonic_us());
    setting.it_value.tv_sec = static_cast<time_t>(us / 1000000);
    setting.it_value.tv_nsec = static_cast<long>(us % 1000000) * 1000;
  }
  timerfd_settime(fd, 0, &setting, nullptr);
}

// The thread is in one of four states, and may be in the last three with
// output pending:
// - idle: no output waits and no input flows; it sleeps in poll() on the
//   link and the event descriptor, so that the first byte of an answer or a
//   byte written to an empty card wakes it at once;
// - input flowing: the last look at the link found input; it reads the link
//   once a slice (kInputSliceUs, kLongInputSliceUs once it has flowed for
//   kLongFlowUs) and gives the card the bytes due;
// - standing by: input flows and a wait takes it itself (take_input), which
//   sets the input timer kStandByUs ahead at each take; the thread sleeps
//   until that timer runs out, so that a wait for a dump is the only one to
//   wake while it flows, and reads the link again once no wait has;
// - output pending: the card holds output; its output timer wakes it when a
//   slice of it is due, and a byte written meanwhile does not wake it
//   (release_due_).
//
// Output it takes a slice at a time: it wakes when kOutputSlice bytes are
// due while a sender waits for room, else when all that wait are due, and
// hands them to the link in one write. While a sender keeps the card full, the sender takes the
// passes itself (serve_waiting_sender) and puts the thread's timer off each time, so that the
// thread sleeps on. A link with nothing coming is polled, output or not, so the first byte of an
// answer is taken at once; while input flows the link is read once every kInputSliceUs instead and
// the bytes that came are given to the card at their own deadlines, a few at one wake-up.
void MidiPump::thread_main() {
  bool polled = false;               // the last sleep polled the link
  int64_t slice_us = kInputSliceUs;  // how often flowing input is read
  while (running_) {
    int64_t release_at = -1;
    int64_t input_at = -1;
    int link_fd = -1;
    bool standing_by = false;
    bool flowing = false;
    int64_t looked_us = 0;
    {
      std::lock_guard lock(service_mutex_);
      const int64_t now = clock_.monotonic_us();
      if (!polled) link_readable_ = now - looked_us_ >= (taken_by_wait_ ? kStandByUs : slice_us);
      const bool looked = link_readable_;
      if (looked) {
        looked_us_ = now;
        taken_by_wait_ = false;
        input_flowing_ = false;  // until this look finds some
      }
      serve(now, release_at, input_at);
      if (looked) {
        if (!input_flowing_) {
          flowing_since_us_ = -1;
        } else if (flowing_since_us_ < 0) {
          flowing_since_us_ = now;
        }
        // The caller's waits take what follows: the thread stands by from
        // the first bytes, which it has told.
        if (input_flowing_ && waits_take_input_.load()) {
          taken_by_wait_ = true;
          arm_input_timer(now + kStandByUs);
        }
      }
      slice_us = flowing_since_us_ >= 0 && now - flowing_since_us_ >= kLongFlowUs
                     ? kLongInputSliceUs
                     : kInputSliceUs;
      // Output is taken a slice at a time rather than a byte.
      arm_output_timer(release_at >= 0 ? after_sender(slice_due_us_) : -1);
      flowing = input_flowing_;
      standing_by = taken_by_wait_ && flowing;
      if (!standing_by) arm_input_timer(-1);
      looked_us = looked_us_;
      link_fd = link_failed_ ? -1 : link_.poll_fd();
    }
    if (standing_by) {
      input_at = -1;  // the input timer wakes it
    } else if (input_at >= 0 || flowing) {
      input_at = std::max(input_at, looked_us + slice_us);
    }

    // While nothing comes in the link is polled, output or not: the first
    // byte of an answer is taken at once, and no pass reads it for nothing.
    polled = !standing_by && link_fd >= 0 && input_at < 0;
    timespec timeout{};
    timespec* wait = nullptr;
    if (input_at >= 0) {
      const int64_t us = std::max<int64_t>(0, input_at - clock_.monotonic_us());
      timeout.tv_sec = static_cast<time_t>(us / 1000000);
      timeout.tv_nsec = static_cast<long>(us % 1000000) * 1000;
      wait = &timeout;
    }
    pollfd fds[4] = {{event_fd_, POLLIN, 0},
                     {timer_fd_, POLLIN, 0},
                     {input_timer_fd_, POLLIN, 0},
                     {link_fd, POLLIN, 0}};
    const int ready = ppoll(fds, polled ? 4 : 3, wait, nullptr);
    if (polled) link_readable_ = ready < 0 || fds[3].revents != 0;
    uint64_t value = 0;
    for (int i = 0; i < 3; ++i) {
      if (fds[i].revents & POLLIN) {
        [[maybe_unused]] ssize_t ignored = ::read(fds[i].fd, &value, sizeof value);
      }
    }
  }
}

}  // namespace platform
