// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line commands that talk to the synthesizer: receive a bank,
// back up everything it holds, restore such a backup, and audition one
// voice of a bank in its edit buffer with a test note. Each runs on the
// installed platform without a screen, opens the MIDI port as start-up
// does, tells what it did on standard error and returns the exit status:
// 0 done, 1 the synthesizer did not answer, a file could not be read or
// written, or a check failed, 2 no MIDI interface or bad usage.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "tx81z/receive.h"

namespace commands {

constexpr int kTransferDone = 0;
constexpr int kTransferFailed = 1;
constexpr int kTransferUsage = 2;

// How a transfer is shown: with `progress`, a bar on standard error.
struct TransferOptions {
  bool progress = false;
  uint8_t device = 0;  // the synthesizer's channel as a device number: 0-15
};

// The Receive screen's receive of one bank kind, saved under `file_name`
// (the same default extension, the same atomic replace).
int receive_command(tx81z::BankRequest request, const std::string& file_name,
                    const TransferOptions& options = {});

// Every dump the synthesizer sends on request, in one time-stamped file
// (TX81Z-YYYYMMDD-HHMMSS.syx) in `directory`, which is checked before the
// transfer. A backup never replaces a file: a name already taken, by
// another backup of the same second or any other file, gets -2, -3 ...
int backup_command(const std::string& directory, const TransferOptions& options = {});

// Test hook: the time a backup's file is named by; an empty function gives
// back the system's time.
void set_backup_clock(std::function<std::time_t()> clock);

// Sends every whole dump of `file_name`, each with the pause the
// synthesizer needs after it, and tells which it left out and why (status 1
// when any). The synthesizer's System set-up is read first: a set-up of the
// file that would change its receive channel, Exclusive switch or memory
// protect is sent only with `send_setups`. With `verify` reads back the
// banks and compares what it keeps.
int restore_command(const std::string& file_name, bool verify, const TransferOptions& options = {},
                    bool send_setups = false);

// The test note of an audition as the command line gives it.
struct AuditionNote {
  std::string note = "C3";  // a TX81Z note name or a number 0-127
  std::string velocity = "100";
  std::string length = "1";  // seconds
  bool chord = false;        // a major triad on the note
  // A key typed on the terminal of standard input stops the note.
  bool terminal_keys = false;
};

// Sends voice `slot` (1-32, V01-V32, 2:V01 for a file's second Voice bank)
// of `file_name` to the edit buffer, ACED then VCED, then plays the test
// note on the channel. A note cut short (a key, Ctrl+C, the program ending)
// gets its note-off; All Notes Off follows on the way out.
int audition_command(const std::string& file_name, const std::string& slot,
                     const TransferOptions& options = {}, const AuditionNote& note = {});

// Stores voice `slot` of `file_name` (as audition names it) into internal
// voice `to` (I01-I32) of the synthesizer by program change, the edit
// buffer and STORE + YES, then reads the Voice bank back: done only when
// the slot holds the voice and the other 31 and the program change table
// are as they were. Refused with memory protect on; stopped before STORE
// when an answer is not the one expected.
int store_command(const std::string& file_name, const std::string& slot, const std::string& to,
                  const TransferOptions& options = {});

}  // namespace commands
