// SPDX-License-Identifier: GPL-3.0-or-later
// Files that keep what reached the simulator's MIDI IN. They are written as
// the bytes arrive, one write a read, so that another program can read them
// while the simulator runs: the bytes themselves, and one line a byte with
// the time it arrived ("MICROSECONDS HEX").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class ByteRecord {
 public:
  ByteRecord() = default;
  ByteRecord(const ByteRecord&) = delete;
  ByteRecord& operator=(const ByteRecord&) = delete;
  ~ByteRecord();

  // Each creates (or empties) its file; false with `error` set when it cannot.
  bool open_bytes(const std::string& path, std::string& error);
  bool open_times(const std::string& path, std::string& error);

  // Bytes read together, arriving at `at_us`.
  void write(const uint8_t* bytes, size_t count, int64_t at_us);

 private:
  int bytes_fd_ = -1;
  int times_fd_ = -1;
};

}  // namespace sim
