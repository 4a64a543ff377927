// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI link "sim": the simulated TX81Z in the same process. What the
// program sends reaches the model at the link's clock's time; the model's
// answers come back on MIDI IN when they are due on that clock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/links/midi_link.h"
#include "sim/options.h"
#include "sim/simulated_tx81z.h"

namespace sim {

class SimLink final : public platform::MidiLink {
 public:
  SimLink(const Options& options, platform::Clock& clock);

  std::string name() const override { return "sim"; }
  void write(uint8_t byte) override;
  size_t read(uint8_t* buffer, size_t max, int64_t now_us) override;
  int64_t next_input_us(int64_t now_us) const override;
  // The program's output goes at the wire rate even when the model answers
  // fast, so that sending behaves as it does with a real synthesizer.
  bool paced() const override { return true; }

  // The model behind the link, for tests. Not to be used while a MIDI
  // thread serves the link.
  SimulatedTx81z& model() { return model_; }

 private:
  platform::Clock& clock_;
  mutable std::mutex mutex_;
  SimulatedTx81z model_;
};

std::unique_ptr<platform::MidiLink> make_link(const Options& options, platform::Clock& clock);

}  // namespace sim
