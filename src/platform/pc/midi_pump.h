// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI pump: moves bytes between a link and the emulated MPU-401. When
// the link is paced, output leaves the card one byte every 320 us on absolute
// deadlines (the link is handed every byte due at a pass in one write), and
// input reaches the card no faster than a MIDI IN can carry it (each byte no
// earlier than its place one byte time after the one before), however the
// link bunches it; an unpaced link's bytes move at once. It runs on its own
// thread (poll() on the link and an event descriptor), or is serviced by
// hand from the headless platform with a controllable clock. After the link
// fails, output goes nowhere.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/links/midi_link.h"
#include "platform/pc/mpu401.h"

namespace platform {

// Spaces a stream of bytes one wire byte time apart on absolute deadlines:
// the byte at the head of what waits goes one byte time after the last one
// went. After an idle spell the count starts again no earlier than now, and
// a head byte never falls more than a catch-up span behind now, so that a
// pass that comes late gives only so much at once.
class Pacer {
 public:
  static constexpr int64_t kLongAgo = -(int64_t{1} << 62);

  // Gives the byte at the head its deadline, unless it has one.
  void schedule_head(int64_t now_us, int64_t catch_up_us) {
    if (scheduled_) return;
    next_us_ = last_us_ + kWireByteUs;
    if (was_idle_) next_us_ = std::max(next_us_, now_us);
    next_us_ = std::max(next_us_, now_us - catch_up_us);
    scheduled_ = true;
    was_idle_ = false;
  }
  // How many of `waiting` bytes are due at `now_us`, the head's deadline
  // being scheduled.
  size_t due_at(int64_t now_us, size_t waiting) const {
    if (next_us_ > now_us) return 0;
    return std::min(waiting, static_cast<size_t>(1 + (now_us - next_us_) / kWireByteUs));
  }
  // `count` bytes went from the head, each one byte time after the one
  // before (paced), or all at `now_us` (not paced).
  void advance(size_t count, int64_t now_us, bool paced) {
    last_us_ = paced ? next_us_ + static_cast<int64_t>(count - 1) * kWireByteUs : now_us;
    scheduled_ = false;
  }
  // Nothing waits: the next byte starts the count again.
  void went_idle() { was_idle_ = true; }
  void unschedule() { scheduled_ = false; }

  bool scheduled() const { return scheduled_; }
  // The head byte's deadline, while scheduled.
  int64_t next_us() const { return next_us_; }

 private:
  int64_t last_us_ = kLongAgo;  // when the last byte went
  int64_t next_us_ = 0;         // when the byte at the head goes
  bool scheduled_ = false;      // next_us_ holds the head byte's deadline
  bool was_idle_ = true;        // nothing waited when the head byte came
};

class MidiPump {
 public:
  // How long stopping the thread waits for the card's output to go out.
  static constexpr int64_t kDrainLimitUs = 200000;
  // While input flows, the thread takes it from the link this often (a few
  // bytes at a time) rather than waking for every byte; once it has flowed
  // for kLongFlowUs (a bank dump, not a short answer), less often. A wait
  // for the end of a message takes the last bytes itself (take_input).
  static constexpr int64_t kInputSliceUs = 4000;
  static constexpr int64_t kLongInputSliceUs = 16000;
  static constexpr int64_t kLongFlowUs = 32000;
  // While a wait takes a dump itself (take_input, once input has flowed for
  // kLongFlowUs), the thread stands by and reads the link only once no wait
  // has read it for this long: a wait for a dump wakes more often than
  // this, and the thread does not wake beside it.
  static constexpr int64_t kStandByUs = 64000;
  // The thread takes the card's output this many bytes at a wake-up: as many
  // as a sender waiting for room needs to go on, so that it too wakes once.
  static constexpr size_t kOutputSlice = Mpu401Card::kOutputFifo - Mpu401Card::kOutputRefill;
  // A sender waiting for room takes the output itself, this many bytes at a
  // pass: all the FIFO holds but a few bytes, which keep the deadlines
  // running until it has filled the FIFO again.
  static constexpr size_t kSenderSlack = 16;
  static constexpr size_t kSenderSlice = Mpu401Card::kOutputFifo - kSenderSlack;
  // How long after a sender's pass the thread takes the next one, should
  // the sender not come back for it (the end of what it sends): less than
  // the slack's time on the wire, and more than a sender takes to fill the
  // FIFO again.
  static constexpr int64_t kSenderLateUs = 4000;
  static_assert(kSenderLateUs < static_cast<int64_t>(kSenderSlack) * kWireByteUs);

  MidiPump(Mpu401Card& card, MidiLink& link, Clock& clock);
  ~MidiPump();

  // The thread is woken by the card's output (it takes the card's
  // on_output while it runs). While it runs, a status read that finds the
  // card's output full takes the pass that makes room itself (the card's
  // on_output_full), so that one thread, not two, wakes for a slice.
  void start_thread();
  void stop_thread();
  // When the byte at the head of the card's output goes, or -1.
  int64_t next_release_us() const {
    return output_pacer_.scheduled() ? output_pacer_.next_us() : -1;
  }

  // Manual service: moves what is due at `now_us`; returns when the next
  // thing is due (-1: nothing scheduled). Not while the thread runs.
  int64_t service(int64_t now_us);
  // While input flows, takes what the link holds now on the caller's thread
  // and gives the card the bytes due: a wait that ends when the last bytes
  // of a message are due finds them in the card, not a slice later. A wait
  // that does so at every pass is the only one that wakes while a dump
  // flows: the thread stands by for kStandByUs after each take.
  void take_input();
  // Whether the caller's waits take input at every pass (take_input): the
  // thread stands by from the first take, not only once a dump has flowed
  // for kLongFlowUs.
  void waits_take_input(bool take) { waits_take_input_.store(take); }

  // Told (on the pump's thread) whenever input reached the card, so the main
  // thread can wake from its idle wait; `message_ended` when an F7 was among
  // it, so that a dump's end is taken at once.
  void on_input(std::function<void(bool message_ended)> callback);
  // Told (on whichever thread took it) when the card's last byte of output
  // has gone, so that a wait until the output is sent ends then.
  void on_output_drained(std::function<void()> callback);

  // Non-empty once the link failed; reported once by take_failure().
  std::string take_failure();
  // Non-empty once the link failed, every time it is asked.
  std::string failure() const { return link_.failure(); }
  // What to tell the user about the link: its failure (once), else a notice
  // it has waiting; empty when there is neither.
  std::string take_notice();
  uint64_t bytes_out() const { return bytes_out_.load(); }
  uint64_t bytes_in() const { return bytes_in_.load(); }

 private:
  void thread_main();
  void serve_waiting_sender();
  void arm_output_timer(int64_t at_us) { arm_timer(timer_fd_, timer_at_us_, at_us); }
  // A pass of the thread's due at `at_us`, put off while a sender sleeps
  // until its own pass: the thread takes over only should it not come back.
  int64_t after_sender(int64_t at_us) const { return std::max(at_us, sender_late_us_); }
  void arm_input_timer(int64_t at_us) { arm_timer(input_timer_fd_, input_timer_at_us_, at_us); }
  void arm_timer(int fd, int64_t& armed_at_us, int64_t at_us);
  bool paced_locked();
  void wake();
  void output_arrived();
  void serve(int64_t now_us, int64_t& release_at, int64_t& input_at);
  int64_t release_output(int64_t now_us, bool paced);
  void hand_ahead(size_t waiting);
  int64_t deliver_input(int64_t now_us, bool paced, bool tell);
  void read_link(int64_t now_us);

  Mpu401Card& card_;
  MidiLink& link_;
  Clock& clock_;
  std::function<void(bool)> on_input_;
  std::function<void()> on_output_drained_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  int event_fd_ = -1;
  int timer_fd_ = -1;               // the thread's output deadline
  int64_t timer_at_us_ = -1;        // when it is set for; -1: stopped
  int input_timer_fd_ = -1;         // when a standing-by thread reads the link again
  int64_t input_timer_at_us_ = -1;  // when it is set for; -1: stopped
  // Served by the thread and by a sender waiting for room, one at a time.
  std::mutex service_mutex_;
  // The thread sleeps until an output deadline of its own, so a byte written
  // to the card meanwhile need not wake it.
  std::atomic<bool> release_due_{false};
  std::atomic<bool> waits_take_input_{false};

  // Served by one thread at a time (service_mutex_): the pump's own, a
  // sender waiting for room, or the manual caller.
  bool link_failed_ = false;
  bool link_readable_ = true;            // the link is read in this pass
  bool input_flowing_ = false;           // the last read of the link found input
  int64_t looked_us_ = Pacer::kLongAgo;  // when the link was last read
  bool taken_by_wait_ = false;           // by a wait's take_input, not by the thread
  int64_t flowing_since_us_ = -1;        // when the thread's looks began to find input
  Pacer output_pacer_;                   // the card's output onto the link
  int64_t slice_due_us_ = 0;             // when a slice of the waiting output is due
  int64_t sender_late_us_ = -1;          // when a sender sleeping until its pass is late for it
  size_t handed_ahead_ = 0;    // bytes at the card's head a link that paces itself has had
  Pacer input_pacer_;          // the link's input into the card
  std::deque<uint8_t> input_;  // taken from the link, not yet in the card

  std::atomic<uint64_t> bytes_out_{0};
  std::atomic<uint64_t> bytes_in_{0};
  std::atomic<bool> failure_reported_{false};
};

}  // namespace platform
