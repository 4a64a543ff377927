// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/headless/headless.h"

#include <algorithm>

namespace platform {

HeadlessPlatform::HeadlessPlatform(std::unique_ptr<MidiLink> link) {
  if (link) attach_link(std::move(link));
}

HeadlessPlatform::~HeadlessPlatform() {
  pump_.reset();
  card_.reset();
  link_.reset();
}

void HeadlessPlatform::attach_link(std::unique_ptr<MidiLink> link) {
  // The old card gives its ports up before the new one claims them.
  pump_.reset();
  card_.reset();
  link_ = std::move(link);
  if (!link_) return;
  card_ = std::make_unique<Mpu401Card>(bus_);
  pump_ = std::make_unique<MidiPump>(*card_, *link_, clock_);
  // A byte written to the card goes out as soon as it is due, so a test sees
  // what was sent without waiting.
  card_->on_output([this] { service_midi(); });
  // A full output FIFO costs the time the link takes to carry its next byte:
  // the fake clock moves on to the next release instead of the status read
  // spinning.
  card_->on_output_full([this] {
    service_midi();
    const int64_t next = pump_->next_release_us();
    const int64_t now = clock_.monotonic_us();
    if (next > now) {
      clock_.advance_us(next - now);
      service_midi();
    }
  });
}

std::optional<PcKey> HeadlessPlatform::poll_key() {
  idles_without_poll_ = 0;
  return keys_.poll(clock_.monotonic_us());
}

void HeadlessPlatform::idle(int64_t timeout_us) {
  if (on_idle) on_idle();
  const int64_t now = clock_.monotonic_us();
  int64_t target = now + std::max<int64_t>(timeout_us, 0);
  const int64_t key_due = keys_.next_due_us();
  if (key_due >= 0) {
    // A key already waiting ends the wait at once, the first time: a caller
    // that goes on idling without reading it lets the clock run.
    if (key_due > now) {
      target = std::min(target, key_due);
    } else if (idles_without_poll_++ == 0) {
      target = now;
    }
  }
  if (pump_) {
    const int64_t next = pump_->service(now);
    // Something the pump says is due now but did not move waits a microsecond.
    if (next >= 0) target = std::min(target, std::max(next, now + 1));
  }
  if (target > stall_limit_us_) throw HeadlessStall();
  clock_.advance_us(target - now);
  service_midi();
}

void HeadlessPlatform::enter_full_screen() {
  if (!screen_available_) throw TerminalUnavailable("standard input and output are not a terminal");
  full_screen_ = true;
}

std::string HeadlessPlatform::take_link_notice() { return pump_ ? pump_->take_notice() : ""; }

std::string HeadlessPlatform::link_failure() const { return pump_ ? pump_->failure() : ""; }

void HeadlessPlatform::service_midi() {
  if (!pump_ || servicing_) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(servicing_);
  pump_->service(clock_.monotonic_us());
}

}  // namespace platform
