// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that carry a performance with its voices: bundle writes one
// file of the performance and the internal voices it plays, unbundle puts
// those voices into a Voice bank and the performance, its voice numbers
// changed to match, into a file of its own or a slot of the bank's file. Each writes nothing on any
// error and reports what it did on `err`.
#pragma once

#include <optional>
#include <string>

#include "commands/commands.h"

namespace commands {

// Performance `slot` (5, P05, 2:P05) of FILE and the internal voices it
// plays, from `voices_file`'s first Voice bank when not empty, else from
// the Voice bank before the performance's in FILE (an All-Data bank's).
int bundle(const std::string& file, const std::string& slot, const std::string& out_file,
           const std::string& voices_file, Streams io);

// The voices of the bundle in `bundle_file` into the first Voice bank of
// `bank_file`, rewritten where it stands (free slots, or from slot `at`
// on); the performance, renumbered, as its single dump (PCED) to
// `performance_file`, or into slot `to_slot` (P01-P24) of the Performance
// bank of `bank_file`: one of the two is named.
int unbundle(const std::string& bundle_file, const std::string& bank_file, std::optional<int> at,
             const std::string& performance_file, const std::string& to_slot, Streams io);

}  // namespace commands
