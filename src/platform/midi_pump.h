// The MIDI pump: moves bytes between a link and the emulated MPU-401. Output
// is released one byte every 320 us on absolute deadlines (when the link is
// paced), input goes into the card as it arrives. It runs on its own thread
// (poll() on the link and an event descriptor), or is serviced by hand from
// the headless platform with a controllable clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/midi_link.h"
#include "platform/mpu401.h"

namespace platform {

class MidiPump {
 public:
  MidiPump(Mpu401Card& card, MidiLink& link, Clock& clock);
  ~MidiPump();

  void start_thread();
  void stop_thread();

  // Manual service: moves what is due at `now_us`; returns when the next
  // thing is due (-1: nothing scheduled).
  int64_t service(int64_t now_us);

  // Told (on the pump's thread) whenever input reached the card, so the main
  // thread can wake from its idle wait.
  void on_input(std::function<void()> callback);

  // Non-empty once the link failed; reported once by take_failure().
  std::string take_failure();
  uint64_t bytes_out() const { return bytes_out_.load(); }
  uint64_t bytes_in() const { return bytes_in_.load(); }

 private:
  void thread_main();
  void wake();

  Mpu401Card& card_;
  MidiLink& link_;
  Clock& clock_;
  std::function<void()> on_input_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  int event_fd_ = -1;
  int64_t next_release_us_ = 0;
  std::atomic<uint64_t> bytes_out_{0};
  std::atomic<uint64_t> bytes_in_{0};
  std::atomic<bool> failure_reported_{false};
};

}  // namespace platform
