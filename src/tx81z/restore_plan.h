// SPDX-License-Identifier: GPL-3.0-or-later
// What restore does with the messages of a file: which dumps it sends and
// in what order, which it leaves out and why, and what the System set-ups
// among them would change of the synthesizer's own set-up, read before.
// Free of I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tx81z/bank_reader.h"
#include "tx81z/system_setup.h"

namespace tx81z {

enum class LeftOutWhy {
  kNotADump,        // not a dump the synthesizer takes (another maker, a request, ...)
  kCut,             // cut before its end
  kWrongLength,     // its byte count or its length is not that of its kind
  kWrongChecksum,   // whole, but its checksum is wrong
  kSetupChanges,    // a System set-up that would change what its changes name
  kSetupUnchecked,  // a System set-up, and the synthesizer's own could not be read
};

// A change of what decides whether the synthesizer still hears the program.
enum class SetupField { kReceiveChannel, kExclusive, kMemoryProtect };
struct SetupChange {
  SetupField field = SetupField::kReceiveChannel;
  std::optional<int> from;  // nothing when the synthesizer's set-up is unknown
  int to = 0;               // a channel 0-15 or 16 omni; 0 or 1 for a switch
};

// A whole System set-up of the file and what it would change.
struct PlannedSetup {
  size_t index = 0;  // into the messages
  std::vector<SetupChange> changes;
  bool sent = false;
};

struct LeftOutMessage {
  size_t index = 0;  // into the messages
  LeftOutWhy why = LeftOutWhy::kNotADump;
};

struct RestorePlan {
  std::vector<size_t> sent;              // indices into the messages, in sending order
  std::vector<LeftOutMessage> left_out;  // in file order
  std::vector<PlannedSetup> setups;      // in file order
  int device_after = 0;  // the device number the synthesizer answers on once all is stored
};

// The plan for `messages` (as find_messages gives them), sent on device
// number `device` to a synthesizer whose set-up is `current` (nothing when
// it could not be read). Only whole dumps of the kinds the synthesizer
// takes go, with the right byte count, length and checksum (a set-up of
// 44 bytes to a unit of firmware 1.0 only, of 45 to the others). The System
// set-ups go last, since the receive channel, Exclusive switch and memory
// protect they carry would otherwise keep the synthesizer from taking the
// dumps behind them; one that would change any of these three, or any
// when `current` is unknown, goes only with `send_setups`.
RestorePlan plan_restore(std::span<const SysExMessage> messages,
                         const std::optional<SystemSetup>& current, bool send_setups, int device);

}  // namespace tx81z
