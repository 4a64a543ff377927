// SPDX-License-Identifier: GPL-3.0-or-later
// Key traps: F1-F10 and the user keys 15-21 can be bound to handlers and
// turned on. A press of a key that is on is captured at the next check point
// (it never reaches the type-ahead buffer) and its handler runs there; other
// presses are ordinary keystrokes in the type-ahead buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/keyboard.h"

namespace runtime {

enum KeyNumber : int {
  kKeyF1 = 1,
  kKeyF2 = 2,
  kKeyF3 = 3,
  kKeyF4 = 4,
  kKeyF5 = 5,
  kKeyF10 = 10,
  kKeyHome = 15,
  kKeyEnd = 16,
  kKeyPageUp = 17,
  kKeyPageDown = 18,
  kKeyDown = 19,
  kKeyUp = 20,
  kKeyEsc = 21,
};

using KeyHandler = std::function<void()>;

// Defines user keys 15-21 (Home, End, Page Up, Page Down, Down, Up, Esc with
// no shift key held) and sets every trap off with no handler.
void define_user_keys();
void bind_key(int key_number, KeyHandler handler);
void turn_key_on(int key_number);
// Turns off F1-F10 and user keys 15-21 and discards their pending events.
void keys_off();
bool key_is_on(int key_number);
// Throws away every keystroke waiting in the type-ahead buffer.
void flush_keyboard();

// One check point: reads the keyboard (capturing trapped keys), runs the
// handlers of pending events, and brings the terminal up to date. Never waits.
void check_point();
// A check point that, when nothing is pending, sleeps until a key, a MIDI
// byte or `timeout_us` has passed.
void wait_point(int64_t timeout_us = 20000);

// The next keystroke from the type-ahead buffer, without waiting.
std::optional<platform::PcKey> read_keystroke();
// Waits (at check points) until a keystroke is in the type-ahead buffer.
platform::PcKey wait_keystroke();

// The F10/Esc action of every screen: ends its waiting loop.
void leave();

// The waiting loop of a screen: screen-loop flag on, then check points until
// a handler turns it off. `bind` runs on every pass to bind and turn on the
// screen's keys.
void screen_waiting_loop(const std::function<void()>& bind);

}  // namespace runtime
