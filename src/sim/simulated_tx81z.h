// A model of the TX81Z's System Exclusive side. Bytes the program sends
// arrive through receive(); the model answers the Voice bank, Performance
// bank and System set-up requests with complete bulk dumps, scheduled on a
// timeline in microseconds at the MIDI wire rate, and stores the Voice and
// Performance bank dumps it is sent. It knows nothing of links or clocks:
// the caller says what time it is.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "sim/initial_bank.h"
#include "sim/options.h"

namespace sim {

// One byte on a MIDI cable and the time its last bit arrived.
struct TimedByte {
  int64_t at_us;
  uint8_t byte;
};

class SimulatedTx81z {
 public:
  explicit SimulatedTx81z(const Options& options = {});

  // MIDI IN: a byte from the program, arriving at `at_us`.
  void receive(uint8_t byte, int64_t at_us);
  void receive(std::span<const uint8_t> bytes, int64_t at_us);

  // MIDI OUT: moves into `buffer` up to `max` bytes that are due by `now_us`.
  size_t transmit(uint8_t* buffer, size_t max, int64_t now_us);
  // Every byte scheduled so far, whenever it is due, with its time.
  std::vector<TimedByte> take_all_output();
  // When the next byte is due, or -1 when nothing is scheduled.
  int64_t next_output_us() const;

  // The dumps it would send now, from its memory.
  std::vector<uint8_t> voice_bank_dump() const;
  std::vector<uint8_t> performance_bank_dump() const;
  std::vector<uint8_t> system_setup_dump() const;

  const VoiceMemory& voice_memory() const { return voices_; }
  const PerformanceMemory& performance_memory() const { return performances_; }
  const SystemSetup& system_setup() const { return setup_; }
  std::string voice_name(int number) const;        // 1-32
  std::string performance_name(int number) const;  // 1-32

  int device() const { return options_.device; }
  bool memory_protect() const { return setup_[setup::kMemoryProtect] != 0; }
  void set_memory_protect(bool on) { setup_[setup::kMemoryProtect] = on ? 1 : 0; }
  // Omni (the default): it answers requests and takes dumps for every device
  // number. Otherwise only those for its own device number.
  void set_omni(bool on);

  // The bytes that reached its MIDI IN, with the time each arrived: at least
  // the latest kReceivedRecordLimit / 2 of them (about ten All-Data banks).
  static constexpr size_t kReceivedRecordLimit = 1 << 17;
  const std::vector<TimedByte>& received() const { return received_; }
  std::vector<uint8_t> received_bytes() const;
  void clear_received() { received_.clear(); }

  int requests_answered() const { return requests_answered_; }
  int banks_stored() const { return banks_stored_; }
  int dumps_refused() const { return dumps_refused_; }

 private:
  void take_message(int64_t at_us);
  bool addressed_to_me(uint8_t device_number) const;
  void answer(std::vector<uint8_t> dump, int64_t request_end_us);
  void store_bulk_dump(const std::vector<uint8_t>& m);
  std::vector<uint8_t> make_dump(uint8_t format, uint8_t count_high, uint8_t count_low,
                                 std::span<const uint8_t> header_text,
                                 std::span<const uint8_t> data) const;

  Options options_;
  VoiceMemory voices_;
  PerformanceMemory performances_;
  SystemSetup setup_;

  std::vector<uint8_t> message_;  // the SysEx message coming in
  bool in_message_ = false;
  std::vector<TimedByte> received_;

  std::deque<TimedByte> output_;
  int64_t line_free_us_ = 0;  // when the last scheduled byte has gone out

  int requests_answered_ = 0;
  int banks_stored_ = 0;
  int dumps_refused_ = 0;
};

}  // namespace sim
