// SPDX-License-Identifier: GPL-3.0-or-later
// A bundle: one performance with the internal voices it plays, in one file
// of plain System Exclusive messages. It holds the performance as the
// TX81Z's performance edit buffer takes it (PCED), then each internal voice
// (I01-I32) its instruments with notes play, once, in the order of their
// voice numbers, as the voice edit buffer takes it (ACED then VCED). Preset
// voices (A01-D32) are the synthesizer's own and travel as their numbers.
// Sent as it is, a bundle writes no memory of the synthesizer: it loads its
// edit buffers only. Free of I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tx81z/bank_builder.h"
#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"
#include "tx81z/performance_params.h"

namespace tx81z {

bool is_internal_voice(int voice);  // I01-I32

// The internal voices (0-31) that the instruments with notes play, each
// once, lowest first: the voices a bundle carries, in its order.
std::vector<int> internal_voices_played(const PerformanceEdit& performance);

// The instruments (1-8) with notes that play `voice`.
std::vector<int> instruments_playing(const PerformanceEdit& performance, int voice);

struct BundleVoice {
  int number = 0;  // 0-31: I01-I32
  VoiceRecord record{};
};

struct Bundle {
  PerformanceEdit performance{};
  std::vector<BundleVoice> voices;  // internal_voices_played() order
};

// The bundle file: the PCED, then ACED and VCED of each voice.
std::vector<uint8_t> bundle_file_bytes(const Bundle& bundle);

// The bundle in a file's messages: its first whole PCED and the voices
// (whole VCEDs, each with the ACED just before it) that follow. Nothing,
// and `why`, when there is no PCED or the voices are not the ones its
// instruments play.
std::optional<Bundle> read_bundle(std::span<const SysExMessage> messages, std::string& why);

// What a bundle holds, as lines for a listing ("performance ...", then a
// line a voice, then the preset voices): nothing when `messages` hold no
// bundle. A file with one PCED and nothing else is not listed as a bundle.
std::vector<std::string> bundle_parts_text(std::span<const SysExMessage> messages);

// Where unbundling puts each voice of a bundle into a Voice bank's 32
// records (slot 1-32).
struct VoicePlace {
  int number = 0;              // the voice's number in the bundle's performance (0-31)
  int slot = 0;                // 1-32
  bool already_there = false;  // the bank holds that very voice there
  bool replaces = false;       // a voice other than the initialised one is overwritten
};
struct VoicePlacing {
  std::vector<VoicePlace> places;  // in the bundle's order
  std::string failure;             // empty when every voice has a place
  bool ok() const { return failure.empty(); }
};

// A voice the bank already holds (as a TX81Z keeps it, name and all) is
// played where it stands. Without `at`, each other voice goes into the
// first free slot: one that holds the initialised voice. With `at`, the
// voices go into slots at, at+1, ... whatever those hold.
VoicePlacing place_voices(const Bundle& bundle, std::span<const VoiceRecord, kVoiceCount> bank,
                          std::optional<int> at);

// The performance with its instruments' voice numbers moved as `moves`
// says (old number -> new number); other numbers as they were.
PerformanceEdit with_voices_moved(const PerformanceEdit& performance,
                                  const std::map<int, int>& moves);

}  // namespace tx81z
