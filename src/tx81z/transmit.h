// Transmit a bank file: every byte of an open bank file to the synthesizer,
// in file order, with one pause between the two dumps of an All-Data bank.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_files.h"

namespace tx81z {

// Whether a file of `length` bytes fits the dump buffer and so can be sent.
bool fits_dump_buffer(int64_t length);
// What row 25 or a console line says about a bank file that is too long to
// be sent; `shown_name` is the file's name as the screen or console shows it.
std::string too_long_to_send_message(const std::string& shown_name);

// Clears the screen-loop flag, prints "Sending Data ..." on row 23, loads
// the file into the dump buffer and sends it through the MIDI port. Keys that
// are on are served between two bytes. A file longer than the dump buffer is
// refused: nothing is sent, and the pending message says why. A MIDI link
// that failed during the send is told through the pending message too. The
// file is read from its first byte and left open.
void transmit_bank_file(platform::ReadFile& file);

}  // namespace tx81z
