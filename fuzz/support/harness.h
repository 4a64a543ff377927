// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target shares: a fresh headless PC for each input, run in
// a private working directory, with the program's own state reset, and a
// way to stop loudly when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/links/midi_link.h"

namespace fuzz_support {

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000000;

// Makes a private directory the current one, once for the whole process
// (removed at its normal exit), and empties it before each input.
void enter_scratch_directory();

// One input's PC: the headless platform installed as pc(), the program
// state, the key traps, the bank kind, the dump buffer and the MIDI driver
// as at program start. Undone when it goes.
class Session {
 public:
  // With a link there is an MPU-401 on the bus.
  explicit Session(std::unique_ptr<platform::MidiLink> link = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  platform::HeadlessPlatform& pc() { return *platform_; }
  // The simulated TX81Z on the platform's clock, options as after "sim:".
  void attach_sim(const std::string& options);
  // Opens the MIDI port as start-up does, without the presence probe.
  void open_port();

  void press(platform::PcKey key, int64_t at_us) { platform_->keys().press(key, at_us); }
  void type(const std::string& text, int64_t at_us) { platform_->keys().type(text, true, at_us); }

  // Runs `body` under the disk-error handler until program exit and returns
  // the exit status. A program that stops answering its keys fails.
  int run_guarded(void (*body)());
  // Runs the whole program with `command_line`.
  int run_program(const std::string& command_line);

 private:
  std::unique_ptr<platform::HeadlessPlatform> platform_;
};

void write_file(const std::string& name, const uint8_t* data, size_t size);
std::vector<uint8_t> read_file(const std::string& name);
bool file_exists(const std::string& name);
// The names in the current directory, "." and ".." left out.
std::vector<std::string> directory_names();

// Reports a property that did not hold and aborts, so the fuzzer keeps the
// input.
[[noreturn]] void fail(const std::string& what);
inline void require(bool holds, const std::string& what) {
  if (!holds) fail(what);
}

}  // namespace fuzz_support
