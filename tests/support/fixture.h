// SPDX-License-Identifier: GPL-3.0-or-later
// A test fixture that runs the program's own code on the headless platform:
// the cell buffer without a terminal, scripted keys, a controllable clock and
// an optional MIDI link behind an emulated MPU-401.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/links/midi_link.h"
#include "platform/text_screen.h"

namespace sim {
class SimulatedTx81z;
}

namespace test_support {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new headless platform; with a link there is an MPU-401 on the bus.
  platform::HeadlessPlatform& install(std::unique_ptr<platform::MidiLink> link = nullptr);
  // A new headless platform wired to the simulated TX81Z (options as after
  // "sim:"), which runs on the platform's fake clock.
  platform::HeadlessPlatform& install_sim(const std::string& options = "fast");
  platform::HeadlessPlatform& pc() { return *platform_; }
  // The simulated TX81Z behind the link install_sim() attached.
  sim::SimulatedTx81z& synthesizer();

  // Opens the MIDI port as start-up does (UART mode, buffered receive) and
  // sets the MPU-present flag; no presence probe.
  void open_port();
  // Moves the fake clock on, a byte time at a time, until the card's last
  // few bytes are on the wire.
  void let_the_wire_finish();

  // Runs the whole program with `command_line` until program exit; returns
  // the exit status. Script the keys first, ending with Esc or F10.
  int run_program(const std::string& command_line = "");
  // Runs `body` as the main menu loop would run a screen's handler, under the
  // disk-error handler, until program exit (the body returning counts as one).
  int run_guarded(void (*body)());

  // Reading the cell buffer.
  std::string row(int r, int first = 1, int last = platform::kCols) const;
  uint8_t attr(int r, int c) const;
  int fg(int r, int c) const { return platform::foreground(attr(r, c)); }
  int bg(int r, int c) const { return platform::background(attr(r, c)); }
  // Whether columns first..last of row r all have colour fg on bg.
  bool coloured(int r, int first, int last, int fg, int bg) const;
  std::string screen_dump() const;  // all 25 rows, for failure messages

  // Files in a fresh temporary directory, which is the current directory
  // for the test.
  std::string temp_dir() const { return temp_dir_; }
  // Removes everything in the temporary directory, for the next case of a
  // table.
  void empty_temp_dir() const;
  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> read_file(const std::string& name) const;
  bool file_exists(const std::string& name) const;

 private:
  std::unique_ptr<platform::HeadlessPlatform> platform_;
  std::string temp_dir_;
  std::string old_dir_;
};

}  // namespace test_support
