// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/links/midi_link.h"

namespace platform {

// Plays MIDI IN from a queue of timed bytes and records MIDI OUT in memory, with one mutex over
// both and over the failure text. Once that text is set, writes are dropped and reads give
// nothing.
void ScriptedLink::write(uint8_t byte) { write_bytes(&byte, 1); }

void ScriptedLink::write_bytes(const uint8_t* bytes, size_t count) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return;
  sent_.insert(sent_.end(), bytes, bytes + count);
  // Counts calls, not bytes: three bytes handed over together add 1, but 3 when written singly.
  ++writes_;
}

size_t ScriptedLink::read(uint8_t* buffer, size_t max, int64_t now_us) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return 0;
  size_t count = 0;
  // Stops at the first byte not yet due, even if a later one is, so bytes arrive in the order fed.
  while (count < max && !input_.empty() && input_.front().first <= now_us) {
    buffer[count++] = input_.front().second;
    input_.pop_front();
  }
  return count;
}

int64_t ScriptedLink::next_input_us(int64_t /*now_us*/) const {
  std::lock_guard lock(mutex_);
  if (!failure_.empty() || input_.empty()) return -1;
  return input_.front().first;
}

std::string ScriptedLink::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void ScriptedLink::feed(const std::vector<uint8_t>& bytes, int64_t at_us) {
  std::lock_guard lock(mutex_);
  for (uint8_t byte : bytes) input_.emplace_back(at_us, byte);
}

std::vector<uint8_t> ScriptedLink::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

size_t ScriptedLink::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void ScriptedLink::fail(const std::string& reason) {
  std::lock_guard lock(mutex_);
  failure_ = "MIDI link scripted: " + reason;
  // Input not yet read is discarded, while the bytes already sent can still be inspected.
  input_.clear();
}

}  // namespace platform
