// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/system_setup.h"

#include <algorithm>

#include "tx81z/formats.h"

namespace tx81z {

namespace {

// Recognizes a System set-up dump by its length and fixed bytes, then reads a few settings at
// fixed offsets; it keeps no state.
constexpr uint8_t kTag[] = {'L', 'M', ' ', ' ', '8', '9', '7', '6', 'S', '0'};
constexpr size_t kFirstData = 16;  // message offset of set-up byte 0
constexpr size_t kReceiveChannel = 1;
constexpr size_t kTransmitChannel = 2;
constexpr size_t kExclusive = 7;
constexpr size_t kMemoryProtect = 8;

}  // namespace

std::optional<SystemSetup> read_system_setup(std::span<const uint8_t> dump) {
  // The length comes first, since it keeps the offsets read below inside the dump.
  if (dump.size() != kSystemSetupDumpSize && dump.size() != kFirmware10SetupDumpSize) {
    return std::nullopt;
  }
  // The upper half of byte 2 must be zero, leaving a device of 0-15: 0x03 passes, 0x23 does not.
  if (dump[0] != kSysExStart || dump[1] != kYamaha || (dump[2] & 0xF0) != 0 || dump[3] != 0x7E ||
      dump.back() != kSysExEnd || !std::equal(std::begin(kTag), std::end(kTag), dump.begin() + 6)) {
    return std::nullopt;
  }
  SystemSetup s;
  s.receive_channel = dump[kFirstData + kReceiveChannel];
  s.transmit_channel = dump[kFirstData + kTransmitChannel];
  s.device = dump[2];
  s.exclusive = dump[kFirstData + kExclusive] != 0;
  s.memory_protect = dump[kFirstData + kMemoryProtect] != 0;
  s.firmware_1_0 = dump.size() == kFirmware10SetupDumpSize;
  return s;
}

}  // namespace tx81z
