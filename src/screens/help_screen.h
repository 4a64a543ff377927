// SPDX-License-Identifier: GPL-3.0-or-later
// The help screen: one box of text about the program, drawn over whatever
// the screen shows; the main menu's keys stay in charge.
#pragma once

namespace screens {

void help_screen();

}  // namespace screens
