// SPDX-License-Identifier: GPL-3.0-or-later
// The platform on a Linux terminal: the real clock, the cell buffer shown on
// the terminal (no alternate screen: what the program drew stays when it
// ends), the keyboard decoded from the terminal's input, the emulated bus
// with an MPU-401 on the MIDI link (served by the MIDI thread), and waits
// that sleep in poll() until a key, MIDI input after a quiet spell, a signal
// or the time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/links/midi_link.h"
#include "platform/pc/midi_pump.h"
#include "platform/pc/mpu401.h"
#include "platform/pc/pc_bus.h"
#include "platform/platform.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/size_request.h"
#include "platform/terminal/terminal_renderer.h"
#include "platform/text_screen.h"

namespace platform {

class TerminalPlatform final : public Platform {
 public:
  // With a link the bus carries an MPU-401 wired to it and the MIDI thread
  // runs; without one (nullptr) there is no card on the bus. The keyboard is
  // read from `in_fd`, the screen written to `out_fd`.
  explicit TerminalPlatform(std::unique_ptr<MidiLink> link, int in_fd = 0, int out_fd = 1);
  ~TerminalPlatform() override;
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  // Whether standard input and output are a terminal the full-screen
  // program can take over.
  static bool terminal_available();

  Clock& clock() override { return clock_; }
  TextScreen& screen() override { return screen_; }
  PcBus& bus() override { return bus_; }
  std::optional<PcKey> poll_key() override;
  bool keys_undecided() override;
  void idle(int64_t timeout_us) override;
  void present() override;
  // Raw keyboard, terminal cleared once, the screen drawn. Throws
  // TerminalUnavailable when input or output is no terminal.
  void enter_full_screen() override;
  bool full_screen() const override { return full_screen_; }
  bool screen_available() const override;
  void console_write(std::string_view text) override;
  void console_error(std::string_view text) override;
  std::string take_link_notice() override;
  std::string link_failure() const override;
  bool midi_output_pending() const override { return card_ && card_->output_waiting(); }
  void waits_take_input(bool take) override {
    if (pump_) pump_->waits_take_input(take);
  }
  int stop_requested() const override;
  void shutdown() override;

 private:
  void read_keyboard();
  void read_keyboard_when_due();
  void take_decoded_keys();
  void write_out(std::string_view text) { write_all(out_fd_, text); }
  static void write_all(int fd, std::string_view text);
  void wake();
  void midi_input_arrived(bool message_ended);
  void update_size();

  RealClock clock_;
  TextScreen screen_;
  PcBus bus_;
  std::unique_ptr<MidiLink> link_;
  std::unique_ptr<Mpu401Card> card_;
  std::unique_ptr<MidiPump> pump_;

  int in_fd_;
  int out_fd_;
  int wake_fd_ = -1;  // eventfd: MIDI input, stop signals
  int resize_pipe_[2] = {-1, -1};
  KeyDecoder decoder_;
  std::deque<PcKey> keys_;  // decoded, not yet taken
  std::unique_ptr<TerminalRenderer> renderer_;
  TerminalSize size_;
  SizeRequest size_request_;  // asks a terminal too small to grow
  bool full_screen_ = false;
  bool shut_down_ = false;
  bool input_gone_ = false;
  // When the terminal's input was last read, and whether poll() found it
  // ready since: a busy loop's check points read it only now and then.
  int64_t keyboard_read_us_ = 0;
  bool keyboard_ready_ = true;
  static constexpr int64_t kLongAgo = -(int64_t{1} << 62);
  std::atomic<int64_t> midi_input_us_{kLongAgo};  // when the pump last gave the card input
  // What the terminal was last brought up to.
  uint64_t shown_generation_ = 0;
  int shown_row_ = 0;
  int shown_col_ = 0;
  bool must_present_ = true;
};

}  // namespace platform
