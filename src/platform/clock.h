// SPDX-License-Identifier: GPL-3.0-or-later
// Clocks of the PC: the seconds-since-midnight clock used for time-outs, the
// 18.2 Hz system timer, and a monotonic microsecond clock for MIDI pacing.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;  // 18.2065 Hz

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in seconds, 0 <= t < 86400; starts again at midnight.
  virtual double seconds_since_midnight() = 0;
  // System timer ticks since the clock was made.
  virtual uint32_t ticks() = 0;
  // Monotonic microseconds since the clock was made.
  virtual int64_t monotonic_us() = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  double seconds_since_midnight() override;
  uint32_t ticks() override;
  int64_t monotonic_us() override;

 private:
  int64_t start_ns_;
};

// A clock that moves only when told to; tests use it so that time-outs take
// no real time. Safe to read from any thread.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double time_of_day = 12 * 3600.0);
  double seconds_since_midnight() override;
  uint32_t ticks() override;
  int64_t monotonic_us() override;

  void advance_us(int64_t us);
  // Sets the time of day without moving the monotonic clock.
  void set_time_of_day(double seconds);

 private:
  mutable std::mutex mutex_;
  double day_base_;  // time of day at monotonic 0
  int64_t us_ = 0;
};

}  // namespace platform
