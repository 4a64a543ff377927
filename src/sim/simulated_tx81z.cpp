// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulated_tx81z.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/parameter_change.h"
#include "sim/sent_form.h"
#include "tx81z/formats.h"
#include "tx81z/note_names.h"
#include "tx81z/voice_edit.h"

namespace sim {

namespace {

constexpr int64_t kByteTimeUs = 320;  // 10 bits at 31,250 bit/s
constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kActiveSensing = 0xFE;
constexpr uint8_t kRealTimeFirst = 0xF8;  // F8-FF may come between any two bytes
constexpr uint8_t kSystemFirst = 0xF0;    // F0-F7 end a running status

// Channel messages: the status's high half.
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kAllNotesOff = 0x7B;  // the controller number of the mode message

constexpr size_t kVoiceEditNameOffset = 77;  // VCED 77-86

// The high nibble of the byte after the maker's number.
constexpr uint8_t kBulkDump = 0x0;
constexpr uint8_t kParameterChange = 0x1;
constexpr uint8_t kDumpRequest = 0x2;

constexpr uint8_t kFormatVoiceEdit = 0x03;
constexpr uint8_t kFormatVoiceBank = 0x04;
constexpr uint8_t kFormatTagged = 0x7E;  // formats named by a ten-character tag
constexpr size_t kTagLength = 10;

// Parameter change groups, and the subgroups of group 10 past the PCED's 0-109.
constexpr uint8_t kGroupPerformance = 0x10;
constexpr uint8_t kGroupVoice = 0x12;
constexpr uint8_t kGroupAdditional = 0x13;
constexpr uint8_t kSubgroupSystem = 0x7B;
constexpr uint8_t kSubgroupEffects = 0x7C;
constexpr uint8_t kSubgroupOctaveTuning = 0x7D;
constexpr uint8_t kSubgroupFullTuning = 0x7E;
constexpr uint8_t kSubgroupProgramChange = 0x7F;

// A program change table entry holds 0-183; the unit clears larger ones.
constexpr unsigned kProgramChangeEntries = 184;
// A micro-tuning note byte holds 13-108 and its fine byte six bits.
constexpr uint8_t kLowestTuningNote = 13;
constexpr uint8_t kHighestTuningNote = 108;

// The firmware 1.0 set-up dump has no aftertouch byte.
constexpr size_t kSystemSetupSize10 = kSystemSetupSize - 1;

// All 32 records, though only 24 are kept.
constexpr size_t kPerformanceDumpData =
    size_t{tx81z::kPerformanceRecordsInDump} * tx81z::kPerformanceRecordSize;

struct DumpFormat {
  Dump dump;
  uint8_t format;
  const char* tag;  // for the tagged format
  uint8_t count_high, count_low;
  size_t data_length;
  bool memory_protected;  // refused while memory protect is on
};

constexpr DumpFormat kFormats[] = {
    {Dump::kVoiceEdit, kFormatVoiceEdit, nullptr, 0x00, 0x5D, kVoiceEditSize, false},
    {Dump::kVoiceBank, kFormatVoiceBank, nullptr, 0x20, 0x00, kVoiceMemorySize, true},
    {Dump::kAdditionalEdit, kFormatTagged, "LM  8976AE", 0x00, 0x21, kAdditionalEditSize, false},
    {Dump::kPerformanceEdit, kFormatTagged, "LM  8976PE", 0x00, 0x78, kPerformanceEditSize, false},
    {Dump::kPerformanceBank, kFormatTagged, "LM  8976PM", 0x13, 0x0A, kPerformanceDumpData, true},
    // Firmware 1.0 sends 26 data bytes under the same count.
    {Dump::kSystemSetup, kFormatTagged, "LM  8976S0", 0x00, 0x25, kSystemSetupSize, true},
    {Dump::kProgramChangeTable, kFormatTagged, "LM  8976S1", 0x02, 0x0A, kProgramChangeTableSize,
     true},
    {Dump::kEffects, kFormatTagged, "LM  8976S2", 0x00, 0x41, kEffectsSize, true},
    {Dump::kOctaveTuning, kFormatTagged, "LM  MCRTE0", 0x00, 0x22, kOctaveTuningSize, true},
    {Dump::kFullTuning, kFormatTagged, "LM  MCRTE1", 0x02, 0x0A, kFullTuningSize, true},
};

const DumpFormat& format_of(Dump dump) {
  for (const auto& f : kFormats) {
    if (f.dump == dump) return f;
  }
  return kFormats[0];
}

// The dump with the format byte, or with the tag that starts at `tag`.
const DumpFormat* find_format(uint8_t format, const uint8_t* tag) {
  for (const auto& f : kFormats) {
    if (f.format != format) continue;
    if (f.tag == nullptr || std::memcmp(f.tag, tag, kTagLength) == 0) return &f;
  }
  return nullptr;
}

unsigned sum_of(const char* tag) {
  unsigned sum = 0;
  for (size_t i = 0; i < kTagLength; ++i) sum += static_cast<uint8_t>(tag[i]);
  return sum;
}

// The unit takes a checksum that leaves 00, 30 or 40 in the sum's low seven
// bits.
bool checksum_accepted(unsigned sum) {
  const unsigned low = sum & 0x7F;
  return low == 0x00 || low == 0x30 || low == 0x40;
}

}  // namespace

SimulatedTx81z::SimulatedTx81z(const Options& options)
    : options_(options),
      voices_(initial_voices()),
      performances_(initial_performances()),
      voice_edit_(voice_edit_of(voices_.data())),
      additional_edit_(additional_edit_of(voices_.data())),
      performance_edit_(performance_edit_of(performances_.data())),
      setup_(initial_system_setup(options)),
      program_changes_(initial_program_change_table()),
      effects_(initial_effects()),
      octave_tuning_(initial_octave_tuning()),
      full_tuning_(initial_full_tuning()) {
  header_.reserve(2 + 1 + 2 + kTagLength);
}

void SimulatedTx81z::receive(std::span<const uint8_t> bytes, int64_t at_us) {
  for (uint8_t b : bytes) receive(b, at_us);
}

void SimulatedTx81z::receive(uint8_t byte, int64_t at_us) {
  // The record keeps the latest bytes only, so a long session stays small.
  if (received_.size() >= kReceivedRecordLimit) {
    received_.erase(received_.begin(), received_.begin() + kReceivedRecordLimit / 2);
  }
  received_.push_back({at_us, byte});
  advance_to(at_us);
  if (at_us < busy_until_us_) {
    hold(byte, at_us);
  } else {
    take(byte, at_us);
  }
}

// While it is busy nothing takes bytes out of the receive buffer. When one
// more arrives than it holds, the unit says so, throws away what it holds
// and resets its parser: the rest of the message is lost up to the next F0.
void SimulatedTx81z::hold(uint8_t byte, int64_t at_us) {
  if (overflowed_) {
    if (byte != tx81z::kSysExStart) return;
    overflowed_ = false;
  }
  if (held_.size() >= static_cast<size_t>(options_.buffer_bytes)) {
    show(kBufferFull, at_us);
    held_.clear();
    stage_ = Stage::kIdle;
    overflowed_ = true;
    return;
  }
  held_.push_back({at_us, byte});
}

void SimulatedTx81z::advance_to(int64_t now_us) {
  // A bank completed from the buffer makes it busy again; the rest waits.
  while (!held_.empty() && busy_until_us_ <= now_us) {
    const TimedByte b = held_.front();
    held_.pop_front();
    take(b.byte, std::max(b.at_us, busy_until_us_));
  }
}

void SimulatedTx81z::take(uint8_t byte, int64_t at_us) {
  if (byte >= kRealTimeFirst) return;  // real-time bytes never interrupt a message
  if (byte == tx81z::kSysExStart) {
    stage_ = Stage::kHeader;
    header_.clear();
    running_status_ = 0;
    return;
  }
  if ((byte & 0x80) != 0) {
    // F7 ends the message; any other status byte cuts it off. What a dump
    // cut short had written stays written. A channel status is kept for the
    // data bytes after it (running status); a system message ends it.
    stage_ = Stage::kIdle;
    running_status_ = byte < kSystemFirst ? byte : 0;
    channel_data_count_ = 0;
    return;
  }
  switch (stage_) {
    case Stage::kIdle:
      take_channel_data(byte, at_us);
      return;
    case Stage::kRest:
      return;  // the rest of a message: not our business
    case Stage::kHeader:
      header_.push_back(byte);
      examine_header(at_us);
      return;
    case Stage::kData:
      store_data_byte(byte);
      sum_ += byte;
      if (++data_index_ == data_length_) stage_ = Stage::kChecksum;
      return;
    case Stage::kChecksum:
      stage_ = Stage::kRest;
      finish_dump(byte, at_us);
      return;
  }
}

bool SimulatedTx81z::on_my_channel(uint8_t channel) const {
  return receive_channel() == kOmni || channel == receive_channel();
}

void SimulatedTx81z::take_channel_data(uint8_t byte, int64_t at_us) {
  if (running_status_ == 0) return;
  const uint8_t kind = running_status_ & 0xF0;
  const size_t length = kind == kProgramChange || kind == kChannelPressure ? 1 : 2;
  channel_data_[channel_data_count_++] = byte;
  if (channel_data_count_ < length) return;
  channel_data_count_ = 0;
  const uint8_t channel = running_status_ & 0x0F;
  if (!on_my_channel(channel)) return;
  const uint8_t first = channel_data_[0];
  const uint8_t second = channel_data_[1];
  if (kind == kNoteOn && second != 0) {
    play(NoteEvent::Kind::kNoteOn, channel, first, second, at_us);
  } else if (kind == kNoteOn || kind == kNoteOff) {
    play(NoteEvent::Kind::kNoteOff, channel, first, second, at_us);
  } else if (kind == kControlChange && first == kAllNotesOff) {
    play(NoteEvent::Kind::kAllNotesOff, channel, 0, 0, at_us);
  } else if (kind == kProgramChange) {
    program_change(first, at_us);
  }
}

void SimulatedTx81z::play(NoteEvent::Kind kind, int channel, int note, int velocity,
                          int64_t at_us) {
  if (notes_.size() >= kNoteRecordLimit) {
    notes_.erase(notes_.begin(), notes_.begin() + kNoteRecordLimit / 2);
  }
  NoteEvent event{at_us, kind, channel, note, velocity, {}, {}};
  if (kind == NoteEvent::Kind::kNoteOn) {
    event.voice_name = edit_buffer_name();
    event.edit_buffer = additional_edit_dump();
    const std::vector<uint8_t> vced = voice_edit_dump();
    event.edit_buffer.insert(event.edit_buffer.end(), vced.begin(), vced.end());
    event.operator_switches = operator_switches_;
  }
  notes_.push_back(event);
  if (on_note) on_note(notes_.back());
}

std::string SimulatedTx81z::edit_buffer_name() const {
  return {reinterpret_cast<const char*>(voice_edit_.data() + kVoiceEditNameOffset),
          tx81z::kNameLength};
}

std::vector<uint8_t> kept_edit_buffer(std::span<const uint8_t, 128> record, int device) {
  Options options;
  options.channel = device;
  SimulatedTx81z unit(options);
  unit.receive(tx81z::edit_buffer_dumps(tx81z::unpack_voice(record), device), 0);
  std::vector<uint8_t> kept = unit.additional_edit_dump();
  const std::vector<uint8_t> vced = unit.voice_edit_dump();
  kept.insert(kept.end(), vced.begin(), vced.end());
  return kept;
}

std::string note_event_text(const NoteEvent& event) {
  const char* kinds[] = {"note-on", "note-off", "all-notes-off"};
  char at[32];
  std::snprintf(at, sizeof at, "%.6f", static_cast<double>(event.at_us) / 1e6);
  std::string text = std::string(kinds[static_cast<int>(event.kind)]) + " channel " +
                     std::to_string(event.channel + 1);
  if (event.kind != NoteEvent::Kind::kAllNotesOff) {
    text += " " + tx81z::note_name(event.note) + " (" + std::to_string(event.note) + ")";
  }
  if (event.kind == NoteEvent::Kind::kNoteOn) {
    text += " velocity " + std::to_string(event.velocity);
  }
  text += std::string(" at ") + at + " s";
  if (event.kind == NoteEvent::Kind::kNoteOn) {
    text += " voice \"" + event.voice_name + "\"";
    // Operators switched off are heard off: OP1 to OP4, 1 on.
    if (event.operator_switches != kAllOperatorsOn) {
      text += " operators " + operator_switches_text(event.operator_switches);
    }
  }
  return text;
}

// header_ holds the bytes after F0; each call looks at the one just added.
// A message that is not for this unit, or that it does not know, is ignored
// to its end without a message on the display.
void SimulatedTx81z::examine_header(int64_t at_us) {
  const size_t n = header_.size();
  if (n == 1) {
    if (header_[0] != tx81z::kYamaha) stage_ = Stage::kRest;
    return;
  }
  const uint8_t kind = header_[1] >> 4;
  if (n == 2) {
    if (!exclusive() || !on_my_channel(header_[1] & 0x0F) ||
        (kind != kBulkDump && kind != kParameterChange && kind != kDumpRequest)) {
      stage_ = Stage::kRest;
    }
    return;
  }
  if (kind == kDumpRequest) {
    examine_request(at_us);
  } else if (kind == kParameterChange) {
    examine_parameter_change(at_us);
  } else {
    examine_dump_header(at_us);
  }
}

// The unit acts on a request as soon as its last byte that matters has come:
// the format byte, or the tag's tenth character. The F7 does nothing.
void SimulatedTx81z::examine_request(int64_t at_us) {
  const uint8_t format = header_[2];
  if (format == kFormatTagged) {
    if (header_.size() < 3 + kTagLength) return;
  } else if (format != kFormatVoiceEdit && format != kFormatVoiceBank) {
    stage_ = Stage::kRest;
    return;
  }
  stage_ = Stage::kRest;
  const DumpFormat* f = find_format(format, header_.data() + 3);
  if (f == nullptr || options_.silent) return;
  if (f->dump == Dump::kAdditionalEdit) {
    // ACED, then VCED with no gap.
    answer({dump_of(Dump::kAdditionalEdit), dump_of(Dump::kVoiceEdit)}, at_us);
  } else {
    answer({dump_of(f->dump)}, at_us);
  }
}

// Taking a parameter change keeps the unit busy for a while (it changes
// mode and redraws its display): what comes meanwhile waits in its buffer.
void SimulatedTx81z::examine_parameter_change(int64_t at_us) {
  const size_t n = header_.size();
  const uint8_t group = header_[2];
  size_t length = 0;  // of the whole message after F0, up to its F7
  if (group == kGroupVoice || group == kGroupAdditional) {
    length = 5;
  } else if (group == kGroupPerformance) {
    if (n < 4) return;
    const uint8_t p = header_[3];
    if (p < kSubgroupSystem) {
      length = 5;  // the PCED's 0-109, and 110-122, which it ignores
    } else if (p == kSubgroupSystem || p == kSubgroupEffects) {
      length = 6;
    } else if (p >= kSubgroupOctaveTuning) {
      length = 7;
    }
  }
  if (length == 0) {
    stage_ = Stage::kRest;
    return;
  }
  if (n < length) return;
  stage_ = Stage::kRest;
  busy_until_us_ =
      std::max<int64_t>(busy_until_us_, at_us + std::llround(options_.param_seconds * 1e6));
  // The mode it leaves the front panel in, and the remote switches.
  panel_parameter_change(group, header_[3], header_.data() + 4, at_us);

  const uint8_t p = header_[3];
  const uint8_t* d = header_.data() + 4;
  if (group == kGroupVoice || (group == kGroupAdditional && !remote_switch_number(p))) {
    take_edit(
        {at_us, group, p, d[0],
         apply_voice_change({voice_edit_, additional_edit_, operator_switches_}, group, p, d[0])});
  } else if (group == kGroupAdditional) {
    // 64-75 are the remote front panel switches: panel_parameter_change
    // (front_panel.cpp) took them.
  } else if (p < kSubgroupSystem) {
    take_edit({at_us, group, p, d[0], apply_performance_change(performance_edit_, p, d[0])});
  } else if (p == kSubgroupSystem) {
    if (d[0] < kSystemSetupSize) setup_[d[0]] = d[1];
  } else if (p == kSubgroupEffects) {
    if (d[0] < kEffectsSize) effects_[d[0]] = d[1];
  } else if (p == kSubgroupOctaveTuning) {
    if (d[0] < 12) std::copy_n(d + 1, 2, octave_tuning_.begin() + 2 * d[0]);
  } else if (p == kSubgroupFullTuning) {
    std::copy_n(d + 1, 2, full_tuning_.begin() + 2 * d[0]);
  } else if (p == kSubgroupProgramChange) {
    std::copy_n(d + 1, 2, program_changes_.begin() + 2 * d[0]);
  }
}

// A dump whose format, tag or count is not the one expected is dropped
// without a message; one refused by memory protect says so.
void SimulatedTx81z::examine_dump_header(int64_t at_us) {
  const size_t n = header_.size();
  const uint8_t format = header_[2];
  if (format != kFormatVoiceEdit && format != kFormatVoiceBank && format != kFormatTagged) {
    stage_ = Stage::kRest;
    return;
  }
  const size_t header_length = format == kFormatTagged ? 5 + kTagLength : 5;
  if (n < header_length) return;
  const DumpFormat* f = find_format(format, header_.data() + 5);
  if (f == nullptr || header_[3] != f->count_high || header_[4] != f->count_low) {
    stage_ = Stage::kRest;
    return;
  }
  if (f->memory_protected && memory_protect()) {
    stage_ = Stage::kRest;
    ++dumps_refused_;
    show(kMemoryProtected, at_us);
    return;
  }
  size_t length = f->data_length;
  if (f->dump == Dump::kSystemSetup && options_.firmware_1_0) length = kSystemSetupSize10;
  begin_data(f->dump, length, f->tag == nullptr ? 0 : sum_of(f->tag));
}

void SimulatedTx81z::begin_data(Dump dump, size_t length, unsigned header_sum) {
  dump_ = dump;
  data_index_ = 0;
  data_length_ = length;
  sum_ = header_sum;
  stage_ = Stage::kData;
}

// The unit writes each data byte to its place as it arrives.
void SimulatedTx81z::store_data_byte(uint8_t byte) {
  const size_t i = data_index_;
  switch (dump_) {
    case Dump::kVoiceEdit:
      if (i < kVoiceEditKeptSize) voice_edit_[i] = byte;
      return;
    case Dump::kVoiceBank:
      if (kept_voice_byte(i % tx81z::kVoiceRecordSize)) voices_[i] = byte;
      return;
    case Dump::kAdditionalEdit:
      additional_edit_[i] = byte;
      return;
    case Dump::kPerformanceEdit:
      performance_edit_[i] = byte;
      return;
    case Dump::kPerformanceBank:
      if (i < performances_.size()) performances_[i] = byte;  // records 25-32 are thrown away
      return;
    case Dump::kSystemSetup:
      setup_[options_.firmware_1_0 && i >= setup::kAftertouch ? i + 1 : i] = byte;
      return;
    case Dump::kProgramChangeTable:
      program_changes_[i] = byte;
      return;
    case Dump::kEffects:
      effects_[i] = byte;
      return;
    case Dump::kOctaveTuning:
      octave_tuning_[i] = byte;
      return;
    case Dump::kFullTuning:
      full_tuning_[i] = byte;
      return;
  }
}

template <size_t N>
void clamp_tuning(std::array<uint8_t, N>& pairs) {
  for (size_t k = 0; k < N; k += 2) {
    pairs[k] = std::clamp(pairs[k], kLowestTuningNote, kHighestTuningNote);
    pairs[k + 1] &= 0x3F;
  }
}

// The data is written already; a wrong checksum only skips what follows a
// good one.
void SimulatedTx81z::finish_dump(uint8_t checksum, int64_t at_us) {
  if (!checksum_accepted(sum_ + checksum)) {
    show(kChecksumError, at_us);
    return;
  }
  switch (dump_) {
    case Dump::kVoiceBank:
    case Dump::kPerformanceBank: {
      double seconds = options_.busy_seconds;
      if (dump_ == Dump::kPerformanceBank) seconds /= 2;
      busy_until_us_ = at_us + std::llround(seconds * 1e6);
      overflowed_ = false;
      ++banks_stored_;
      break;
    }
    case Dump::kAdditionalEdit:
      additional_edit_received_ = true;
      break;
    case Dump::kVoiceEdit:
      // A VCED without an ACED before it clears the ACED parameters.
      if (!additional_edit_received_) additional_edit_.fill(0);
      additional_edit_received_ = false;
      // A voice received switches every operator on again.
      operator_switches_ = kAllOperatorsOn;
      if (on_edit_buffer) on_edit_buffer(Dump::kVoiceEdit, at_us);
      break;
    case Dump::kPerformanceEdit:
      if (on_edit_buffer) on_edit_buffer(Dump::kPerformanceEdit, at_us);
      break;
    case Dump::kProgramChangeTable:
      for (size_t k = 0; k < program_changes_.size(); k += 2) {
        if (program_changes_[k] * 128u + program_changes_[k + 1] >= kProgramChangeEntries) {
          program_changes_[k] = program_changes_[k + 1] = 0;
        }
      }
      break;
    case Dump::kOctaveTuning:
      clamp_tuning(octave_tuning_);
      break;
    case Dump::kFullTuning:
      clamp_tuning(full_tuning_);
      break;
    default:
      break;
  }
  show(kMidiReceived, at_us);
}

void SimulatedTx81z::take_edit(const EditEvent& event) {
  if (event.outcome != ChangeOutcome::kTaken && event.outcome != ChangeOutcome::kNotesExhausted) {
    ++changes_ignored_;
  }
  if (on_edit) on_edit(event);
}

std::string SimulatedTx81z::voice_edit_buffer_text(int64_t at_us) const {
  return sim::voice_edit_buffer_text(additional_edit_, sent_voice_edit(voice_edit_),
                                     operator_switches_, at_us);
}

std::string SimulatedTx81z::performance_edit_buffer_text(int64_t at_us) const {
  return sim::performance_edit_buffer_text(performance_edit_, at_us);
}

void SimulatedTx81z::show(const char* text, int64_t at_us) {
  if (display_.size() >= kDisplayRecordLimit) {
    display_.erase(display_.begin(), display_.begin() + kDisplayRecordLimit / 2);
  }
  display_.push_back({at_us, text});
  if (on_display) on_display(text);
}

std::vector<std::string> SimulatedTx81z::display_texts() const {
  std::vector<std::string> texts;
  texts.reserve(display_.size());
  for (const auto& m : display_) texts.push_back(m.text);
  return texts;
}

void SimulatedTx81z::answer(std::vector<std::vector<uint8_t>> dumps, int64_t request_end_us) {
  ++requests_answered_;
  std::vector<uint8_t> bytes;
  if (options_.realtime) bytes = {kTimingClock, kActiveSensing, kTimingClock};
  for (auto& dump : dumps) {
    if (options_.break_after >= 0 && static_cast<size_t>(options_.break_after) < dump.size()) {
      dump.resize(static_cast<size_t>(options_.break_after));
    }
    bytes.insert(bytes.end(), dump.begin(), dump.end());
  }
  const int64_t late_us = std::llround(options_.late_seconds * 1e6);
  int64_t t = std::max(request_end_us + late_us, line_free_us_);
  for (uint8_t b : bytes) {
    if (!options_.fast) t += kByteTimeUs;
    output_.push_back({t, b});
  }
  line_free_us_ = t;
}

std::vector<uint8_t> SimulatedTx81z::make_dump(uint8_t format, uint8_t count_high,
                                               uint8_t count_low, const char* tag,
                                               std::span<const uint8_t> data) const {
  std::vector<uint8_t> d;
  d.reserve(6 + kTagLength + data.size() + 2);
  d.push_back(tx81z::kSysExStart);
  d.push_back(tx81z::kYamaha);
  d.push_back(static_cast<uint8_t>((kBulkDump << 4) | (device() & 0x0F)));
  d.push_back(format);
  d.push_back(count_high);
  d.push_back(count_low);
  for (size_t i = 0; tag != nullptr && i < kTagLength; ++i)
    d.push_back(static_cast<uint8_t>(tag[i]));
  d.insert(d.end(), data.begin(), data.end());
  d.push_back(0);  // checksum, below
  d.push_back(tx81z::kSysExEnd);
  uint8_t sum = tx81z::bulk_checksum(d);
  if (options_.badsum) sum = static_cast<uint8_t>((sum + 1) & 0x7F);
  d[d.size() - 2] = sum;
  return d;
}

std::vector<uint8_t> SimulatedTx81z::dump_of(Dump dump) const {
  const DumpFormat& f = format_of(dump);
  auto made = [&](std::span<const uint8_t> data) {
    return make_dump(f.format, f.count_high, f.count_low, f.tag, data);
  };
  switch (dump) {
    case Dump::kVoiceEdit:
      return made(sent_voice_edit(voice_edit_));
    case Dump::kVoiceBank: {
      VoiceMemory sent;
      for (size_t v = 0; v < tx81z::kVoiceCount; ++v) {
        sent_voice_record(voices_.data() + v * tx81z::kVoiceRecordSize,
                          sent.data() + v * tx81z::kVoiceRecordSize);
      }
      return made(sent);
    }
    case Dump::kAdditionalEdit:
      return made(additional_edit_);
    case Dump::kPerformanceEdit:
      return made(performance_edit_);
    case Dump::kPerformanceBank: {
      std::vector<uint8_t> sent(performances_.begin(), performances_.end());
      for (int r = tx81z::kPerformanceCount; r < tx81z::kPerformanceRecordsInDump; ++r) {
        sent.insert(sent.end(), performance_template().begin(), performance_template().end());
      }
      return made(sent);
    }
    case Dump::kSystemSetup: {
      if (!options_.firmware_1_0) return made(setup_);
      std::vector<uint8_t> sent(setup_.begin(), setup_.end());
      sent.erase(sent.begin() + setup::kAftertouch);
      return made(sent);
    }
    case Dump::kProgramChangeTable:
      return made(program_changes_);
    case Dump::kEffects:
      return made(effects_);
    case Dump::kOctaveTuning:
      return made(octave_tuning_);
    case Dump::kFullTuning:
      return made(full_tuning_);
  }
  return {};
}

std::vector<uint8_t> SimulatedTx81z::voice_bank_dump() const { return dump_of(Dump::kVoiceBank); }
std::vector<uint8_t> SimulatedTx81z::performance_bank_dump() const {
  return dump_of(Dump::kPerformanceBank);
}
std::vector<uint8_t> SimulatedTx81z::system_setup_dump() const {
  return dump_of(Dump::kSystemSetup);
}
std::vector<uint8_t> SimulatedTx81z::program_change_table_dump() const {
  return dump_of(Dump::kProgramChangeTable);
}
std::vector<uint8_t> SimulatedTx81z::effects_dump() const { return dump_of(Dump::kEffects); }
std::vector<uint8_t> SimulatedTx81z::octave_tuning_dump() const {
  return dump_of(Dump::kOctaveTuning);
}
std::vector<uint8_t> SimulatedTx81z::full_tuning_dump() const { return dump_of(Dump::kFullTuning); }
std::vector<uint8_t> SimulatedTx81z::voice_edit_dump() const { return dump_of(Dump::kVoiceEdit); }
std::vector<uint8_t> SimulatedTx81z::additional_edit_dump() const {
  return dump_of(Dump::kAdditionalEdit);
}
std::vector<uint8_t> SimulatedTx81z::performance_edit_dump() const {
  return dump_of(Dump::kPerformanceEdit);
}

size_t SimulatedTx81z::transmit(uint8_t* buffer, size_t max, int64_t now_us) {
  advance_to(now_us);
  size_t n = 0;
  while (n < max && !output_.empty() && output_.front().at_us <= now_us) {
    buffer[n++] = output_.front().byte;
    output_.pop_front();
  }
  return n;
}

std::vector<TimedByte> SimulatedTx81z::take_all_output() {
  std::vector<TimedByte> all(output_.begin(), output_.end());
  output_.clear();
  return all;
}

int64_t SimulatedTx81z::next_output_us() const {
  int64_t next = output_.empty() ? -1 : output_.front().at_us;
  if (!held_.empty() && (next < 0 || busy_until_us_ < next)) next = busy_until_us_;
  return next;
}

std::string SimulatedTx81z::voice_name(int number) const {
  const uint8_t* at = voices_.data() + static_cast<size_t>(number - 1) * tx81z::kVoiceRecordSize +
                      tx81z::kVoiceNameOffset;
  return {reinterpret_cast<const char*>(at), tx81z::kNameLength};
}

std::string SimulatedTx81z::performance_name(int number) const {
  const uint8_t* record =
      number > tx81z::kPerformanceCount
          ? performance_template().data()
          : performances_.data() + static_cast<size_t>(number - 1) * tx81z::kPerformanceRecordSize;
  return {reinterpret_cast<const char*>(record + tx81z::kPerformanceNameOffset),
          tx81z::kNameLength};
}

std::vector<uint8_t> SimulatedTx81z::received_bytes() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(received_.size());
  for (const auto& r : received_) bytes.push_back(r.byte);
  return bytes;
}

}  // namespace sim
