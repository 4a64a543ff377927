// SPDX-License-Identifier: GPL-3.0-or-later
// Reading back a bank just sent (--verify): once the synthesizer has had its
// time to store the bank, it is asked for it and what it keeps is compared
// with what was sent.
#pragma once

#include <cstdint>
#include <string>

#include "tx81z/exchange_view.h"

namespace tx81z {

// How a read-back ended, and the line that tells it: "Verified: the TX81Z
// holds this bank", or "Not verified: ..." with which voices or
// performances differ and a hint.
struct ReadBack {
  bool verified = false;
  std::string message;
};

// Waits the synthesizer's busy time after the last dump of the first
// `byte_count` bytes of the dump buffer (as transmit_bank_file() sent them),
// shows "Verifying ..." through `view`, requests the bank kinds the bytes
// hold on `device`, the synthesizer's, and compares. The dump buffer and the
// bank kind are as before when it returns, so a second send sends the same
// bytes.
ReadBack read_back_sent_bank(int64_t byte_count, uint8_t device, ExchangeView& view);

}  // namespace tx81z
