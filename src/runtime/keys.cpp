// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/keys.h"

#include <array>
#include <deque>

#include "platform/platform.h"
#include "runtime/program_exit.h"
#include "runtime/program_state.h"

namespace runtime {

namespace {

constexpr int kKeyCount = 22;  // key numbers 1-21 (11-14 unused)
// Keystrokes the type-ahead buffer holds. Larger than the PC's 15, because a
// terminal delivers a pasted name all at once.
constexpr size_t kTypeAheadSize = 256;

// A key's trap: off (presses are keystrokes), on (presses run the handler at
// the next check point), or held while its own handler runs (presses are
// captured and wait until the handler returns).
enum class TrapState { kOff, kOn, kHeld };

struct KeyTrap {
  KeyHandler handler = nullptr;
  TrapState state = TrapState::kOff;
  bool event_pending = false;
};

struct UserKey {
  uint8_t shift = 0;
  uint8_t scan = 0;
};

// Everything the key traps keep between check points.
struct KeyTraps {
  std::array<KeyTrap, kKeyCount> traps;
  std::array<UserKey, kKeyCount> user_keys;
  std::deque<platform::PcKey> type_ahead;
  unsigned long handlers_run = 0;
};

KeyTraps keys;

bool valid(int n) { return (n >= 1 && n <= 10) || (n >= 15 && n <= 21); }

// The trap a key press belongs to, or 0 when it has none.
int key_number_of(const platform::PcKey& key) {
  if (key.scan >= platform::scan::kF1 && key.scan <= platform::scan::kF10) {
    return key.scan - platform::scan::kF1 + 1;  // whatever shift keys are held
  }
  if (key.scan == platform::scan::kCharacter) return 0;
  for (int n = 15; n <= 21; ++n) {
    if (keys.user_keys[n].scan == key.scan && keys.user_keys[n].shift == key.shift) return n;
  }
  return 0;
}

void route(const platform::PcKey& key) {
  int n = key_number_of(key);
  if (n != 0 && keys.traps[n].state != TrapState::kOff) {
    keys.traps[n].event_pending = true;
    return;
  }
  if (keys.type_ahead.size() < kTypeAheadSize) keys.type_ahead.push_back(key);
}

void read_keyboard() {
  while (auto key = platform::pc().poll_key()) route(*key);
}

// Runs a key's handler with the key held; afterwards a held key is on again
// and a press captured meanwhile runs the handler once more.
void run_handler(int n) {
  KeyTrap& trap = keys.traps[n];
  do {
    trap.event_pending = false;
    trap.state = TrapState::kHeld;
    KeyHandler handler = trap.handler;
    struct Release {
      KeyTrap& trap;
      ~Release() {
        if (trap.state == TrapState::kHeld) trap.state = TrapState::kOn;
      }
    } release{trap};
    ++keys.handlers_run;
    if (handler) handler();
  } while (trap.state == TrapState::kOn && trap.event_pending);
}

bool run_pending_handlers() {
  bool ran = false;
  for (int n = 1; n < kKeyCount; ++n) {
    if (valid(n) && keys.traps[n].state == TrapState::kOn && keys.traps[n].event_pending) {
      run_handler(n);
      ran = true;
      read_keyboard();
      n = 0;  // handlers may have changed any trap: look again from the first
    }
  }
  return ran;
}

}  // namespace

void define_user_keys() {
  using namespace platform::scan;
  keys = {};
  const std::array<uint8_t, 7> scans{kHome, kEnd, kPageUp, kPageDown, kDown, kUp, kEsc};
  for (int i = 0; i < 7; ++i) keys.user_keys[15 + i] = UserKey{platform::kShiftNone, scans[i]};
}

void bind_key(int key_number, KeyHandler handler) {
  if (valid(key_number)) keys.traps[key_number].handler = handler;
}

void turn_key_on(int key_number) {
  if (valid(key_number)) keys.traps[key_number].state = TrapState::kOn;
}

void keys_off() {
  for (auto& trap : keys.traps) {
    trap.state = TrapState::kOff;
    trap.event_pending = false;
  }
}

bool key_is_on(int key_number) {
  return valid(key_number) && keys.traps[key_number].state != TrapState::kOff;
}

void flush_keyboard() {
  read_keyboard();
  keys.type_ahead.clear();
}

void check_point() {
  if (int signal = platform::pc().stop_requested(); signal != 0) program_exit(128 + signal);
  read_keyboard();
  run_pending_handlers();
  platform::pc().present();
}

void wait_point(int64_t timeout_us) {
  unsigned long before = keys.handlers_run;
  size_t typed = keys.type_ahead.size();
  check_point();
  if (keys.handlers_run != before || keys.type_ahead.size() != typed) return;
  platform::pc().idle(timeout_us);
  check_point();
}

std::optional<platform::PcKey> read_keystroke() {
  check_point();
  if (keys.type_ahead.empty()) return std::nullopt;
  platform::PcKey key = keys.type_ahead.front();
  keys.type_ahead.pop_front();
  return key;
}

platform::PcKey wait_keystroke() {
  for (;;) {
    if (auto key = read_keystroke()) return *key;
    platform::pc().idle(50000);
  }
}

void leave() { program.screen_loop = false; }

void screen_waiting_loop(const std::function<void()>& bind) {
  program.screen_loop = true;
  while (program.screen_loop) {
    bind();
    wait_point();
  }
}

}  // namespace runtime
