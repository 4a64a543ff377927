// SPDX-License-Identifier: GPL-3.0-or-later
// What the simulated TX81Z holds, and what it holds when it is switched on:
// its voice and performance memories, the edit buffers, the system set-up,
// the program change table, the effects and the micro-tuning tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/options.h"
#include "tx81z/formats.h"

namespace sim {

constexpr size_t kVoiceMemorySize = tx81z::kVoiceCount * tx81z::kVoiceRecordSize;  // 4096
// Only performances 1-24 are real; the dump's records 25-32 are a template.
constexpr size_t kPerformanceMemorySize =
    tx81z::kPerformanceCount * tx81z::kPerformanceRecordSize;  // 1824
constexpr size_t kVoiceEditSize = 93;                          // VCED
constexpr size_t kVoiceEditKeptSize = 87;                      // 87-92 (PEG) are not kept
constexpr size_t kAdditionalEditSize = 23;                     // ACED
constexpr size_t kPerformanceEditSize = 110;                   // PCED
constexpr size_t kSystemSetupSize = 27;
constexpr size_t kProgramChangeTableSize = 256;  // 128 (high, low) pairs
constexpr size_t kEffectsSize = 55;
constexpr size_t kOctaveTuningSize = 24;  // 12 (note, fine) pairs, C to B
constexpr size_t kFullTuningSize = 256;   // 128 (note, fine) pairs

// The system set-up bytes, in the order of the set-up dump.
namespace setup {
constexpr size_t kMasterTune = 0;       // 0-127, 64 = centre
constexpr size_t kReceiveChannel = 1;   // 0-15 = channel 1-16, 16 = omni
constexpr size_t kTransmitChannel = 2;  // 0-15
constexpr size_t kProgramChange = 3;    // 0 off, 1 common, 2 individual
constexpr size_t kControlChange = 4;    // 0 off, 1 common, 2-17 channel 1-16
constexpr size_t kPitchBend = 5;        // as control change
constexpr size_t kNoteSwitch = 6;       // 0 all notes, 1 odd, 2 even
constexpr size_t kSystemExclusive = 7;  // 0 off, 1 on
constexpr size_t kMemoryProtect = 8;    // 0 off, 1 on
constexpr size_t kCombine = 9;          // 0 off, 1 on
constexpr size_t kAftertouch = 10;      // aftertouch as breath control; not in firmware 1.0
constexpr size_t kGreeting = 11;        // 16 characters, to the end
constexpr size_t kGreetingLength = 16;
}  // namespace setup

using VoiceMemory = std::array<uint8_t, kVoiceMemorySize>;
using PerformanceMemory = std::array<uint8_t, kPerformanceMemorySize>;
using PerformanceRecord = std::array<uint8_t, tx81z::kPerformanceRecordSize>;
using VoiceEdit = std::array<uint8_t, kVoiceEditSize>;
using AdditionalEdit = std::array<uint8_t, kAdditionalEditSize>;
using PerformanceEdit = std::array<uint8_t, kPerformanceEditSize>;
using SystemSetup = std::array<uint8_t, kSystemSetupSize>;
using ProgramChangeTable = std::array<uint8_t, kProgramChangeTableSize>;
using Effects = std::array<uint8_t, kEffectsSize>;
using OctaveTuning = std::array<uint8_t, kOctaveTuningSize>;
using FullTuning = std::array<uint8_t, kFullTuningSize>;

VoiceMemory initial_voices();
PerformanceMemory initial_performances();  // performances 1-24
SystemSetup initial_system_setup(const Options& options);
ProgramChangeTable initial_program_change_table();
Effects initial_effects();
OctaveTuning initial_octave_tuning();
FullTuning initial_full_tuning();

// The record the synthesizer sends as performances 25-32: one single-voice
// performance from its ROM.
const PerformanceRecord& performance_template();

// A voice record (128 bytes) and a performance record (76 bytes) in the edit
// buffers' one-parameter-a-byte forms, as the synthesizer recalls them.
VoiceEdit voice_edit_of(const uint8_t* record);
AdditionalEdit additional_edit_of(const uint8_t* record);
PerformanceEdit performance_edit_of(const uint8_t* record);

}  // namespace sim
