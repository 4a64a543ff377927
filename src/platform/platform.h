// SPDX-License-Identifier: GPL-3.0-or-later
// The PC the program runs on: one object that hands out the screen, the
// keyboard, the bus with its MPU-401, the clocks, and the waiting primitive.
// The program reaches it through pc(); main() installs the terminal platform,
// tests install a headless one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace platform {

class PcBus;  // the emulated bus (platform/pc/pc_bus.h)

// Thrown by enter_full_screen() when there is no terminal to take over
// (standard input or output redirected).
struct TerminalUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual Clock& clock() = 0;
  virtual TextScreen& screen() = 0;
  virtual PcBus& bus() = 0;

  // The next key press from the keyboard, if one is waiting; never waits.
  virtual std::optional<PcKey> poll_key() = 0;
  // Whether keyboard input has come that is not yet told apart as keys: a
  // lone ESC byte that may still begin a longer key sequence. Reads the
  // keyboard first.
  virtual bool keys_undecided() { return false; }
  // Sleeps until a key press or MIDI input may be waiting, or until
  // `timeout_us` has passed. The headless platform moves its clock instead.
  virtual void idle(int64_t timeout_us) = 0;
  // Brings the terminal up to date with the cell buffer (full-screen only).
  virtual void present() = 0;
  // Takes the terminal over for the full-screen program; the first drawing
  // of a screen calls it. Batch mode never does.
  virtual void enter_full_screen() = 0;
  virtual bool full_screen() const = 0;
  // Whether there is a terminal for enter_full_screen() to take over.
  virtual bool screen_available() const = 0;
  // Console output for batch mode: plain text on standard output.
  virtual void console_write(std::string_view text) = 0;
  // Batch mode's reports of failures: plain text on standard error.
  virtual void console_error(std::string_view text) = 0;
  // A problem with the MIDI link to tell the user (reported once), or empty.
  virtual std::string take_link_notice() = 0;
  // Why the MIDI link failed, for as long as it stays failed (every send or
  // receive over it is told); empty while it works or when there is none.
  virtual std::string link_failure() const = 0;
  // Whether bytes written to the MPU-401 are still waiting to go out on the
  // wire (the card's own buffer, which the program cannot see through the
  // card's status bits).
  virtual bool midi_output_pending() const { return false; }
  // Whether the waits from now on take MIDI input themselves at every pass
  // (a wait for a dump of known length): the MIDI side then need not wake
  // to read it between their passes.
  virtual void waits_take_input(bool /*take*/) {}
  // The signal (SIGINT, SIGTERM, SIGHUP) that asked the program to end, or 0.
  // Check points end the program through program exit when it is set.
  virtual int stop_requested() const { return 0; }
  // Gives the terminal back and stops the MIDI thread; safe to call twice.
  virtual void shutdown() = 0;
};

Platform& pc();
void install_platform(Platform* platform);

}  // namespace platform
