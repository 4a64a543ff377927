// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/initial_bank.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr char kGreeting[] = "Simulated TX81Z ";  // 16 characters

// Ten characters each.
constexpr const char* kVoiceNames[tx81z::kVoiceCount] = {
    "Dock Bells", "Tide Organ", "Rope Bass ", "Gull Lead ", "Foghorn FM", "Brass Buoy",
    "Salt Piano", "Deck Strng", "Keel Pluck", "Wave Pad  ", "Mist Choir", "Anchor Sub",
    "Pier Clav ", "Sail Flute", "Lantern EP", "Reef Mallt", "Drift Harp", "Cabin Reed",
    "Ferry Sync", "Ebb Sweep ", "Gale Noise", "Port Tom  ", "Wharf Kick", "Hull Snare",
    "Crane Bell", "Squall Pad", "Tugboat Bs", "Cove Glass", "Bilge Wah ", "Mast Brass",
    "Stern Lead", "Lighthouse",
};

constexpr const char* kPerformanceNames[tx81z::kPerformanceCount] = {
    "Harbor Mix", "Twin Decks", "Night Tide", "Ferry Duet", "Split Keel", "Buoy Stack",
    "Fog Layers", "Sea Shanty", "Dock Party", "Calm Water", "Storm Bank", "Coast Poly",
    "Deep Chord", "Island Pad", "Rope Split", "Tide Pool ", "Long Wake ", "Gull Choir",
    "Salt Layer", "Quay Combo", "North Sea ", "Bay Strngs", "Mono Drift", "Last Ferry",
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
  for (int i = 0; i < tx81z::kPerformanceCount; ++i) {
    uint8_t* record = m.data() + i * tx81z::kPerformanceRecordSize;
    for (size_t p = 0; p < tx81z::kPerformanceRecordSize; ++p) record[p] = parameter(i, p, 3);
    std::memcpy(record + tx81z::kPerformanceNameOffset, kPerformanceNames[i], tx81z::kNameLength);
  }
  return m;
}

SystemSetup initial_system_setup(const Options& options) {
  SystemSetup s{};
  s[setup::kMasterTune] = 64;
  s[setup::kReceiveChannel] = static_cast<uint8_t>(options.channel);
  int transmit = options.device;
  if (transmit < 0) transmit = options.channel == kOmni ? 0 : options.channel;
  s[setup::kTransmitChannel] = static_cast<uint8_t>(transmit & 0x0F);
  s[setup::kProgramChange] = 1;
  s[setup::kControlChange] = 1;
  s[setup::kPitchBend] = 1;
  s[setup::kNoteSwitch] = 0;
  s[setup::kSystemExclusive] = options.exclusive ? 1 : 0;
  s[setup::kMemoryProtect] = options.protect ? 1 : 0;
  s[setup::kCombine] = 1;
  s[setup::kAftertouch] = 0;
  std::memcpy(s.data() + setup::kGreeting, kGreeting, setup::kGreetingLength);
  return s;
}

// Program p recalls voice p (I01-C32).
ProgramChangeTable initial_program_change_table() {
  ProgramChangeTable t{};
  for (size_t p = 0; p < 128; ++p) {
    t[2 * p] = 0;
    t[2 * p + 1] = static_cast<uint8_t>(p);
  }
  return t;
}

Effects initial_effects() {
  Effects e{};
  e[1] = 24;  // delay pitch shift: none
  return e;
}

// Equal temperament: every key its own note, no fine shift. The note byte
// holds 13-108 only.
OctaveTuning initial_octave_tuning() {
  OctaveTuning t{};
  for (size_t k = 0; k < 12; ++k) t[2 * k] = static_cast<uint8_t>(60 + k);
  return t;
}

FullTuning initial_full_tuning() {
  FullTuning t{};
  for (size_t k = 0; k < 128; ++k) t[2 * k] = static_cast<uint8_t>(std::clamp<size_t>(k, 13, 108));
  return t;
}

const PerformanceRecord& performance_template() {
  static const PerformanceRecord kTemplate = [] {
    PerformanceRecord r{};
    // Instrument 1: 8 notes on outputs I and II, voice I01, channel 1, LFO of
    // instrument 1, keys 0-127, detune centre, no note shift, volume 99. The
    // other seven have no notes.
    static constexpr uint8_t kFirst[8] = {0x68, 0x00, 0x20, 0x00, 0x7F, 0x07, 0x18, 0x63};
    static constexpr uint8_t kOthers[8] = {0x60, 0x00, 0x20, 0x00, 0x7F, 0x07, 0x18, 0x63};
    std::memcpy(r.data(), kFirst, 8);
    for (size_t i = 1; i < 8; ++i) std::memcpy(r.data() + 8 * i, kOthers, 8);
    std::memcpy(r.data() + tx81z::kPerformanceNameOffset, "SINGLE    ", tx81z::kNameLength);
    return r;
  }();
  return kTemplate;
}

VoiceEdit voice_edit_of(const uint8_t* r) {
  VoiceEdit e{};
  // Operator blocks in the record's order: OP4, OP2, OP3, OP1.
  for (size_t k = 0; k < 4; ++k) {
    const uint8_t* b = r + 10 * k;
    uint8_t* v = e.data() + 13 * k;
    v[0] = b[0] & 0x1F;         // attack rate
    v[1] = b[1] & 0x1F;         // decay 1 rate
    v[2] = b[2] & 0x1F;         // decay 2 rate
    v[3] = b[3] & 0x0F;         // release rate
    v[4] = b[4] & 0x0F;         // decay 1 level
    v[5] = b[5];                // level scaling
    v[6] = (b[9] >> 3) & 0x03;  // rate scaling
    v[7] = (b[6] >> 3) & 0x07;  // EG bias sensitivity
    v[8] = (b[6] >> 6) & 0x01;  // amplitude modulation enable
    v[9] = b[6] & 0x07;         // key velocity sensitivity
    v[10] = b[7];               // output level
    v[11] = b[8] & 0x3F;        // coarse frequency
    v[12] = b[9] & 0x07;        // detune
  }
  e[52] = r[40] & 0x07;                                  // algorithm
  e[53] = (r[40] >> 3) & 0x07;                           // feedback
  e[54] = r[41];                                         // LFO speed
  e[55] = r[42];                                         // LFO delay
  e[56] = r[43];                                         // pitch modulation depth
  e[57] = r[44];                                         // amplitude modulation depth
  e[58] = (r[40] >> 6) & 0x01;                           // LFO sync
  e[59] = r[45] & 0x03;                                  // LFO wave
  e[60] = (r[45] >> 4) & 0x07;                           // pitch modulation sensitivity
  e[61] = (r[45] >> 2) & 0x03;                           // amplitude modulation sensitivity
  e[62] = r[46] & 0x3F;                                  // transpose
  e[63] = (r[48] >> 3) & 0x01;                           // poly / mono
  e[64] = r[47] & 0x0F;                                  // pitch bend range
  e[65] = r[48] & 0x01;                                  // portamento mode
  e[66] = r[49];                                         // portamento time
  e[67] = r[50];                                         // foot control volume
  e[68] = (r[48] >> 2) & 0x01;                           // sustain foot switch
  e[69] = (r[48] >> 1) & 0x01;                           // portamento foot switch
  e[70] = (r[48] >> 4) & 0x01;                           // chorus
  for (size_t i = 0; i < 6; ++i) e[71 + i] = r[51 + i];  // wheel, breath
  for (size_t i = 0; i < tx81z::kNameLength; ++i) e[77 + i] = r[tx81z::kVoiceNameOffset + i];
  for (size_t i = 0; i < 6; ++i) e[87 + i] = r[67 + i];  // pitch EG
  return e;
}

AdditionalEdit additional_edit_of(const uint8_t* r) {
  AdditionalEdit e{};
  for (size_t k = 0; k < 4; ++k) {
    const uint8_t m = r[73 + 2 * k];
    const uint8_t n = r[74 + 2 * k];
    uint8_t* a = e.data() + 5 * k;
    a[0] = (m >> 3) & 0x01;  // fixed frequency
    a[1] = m & 0x07;         // fixed range
    a[2] = n & 0x0F;         // frequency fine
    a[3] = (n >> 4) & 0x07;  // wave
    a[4] = (m >> 4) & 0x03;  // EG shift
  }
  e[20] = r[81] & 0x07;  // reverb rate
  e[21] = r[82];         // foot control pitch
  e[22] = r[83];         // foot control amplitude
  return e;
}

PerformanceEdit performance_edit_of(const uint8_t* r) {
  PerformanceEdit e{};
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t* p = r + 8 * i;
    uint8_t* c = e.data() + 12 * i;
    c[0] = p[0] & 0x0F;          // maximum notes
    c[1] = (p[0] >> 4) & 0x01;   // voice number, high bit
    c[2] = p[1];                 // voice number, low seven bits
    c[3] = p[2] & 0x1F;          // receive channel
    c[4] = p[3];                 // low note limit
    c[5] = p[4];                 // high note limit
    c[6] = p[5] & 0x0F;          // detune
    c[7] = p[6] & 0x3F;          // note shift
    c[8] = p[7];                 // volume
    c[9] = (p[0] >> 5) & 0x03;   // output assign
    c[10] = (p[2] >> 5) & 0x03;  // LFO select
    c[11] = (p[6] >> 6) & 0x01;  // micro-tuning on
  }
  e[96] = r[64] & 0x0F;         // micro-tuning table
  e[97] = r[65] & 0x01;         // assign mode
  e[98] = (r[65] >> 1) & 0x03;  // effect
  e[99] = (r[65] >> 3) & 0x0F;  // micro-tuning key
  for (size_t i = 0; i < tx81z::kNameLength; ++i) {
    e[100 + i] = r[tx81z::kPerformanceNameOffset + i];
  }
  return e;
}

}  // namespace sim
