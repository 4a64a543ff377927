// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/performance_params.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "tx81z/note_names.h"

namespace tx81z {

namespace {

// An instrument's parameters: the offset in its 12 PCED bytes (the voice's
// is its MSB's), the range and the label.
struct InstrumentEntry {
  PerfParam param;
  int offset;
  int low;
  int high;
  const char* label;
};
// The rows stand in the order of PerfParam, because instrument_param() uses the enum value as the
// row index. Offset 2 has no row: it is the low half of the voice, which value_of() and
// set_value() reach as the voice's number plus 1.
constexpr std::array<InstrumentEntry, kInstrumentParamCount> kInstrumentEntries{{
    {PerfParam::kMaxNotes, 0, 0, 8, "Notes"},
    {PerfParam::kVoice, 1, 0, kHighestVoice, "Voice"},
    {PerfParam::kReceiveChannel, 3, 0, 16, "Ch"},
    {PerfParam::kLowLimit, 4, 0, 127, "Low"},
    {PerfParam::kHighLimit, 5, 0, 127, "High"},
    {PerfParam::kDetune, 6, 0, 14, "Detune"},
    {PerfParam::kNoteShift, 7, 0, 48, "Shift"},
    {PerfParam::kVolume, 8, 0, 99, "Volume"},
    {PerfParam::kOutAssign, 9, 0, 3, "Out"},
    {PerfParam::kLfoSelect, 10, 0, 3, "LFO"},
    {PerfParam::kMicroTune, 11, 0, 1, "Micro"},
}};

// The instruments fill bytes 0-95 (8 times 12), so the performance's own bytes start at 96, and
// the ten name characters from 100 end the 110-byte buffer.
constexpr int kTableByte = 96;
constexpr int kAssignByte = 97;
constexpr int kEffectByte = 98;
constexpr int kKeyByte = 99;
constexpr int kNameByte = 100;
// This is the index of "Pure minor" in kTables, and shown_value() picks the key names by it, so
// the two must move together.
constexpr int kPureMinorTable = 4;

// Builds the rows in the fixed order that the lookup functions below compute their indexes from; a
// row added or moved here shifts them. The byte number is 12 * (instrument - 1) + offset, so
// instrument 3's volume is 24 + 8 = 32.
std::vector<PerformanceParam> make_table() {
  std::vector<PerformanceParam> table;
  for (int i = 1; i <= kInstrumentCount; ++i) {
    for (const InstrumentEntry& e : kInstrumentEntries) {
      table.push_back({e.param, i, 0,
                       static_cast<uint8_t>(kInstrumentParameters * (i - 1) + e.offset), e.low,
                       e.high, e.label});
    }
  }
  table.push_back({PerfParam::kMicroTuneTable, 0, 0, kTableByte, 0, 12, "Micro-tune table"});
  table.push_back({PerfParam::kAssignMode, 0, 0, kAssignByte, 0, 1, "Assign mode"});
  table.push_back({PerfParam::kEffectSelect, 0, 0, kEffectByte, 0, 3, "Effect"});
  table.push_back({PerfParam::kMicroTuneKey, 0, 0, kKeyByte, 0, 11, "Micro-tune key"});
  for (int k = 0; k < static_cast<int>(kNameLength); ++k) {
    table.push_back(
        {PerfParam::kNameCharacter, 0, k, static_cast<uint8_t>(kNameByte + k), 32, 127, "Name"});
  }
  return table;
}

// Built on the first call and not changed afterwards, so the references and the span handed out by
// the lookup functions stay valid for the rest of the program.
const std::vector<PerformanceParam>& table() {
  static const std::vector<PerformanceParam> t = make_table();
  return t;
}

// 8 * 11 = 88, the index of the first row that belongs to the performance itself.
constexpr size_t kCommonFirst = kInstrumentCount * kInstrumentParamCount;

// One name for each value 0-12 of the table parameter; shown_value() caps its index at 12 to fit.
const std::array<const char*, 13> kTables{
    "Oct.",      "Full",        "Equal",        "Pure major", "Pure minor",
    "Mean tone", "Pythagorean", "Werckmeister", "Kirnberger", "Vallotti&Young",
    "1/4 shift", "1/4 tone",    "1/8 tone"};
const std::array<const char*, 4> kOutAssigns{"off", "I", "II", "I+II"};
const std::array<const char*, 4> kEffects{"off", "delay", "pan", "chord"};
const std::array<const char*, 12> kKeys{"C",  "Db", "D",  "Eb", "E",  "F",
                                        "Gb", "G",  "Ab", "A",  "Bb", "B"};
const std::array<const char*, 12> kPureMinorKeys{"A",  "A#", "B", "C",  "C#", "D",
                                                 "D#", "E",  "F", "F#", "G",  "G#"};
constexpr std::string_view kBanks = "IABCD";

std::string signed_text(int value) {
  return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

int base_of(int instrument) { return kInstrumentParameters * (instrument - 1); }

int notes_of(const PerformanceEdit& p, int instrument) { return p.pced[base_of(instrument)]; }

// Data bytes inside a SysEx message must stay below 0x80, hence the mask on the value. A value
// wider than 7 bits has to be split by the caller, as parameter_change() does for the voice.
std::vector<uint8_t> change(int number, int value, int device) {
  return {kSysExStart,
          kYamaha,
          static_cast<uint8_t>(0x10 | (device & 0x0F)),
          kPerformanceParameterGroup,
          static_cast<uint8_t>(number),
          static_cast<uint8_t>(value & 0x7F),
          kSysExEnd};
}

uint8_t bits(uint8_t byte, int first, int count) {
  return static_cast<uint8_t>((byte >> first) & ((1 << count) - 1));
}
// Replaces only the bits of one field. Value bits that don't fit the field are cut off instead of
// spilling into its neighbours: writing 1 to bit 4 of 0x60 gives 0x70.
void put_bits(uint8_t& byte, int first, int count, int value) {
  const int mask = ((1 << count) - 1) << first;
  byte = static_cast<uint8_t>((byte & ~mask) | ((value << first) & mask));
}

}  // namespace

std::span<const PerformanceParam> performance_params() { return table(); }

const PerformanceParam& instrument_param(PerfParam param, int instrument) {
  const auto index = static_cast<size_t>(param);
  if (instrument < 1 || instrument > kInstrumentCount || index >= kInstrumentParamCount) {
    throw std::out_of_range("no such instrument parameter");
  }
  // Eleven rows per instrument: volume has enum value 7, so instrument 3's volume is row 2 * 11 +
  // 7 = 29.
  return table()[(instrument - 1) * kInstrumentParamCount + index];
}

const PerformanceParam& performance_param(PerfParam param) {
  const auto index = static_cast<size_t>(param);
  // The name character is refused because one enum value stands for ten rows;
  // performance_name_param() selects among them.
  if (index < kInstrumentParamCount || param == PerfParam::kNameCharacter) {
    throw std::out_of_range("no such performance parameter");
  }
  // The enum goes on counting from the instrument parameters, so their 11 are taken off again: the
  // assign mode, enum value 12, is row 88 + 12 - 11 = 89.
  return table()[kCommonFirst + index - kInstrumentParamCount];
}

const PerformanceParam& performance_name_param(int character) {
  if (character < 0 || character >= static_cast<int>(kNameLength)) {
    throw std::out_of_range("no such name character");
  }
  // The 4 skips the table, assign mode, effect and key rows, which puts character 0 at row 92.
  return table()[kCommonFirst + 4 + static_cast<size_t>(character)];
}

int value_of(const PerformanceEdit& performance, const PerformanceParam& p) {
  if (p.param == PerfParam::kVoice) {
    // The voice spans two bytes with 7 bits in the low one: a high part of 1 and a low part of 2
    // give voice 130.
    return (performance.pced[p.number] & 1) * 128 + (performance.pced[p.number + 1] & 0x7F);
  }
  return performance.pced[p.number];
}

PerformanceRange allowed_range(const PerformanceEdit& performance, const PerformanceParam& p) {
  PerformanceRange range{p.low, p.high};
  if (p.param == PerfParam::kMaxNotes) {
    int below = 0;
    for (int i = 1; i < p.instrument; ++i) below += notes_of(performance, i);
    // With 2, 3 and 1 notes on instruments 1-3, instrument 4 may have at most 2. The lower bound
    // of 0 covers a buffer whose lower instruments already hold more than 8, where the difference
    // would be negative.
    range.high = std::clamp(kMostNotes - below, 0, p.high);
  }
  return range;
}

int set_value(PerformanceEdit& performance, const PerformanceParam& p, int value) {
  const PerformanceRange range = allowed_range(performance, p);
  value = std::clamp(value, range.low, range.high);
  if (p.param == PerfParam::kVoice) {
    performance.pced[p.number] = static_cast<uint8_t>(value >> 7);
    performance.pced[p.number + 1] = static_cast<uint8_t>(value & 0x7F);
    return value;
  }
  performance.pced[p.number] = static_cast<uint8_t>(value);
  // Raising an instrument's notes can push the total past 8. With 4, 2 and 2 notes, setting
  // instrument 1 to 7 makes 11: instrument 3 gives up 2 and instrument 2 gives up 1, leaving 7, 1
  // and 0. Lowering a value hands nothing back to the others.
  if (p.param == PerfParam::kMaxNotes) {
    // The notes past 8 come from the instruments above, the highest first.
    int over = notes_in_use(performance) - kMostNotes;
    for (int i = kInstrumentCount; i > p.instrument && over > 0; --i) {
      uint8_t& notes = performance.pced[base_of(i)];
      const int taken = std::min<int>(notes, over);
      notes = static_cast<uint8_t>(notes - taken);
      over -= taken;
    }
  }
  return value;
}

void bring_into_range(PerformanceEdit& performance) {
  for (const PerformanceParam& p : table()) {
    if (p.param == PerfParam::kVoice) {
      // Both halves are judged as one number, since each half can be valid while the voice is not:
      // 1 and 100 make 228, which becomes 159 and is stored as 1 and 31.
      const int voice = std::min(kHighestVoice, (performance.pced[p.number] & 1) * 128 +
                                                    (performance.pced[p.number + 1] & 0x7F));
      performance.pced[p.number] = static_cast<uint8_t>(voice >> 7);
      performance.pced[p.number + 1] = static_cast<uint8_t>(voice & 0x7F);
      continue;
    }
    uint8_t& byte = performance.pced[p.number];
    // The lower bound matters just for the name characters, whose range starts at 32; the other
    // ranges start at 0. Max notes are capped at 8 here too, before the total is checked below.
    byte = static_cast<uint8_t>(std::clamp<int>(byte, p.low, p.high));
  }
  // Lower instruments win: the one that takes the total past 8 and every
  // one after it get none.
  int total = 0;
  // Once set, this stays set, so a later instrument gets 0 even if its notes would still fit: 4,
  // 3, 2, 1 becomes 4, 3, 0, 0.
  bool past = false;
  for (int i = 1; i <= kInstrumentCount; ++i) {
    uint8_t& notes = performance.pced[base_of(i)];
    if (!past && total + notes > kMostNotes) past = true;
    if (past) notes = 0;
    total += notes;
  }
}

int notes_in_use(const PerformanceEdit& performance) {
  int total = 0;
  for (int i = 1; i <= kInstrumentCount; ++i) total += notes_of(performance, i);
  return total;
}

int lfo_instrument(const PerformanceEdit& performance, int which) {
  int seen = 0;
  for (int i = 1; i <= kInstrumentCount; ++i) {
    // The count goes up only for an instrument with notes, because && skips the increment
    // otherwise. With notes 0, 3, 0, 2, LFO 1 belongs to instrument 2 and LFO 2 to instrument 4.
    if (notes_of(performance, i) > 0 && ++seen == which) return i;
  }
  return 0;
}

std::string voice_number_text(int voice) {
  voice = std::clamp(voice, 0, kHighestVoice);
  // Voices count from 0 but are shown from 1 within a bank of 32: voice 100 is 3 * 32 + 4, so it
  // reads "C05". The clamp above keeps the bank index inside kBanks.
  const int number = voice % kVoiceCount + 1;
  return std::string(1, kBanks[static_cast<size_t>(voice / kVoiceCount)]) +
         (number < 10 ? "0" : "") + std::to_string(number);
}

std::optional<int> parse_voice_number(std::string_view text) {
  if (text.size() < 2 || text.size() > 3) return std::nullopt;
  const size_t bank =
      kBanks.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  if (bank == std::string_view::npos) return std::nullopt;
  int number = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kVoiceCount) return std::nullopt;
  // The inverse of voice_number_text(), though the leading zero may be left out: "b12" gives 2 *
  // 32 + 12 - 1 = 75, and "I7" gives 6.
  return static_cast<int>(bank) * kVoiceCount + number - 1;
}

// The performance is needed besides the parameter because two texts depend on other bytes: the LFO
// select on which instruments have notes, and the key on the chosen micro-tune table. An editor
// must therefore redraw those when the notes or the table change.
std::string shown_value(const PerformanceEdit& performance, const PerformanceParam& p) {
  const int v = value_of(performance, p);
  switch (p.param) {
    case PerfParam::kVoice:
      return voice_number_text(v);
    case PerfParam::kReceiveChannel:
      return v >= 16 ? "omn" : std::to_string(v + 1);
    case PerfParam::kLowLimit:
    case PerfParam::kHighLimit:
      return note_name(v);
    case PerfParam::kDetune:
      // The stored range 0-14 has its centre at 7, so 0 reads "-7" and 14 reads "+7"; the note
      // shift below is centred on 24 in the same way.
      return signed_text(v - 7);
    case PerfParam::kNoteShift:
      return signed_text(v - 24);
    case PerfParam::kOutAssign:
      return kOutAssigns[static_cast<size_t>(v & 3)];
    case PerfParam::kLfoSelect:
      if (v == 0) return "off";
      if (v == 3) return "vib";
      if (const int i = lfo_instrument(performance, v); i != 0) return "inst" + std::to_string(i);
      return "---";
    case PerfParam::kMicroTune:
      return v == 0 ? "off" : "on";
    case PerfParam::kMicroTuneTable:
      // A buffer straight from unpack_performance() may hold up to 15 here, so the index is capped
      // to stay inside the array.
      return kTables[static_cast<size_t>(std::min(v, 12))];
    case PerfParam::kAssignMode:
      return v == 0 ? "norm" : "altr";
    case PerfParam::kEffectSelect:
      return kEffects[static_cast<size_t>(v & 3)];
    case PerfParam::kMicroTuneKey: {
      // The same byte reads differently by table: key 0 is "A" under pure minor and "C" under the
      // others.
      const bool minor = performance.pced[kTableByte] == kPureMinorTable;
      return (minor ? kPureMinorKeys : kKeys)[static_cast<size_t>(std::min(v, 11))];
    }
    case PerfParam::kNameCharacter:
      return std::string(1, v >= 0x20 && v < 0x7F ? static_cast<char>(v) : '?');
    default:
      return std::to_string(v);
  }
}

std::string performance_name(const PerformanceEdit& performance) {
  std::string name;
  for (size_t k = 0; k < kNameLength; ++k) {
    const uint8_t c = performance.pced[kNameByte + k];
    // 127 is within the range of a name character but isn't printable ASCII, so it appears as '?'
    // here; the buffer keeps its value.
    name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return name;
}

void set_performance_name(PerformanceEdit& performance, std::string_view name) {
  for (size_t k = 0; k < kNameLength; ++k) {
    // Going through unsigned char makes a byte from 0x80 up a large number, which is clamped to
    // 127, whatever the signedness of char.
    const int c = k < name.size() ? static_cast<unsigned char>(name[k]) : ' ';
    performance.pced[kNameByte + k] = static_cast<uint8_t>(std::clamp(c, 32, 127));
  }
}

std::vector<std::vector<uint8_t>> parameter_change(const PerformanceParam& p, int value,
                                                   int device) {
  if (p.param == PerfParam::kVoice) {
    // Voice 130 for instrument 2 becomes number 13 with value 1, then number 14 with value 2. The
    // value is not checked against the range here; set_value() does that.
    return {change(p.number, value >> 7, device), change(p.number + 1, value & 0x7F, device)};
  }
  return {change(p.number, value, device)};
}

// Compares values by parameter, not byte by byte, so a voice that differs in one half is still
// sent whole. The bound of 8 notes during the change holds if `before` and `after` each keep to
// it: from 8, 0 to 4, 4 the total runs 8, 4, 8, while giving first would reach 12.
std::vector<std::vector<uint8_t>> performance_changes(const PerformanceEdit& before,
                                                      const PerformanceEdit& after, int device) {
  std::vector<std::vector<uint8_t>> out;
  auto add = [&](const PerformanceParam& p) {
    for (std::vector<uint8_t>& m : parameter_change(p, value_of(after, p), device)) {
      out.push_back(std::move(m));
    }
  };
  // Notes taken first, then notes given: the total stays at most 8 between
  // any two messages.
  for (int i = 1; i <= kInstrumentCount; ++i) {
    const PerformanceParam& p = instrument_param(PerfParam::kMaxNotes, i);
    if (value_of(after, p) < value_of(before, p)) add(p);
  }
  for (int i = 1; i <= kInstrumentCount; ++i) {
    const PerformanceParam& p = instrument_param(PerfParam::kMaxNotes, i);
    if (value_of(after, p) > value_of(before, p)) add(p);
  }
  for (const PerformanceParam& p : table()) {
    // Max notes are left out because the two loops above have already sent them.
    if (p.param != PerfParam::kMaxNotes && value_of(after, p) != value_of(before, p)) add(p);
  }
  return out;
}

// The record packs an instrument into 8 bytes, with several fields sharing one: a first byte of
// 0x78 holds 8 notes, voice high bit 1 and out assign 3. Fields can hold more than their
// parameter's range (15 notes fit in 4 bits), and nothing is clamped here; bring_into_range() is a
// separate step.
PerformanceEdit unpack_performance(std::span<const uint8_t, kPerformanceRecordSize> r) {
  PerformanceEdit performance;
  auto& e = performance.pced;
  for (int i = 0; i < kInstrumentCount; ++i) {
    const uint8_t* in = r.data() + 8 * i;
    uint8_t* p = e.data() + kInstrumentParameters * i;
    p[0] = bits(in[0], 0, 4);   // max notes
    p[1] = bits(in[0], 4, 1);   // voice, bit 7
    p[2] = bits(in[1], 0, 7);   // voice, bits 0-6
    p[3] = bits(in[2], 0, 5);   // receive channel
    p[4] = bits(in[3], 0, 7);   // low limit
    p[5] = bits(in[4], 0, 7);   // high limit
    p[6] = bits(in[5], 0, 4);   // detune
    p[7] = bits(in[6], 0, 6);   // note shift
    p[8] = bits(in[7], 0, 7);   // volume
    p[9] = bits(in[0], 5, 2);   // out assign
    p[10] = bits(in[2], 5, 2);  // LFO select
    p[11] = bits(in[6], 6, 1);  // micro-tune
  }
  e[kTableByte] = bits(r[64], 0, 4);
  e[kAssignByte] = bits(r[65], 0, 1);
  e[kEffectByte] = bits(r[65], 1, 2);
  e[kKeyByte] = bits(r[65], 3, 4);
  for (size_t k = 0; k < kNameLength; ++k) e[kNameByte + k] = bits(r[66 + k], 0, 7);
  return performance;
}

// `r` must already hold a record, since put_bits() leaves the bits outside the fields alone, such
// as bits 4-7 of an instrument's detune byte. The bit positions must mirror those in
// unpack_performance(), or a round trip would move values between fields.
void pack_performance_into(const PerformanceEdit& performance,
                           std::span<uint8_t, kPerformanceRecordSize> r) {
  const auto& e = performance.pced;
  for (int i = 0; i < kInstrumentCount; ++i) {
    uint8_t* out = r.data() + 8 * i;
    const uint8_t* p = e.data() + kInstrumentParameters * i;
    put_bits(out[0], 0, 4, p[0]);
    put_bits(out[0], 4, 1, p[1]);
    put_bits(out[1], 0, 7, p[2]);
    put_bits(out[2], 0, 5, p[3]);
    put_bits(out[3], 0, 7, p[4]);
    put_bits(out[4], 0, 7, p[5]);
    put_bits(out[5], 0, 4, p[6]);
    put_bits(out[6], 0, 6, p[7]);
    put_bits(out[7], 0, 7, p[8]);
    put_bits(out[0], 5, 2, p[9]);
    put_bits(out[2], 5, 2, p[10]);
    put_bits(out[6], 6, 1, p[11]);
  }
  put_bits(r[64], 0, 4, e[kTableByte]);
  put_bits(r[65], 0, 1, e[kAssignByte]);
  put_bits(r[65], 1, 2, e[kEffectByte]);
  put_bits(r[65], 3, 4, e[kKeyByte]);
  for (size_t k = 0; k < kNameLength; ++k) put_bits(r[66 + k], 0, 7, e[kNameByte + k]);
}

std::vector<uint8_t> performance_edit_dump(const PerformanceEdit& performance, int device) {
  // The bytes 0x00 0x78 are the count in 7-bit halves: 120, for the ten-character tag and the 110
  // parameters. With the six bytes before the tag, the checksum and the end byte that makes 128.
  static constexpr std::array<uint8_t, 16> kHeader{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x78, 'L', 'M',
                                                   ' ',  ' ',  '8',  '9',  '7',  '6',  'P', 'E'};
  std::vector<uint8_t> dump(kPerformanceEditDumpSize, 0);
  std::copy(kHeader.begin(), kHeader.end(), dump.begin());
  dump[2] = static_cast<uint8_t>(device & 0x0F);
  std::copy(performance.pced.begin(), performance.pced.end(), dump.begin() + kHeader.size());
  // The checksum goes in the last place but one, and is computed once the header and all
  // parameters have been copied in.
  dump[dump.size() - 2] = bulk_checksum(dump);
  dump.back() = kSysExEnd;
  return dump;
}

std::optional<PerformanceEdit> performance_edit_in(const SysExMessage& message) {
  const bool whole = message.kind == MessageKind::kPerformanceEdit && !message.truncated &&
                     message.expected_count != 0 && message.data_count == message.expected_count &&
                     message.declared_count == message.expected_count;
  // The exact size makes the fixed copy below stay inside the message: 16 + 110 = 126 of 128
  // bytes. The values are taken as received, without being brought into range.
  if (!whole || message.bytes.size() != kPerformanceEditDumpSize) return std::nullopt;
  PerformanceEdit performance;
  constexpr size_t kDataOffset = 16;  // behind F0 43 0n 7E 00 78 and the ten-byte tag
  std::copy_n(message.bytes.begin() + kDataOffset, kPerformanceEditParameters,
              performance.pced.begin());
  return performance;
}

std::optional<PerformanceSlot> parse_performance_slot(std::string_view text) {
  PerformanceSlot slot;
  auto number_of = [](std::string_view digits) -> std::optional<int> {
    // Three digits at most keep the number below 1000, so the sum can't overflow; an empty part,
    // as in ":5" or "2:", is refused.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  // "2:P05" gives bank 2 and leaves "P05"; without a colon the bank stays at its default of 1. The
  // bank has no upper check against a file here, so the caller has to find out whether it exists.
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    const std::optional<int> bank = number_of(text.substr(0, colon));
    if (!bank || *bank < 1) return std::nullopt;
    slot.bank = *bank;
    text.remove_prefix(colon + 1);
  }
  // One P is dropped at most; a second one fails as a non-digit in number_of().
  if (!text.empty() && (text.front() == 'P' || text.front() == 'p')) text.remove_prefix(1);
  const std::optional<int> number = number_of(text);
  if (!number || *number < 1 || *number > kPerformanceCount) return std::nullopt;
  slot.number = *number;
  return slot;
}

}  // namespace tx81z
