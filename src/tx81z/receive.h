// SPDX-License-Identifier: GPL-3.0-or-later
// Receive a bank: asks the synthesizer for a Voice, a Performance or an
// All-Data bank, takes its dumps into the dump buffer, and saves them in a
// bank file. The Receive screen asks for the file name and shows how it went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tx81z/bank_reader.h"
#include "tx81z/exchange_view.h"

namespace tx81z {

// What F3, F4 and F5 of the Receive screen ask for: a bank of one kind.
using BankRequest = BankKind;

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
  bool answered = false;  // a dump of the bank began, whole or not
};

// Requests the dumps of `request` on `device` one after the other and
// takes each from its F0 to its F7, real-time bytes left out, into `bank`,
// the caller's. Only a dump of the kind and length of the bank is taken:
// other messages are passed over. No such dump begun within two seconds of
// its request (whatever else arrived), a dump broken off, or more than the
// dump buffer holds ends it without a bank; the receive buffer is then
// emptied, and `bank` holds the dumps taken whole before. A `view` is told
// the bytes taken.
ReceiveResult receive_into(BankRequest request, uint8_t device, std::vector<uint8_t>& bank,
                           ExchangeView* view = nullptr);

// receive_into() for the current bank kind, into the dump buffer, which is
// blanked first, for save_bank_file().
ReceiveResult receive_bank(uint8_t device, ExchangeView* view = nullptr);

// What was wrong with a dump taken whole.
enum class Damage {
  kNone,
  kByteCount,  // its header's count, or the bytes it holds, are not those of its kind
  kChecksum,   // its checksum is wrong
};

// The answer to a request just sent, as take_answer() found it.
struct Answer {
  enum class End {
    kDump,      // `dump` holds it
    kNone,      // none began in time
    kBrokeOff,  // it began, then stopped or took longer than its length allows
    kTooLong,   // it began and ran past `longest` bytes
  };
  End end = End::kNone;
  // F0 to F7, real-time bytes left out; of an answer broken off or too
  // long, the bytes it had.
  std::vector<uint8_t> dump;
  Damage damage = Damage::kNone;  // of a dump taken whole
  int others = 0;                 // messages passed over
  std::string first_other;        // the first of them: "a Voice bank (107 bytes)"
};

// Once an answer has begun, this long without a byte means it has broken
// off. The presence probe, which must not hold start-up, gives a shorter
// silence.
constexpr float kAnswerSilenceSeconds = 2.0f;

// Takes the answer to a request: the first message of `kind`, ended by its
// F7, that is `length` bytes long (0: any length). Other messages are passed
// over and counted. The answer must begin within `start_seconds`, whatever
// else arrives meanwhile; once begun, `silence_seconds` without a byte
// break it off, and it must be whole within a time its `longest` bounds. Its byte
// count and checksum are checked. `view` is told the bytes of the answer so
// far, counted on from `shown_before`.
Answer take_answer(MessageKind kind, size_t length, size_t longest, float start_seconds,
                   ExchangeView* view = nullptr, size_t shown_before = 0,
                   float silence_seconds = kAnswerSilenceSeconds);

// The one way to ask the synthesizer for a dump: empties the receive
// buffer, sends `request` addressed to `device` and takes the answer as
// take_answer() does.
Answer request_answer(std::span<const uint8_t> request, uint8_t device, MessageKind kind,
                      size_t length, size_t longest, float start_seconds,
                      ExchangeView* view = nullptr, size_t shown_before = 0,
                      float silence_seconds = kAnswerSilenceSeconds);

// "wrong checksum", "wrong byte count".
const char* damage_text(Damage damage);

// What arrived in place of a dump asked for: "a message of another maker
// (11 bytes)", or "3 messages of other kinds"; empty when nothing did.
std::string others_text(const Answer& answer);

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
