// SPDX-License-Identifier: GPL-3.0-or-later
// The outgoing queue for live work: short messages to the synthesizer
// (parameter changes, remote switches, program changes, notes, the edit
// buffers' dumps), already addressed to its channel, sent one at a time with
// a pause after each that the synthesizer needs to take it. A newer value of
// a parameter replaces one still waiting, so that an editor may send a change
// on every key press. Bank dumps do not go through it: transmit knows the
// pause a bank needs.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace tx81z {

// The pauses after a message, measured from when its last byte has left the
// interface. No pause is shorter than the interval: at most one message goes
// to the synthesizer per interval.
// After an edit buffer's dump the pause is the synthesizer's busy time for
// its kind (busy_time.h).
struct PacingSettings {
  int64_t interval_us = 100000;  // after a parameter change, a remote switch, a note
  // After the changes the synthesizer takes longest over: an operator's
  // level scaling, an instrument's voice number (its high part), the pan
  // effect's range.
  int64_t after_slow_change_us = 250000;
  int64_t after_program_change_us = 100000;      // a voice selected
  int64_t after_performance_change_us = 500000;  // a performance selected
};

// The parameter a message sets, when a newer value may replace it: the
// message's channel byte, its group and the parameter's number (the
// subgroup's too for system, effect and micro-tuning changes).
struct MergeKey {
  uint8_t channel = 0;
  uint8_t group = 0;
  uint8_t number = 0;
  uint8_t sub_number = 0;
  bool operator==(const MergeKey&) const = default;
};

// The key of a parameter change whose newer value replaces one waiting;
// nothing for the messages that are never merged: remote switches, program
// change table writes, program changes, notes, dumps and anything unknown.
std::optional<MergeKey> merge_key(std::span<const uint8_t> message);

// Whether the two parameters form an ordered pair, whose messages must reach
// the synthesizer in the order they were given: an instrument's voice number
// (its high part, then its low part) and an operator's coarse and fine
// frequency.
bool ordered_pair(const MergeKey& a, const MergeKey& b);

// The pause the synthesizer needs after `message`.
int64_t pause_after(std::span<const uint8_t> message, const PacingSettings& settings);

// The messages waiting, oldest first, and the rule that merges a new one.
class WaitingMessages {
 public:
  struct Waiting {
    std::vector<uint8_t> bytes;
    int64_t pause_us = 0;
    std::optional<MergeKey> key;
  };

  // Searching from the newest back, a new value replaces a waiting one of
  // the same parameter in place. The search stops at a message that is never
  // merged (a program change or a dump in between would undo the newer value
  // if it moved before them) and at the other half of an ordered pair. With
  // nothing to replace, the message goes to the back.
  void add(std::span<const uint8_t> message, int64_t pause_us);
  bool empty() const { return waiting_.empty(); }
  size_t size() const { return waiting_.size(); }
  const Waiting& front() const { return waiting_.front(); }
  void pop_front() { waiting_.pop_front(); }
  std::vector<std::vector<uint8_t>> messages() const;

 private:
  std::deque<Waiting> waiting_;
};

// The queue itself: it sends through the MIDI driver and waits at the
// runtime's wait points on the platform's clock.
class PacedQueue {
 public:
  explicit PacedQueue(const PacingSettings& settings = {});

  // Queues an addressed message and sends it at once when its time has come.
  void push(std::span<const uint8_t> message);
  // A program change that selects a performance, which takes longer.
  void push_performance_change(std::span<const uint8_t> program_change);
  // Sends the waiting message whose time has come, if any; never waits.
  void service();
  // The monotonic time at which the next waiting message may go; -1 when
  // nothing waits.
  int64_t next_send_us() const;
  // Waits, serving check points, until every message has been sent, has
  // left the interface and the pause after the last one has passed.
  void flush();

  const WaitingMessages& waiting() const { return waiting_; }
  const PacingSettings& settings() const { return settings_; }

 private:
  void add(std::span<const uint8_t> message, int64_t pause_us);
  // When the synthesizer takes the next message: after the pause of the
  // queue's last one and after a bank sent before.
  int64_t free_at_us() const;

  PacingSettings settings_;
  WaitingMessages waiting_;
  int64_t free_at_us_ = 0;  // when the synthesizer may take the next message
};

}  // namespace tx81z
