// Receive a bank: asks the synthesizer for a Voice, a Performance or an
// All-Data bank, takes its dumps into the dump buffer, and saves them in a
// bank file. The Receive screen asks for the file name and shows how it went.
#pragma once

#include <string>

#include "tx81z/exchange_view.h"

namespace tx81z {

// What F3, F4 and F5 of the Receive screen ask for.
enum class BankRequest { kVoice, kPerformance, kAllData };

// Sets the bank kind flags for `request`: what receive_bank() asks for and
// save_bank_file() writes.
void set_bank_kind(BankRequest request);

// How a receive ended: the whole bank is in the dump buffer, or nothing can
// be saved and `failure` says why (a MIDI link that failed, meanwhile or
// before, is the reason given over any other).
// A bank that was received but failed its byte count or checksum check is
// still saved; `damage` then says which dump and why.
struct ReceiveResult {
  bool received = false;
  std::string failure;
  std::string damage;
};

// Requests the dumps of the current bank kind one after the other and stores
// each from its F0 to its F7, real-time bytes left out. No answer within two
// seconds, a dump broken off for two seconds, more than the dump buffer holds
// or a first dump too short for the bank's header ends it without a bank;
// the receive buffer is then emptied. A `view` is told the bytes taken.
ReceiveResult receive_bank(ExchangeView* view = nullptr);

// Writes the received bytes under `file_name` with the kind's canonical
// header. The old file, if any, is replaced only once the new one is
// complete. A failure is thrown as a DiskError.
void save_bank_file(const std::string& file_name);

// The file name for a typed name. The default extension concerns the last
// component of the path only: without a "." it is cut to its first 7
// characters and gets ".TXZ"; with one the name is used as typed. A name
// whose last component is empty ("/", "banks/") is thrown as a bad file
// name (DiskError 64).
std::string with_default_extension(const std::string& typed);

}  // namespace tx81z
