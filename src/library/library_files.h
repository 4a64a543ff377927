// SPDX-License-Identifier: GPL-3.0-or-later
// What the library commands and screens share: reading a file whole and finding its
// messages, walking the files and directories named on the command line,
// the slot labels (V01-V32, P01-P24, VE and PE for the edit buffers; "2:"
// before those of a file's second bank of a kind) and the way names are
// shown on a line.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tx81z/bank_reader.h"

namespace library {

// No bank file comes near this; a bigger file found in a directory is
// passed over, one named is refused.
constexpr int64_t kLargestFile = 16 * 1024 * 1024;

struct LibraryFile {
  std::string path;    // as named or as found in a directory
  std::string opened;  // the path it was read from; empty for standard input
  std::vector<uint8_t> bytes;
  std::vector<tx81z::SysExMessage> messages;
};

// "patchferry: NAME: why" on `err`, the name made safe for a terminal.
void complain(std::ostream& err, std::string_view name, std::string_view why);

// The name that stands for standard input (as a file read) or standard
// output (as a file written).
constexpr const char* kStandardStream = "-";

// A file named on the command line, read whole, with its messages. Names
// are matched as everywhere in the program: without regard to case when
// the name as written does not exist. Only a regular file is read, or
// standard input for "-". On failure `why` says why (as strerror does, or
// "not a regular file").
std::optional<LibraryFile> read_library_file(const std::string& name, std::string& why);
// The same, telling the reason on `err`.
std::optional<LibraryFile> read_library_file(const std::string& name, std::ostream& err);

// The file read again from `opened`, its bytes and messages replaced: for
// a second look at a file met in a walk. Standard input cannot be.
bool read_again(LibraryFile& file, std::string& why);

// A bank file written whole in place of `name` (or as a new file), through
// a temporary file renamed over it, so that a failure leaves the old file
// as it was; for "-" the bytes go to `out`. On failure `why` says why.
bool write_library_file(const std::string& name, const std::vector<uint8_t>& bytes,
                        std::ostream& out, std::string& why);

// Visits each file named (standard input for "-") and each regular file
// in the directories named, recursively, in name order, each file once.
// Symbolic links inside a directory are not followed (so no loop is
// possible), files larger than kLargestFile and anything that is not a
// regular file are passed over. What cannot be read is told on `err` and
// skipped; returns false when anything was.
bool walk_library(const std::vector<std::string>& paths, std::ostream& err,
                  const std::function<void(const LibraryFile&)>& visit);

// Whether two names are the same file (both exist and share an inode).
bool same_file(const std::string& name_a, const std::string& name_b);

struct LabelledSlot {
  std::string label;   // V01, P24, VE, PE, 2:V01
  size_t message = 0;  // index into the file's messages
  tx81z::Slot slot;
};

// The slots of every message in file order, each with its label.
std::vector<LabelledSlot> labelled_slots(const std::vector<tx81z::SysExMessage>& messages);

// A slot seen in place in its message, with what its label is made of: the
// slots of labelled_slots without a copy of each, for going through many
// files. Valid while the messages are.
struct SlotInPlace {
  const char* letter = "";  // "V", "P", "VE", "PE"
  int bank = 1;             // which bank of its kind in the file: 2 for "2:V01"
  size_t message = 0;       // index into the file's messages
  tx81z::SlotView slot;
};

// The slots of every message in file order (`slots` emptied first), the
// same as labelled_slots gives.
void slots_in_place(const std::vector<tx81z::SysExMessage>& messages,
                    std::vector<SlotInPlace>& slots);

// Appends a slot's label ("V01", "2:P24", "VE") or its name as a line shows
// it (printable, trailing blanks removed) to `text`.
void append_label(std::string& text, const SlotInPlace& slot);
void append_shown_name(std::string& text, std::span<const uint8_t> raw_name);

// Appends slot_line and a new line to `text`, given the file's path as
// shown_path gives it.
void append_slot_line(std::string& text, std::string_view shown_file, const SlotInPlace& slot);

// A name as a line shows it: a path with its control characters and
// non-UTF-8 bytes as "?"; a voice or performance name with its trailing
// blanks removed.
std::string shown_path(std::string_view path);
std::string shown_name(const tx81z::Slot& slot);

// "FILE  SLOT  NAME", the line every command prints for a voice or a
// performance.
std::string slot_line(std::string_view path, const LabelledSlot& slot);

}  // namespace library
