// SPDX-License-Identifier: GPL-3.0-or-later
// A MIDI link: the cable pair behind the MPU-401's MIDI IN and MIDI OUT. The
// MIDI pump moves bytes between a link and the card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

constexpr int64_t kWireByteUs = 320;  // 10 bits at 31,250 bit/s

class MidiLink {
 public:
  virtual ~MidiLink() = default;
  virtual std::string name() const = 0;
  // One byte onto MIDI OUT; the pump has already paced it.
  virtual void write(uint8_t byte) = 0;
  // Several bytes onto MIDI OUT in one go (one system call where the link
  // has a descriptor), as the pump hands over every byte due at one pass.
  virtual void write_bytes(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) write(bytes[i]);
  }
  // Bytes that arrived on MIDI IN by `now_us`; never waits.
  virtual size_t read(uint8_t* buffer, size_t max, int64_t now_us) = 0;
  // A descriptor that becomes readable when read() may return bytes, or -1.
  // Call read() on any readiness, hangup and error included: that is how a
  // link finds out it failed (after which this gives -1).
  virtual int poll_fd() const { return -1; }
  // When a link that makes its input by time has its next byte due, or -1.
  virtual int64_t next_input_us(int64_t /*now_us*/) const { return -1; }
  // Whether the pump releases output at the wire rate (false: at once).
  virtual bool paced() const { return true; }
  // Whether the link itself carries bytes no faster than the wire (a serial
  // port, a USB MIDI interface). The pump then hands it what the card holds
  // before it is due, so that the wire never waits for the pump; the card
  // still keeps each byte until its time, so that its status and the output
  // still pending follow the wire.
  virtual bool paces_itself() const { return false; }
  // Non-empty once the link has failed (an interface unplugged); from then
  // on it takes bytes and sends nothing.
  virtual std::string failure() const { return {}; }
  // A problem that did not end the link (input overrun, bytes it could not
  // send), told once; empty when there is none.
  virtual std::string take_notice() { return {}; }
};

// A link whose MIDI IN is fed by a test and whose MIDI OUT is recorded.
class ScriptedLink final : public MidiLink {
 public:
  std::string name() const override { return "scripted"; }
  void write(uint8_t byte) override;
  void write_bytes(const uint8_t* bytes, size_t count) override;
  size_t read(uint8_t* buffer, size_t max, int64_t now_us) override;
  int64_t next_input_us(int64_t now_us) const override;
  bool paced() const override { return paced_; }
  bool paces_itself() const override { return paces_itself_; }
  std::string failure() const override;

  // Bytes that arrive on MIDI IN at `at_us` or later, after those fed before.
  void feed(const std::vector<uint8_t>& bytes, int64_t at_us = 0);
  std::vector<uint8_t> sent() const;
  // How many writes the bytes came in.
  size_t writes() const;
  void set_paced(bool paced) { paced_ = paced; }
  void set_paces_itself(bool paces_itself) { paces_itself_ = paces_itself; }
  // Ends the link as an unplugged interface would: from then on it records
  // nothing and gives no input.
  void fail(const std::string& reason);

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<int64_t, uint8_t>> input_;
  std::vector<uint8_t> sent_;
  size_t writes_ = 0;
  std::string failure_;
  bool paced_ = false;
  bool paces_itself_ = false;
};

}  // namespace platform
