// SPDX-License-Identifier: GPL-3.0-or-later
// What the simulated TX81Z keeps of a record it is sent, and what it fills
// in when it sends one back. A bank sent to the synthesizer and read back is
// therefore not byte-identical; kept_form() says what comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/initial_bank.h"

namespace sim {

// Whether the synthesizer stores byte `position` (0-127) of a voice record
// it receives: 0-66 and 73-83. The pitch EG (67-72) and the bytes of other
// models (84-127) are ignored.
bool kept_voice_byte(size_t position);

// A stored voice record as the synthesizer sends it: pitch EG 99 99 99 50 50
// 50, bytes 84-127 zero, chorus off, the sustain and portamento foot
// switches mutually exclusive, and OP1's byte 79 masked to its low nibble.
void sent_voice_record(const uint8_t* stored, uint8_t* out);

// The voice edit buffer as sent: chorus 0 and a neutral pitch EG.
VoiceEdit sent_voice_edit(const VoiceEdit& stored);

// What the synthesizer keeps of `bank`, as it sends it back: every Voice
// bank dump in it with its records in their sent form, every Performance
// bank dump with records 25-32 replaced by the template, checksums put
// right. Headers, and bytes that are neither, stay as they are.
std::vector<uint8_t> kept_form(std::span<const uint8_t> bank);

}  // namespace sim
