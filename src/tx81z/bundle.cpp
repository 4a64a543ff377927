// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/bundle.h"

#include <algorithm>

#include "tx81z/kept_voice.h"
#include "tx81z/voice_edit.h"

namespace tx81z {
namespace {

constexpr size_t kInstrumentRecordSize = 8;  // in a PMEM record
constexpr size_t kInstrumentEditSize = 12;   // in a PCED
constexpr size_t kNotes = 0, kVoiceHigh = 1, kVoiceLow = 2;
constexpr size_t kPcedNameOffset = 100;
constexpr size_t kTaggedDataOffset = 16;  // behind the ten-byte tag
constexpr char kPcedTag[] = "LM  8976PE";
constexpr int kVoicesInBank = 32;

bool is_whole(const SysExMessage& m, MessageKind kind) {
  return m.kind == kind && !m.truncated && m.expected_count != 0 &&
         m.data_count == m.expected_count && m.declared_count == m.expected_count;
}

std::string joined(const std::vector<int>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

std::string quoted_name(std::span<const uint8_t> raw) {
  std::string name = printable_name(raw);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return "\"" + name + "\"";
}

}  // namespace

PerformanceParameters pced_of_record(std::span<const uint8_t, kPerformanceRecordSize> r) {
  PerformanceParameters e{};
  for (size_t i = 0; i < kInstruments; ++i) {
    const uint8_t* p = r.data() + kInstrumentRecordSize * i;
    uint8_t* c = e.data() + kInstrumentEditSize * i;
    c[0] = p[0] & 0x0F;          // max notes
    c[1] = (p[0] >> 4) & 0x01;   // voice number, bit 7
    c[2] = p[1] & 0x7F;          // voice number, low seven bits
    c[3] = p[2] & 0x1F;          // receive channel
    c[4] = p[3] & 0x7F;          // low note limit
    c[5] = p[4] & 0x7F;          // high note limit
    c[6] = p[5] & 0x0F;          // detune
    c[7] = p[6] & 0x3F;          // note shift
    c[8] = p[7] & 0x7F;          // volume
    c[9] = (p[0] >> 5) & 0x03;   // output assign
    c[10] = (p[2] >> 5) & 0x03;  // LFO select
    c[11] = (p[6] >> 6) & 0x01;  // micro-tune on
  }
  e[96] = r[64] & 0x0F;         // micro-tune table
  e[97] = r[65] & 0x01;         // assign mode
  e[98] = (r[65] >> 1) & 0x03;  // effect select
  e[99] = (r[65] >> 3) & 0x0F;  // micro-tune key
  for (size_t i = 0; i < kNameLength; ++i) {
    e[kPcedNameOffset + i] = r[kPerformanceNameOffset + i] & 0x7F;
  }
  return e;
}

std::array<uint8_t, kPerformanceRecordSize> record_of_pced(const PerformanceParameters& e) {
  std::array<uint8_t, kPerformanceRecordSize> r{};
  for (size_t i = 0; i < kInstruments; ++i) {
    const uint8_t* c = e.data() + kInstrumentEditSize * i;
    uint8_t* p = r.data() + kInstrumentRecordSize * i;
    p[0] = static_cast<uint8_t>((c[0] & 0x0F) | (c[1] & 0x01) << 4 | (c[9] & 0x03) << 5);
    p[1] = c[2] & 0x7F;
    p[2] = static_cast<uint8_t>((c[3] & 0x1F) | (c[10] & 0x03) << 5);
    p[3] = c[4] & 0x7F;
    p[4] = c[5] & 0x7F;
    p[5] = c[6] & 0x0F;
    p[6] = static_cast<uint8_t>((c[7] & 0x3F) | (c[11] & 0x01) << 6);
    p[7] = c[8] & 0x7F;
  }
  r[64] = e[96] & 0x0F;
  r[65] = static_cast<uint8_t>((e[97] & 0x01) | (e[98] & 0x03) << 1 | (e[99] & 0x0F) << 3);
  for (size_t i = 0; i < kNameLength; ++i) {
    r[kPerformanceNameOffset + i] = e[kPcedNameOffset + i] & 0x7F;
  }
  return r;
}

std::vector<uint8_t> pced_dump(const PerformanceParameters& performance, int device) {
  std::vector<uint8_t> dump(kPerformanceEditDumpSize, 0);
  const uint8_t header[] = {kSysExStart, kYamaha, static_cast<uint8_t>(device & 0x0F),
                            0x7E,        0x00,    0x78};
  std::copy(std::begin(header), std::end(header), dump.begin());
  std::copy_n(kPcedTag, kNameLength, dump.begin() + 6);
  std::copy(performance.begin(), performance.end(), dump.begin() + kTaggedDataOffset);
  dump[dump.size() - 2] = bulk_checksum(dump);
  dump.back() = kSysExEnd;
  return dump;
}

std::optional<PerformanceParameters> pced_in(const SysExMessage& message) {
  if (!is_whole(message, MessageKind::kPerformanceEdit) ||
      message.bytes.size() != kPerformanceEditDumpSize) {
    return std::nullopt;
  }
  PerformanceParameters e;
  std::copy_n(message.bytes.begin() + kTaggedDataOffset, e.size(), e.begin());
  return e;
}

int instrument_notes(const PerformanceParameters& performance, int instrument) {
  return performance[kInstrumentEditSize * static_cast<size_t>(instrument) + kNotes];
}

int instrument_voice(const PerformanceParameters& performance, int instrument) {
  const size_t base = kInstrumentEditSize * static_cast<size_t>(instrument);
  return performance[base + kVoiceHigh] * 128 + performance[base + kVoiceLow];
}

void set_instrument_voice(PerformanceParameters& performance, int instrument, int voice) {
  const size_t base = kInstrumentEditSize * static_cast<size_t>(instrument);
  performance[base + kVoiceHigh] = static_cast<uint8_t>((voice >> 7) & 0x01);
  performance[base + kVoiceLow] = static_cast<uint8_t>(voice & 0x7F);
}

std::string pced_name(const PerformanceParameters& performance) {
  return printable_name(std::span(performance).subspan(kPcedNameOffset, kNameLength));
}

std::string voice_number_label(int voice) {
  if (voice < 0 || voice > kHighestVoiceNumber) return "#" + std::to_string(voice);
  static constexpr char kBanks[] = "IABCD";
  const int number = voice % kVoicesInBank + 1;
  return std::string(1, kBanks[voice / kVoicesInBank]) + (number < 10 ? "0" : "") +
         std::to_string(number);
}

bool is_internal_voice(int voice) { return voice >= 0 && voice < kVoicesInBank; }

std::vector<int> internal_voices_played(const PerformanceParameters& performance) {
  std::vector<int> voices;
  for (int i = 0; i < kInstruments; ++i) {
    const int voice = instrument_voice(performance, i);
    if (instrument_notes(performance, i) > 0 && is_internal_voice(voice)) voices.push_back(voice);
  }
  std::sort(voices.begin(), voices.end());
  voices.erase(std::unique(voices.begin(), voices.end()), voices.end());
  return voices;
}

std::vector<int> instruments_playing(const PerformanceParameters& performance, int voice) {
  std::vector<int> instruments;
  for (int i = 0; i < kInstruments; ++i) {
    if (instrument_notes(performance, i) > 0 && instrument_voice(performance, i) == voice) {
      instruments.push_back(i + 1);
    }
  }
  return instruments;
}

std::vector<uint8_t> bundle_file_bytes(const Bundle& bundle) {
  std::vector<uint8_t> bytes = pced_dump(bundle.performance);
  for (const BundleVoice& voice : bundle.voices) {
    const std::vector<uint8_t> dumps = edit_buffer_dumps(unpack_voice(voice.record));
    bytes.insert(bytes.end(), dumps.begin(), dumps.end());
  }
  return bytes;
}

std::optional<Bundle> read_bundle(std::span<const SysExMessage> messages, std::string& why) {
  size_t at = 0;
  std::optional<PerformanceParameters> performance;
  for (; at < messages.size() && !performance; ++at) performance = pced_in(messages[at]);
  if (!performance) {
    why = "no whole performance edit buffer (PCED) in it: not a bundle";
    return std::nullopt;
  }
  Bundle bundle;
  bundle.performance = *performance;
  const std::vector<int> played = internal_voices_played(bundle.performance);
  std::vector<VoiceRecord> records;
  for (; at < messages.size(); ++at) {
    if (messages[at].kind != MessageKind::kSingleVoice) continue;
    const std::optional<VoiceRecord> record = edit_buffer_record(messages, at);
    if (!record) {
      why = "voice " + std::to_string(records.size() + 1) + " of the bundle is not whole";
      return std::nullopt;
    }
    records.push_back(*record);
  }
  if (records.size() != played.size()) {
    why = "its performance plays " + std::to_string(played.size()) + " internal voice" +
          (played.size() == 1 ? "" : "s") + " but it holds " + std::to_string(records.size()) +
          ": not a whole bundle";
    return std::nullopt;
  }
  for (size_t k = 0; k < played.size(); ++k) bundle.voices.push_back({played[k], records[k]});
  return bundle;
}

std::vector<std::string> bundle_parts_text(std::span<const SysExMessage> messages) {
  std::string why;
  const std::optional<Bundle> bundle = read_bundle(messages, why);
  if (!bundle) return {};
  const PerformanceParameters& p = bundle->performance;
  // A lone performance that plays no internal voice is a PCED file, not a
  // bundle, unless it plays presets only.
  if (bundle->voices.empty()) {
    bool any_notes = false;
    for (int i = 0; i < kInstruments; ++i) any_notes = any_notes || instrument_notes(p, i) > 0;
    if (!any_notes) return {};
  }
  std::vector<std::string> lines;
  const size_t count = bundle->voices.size();
  lines.push_back("bundle: performance " +
                  quoted_name(std::span(p).subspan(kPcedNameOffset, kNameLength)) + " with " +
                  std::to_string(count) + " internal voice" + (count == 1 ? "" : "s"));
  for (size_t k = 0; k < count; ++k) {
    const BundleVoice& v = bundle->voices[k];
    const std::vector<int> instruments = instruments_playing(p, v.number);
    lines.push_back("bundle: " + voice_number_label(v.number) + " " +
                    quoted_name(std::span(v.record).subspan(kVoiceNameOffset, kNameLength)) +
                    " (voice " + std::to_string(k + 1) + " of the bundle) for instrument" +
                    (instruments.size() == 1 ? " " : "s ") + joined(instruments));
  }
  for (int i = 0; i < kInstruments; ++i) {
    const int voice = instrument_voice(p, i);
    if (instrument_notes(p, i) > 0 && !is_internal_voice(voice)) {
      lines.push_back("bundle: " + voice_number_label(voice) + " preset voice for instrument " +
                      std::to_string(i + 1));
    }
  }
  return lines;
}

VoicePlacing place_voices(const Bundle& bundle, std::span<const VoiceRecord, kVoiceCount> bank,
                          std::optional<int> at) {
  VoicePlacing placing;
  const KeptVoiceBytes initialised = voice_as_kept(initialised_voice());
  std::array<bool, kVoiceCount> taken{};
  std::vector<size_t> unplaced;
  for (size_t k = 0; k < bundle.voices.size(); ++k) {
    const BundleVoice& v = bundle.voices[k];
    placing.places.push_back({v.number, 0, false, false});
    if (at) continue;
    const KeptVoiceBytes kept = voice_as_kept(record_as_kept(v.record));
    for (int s = 0; s < kVoiceCount; ++s) {
      if (!taken[static_cast<size_t>(s)] && voice_as_kept(bank[static_cast<size_t>(s)]) == kept) {
        placing.places.back().slot = s + 1;
        placing.places.back().already_there = true;
        taken[static_cast<size_t>(s)] = true;
        break;
      }
    }
    if (placing.places.back().slot == 0) unplaced.push_back(k);
  }
  if (at) {
    const int needed = static_cast<int>(bundle.voices.size());
    const int left = kVoiceCount - *at + 1;
    if (*at < 1 || left < 1) {
      placing.failure = "--at names a slot 1-32";
    } else if (needed > left) {
      placing.failure = std::to_string(needed) + " voices from " + slot_label("V", *at) +
                        " on, but only " + std::to_string(left) + " slot" +
                        (left == 1 ? " is" : "s are") + " left";
    }
    if (!placing.ok()) return placing;
    for (size_t k = 0; k < bundle.voices.size(); ++k) {
      const int slot = *at + static_cast<int>(k);
      VoicePlace& place = placing.places[k];
      place.slot = slot;
      const VoiceRecord& there = bank[static_cast<size_t>(slot - 1)];
      place.already_there =
          voice_as_kept(there) == voice_as_kept(record_as_kept(bundle.voices[k].record));
      place.replaces = !place.already_there && voice_as_kept(there) != initialised;
    }
    return placing;
  }
  std::vector<int> free;
  for (int s = 0; s < kVoiceCount; ++s) {
    if (!taken[static_cast<size_t>(s)] &&
        voice_as_kept(bank[static_cast<size_t>(s)]) == initialised)
      free.push_back(s + 1);
  }
  if (unplaced.size() > free.size()) {
    placing.failure = "the bundle needs " + std::to_string(unplaced.size()) + " free slot" +
                      (unplaced.size() == 1 ? "" : "s") + " but the bank has " +
                      std::to_string(free.size()) +
                      " (a free slot holds the initialised voice); choose slots with --at N";
    return placing;
  }
  for (size_t u = 0; u < unplaced.size(); ++u) placing.places[unplaced[u]].slot = free[u];
  return placing;
}

PerformanceParameters with_voices_moved(const PerformanceParameters& performance,
                                        const std::map<int, int>& moves) {
  PerformanceParameters moved = performance;
  for (int i = 0; i < kInstruments; ++i) {
    const auto it = moves.find(instrument_voice(performance, i));
    if (it != moves.end()) set_instrument_voice(moved, i, it->second);
  }
  return moved;
}

}  // namespace tx81z
