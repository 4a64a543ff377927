// SPDX-License-Identifier: GPL-3.0-or-later
// The path link: a byte-stream device named by its path. A serial port is
// set raw at the MIDI rate of 31,250 baud; an ALSA raw MIDI device node
// (/dev/snd/midiC1D0) is read and written as it is; a pseudo-terminal is set
// raw and its speed does not matter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/links/link_state.h"
#include "platform/links/midi_link.h"

namespace platform {

constexpr unsigned kMidiBaud = 31250;

// Sets a terminal device raw (8 data bits, no parity, no flow control) at the
// MIDI rate. Returns an error number, or 0 when done.
int set_raw_midi(int fd);

class SerialLink final : public MidiLink {
 public:
  // Opens `path` without waiting. Null on failure, with `reason` set; a
  // serial port that cannot run at exactly 31,250 baud opens with `warning`.
  static std::unique_ptr<SerialLink> open(const std::string& path, std::string& reason,
                                          std::string& warning);
  ~SerialLink() override;

  std::string name() const override { return path_; }
  void write(uint8_t byte) override;
  void write_bytes(const uint8_t* bytes, size_t count) override;
  size_t read(uint8_t* buffer, size_t max, int64_t now_us) override;
  int poll_fd() const override { return state_.failed() ? -1 : fd_; }
  // A serial port or a raw MIDI device node does; a pseudo-terminal or a
  // pipe does not.
  bool paces_itself() const override { return paces_itself_; }
  std::string failure() const override { return state_.failure(); }
  std::string take_notice() override { return state_.take_notice(); }

  uint64_t bytes_lost() const { return state_.bytes_lost(); }
  bool terminal() const { return terminal_; }

 private:
  SerialLink(std::string path, int fd, bool terminal, bool paces_itself);
  void fail_with(int error);

  const std::string path_;
  const int fd_;
  const bool terminal_;
  const bool paces_itself_;
  LinkState state_;
};

}  // namespace platform
