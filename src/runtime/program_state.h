// SPDX-License-Identifier: GPL-3.0-or-later
// Program-wide state shared by every screen: the pending message, the flags
// that steer the screens, and the current file name.
#pragma once

#include <cstdint>
#include <string>

namespace runtime {

// What the command line chose for the exchanges with the synthesizer.
struct Settings {
  uint8_t device = 0;   // its channel as a device number n: 0-15, channel 1-16
  bool verify = false;  // a bank sent is read back and compared (--verify)
};

struct ProgramState {
  // 80 spaces, to blank a whole row.
  std::string blank_row_text = std::string(80, ' ');
  std::string pending_message;       // waiting for the status line
  bool existence_test_mark = false;  // true only while an existence test runs
  bool file_exists = false;          // the existence test's answer
  bool mpu_present = false;          // the MPU-401 answered at start-up
  bool screen_loop = false;          // keeps a screen's waiting loop running
  std::string file_name;             // the current file name
  std::string file_specification;    // the directory browser's last one
  int lowest_exit_status = 0;        // program exit never ends with less
  Settings settings;                 // as program start was given them
};

extern ProgramState program;

// Back to the state of a program that has just started (all empty or false,
// blank row text set).
void reset_program_state();

}  // namespace runtime
