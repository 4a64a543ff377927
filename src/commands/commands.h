// SPDX-License-Identifier: GPL-3.0-or-later
// The library commands of the command line: they read bank files and any
// other file that holds TX81Z dumps ("-": standard input), and need no
// synthesizer. Each writes its data to `out` (a listing, one plain line a
// thing, JSON, or the bank file written to "-"), its reports and complaints
// to `err` ("patchferry: NAME: why"), and returns the exit status.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tx81z/bank_reader.h"

namespace commands {

constexpr int kDone = 0;
constexpr int kFileFailed = 1;  // a file could not be read or written, or held nothing to use
constexpr int kBadUsage = 2;
// diff and find answer as diff(1) and grep(1) do: 0 the banks agree or
// something matched, 1 they differ or nothing matched, 2 trouble.
constexpr int kDiffer = 1;
constexpr int kNoMatch = 1;
constexpr int kTrouble = 2;

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

// Every message in each file, whether the send screen takes the file, and a
// line "FILE  SLOT  NAME" for each voice and performance; with `json` the
// same as one JSON document.
int info(const std::vector<std::string>& files, bool json, Streams io);

// "FILE  SLOT  NAME" for each voice and performance whose name contains
// `text`, letters compared without case, in the files and (recursively) in
// the directories named. kNoMatch when none does, kTrouble when a path
// could not be read.
int find(const std::string& text, const std::vector<std::string>& paths, Streams io);

// The voices that are the same sound under any name, a group of lines
// "FILE  SLOT  NAME" each, the groups parted by a blank line.
int dups(const std::vector<std::string>& paths, Streams io);

// The slots whose records differ between the banks of two files, with
// both names: kDone when none does, kDiffer when any does, kTrouble when a
// file could not be read or they hold no bank of the same kind.
int diff(const std::string& file_a, const std::string& file_b, Streams io);

// A clean bank file `out_file` from the dumps found in `in_file`: device 0,
// canonical headers, checksums recomputed; what was fixed or left out is
// told on `err`. Without a kind: All-Data when both banks are found, else
// the one. `out_file` "-" is standard output.
int convert(const std::string& in_file, const std::string& out_file,
            std::optional<tx81z::BankKind> kind, Streams io);

// Voice `slot` of a file's Voice bank (7, V07 or, for its second Voice
// bank, 2:V07) as a single-voice file: the ACED and VCED dumps.
int extract(const std::string& file, const std::string& slot, const std::string& out_file,
            Streams io);

}  // namespace commands
