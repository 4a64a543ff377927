// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands that talk to the synthesizer share: telling what they
// do on standard error, the MIDI port opened for a command, sending with
// the progress bar and the synthesizer's busy times, asking for one dump, and
// reading a whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/transfer_commands.h"
#include "commands/transfer_progress.h"
#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"

namespace commands::transfer {

// "patchferry: TEXT" on standard error.
void tell(const std::string& text);

// A name as the console shows it.
std::string shown(const std::string& name);

// A link that failed, meanwhile or before; empty when none did.
std::string link_failure();

// Runs a command with the MIDI port opened as start-up opens it
// (kTransferUsage, told, when there is no interface); a signal that ends
// the program ends it with the status program exit gives.
int with_port(const std::function<int()>& body);

// Waits, shown on the progress bar as a pause, until the synthesizer is
// done with the last message it was sent.
void wait_while_busy(TransferProgress& progress);

// Sends `bytes` (one message, or a voice's ACED and VCED together) once the
// synthesizer is done with the last message (wait_while_busy) and lets
// them leave the interface; their last dump is noted, so that the next
// message waits for its busy time.
void send_bytes(std::span<const uint8_t> bytes, TransferProgress& progress);

// One dump the synthesizer sends on request.
struct DumpRequest {
  tx81z::MessageKind kind;
  std::span<const uint8_t> request;
};

extern const DumpRequest kVoiceBank;
extern const DumpRequest kPerformanceBank;

// Every dump a backup asks for, in its order.
std::span<const DumpRequest> backup_requests();

// Asks for one dump on `device` and takes its answer whole; other messages
// (the edit buffer the unit sends when a voice is chosen on its panel) are
// passed over. The progress keeps the bytes of a dump that came whole.
tx81z::Answer ask_dump(const DumpRequest& wanted, TransferProgress& progress, uint8_t device);

bool taken_whole(const tx81z::Answer& answer);

// Why a dump asked for is not there: a link that failed, a dump that came
// damaged, or none.
std::string not_answered(const DumpRequest& wanted, const tx81z::Answer& answer);

// The whole of file `name` in `bytes`; false, with `why`, when it cannot be
// read or is longer than `largest` (why: `too_long`).
bool read_whole_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& why,
                     int64_t largest, const char* too_long);

// The messages of a file of banks (a Standard MIDI File read as one), as
// store and audition take it; nothing, told, when it cannot be read or is
// larger than any bank file (over 16 MiB).
std::optional<std::vector<tx81z::SysExMessage>> bank_file_messages(const std::string& name);

}  // namespace commands::transfer
