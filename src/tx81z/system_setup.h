// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesizer's System set-up dump (S0), read for what decides whether
// it takes banks: its channels, Exclusive, memory protect and the firmware.
// Free of I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tx81z {

struct SystemSetup {
  int receive_channel = 0;   // 0-15 = channels 1-16, 16 = omni
  int transmit_channel = 0;  // 0-15
  int device = 0;            // the device byte of the dump (its transmit channel)
  bool exclusive = true;
  bool memory_protect = false;
  bool firmware_1_0 = false;  // a 44-byte dump, without the aftertouch byte
};

constexpr int kOmniChannel = 16;
constexpr size_t kFirmware10SetupDumpSize = 44;

// The set-up a System set-up dump (45 bytes, or 44 from firmware 1.0)
// holds; nothing when `dump` is not one.
std::optional<SystemSetup> read_system_setup(std::span<const uint8_t> dump);

}  // namespace tx81z
