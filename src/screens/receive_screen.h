// SPDX-License-Identifier: GPL-3.0-or-later
// The Receive screen: F3, F4 and F5 ask for the name of a Voice, a
// Performance or an All-Data bank file, then receive the bank from the
// synthesizer and save it there.
#pragma once

namespace screens {

// Bound to F4 by the main menu loop; returns after drawing the main menu.
void open_receive_screen();

// Test hook: back to the state of a program that has just started.
void reset_receive_screen();

// The screen's key handlers; each runs the whole receive.
void choose_voice_bank();
void choose_performance_bank();
void choose_all_data_bank();

}  // namespace screens
