#include "sim/initial_bank.h"

#include <cstring>

namespace sim {

namespace {

// Ten characters each.
constexpr const char* kVoiceNames[tx81z::kVoiceCount] = {
    "Dock Bells", "Tide Organ", "Rope Bass ", "Gull Lead ", "Foghorn FM", "Brass Buoy",
    "Salt Piano", "Deck Strng", "Keel Pluck", "Wave Pad  ", "Mist Choir", "Anchor Sub",
    "Pier Clav ", "Sail Flute", "Lantern EP", "Reef Mallt", "Drift Harp", "Cabin Reed",
    "Ferry Sync", "Ebb Sweep ", "Gale Noise", "Port Tom  ", "Wharf Kick", "Hull Snare",
    "Crane Bell", "Squall Pad", "Tugboat Bs", "Cove Glass", "Bilge Wah ", "Mast Brass",
    "Stern Lead", "Lighthouse",
};

constexpr const char* kPerformanceNames[tx81z::kPerformanceRecordsInDump] = {
    "Harbor Mix",
    "Twin Decks",
    "Night Tide",
    "Ferry Duet",
    "Split Keel",
    "Buoy Stack",
    "Fog Layers",
    "Sea Shanty",
    "Dock Party",
    "Calm Water",
    "Storm Bank",
    "Coast Poly",
    "Deep Chord",
    "Island Pad",
    "Rope Split",
    "Tide Pool ",
    "Long Wake ",
    "Gull Choir",
    "Salt Layer",
    "Quay Combo",
    "North Sea ",
    "Bay Strngs",
    "Mono Drift",
    "Last Ferry",
    // Records 25-32, which the program does not show.
    "Spare 25  ",
    "Spare 26  ",
    "Spare 27  ",
    "Spare 28  ",
    "Spare 29  ",
    "Spare 30  ",
    "Spare 31  ",
    "Spare 32  ",
};

// A parameter value for `record` at `position`, spread over a range that
// suits the kind of parameter (rates and levels 0-99, switches and small
// selectors below 8); always a data byte.
uint8_t parameter(int record, size_t position, int salt) {
  static constexpr uint8_t kRanges[] = {32, 32, 32,  16, 16, 4, 100, 4,
                                        8,  8,  100, 2,  64, 8, 16,  100};
  unsigned range = kRanges[(position + static_cast<size_t>(salt)) % sizeof kRanges];
  unsigned mix = static_cast<unsigned>(record) * 37u + static_cast<unsigned>(position) * 11u +
                 static_cast<unsigned>(salt) * 5u +
                 ((static_cast<unsigned>(record) ^ position) & 7u);
  return static_cast<uint8_t>(mix % range);
}

}  // namespace

VoiceMemory initial_voices() {
  VoiceMemory m{};
  for (int v = 0; v < tx81z::kVoiceCount; ++v) {
    uint8_t* record = m.data() + v * tx81z::kVoiceRecordSize;
    for (size_t p = 0; p < tx81z::kVoiceRecordSize; ++p) record[p] = parameter(v, p, 1);
    std::memcpy(record + tx81z::kVoiceNameOffset, kVoiceNames[v], tx81z::kNameLength);
  }
  return m;
}

PerformanceMemory initial_performances() {
  PerformanceMemory m{};
  for (int i = 0; i < tx81z::kPerformanceRecordsInDump; ++i) {
    uint8_t* record = m.data() + i * tx81z::kPerformanceRecordSize;
    for (size_t p = 0; p < tx81z::kPerformanceRecordSize; ++p) record[p] = parameter(i, p, 3);
    std::memcpy(record + tx81z::kPerformanceNameOffset, kPerformanceNames[i], tx81z::kNameLength);
  }
  return m;
}

SystemSetup initial_system_setup(int device, bool memory_protect) {
  SystemSetup s{};
  s[setup::kMasterTune] = 64;
  s[setup::kReceiveChannel] = setup::kOmni;
  s[setup::kTransmitChannel] = static_cast<uint8_t>(device & 0x0F);
  s[setup::kProgramChange] = 1;
  s[setup::kControlChange] = 1;
  s[setup::kPitchBend] = 1;
  s[setup::kNoteSwitch] = 0;
  s[setup::kSystemExclusive] = 1;
  s[setup::kMemoryProtect] = memory_protect ? 1 : 0;
  s[setup::kCombine] = 0;
  s[setup::kMicroTuneTable] = 0;
  s[setup::kMicroTuneKey] = 0;
  s[setup::kEffect] = 0;
  s[setup::kPowerOnMode] = 1;
  s[setup::kPowerOnProgram] = 0;
  s[setup::kActiveSensing] = 0;
  return s;
}

}  // namespace sim
