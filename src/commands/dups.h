// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry dups with the digest it sorts voices by given: a test can make
// every digest the same to see that only equal sounds are grouped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "tx81z/bank_reader.h"

namespace commands {

using SoundDigest = uint64_t (*)(const tx81z::SoundKey& key);

int dups(const std::vector<std::string>& paths, Streams io, SoundDigest digest);

}  // namespace commands
