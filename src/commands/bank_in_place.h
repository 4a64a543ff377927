// SPDX-License-Identifier: GPL-3.0-or-later
// Rewriting the Voice banks of a bank file where they stand (rename, sort):
// records changed, the checksum recomputed, and every other byte of the
// file as it was: other dumps, a Performance bank, the bytes between the
// dumps, the events of a Standard MIDI File.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "library/library_files.h"
#include "tx81z/bank_reader.h"

namespace commands {

// Where each byte of `message` lies in `file`, as the reader gathered it:
// real-time bytes passed over, in a Standard MIDI File the data of the SysEx
// events (a continuation packet's too). Nothing when the bytes found there
// are not the message's.
std::optional<std::vector<size_t>> message_places(std::span<const uint8_t> file,
                                                  const tx81z::SysExMessage& message);

// A Voice bank of a file, found in place and whole enough to be rewritten.
struct VoiceBankInFile {
  size_t message = 0;          // index into the file's messages
  int bank = 1;                // which Voice bank of the file, from 1, as its labels count them
  std::vector<size_t> places;  // message_places of it
  std::vector<std::vector<uint8_t>> records;  // its 32 voice records
};

// The Voice banks of `file` as labelled_slots counts them (1 for V01-V32,
// 2 for 2:V01-2:V32 ...). A bank that cannot be rewritten (cut before its
// end, not 32 whole records, not found in place) is left out, with the
// reason in `refused` beside its number.
struct VoiceBanksInFile {
  std::vector<VoiceBankInFile> banks;
  std::vector<std::pair<int, std::string>> refused;
};
VoiceBanksInFile voice_banks_in_place(const library::LibraryFile& file);

// Puts `records` (32 of them) in place of the bank's in `bytes`, the bytes
// of the file it was found in, and recomputes its checksum; returns whether
// the old checksum was right.
bool put_records(std::vector<uint8_t>& bytes, const library::LibraryFile& file,
                 const VoiceBankInFile& bank, const std::vector<std::vector<uint8_t>>& records);

// The path a file named on the command line is rewritten at: the name as
// the program opens it, through any symbolic link to the file it names, so
// that the link stays a link. `why` on failure.
std::optional<std::string> rewrite_target(const std::string& name, std::string& why);

// A file named on the command line, read to be rewritten in place, with the
// path it is written at (rewrite_target); nothing, told on `err`, when it
// cannot be, and in `status` what to return (standard input: bad usage).
struct FileInPlace {
  library::LibraryFile file;
  std::string target;
};
std::optional<FileInPlace> read_for_rewrite(const std::string& name, std::ostream& err,
                                            int& status);

}  // namespace commands
