// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/bundle.h"

#include <algorithm>

#include "tx81z/kept_voice.h"
#include "tx81z/voice_edit.h"

namespace tx81z {
namespace {

// Packs a performance and its internal voices into one run of messages, reads such a run back,
// describes it, and finds bank slots for its voices. The file carries no voice numbers, so voices
// and numbers are tied by position alone: internal_voices_played() gives the sorted list, and the
// k-th voice in the file belongs to its k-th number. Writing, reading and listing all depend on
// that order. Placing voices and renumbering the performance are separate steps: place_voices()
// answers with slots from 1, while a performance stores voice numbers from 0.
constexpr size_t kNameByte = 100;  // in a PCED
constexpr int kVoicesInBank = 32;

int notes_of(const PerformanceEdit& performance, int instrument) {
  return value_of(performance, instrument_param(PerfParam::kMaxNotes, instrument));
}

int voice_of(const PerformanceEdit& performance, int instrument) {
  return value_of(performance, instrument_param(PerfParam::kVoice, instrument));
}

// A voice number as the synthesizer shows it, "#200" for one no TX81Z has.
std::string voice_label(int voice) {
  return voice <= kHighestVoice ? voice_number_text(voice) : "#" + std::to_string(voice);
}

// The last number is joined with "and", the others with commas: 1, 2, 5 gives "1, 2 and 5", and a
// single number stands alone.
std::string joined(const std::vector<int>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

// Trailing spaces, the padding of a fixed-length name, are dropped; a name of spaces alone becomes
// an empty pair of quotes.
std::string quoted_name(std::span<const uint8_t> raw) {
  std::string name = printable_name(raw);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return "\"" + name + "\"";
}

}  // namespace

bool is_internal_voice(int voice) { return voice >= 0 && voice < kVoicesInBank; }

std::vector<int> internal_voices_played(const PerformanceEdit& performance) {
  std::vector<int> voices;
  for (int i = 1; i <= kInstrumentCount; ++i) {
    const int voice = voice_of(performance, i);
    // An instrument with no notes is silent, so its voice number doesn't count, whatever it holds.
    if (notes_of(performance, i) > 0 && is_internal_voice(voice)) voices.push_back(voice);
  }
  // Sorting comes first because std::unique drops only neighbouring repeats: instruments playing
  // 7, 3, 7 give 3, 7.
  std::sort(voices.begin(), voices.end());
  voices.erase(std::unique(voices.begin(), voices.end()), voices.end());
  return voices;
}

std::vector<int> instruments_playing(const PerformanceEdit& performance, int voice) {
  std::vector<int> instruments;
  for (int i = 1; i <= kInstrumentCount; ++i) {
    if (notes_of(performance, i) > 0 && voice_of(performance, i) == voice) {
      instruments.push_back(i);
    }
  }
  return instruments;
}

// The voices' numbers are not written, so bundle.voices must be in internal_voices_played() order,
// or read_bundle() will give the voices each other's numbers.
std::vector<uint8_t> bundle_file_bytes(const Bundle& bundle) {
  std::vector<uint8_t> bytes = performance_edit_dump(bundle.performance);
  for (const BundleVoice& voice : bundle.voices) {
    const std::vector<uint8_t> dumps = edit_buffer_dumps(unpack_voice(voice.record));
    bytes.insert(bytes.end(), dumps.begin(), dumps.end());
  }
  return bytes;
}

std::optional<Bundle> read_bundle(std::span<const SysExMessage> messages, std::string& why) {
  size_t at = 0;
  std::optional<PerformanceEdit> performance;
  // The step to the next message runs before the test that ends the loop, so `at` ends just past
  // the performance found, and voices ahead of it are ignored.
  for (; at < messages.size() && !performance; ++at)
    performance = performance_edit_in(messages[at]);
  if (!performance) {
    why = "no whole performance edit buffer (PCED) in it: not a bundle";
    return std::nullopt;
  }
  Bundle bundle;
  bundle.performance = *performance;
  const std::vector<int> played = internal_voices_played(bundle.performance);
  std::vector<VoiceRecord> records;
  for (; at < messages.size(); ++at) {
    // A VCED marks each voice; edit_buffer_record() gets the whole list and the index because a
    // voice's ACED is a separate message before it.
    if (messages[at].kind != MessageKind::kSingleVoice) continue;
    const std::optional<VoiceRecord> record = edit_buffer_record(messages, at);
    if (!record) {
      why = "voice " + std::to_string(records.size() + 1) + " of the bundle is not whole";
      return std::nullopt;
    }
    records.push_back(*record);
  }
  // The count is all that is checked between voices and performance. It must match before the
  // pairing below, which indexes `records` by positions in `played`.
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
  const PerformanceEdit& p = bundle->performance;
  // A lone performance that plays no internal voice is a PCED file, not a
  // bundle, unless it plays presets only.
  if (bundle->voices.empty()) {
    bool any_notes = false;
    for (int i = 1; i <= kInstrumentCount; ++i) any_notes = any_notes || notes_of(p, i) > 0;
    if (!any_notes) return {};
  }
  std::vector<std::string> lines;
  const size_t count = bundle->voices.size();
  lines.push_back("bundle: performance " +
                  quoted_name(std::span(p.pced).subspan(kNameByte, kNameLength)) + " with " +
                  std::to_string(count) + " internal voice" + (count == 1 ? "" : "s"));
  for (size_t k = 0; k < count; ++k) {
    const BundleVoice& v = bundle->voices[k];
    const std::vector<int> instruments = instruments_playing(p, v.number);
    lines.push_back("bundle: " + voice_label(v.number) + " " +
                    quoted_name(std::span(v.record).subspan(kVoiceNameOffset, kNameLength)) +
                    " (voice " + std::to_string(k + 1) + " of the bundle) for instrument" +
                    (instruments.size() == 1 ? " " : "s ") + joined(instruments));
  }
  // Presets are listed by instrument, so one shared by two instruments gets two lines, unlike an
  // internal voice.
  for (int i = 1; i <= kInstrumentCount; ++i) {
    const int voice = voice_of(p, i);
    if (notes_of(p, i) > 0 && !is_internal_voice(voice)) {
      lines.push_back("bundle: " + voice_label(voice) + " preset voice for instrument " +
                      std::to_string(i));
    }
  }
  return lines;
}

// On failure `places` still has an entry for each voice, but those not given a place keep slot 0,
// so check ok() before using the slots.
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
      // A slot answers for one voice only: if two bundle voices are equal and the bank holds one
      // copy, the second needs a slot of its own.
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
    // Slot `at` itself counts: with 32 slots, 30 leaves three (30, 31, 32) and 33 leaves none.
    const int left = kVoiceCount - *at + 1;
    if (*at < 1 || left < 1) {
      placing.failure = "--at names a slot 1-32";
    } else if (needed > left) {
      placing.failure = std::to_string(needed) + " voices from " + slot_label("V", *at) +
                        " on, but only " + std::to_string(left) + " slot" +
                        (left == 1 ? " is" : "s are") + " left";
    }
    // Returning here keeps the loop below from indexing past the end of `bank`.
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
    // Slots already matched are skipped because a bundle may itself carry the initialised voice;
    // its slot would otherwise look free and be given to another voice.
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
  // Lowest free slots go first, in bundle order. `replaces` stays false, since only initialised
  // voices are overwritten.
  for (size_t u = 0; u < unplaced.size(); ++u) placing.places[unplaced[u]].slot = free[u];
  return placing;
}

PerformanceEdit with_voices_moved(const PerformanceEdit& performance,
                                  const std::map<int, int>& moves) {
  PerformanceEdit moved = performance;
  for (int i = 1; i <= kInstrumentCount; ++i) {
    // Looking up the number in the untouched `performance`, once per instrument, lets moves cross:
    // with 3 -> 5 and 5 -> 3 the two swap instead of merging. Instruments without notes are
    // renumbered too.
    const auto it = moves.find(voice_of(performance, i));
    if (it != moves.end()) set_value(moved, instrument_param(PerfParam::kVoice, i), it->second);
  }
  return moved;
}

}  // namespace tx81z
