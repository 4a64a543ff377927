// SPDX-License-Identifier: GPL-3.0-or-later
// The ALSA raw MIDI link: a port of a MIDI interface through libasound, named
// as ALSA names raw MIDI ports (hw:C,D  hw:C,D,S  hw:CARD=ID,DEV=D). Also the
// listing of the ports, in the columns `amidi -l` prints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/links/link_state.h"
#include "platform/links/midi_link.h"

struct _snd_rawmidi;

namespace platform {

// Input buffer of the port, raised so that a 6.5 KB bulk dump fits while the
// program is busy elsewhere.
constexpr size_t kAlsaInputBufferBytes = 64 * 1024;

class AlsaLink final : public MidiLink {
 public:
  // Opens `port` for input and output without waiting (a port another
  // program holds is refused at once). Null on failure, with `reason` set.
  static std::unique_ptr<AlsaLink> open(const std::string& port, std::string& reason);
  ~AlsaLink() override;

  std::string name() const override { return port_; }
  void write(uint8_t byte) override;
  void write_bytes(const uint8_t* bytes, size_t count) override;
  size_t read(uint8_t* buffer, size_t max, int64_t now_us) override;
  int poll_fd() const override;
  bool paces_itself() const override { return true; }  // an interface's wire
  std::string failure() const override { return state_.failure(); }
  std::string take_notice() override { return state_.take_notice(); }

  uint64_t bytes_lost() const { return state_.bytes_lost(); }
  uint64_t input_overruns() const { return state_.input_overruns(); }

 private:
  AlsaLink(std::string port, _snd_rawmidi* in, _snd_rawmidi* out, int in_fd);
  void check_overruns();

  const std::string port_;
  _snd_rawmidi* in_;
  _snd_rawmidi* out_;
  const int in_fd_;
  LinkState state_;
};

// One raw MIDI port as `amidi -l` shows it.
struct PortInfo {
  bool input = false;
  bool output = false;
  std::string device;  // hw:C,D,S, or hw:C,D for a device of unnamed subdevices
  std::string name;
};

std::vector<PortInfo> list_rawmidi_ports();
// The listing's text, a line a port under a header; a plain line when empty.
std::string format_port_list(const std::vector<PortInfo>& ports);

// Why ALSA refused to open a port, as one short phrase.
std::string alsa_open_reason(int error);

}  // namespace platform
