// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/voice_edit.h"

#include <cstring>
#include <string>

namespace tx81z {
namespace {

constexpr size_t kOperators = 4;            // OP4, OP2, OP3, OP1 in record and edit buffer alike
constexpr size_t kRecordOperatorSize = 10;  // VMEM bytes of one operator
constexpr size_t kEditOperatorSize = 13;    // VCED parameters of one operator
constexpr size_t kExtrasOperatorSize = 5;   // ACED parameters of one operator
constexpr size_t kOp1 = 3;                  // the last of the four operator blocks

constexpr char kVoiceExtrasTag[] = "LM  8976AE";

uint8_t bits(uint8_t byte, int first, int count) {
  return static_cast<uint8_t>((byte >> first) & ((1u << count) - 1));
}

std::vector<uint8_t> close_dump(std::vector<uint8_t> dump) {
  dump.push_back(0);
  dump.push_back(kSysExEnd);
  dump[dump.size() - 2] = bulk_checksum(dump);
  return dump;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 3 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<VoiceSlot> parse_voice_slot(std::string_view text) {
  VoiceSlot slot;
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (!all_digits(text.substr(0, colon))) return std::nullopt;
    slot.bank = std::stoi(std::string(text.substr(0, colon)));
    text.remove_prefix(colon + 1);
    if (slot.bank < 1) return std::nullopt;
  }
  if (!text.empty() && (text.front() == 'V' || text.front() == 'v')) text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  slot.number = std::stoi(std::string(text));
  if (slot.number < 1 || slot.number > kVoiceCount) return std::nullopt;
  return slot;
}

VoiceEdit unpack_voice(std::span<const uint8_t, kVoiceRecordSize> r) {
  VoiceEdit voice;
  auto& v = voice.vced;
  for (size_t k = 0; k < kOperators; ++k) {
    const uint8_t* op = r.data() + k * kRecordOperatorSize;
    uint8_t* p = v.data() + k * kEditOperatorSize;
    p[0] = bits(op[0], 0, 5);   // AR
    p[1] = bits(op[1], 0, 5);   // D1R
    p[2] = bits(op[2], 0, 5);   // D2R
    p[3] = bits(op[3], 0, 4);   // RR
    p[4] = bits(op[4], 0, 4);   // D1L
    p[5] = bits(op[5], 0, 7);   // level scaling
    p[6] = bits(op[9], 3, 2);   // rate scaling
    p[7] = bits(op[6], 3, 3);   // EG bias sensitivity
    p[8] = bits(op[6], 6, 1);   // amplitude modulation enable
    p[9] = bits(op[6], 0, 3);   // key velocity sensitivity
    p[10] = bits(op[7], 0, 7);  // output level
    p[11] = bits(op[8], 0, 6);  // coarse frequency
    p[12] = bits(op[9], 0, 3);  // detune
  }
  v[52] = bits(r[40], 0, 3);  // algorithm
  v[53] = bits(r[40], 3, 3);  // feedback
  v[54] = bits(r[41], 0, 7);  // LFO speed
  v[55] = bits(r[42], 0, 7);  // LFO delay
  v[56] = bits(r[43], 0, 7);  // pitch modulation depth
  v[57] = bits(r[44], 0, 7);  // amplitude modulation depth
  v[58] = bits(r[40], 6, 1);  // LFO sync
  v[59] = bits(r[45], 0, 2);  // LFO wave
  v[60] = bits(r[45], 4, 3);  // pitch modulation sensitivity
  v[61] = bits(r[45], 2, 2);  // amplitude modulation sensitivity
  v[62] = bits(r[46], 0, 6);  // transpose
  v[63] = bits(r[48], 3, 1);  // poly / mono
  v[64] = bits(r[47], 0, 4);  // pitch-bend range
  v[65] = bits(r[48], 0, 1);  // portamento mode
  v[66] = bits(r[49], 0, 7);  // portamento time
  v[67] = bits(r[50], 0, 7);  // foot controller volume
  v[68] = bits(r[48], 2, 1);  // sustain foot switch
  v[69] = bits(r[48], 1, 1);  // portamento foot switch
  v[70] = bits(r[48], 4, 1);  // chorus (DX21)
  for (size_t i = 0; i < 6; ++i) v[71 + i] = bits(r[51 + i], 0, 7);  // wheel and breath
  for (size_t i = 0; i < kNameLength; ++i) v[77 + i] = bits(r[kVoiceNameOffset + i], 0, 7);
  for (size_t i = 0; i < 6; ++i) v[87 + i] = bits(r[67 + i], 0, 7);  // pitch EG rates, levels

  auto& a = voice.aced;
  for (size_t k = 0; k < kOperators; ++k) {
    const uint8_t m = r[73 + 2 * k];
    const uint8_t m1 = r[74 + 2 * k];
    uint8_t* p = a.data() + k * kExtrasOperatorSize;
    p[0] = bits(m, 3, 1);                  // fixed frequency
    p[1] = bits(m, 0, 3);                  // fixed range
    p[2] = bits(m1, 0, 4);                 // frequency fine
    p[3] = bits(m1, 4, 3);                 // waveform
    p[4] = k == kOp1 ? 0 : bits(m, 4, 2);  // EG shift
  }
  a[20] = bits(r[81], 0, 3);  // reverb rate
  a[21] = bits(r[82], 0, 7);  // foot controller pitch
  a[22] = bits(r[83], 0, 7);  // foot controller amplitude
  return voice;
}

std::vector<uint8_t> voice_extras_dump(const VoiceEdit& voice, int device) {
  std::vector<uint8_t> dump{kSysExStart, kYamaha, 0x00, 0x7E, 0x00, 0x21};
  dump.insert(dump.end(), kVoiceExtrasTag, kVoiceExtrasTag + std::strlen(kVoiceExtrasTag));
  dump.insert(dump.end(), voice.aced.begin(), voice.aced.end());
  return addressed(close_dump(std::move(dump)), static_cast<uint8_t>(device));
}

std::vector<uint8_t> single_voice_dump(const VoiceEdit& voice, int device) {
  std::vector<uint8_t> dump{kSysExStart, kYamaha, 0x00, 0x03, 0x00, 0x5D};
  dump.insert(dump.end(), voice.vced.begin(), voice.vced.end());
  return addressed(close_dump(std::move(dump)), static_cast<uint8_t>(device));
}

std::vector<uint8_t> edit_buffer_dumps(const VoiceEdit& voice, int device) {
  std::vector<uint8_t> bytes = voice_extras_dump(voice, device);
  const std::vector<uint8_t> vced = single_voice_dump(voice, device);
  bytes.insert(bytes.end(), vced.begin(), vced.end());
  return bytes;
}

}  // namespace tx81z
