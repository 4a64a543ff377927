// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.h"

#include <cmath>
#include <ctime>

namespace platform {

namespace {
int64_t steady_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
  // time_t.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

// Monotonic time is absolute, so that every RealClock of the process agrees.
RealClock::RealClock() : start_ns_(0) {}

double RealClock::seconds_since_midnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
}

uint32_t RealClock::ticks() {
  // The fraction is cut off: 1,000,000 us is 18.2065 ticks and gives 18.
  return static_cast<uint32_t>(static_cast<double>(monotonic_us()) * kTicksPerSecond / 1e6);
}

int64_t RealClock::monotonic_us() { return (steady_ns() - start_ns_) / 1000; }

FakeClock::FakeClock(double time_of_day) : day_base_(time_of_day) {}

double FakeClock::seconds_since_midnight() {
  std::lock_guard lock(mutex_);
  // fmod keeps the sign of its first operand, so a negative sum needs a day added: -1 becomes
  // 86399.
  double t = std::fmod(day_base_ + static_cast<double>(us_) / 1e6, kSecondsPerDay);
  return t < 0 ? t + kSecondsPerDay : t;
}

uint32_t FakeClock::ticks() {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(static_cast<double>(us_) * kTicksPerSecond / 1e6);
}

int64_t FakeClock::monotonic_us() {
  std::lock_guard lock(mutex_);
  return us_;
}

void FakeClock::advance_us(int64_t us) {
  std::lock_guard lock(mutex_);
  // A zero or negative step is ignored, so that monotonic_us() and ticks() never run backwards.
  if (us > 0) us_ += us;
}

void FakeClock::set_time_of_day(double seconds) {
  std::lock_guard lock(mutex_);
  // The base is worked back from the time already advanced: with 10 s gone, setting 86399 stores
  // 86389, and 2 s later the clock reads 1.
  day_base_ = seconds - static_cast<double>(us_) / 1e6;
}

}  // namespace platform
