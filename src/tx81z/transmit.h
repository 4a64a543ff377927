// SPDX-License-Identifier: GPL-3.0-or-later
// Transmit a bank file: every byte of a bank file, loaded once into the dump
// buffer, to the synthesizer in file order, with one pause between the two
// dumps of an All-Data bank, and between two bank files sent one after the
// other.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/dos_files.h"
#include "tx81z/exchange_view.h"

namespace tx81z {

// Whether a file of `length` bytes fits the dump buffer and so can be sent.
bool fits_dump_buffer(int64_t length);
// What row 25 or a console line says about a bank file that is too long to
// be sent; `shown_name` is the file's name as the screen or console shows it.
std::string too_long_to_send_message(const std::string& shown_name);

// Reads the open bank file once, from its first byte, into the dump buffer:
// as much of it as the buffer holds, zeros behind a shorter file. Returns
// the file's length as that read found it; more than the buffer holds means
// the file is too long to send. The file is left open.
int64_t load_bank_file(platform::ReadFile& file);

// Shows "Sending Data ..." through `view` and sends the first `byte_count`
// bytes of the dump buffer, as load_bank_file() left them, through the MIDI
// port, each dump addressed to `device`; the file is not read again, so what goes out is what was
// tested and shown. Keys that are on are served between two bytes. A file longer than the dump
// buffer is refused: nothing is sent. Returns what the user is to be told: the refusal, or a MIDI
// link that has failed during this send or before it; empty when the bytes went.
std::string transmit_bank_file(int64_t byte_count, uint8_t device, ExchangeView& view);

// The pause between two bank dumps sent one after the other: once the
// earlier dump has left the interface, about one second (18 ticks of the
// 18.2 Hz timer) for the synthesizer to store it, then the receive buffer is
// emptied. The same pause comes between the two dumps of an All-Data bank.
// A keystroke ends it at once (batch mode reads none); check points are
// served throughout.
void pause_between_dumps();

}  // namespace tx81z
