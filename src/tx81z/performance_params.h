// SPDX-License-Identifier: GPL-3.0-or-later
// Every parameter of a TX81Z performance as an editor shows and changes it:
// the eight instruments' values and the performance's own, each with its
// place in the performance edit buffer (PCED), its range, the parameter
// change that carries it and how the synthesizer shows it; the unit's rules
// kept (at most 8 notes in all, the two instrument LFOs named by the first
// and second instrument with notes); a PMEM record unpacked into the edit
// buffer and packed back with every byte kept. Free of I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"

namespace tx81z {

constexpr size_t kPerformanceEditParameters = 110;  // PCED data bytes
constexpr size_t kPerformanceEditDumpSize = 128;
constexpr int kInstrumentCount = 8;
constexpr int kInstrumentParameters = 12;  // PCED bytes 12i .. 12i+11
constexpr int kMostNotes = 8;              // over all instruments
constexpr int kHighestVoice = 159;         // D32
constexpr uint8_t kPerformanceParameterGroup = 0x10;

using PerformanceRecord = std::array<uint8_t, kPerformanceRecordSize>;

// The performance edit buffer: byte k is parameter-change number k.
struct PerformanceEdit {
  std::array<uint8_t, kPerformanceEditParameters> pced{};
  bool operator==(const PerformanceEdit&) const = default;
};

enum class PerfParam : uint8_t {
  // an instrument's
  kMaxNotes,
  kVoice,  // 0-159, I01-I32 then A01-D32; sent as MSB (12i+1) then LSB (12i+2)
  kReceiveChannel,
  kLowLimit,
  kHighLimit,
  kDetune,
  kNoteShift,
  kVolume,
  kOutAssign,
  kLfoSelect,
  kMicroTune,
  // the performance's
  kMicroTuneTable,
  kAssignMode,
  kEffectSelect,
  kMicroTuneKey,
  kNameCharacter,  // one of the ten
};

constexpr size_t kInstrumentParamCount = static_cast<size_t>(PerfParam::kMicroTune) + 1;  // 11

struct PerformanceParam {
  PerfParam param;
  int instrument = 0;  // 1-8; 0 for the performance's own
  int character = 0;   // 0-9, the name's characters
  uint8_t number = 0;  // the parameter-change number (the voice's: its MSB's)
  int low = 0;
  int high = 0;
  const char* label = "";
};

// The whole table: instrument 1's parameters (in the order of PerfParam),
// 2's ... 8's, then the performance's, then the name's ten characters.
std::span<const PerformanceParam> performance_params();

// One entry. `instrument` is 1-8, `character` 0-9; anything else throws
// std::out_of_range, as does an instrument's PerfParam asked of the
// performance and the other way round.
const PerformanceParam& instrument_param(PerfParam param, int instrument);
const PerformanceParam& performance_param(PerfParam param);
const PerformanceParam& performance_name_param(int character);

int value_of(const PerformanceEdit& performance, const PerformanceParam& p);

struct PerformanceRange {
  int low = 0;
  int high = 0;
};
// The values `p` takes in this performance: its range, and for an
// instrument's max notes no more than the lower instruments leave of 8.
PerformanceRange allowed_range(const PerformanceEdit& performance, const PerformanceParam& p);

// Sets `p` to `value` brought into allowed_range(). Notes given to an
// instrument past the 8 are taken from the instruments above it, the
// highest first, as the synthesizer's panel does. Returns the value set.
int set_value(PerformanceEdit& performance, const PerformanceParam& p, int value);

// Every value brought into its range as the synthesizer brings a
// performance it loads: anything above its range to its maximum (a voice
// above D32 to D32), a name character below blank to blank, and the
// instrument whose notes take the total past 8, and every instrument after
// it, given 0 notes.
void bring_into_range(PerformanceEdit& performance);

// The notes of all instruments together.
int notes_in_use(const PerformanceEdit& performance);
// The instrument (1-8) whose LFO is instrument LFO `which` (1 or 2): the
// first or the second instrument that has notes; 0 when there is none.
int lfo_instrument(const PerformanceEdit& performance, int which);

// "I01"-"I32", "A01"-"D32".
std::string voice_number_text(int voice);
// The voice a text names ("I07", "b12"), or nothing.
std::optional<int> parse_voice_number(std::string_view text);

// The value as the synthesizer shows it: the voice "I01"-"D32", channel
// 1-16 or "omn", key limits as notes ("C3"), detune -7..+7, note shift
// -24..+24, out assign "off", "I", "II", "I+II", LFO select "off", "vib"
// or the instrument it names ("inst3", "---" when there is none),
// "off"/"on", the micro-tune tables ("Oct.", "Full", then the presets by
// name), "norm"/"altr", the effects, the key (C, Db ... B; A, A# ... under
// pure minor, as the unit shows it); numbers for the rest.
std::string shown_value(const PerformanceEdit& performance, const PerformanceParam& p);

std::string performance_name(const PerformanceEdit& performance);
// Blank-padded or cut to ten, each character brought into 32-127.
void set_performance_name(PerformanceEdit& performance, std::string_view name);

// The messages that set `p` to `value`: F0 43 1n 10 pp dd F7, and for the
// voice two of them, its MSB (12i+1) first and then its LSB (12i+2).
std::vector<std::vector<uint8_t>> parameter_change(const PerformanceParam& p, int value,
                                                   int device);

// The parameter changes that make the synthesizer's edit buffer, holding
// `before`, hold `after`: one for each value that differs (both halves for
// a voice), max notes taken from instruments before any are given, so that
// the synthesizer never holds more than 8; the rest in table order.
std::vector<std::vector<uint8_t>> performance_changes(const PerformanceEdit& before,
                                                      const PerformanceEdit& after, int device);

// A 76-byte PMEM record unpacked field for field into the edit buffer.
PerformanceEdit unpack_performance(std::span<const uint8_t, kPerformanceRecordSize> record);
// The edit buffer written over a record: the bits no parameter holds stay as
// they were, so that a record unpacked and packed back unchanged stays byte
// for byte the same.
void pack_performance_into(const PerformanceEdit& performance,
                           std::span<uint8_t, kPerformanceRecordSize> record);

// F0 43 0n 7E 00 78 "LM  8976PE" PCED cs F7 (128 bytes).
std::vector<uint8_t> performance_edit_dump(const PerformanceEdit& performance, int device = 0);
// The edit buffer a whole PCED message holds (its checksum not looked at).
std::optional<PerformanceEdit> performance_edit_in(const SysExMessage& message);
// The request for it, "LM  8976PE".
constexpr std::array<uint8_t, 15> kPerformanceEditRequest{
    0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ', '8', '9', '7', '6', 'P', 'E', 0xF7};

// A performance of a file as the commands name it: 5, P05 or p5, 2:P05 for
// the file's second Performance bank (performances 1-24).
struct PerformanceSlot {
  int bank = 1;
  int number = 0;
};
std::optional<PerformanceSlot> parse_performance_slot(std::string_view text);

}  // namespace tx81z
