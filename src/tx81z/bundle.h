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

constexpr int kInstruments = 8;
constexpr size_t kPerformanceEditDataSize = 110;  // PCED data bytes
constexpr int kHighestVoiceNumber = 159;  // D32

// The 110 PCED parameters: 12 an instrument (max notes, voice MSB, voice
// LSB, ...), then the performance's common ones and its name at 100-109.
using PerformanceParameters = std::array<uint8_t, kPerformanceEditDataSize>;

// The edit-buffer parameters of a 76-byte PMEM record, field for field.
PerformanceParameters pced_of_record(std::span<const uint8_t, kPerformanceRecordSize> record);

// The 76-byte PMEM record of the parameters, field for field: what a
// Performance bank holds of them.
std::array<uint8_t, kPerformanceRecordSize> record_of_pced(
    const PerformanceParameters& performance);

// F0 43 0n 7E 00 78 "LM  8976PE" PCED cs F7 (128 bytes), n = `device`.
std::vector<uint8_t> pced_dump(const PerformanceParameters& performance, int device = 0);

// The PCED data of a whole PCED message (the checksum is not looked at).
std::optional<PerformanceParameters> pced_in(const SysExMessage& message);

// Instrument `instrument` (0-7): its max notes and its voice number
// (MSB * 128 + LSB: 0-31 I01-I32, 32-159 A01-D32).
int instrument_notes(const PerformanceParameters& performance, int instrument);
int instrument_voice(const PerformanceParameters& performance, int instrument);
void set_instrument_voice(PerformanceParameters& performance, int instrument, int voice);
std::string pced_name(const PerformanceParameters& performance);  // printable

// A voice number as the synthesizer shows it: I01-I32, A01-D32; "#200"
// for a number no TX81Z has.
std::string voice_number_label(int voice);
bool is_internal_voice(int voice);  // I01-I32

// The internal voices (0-31) that the instruments with notes play, each
// once, lowest first: the voices a bundle carries, in its order.
std::vector<int> internal_voices_played(const PerformanceParameters& performance);

// The instruments (1-8) with notes that play `voice`.
std::vector<int> instruments_playing(const PerformanceParameters& performance, int voice);

struct BundleVoice {
  int number = 0;  // 0-31: I01-I32
  VoiceRecord record{};
};

struct Bundle {
  PerformanceParameters performance{};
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
PerformanceParameters with_voices_moved(const PerformanceParameters& performance,
                                        const std::map<int, int>& moves);

}  // namespace tx81z
