// What the simulated TX81Z holds when it is switched on: a voice bank and a
// performance bank of its own, and its system set-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tx81z/formats.h"

namespace sim {

constexpr size_t kVoiceMemorySize = tx81z::kVoiceCount * tx81z::kVoiceRecordSize;  // 4096
constexpr size_t kPerformanceMemorySize =
    tx81z::kPerformanceRecordsInDump * tx81z::kPerformanceRecordSize;  // 2432
constexpr size_t kSystemSetupSize = 27;

// The system set-up bytes, in the order of the set-up dump.
namespace setup {
constexpr size_t kMasterTune = 0;       // 0-127, 64 = A 440 Hz
constexpr size_t kReceiveChannel = 1;   // 0-15 = channel 1-16, 16 = omni
constexpr size_t kTransmitChannel = 2;  // 0-15
constexpr size_t kProgramChange = 3;    // 0 off, 1 normal, 2 through the table
constexpr size_t kControlChange = 4;    // 0 off, 1 on
constexpr size_t kPitchBend = 5;        // 0 off, 1 on
constexpr size_t kNoteSwitch = 6;       // 0 all notes, 1 odd, 2 even
constexpr size_t kSystemExclusive = 7;  // 0 off, 1 on
constexpr size_t kMemoryProtect = 8;    // 0 off, 1 on
constexpr size_t kCombine = 9;          // 0 off, 1 on
constexpr size_t kMicroTuneTable = 10;  // 0 octave, 1 full keyboard
constexpr size_t kMicroTuneKey = 11;    // 0-11, C to B
constexpr size_t kEffect = 12;          // 0 none, 1 delay, 2 pan, 3 chord
constexpr size_t kPowerOnMode = 13;     // 0 single voice, 1 performance
constexpr size_t kPowerOnProgram = 14;  // 0-31
constexpr size_t kActiveSensing = 15;   // 0 off, 1 on
// Bytes 16-26 are reserved and read 0.
constexpr uint8_t kOmni = 16;
}  // namespace setup

using VoiceMemory = std::array<uint8_t, kVoiceMemorySize>;
using PerformanceMemory = std::array<uint8_t, kPerformanceMemorySize>;
using SystemSetup = std::array<uint8_t, kSystemSetupSize>;

VoiceMemory initial_voices();
PerformanceMemory initial_performances();  // all 32 records filled
SystemSetup initial_system_setup(int device, bool memory_protect);

}  // namespace sim
