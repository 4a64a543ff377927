// SPDX-License-Identifier: GPL-3.0-or-later
// The headless platform: the cell buffer without a terminal, scripted keys,
// a controllable clock, and the MIDI pump serviced by hand, so that tests run
// the real program logic with time-outs that take no real time.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/links/midi_link.h"
#include "platform/pc/midi_pump.h"
#include "platform/pc/mpu401.h"
#include "platform/pc/pc_bus.h"
#include "platform/platform.h"
#include "platform/text_screen.h"

namespace platform {

// Thrown by idle() once the fake clock has passed its limit: a test that
// would otherwise wait for a key that never comes fails instead of hanging.
struct HeadlessStall : std::runtime_error {
  HeadlessStall() : std::runtime_error("headless platform stalled: nothing left to happen") {}
};

class HeadlessPlatform final : public Platform {
 public:
  // With a link the bus carries an MPU-401 wired to it; without one (nullptr)
  // there is no card on the bus, as with "--midi none".
  explicit HeadlessPlatform(std::unique_ptr<MidiLink> link = nullptr);
  ~HeadlessPlatform() override;
  // Puts an MPU-401 on the bus wired to `link`, for links that are made
  // after the platform because they run on its clock (the simulated TX81Z).
  // Replaces any card there was.
  void attach_link(std::unique_ptr<MidiLink> link);

  Clock& clock() override { return clock_; }
  TextScreen& screen() override { return screen_; }
  PcBus& bus() override { return bus_; }
  std::optional<PcKey> poll_key() override;
  // Moves the fake clock on to the next scripted key, the next MIDI event or
  // the time-out, whichever comes first, and services the MIDI pump.
  void idle(int64_t timeout_us) override;
  void present() override {}
  // Throws TerminalUnavailable, as the terminal platform does, once told
  // that there is no terminal.
  void enter_full_screen() override;
  bool full_screen() const override { return full_screen_; }
  bool screen_available() const override { return screen_available_; }
  void console_write(std::string_view text) override { console_ += text; }
  void console_error(std::string_view text) override { console_errors_ += text; }
  std::string take_link_notice() override;
  std::string link_failure() const override;
  bool midi_output_pending() const override { return card_ && card_->output_waiting(); }
  void shutdown() override {}

  FakeClock& fake_clock() { return clock_; }
  ScriptedKeys& keys() { return keys_; }
  MidiLink* link() { return link_.get(); }
  Mpu401Card* card() { return card_.get(); }
  MidiPump* pump() { return pump_.get(); }
  const std::string& console() const { return console_; }
  const std::string& console_errors() const { return console_errors_; }
  // As with standard input or output redirected: no terminal to take over.
  void set_screen_available(bool available) { screen_available_ = available; }

  // Fake time (monotonic us) past which idle() throws HeadlessStall.
  void set_stall_limit_us(int64_t limit) { stall_limit_us_ = limit; }
  // Runs at the start of every idle(); tests use it to act mid-operation.
  std::function<void()> on_idle;

  // Services the pump at the current fake time (also done by idle()).
  void service_midi();

 private:
  FakeClock clock_;
  TextScreen screen_;
  PcBus bus_;
  ScriptedKeys keys_;
  std::unique_ptr<MidiLink> link_;
  std::unique_ptr<Mpu401Card> card_;
  std::unique_ptr<MidiPump> pump_;
  std::string console_;
  std::string console_errors_;
  bool full_screen_ = false;
  bool screen_available_ = true;
  int64_t stall_limit_us_ = 3600LL * 1000000;
  int idles_without_poll_ = 0;  // idle() calls since poll_key() last ran
  bool servicing_ = false;      // the pump is being serviced (no re-entry)
};

}  // namespace platform
