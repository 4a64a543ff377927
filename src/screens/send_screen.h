// SPDX-License-Identifier: GPL-3.0-or-later
// The send screen: asks for a bank file, tests it, shows its voice and
// performance names, and sends it to the synthesizer on F3.
#pragma once

#include <cstdint>

namespace screens {

void open_send_screen();
// Forgets the bank file last shown, as at program start.
void reset_send_screen();

// Sends the first `length` bytes of the dump buffer, as loaded, the way F3
// does: "Sending Data ..." on the prompt row and, with --verify, the bank
// read back and compared. What row 25 is to tell goes into the pending
// message.
void send_loaded_bank(int64_t length);

}  // namespace screens
