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
  size_t read(uint8_t* buffer, size_t max, int64_t now_us) override;
  int64_t next_input_us(int64_t now_us) const override;
  bool paced() const override { return paced_; }
  std::string failure() const override;

  // Bytes that arrive on MIDI IN at `at_us` or later, after those fed before.
  void feed(const std::vector<uint8_t>& bytes, int64_t at_us = 0);
  std::vector<uint8_t> sent() const;
  void set_paced(bool paced) { paced_ = paced; }
  // Ends the link as an unplugged interface would: from then on it records
  // nothing and gives no input.
  void fail(const std::string& reason);

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<int64_t, uint8_t>> input_;
  std::vector<uint8_t> sent_;
  std::string failure_;
  bool paced_ = false;
};

}  // namespace platform
