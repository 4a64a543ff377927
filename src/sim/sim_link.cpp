// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_link.h"

namespace sim {

// The clock is kept by reference and must outlive the link.
SimLink::SimLink(const Options& options, platform::Clock& clock) : clock_(clock), model_(options) {}

// The time is read before the lock, so waiting for another thread does not delay the byte's stamp.
void SimLink::write(uint8_t byte) {
  const int64_t now = clock_.monotonic_us();
  std::lock_guard lock(mutex_);
  model_.receive(byte, now);
}

size_t SimLink::read(uint8_t* buffer, size_t max, int64_t now_us) {
  std::lock_guard lock(mutex_);
  return model_.transmit(buffer, max, now_us);
}

// May also be the moment a busy model resumes its held bytes; -1 when nothing is pending.
int64_t SimLink::next_input_us(int64_t /*now_us*/) const {
  std::lock_guard lock(mutex_);
  return model_.next_output_us();
}

std::unique_ptr<platform::MidiLink> make_link(const Options& options, platform::Clock& clock) {
  return std::make_unique<SimLink>(options, clock);
}

}  // namespace sim
