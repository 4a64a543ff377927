// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/bank_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "tx81z/kept_voice.h"

namespace tx81z {
namespace {

constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kEndOfTrack = 0x2F;

constexpr size_t kVoiceDataSize = kVoiceCount * kVoiceRecordSize;  // 4096
constexpr size_t kPerformanceDataOffset = 16;                      // behind the ten-byte tag
constexpr size_t kVoiceEditSize = 93;                              // VCED data bytes
constexpr size_t kVoiceEditNameOffset = 77;
constexpr size_t kPerformanceEditSize = 110;  // PCED data bytes
constexpr size_t kPerformanceEditNameOffset = 100;

// The layouts of the bulk dumps a TX81Z sends or takes: the format byte,
// the ten-character tag of a format-7E dump, and the byte count, which for
// 7E dumps includes the tag.
struct DumpFormat {
  MessageKind kind;
  uint8_t format;
  const char* tag;  // nullptr for formats 03 and 04
  size_t count;
};
constexpr DumpFormat kDumpFormats[] = {
    {MessageKind::kVoiceBank, 0x04, nullptr, 4096},
    {MessageKind::kSingleVoice, 0x03, nullptr, 93},
    {MessageKind::kSingleVoiceExtras, 0x7E, "LM  8976AE", 33},
    {MessageKind::kPerformanceEdit, 0x7E, "LM  8976PE", 120},
    {MessageKind::kPerformanceBank, 0x7E, "LM  8976PM", 2442},
    {MessageKind::kSystemSetup, 0x7E, "LM  8976S0", 37},
    {MessageKind::kProgramChangeTable, 0x7E, "LM  8976S1", 266},
    {MessageKind::kEffects, 0x7E, "LM  8976S2", 65},
    {MessageKind::kOctaveMicroTuning, 0x7E, "LM  MCRTE0", 34},
    {MessageKind::kFullMicroTuning, 0x7E, "LM  MCRTE1", 266},
};

// Gathers System Exclusive messages from a stream of bytes as a MIDI
// receiver does: F0 opens, F7 closes, real-time bytes pass through without
// effect, any other status byte or the end of the stream cuts the message.
class SysExCollector {
 public:
  explicit SysExCollector(bool in_midi_file) : in_midi_file_(in_midi_file) {}

  void take(uint8_t byte, size_t offset) {
    if (byte >= kFirstRealTime) return;
    if (byte == kSysExStart) {
      cut();
      open_ = true;
      std::vector<uint8_t> buffer = std::move(current_.bytes);  // a counted one's, reused
      buffer.clear();
      current_ = SysExMessage{};
      current_.bytes = std::move(buffer);
      current_.offset = offset;
      current_.in_midi_file = in_midi_file_;
      current_.bytes.push_back(byte);
    } else if (open_ && byte == kSysExEnd) {
      current_.bytes.push_back(byte);
      finish(false);
    } else if (open_ && byte >= 0x80) {
      cut();
    } else if (open_) {
      current_.bytes.push_back(byte);
    }
  }

  // Data bytes (all below 80) of the open message, taken at once.
  void take_data(const uint8_t* data, size_t count) {
    current_.bytes.insert(current_.bytes.end(), data, data + count);
  }

  bool is_open() const { return open_; }

  // The open message, if any, ends here without its F7.
  void cut() {
    if (open_) finish(true);
  }

  std::vector<SysExMessage> take_messages() {
    cut();
    end_run();
    return std::move(messages_);
  }

 private:
  void finish(bool truncated) {
    open_ = false;
    current_.truncated = truncated;
    const size_t length = current_.bytes.size();
    const bool empty = length == 1 || (length == 2 && !truncated);  // F0, or F0 F7
    const bool short_one = length < kShortMessage;
    if (empty || (short_one && short_kept_ >= kMostShortKept)) {
      count(current_.offset, length);
      return;
    }
    if (short_one) ++short_kept_;
    end_run();
    classify(current_);
    messages_.push_back(std::move(current_));
  }

  // Adds a message to the run of counted ones.
  void count(size_t offset, size_t length) {
    if (run_.counted == 0) {
      run_ = SysExMessage{};
      run_.offset = offset;
      run_.truncated = true;
      run_.in_midi_file = in_midi_file_;
    }
    ++run_.counted;
    run_.last_offset = offset;
    run_.longest = std::max(run_.longest, length);
  }

  void end_run() {
    if (run_.counted == 0) return;
    messages_.push_back(std::move(run_));
    run_ = SysExMessage{};
  }

  bool in_midi_file_;
  bool open_ = false;
  SysExMessage current_;
  SysExMessage run_;  // the counted messages since the last kept one
  size_t short_kept_ = 0;
  std::vector<SysExMessage> messages_;
};

// bulk_checksum of a whole dump, eight bytes at a time: the bytes summed in
// four 16-bit lanes, each lane emptied before it could overflow.
uint8_t dump_checksum(std::span<const uint8_t> dump) {
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFu;
  const uint8_t* p = dump.data() + 6;
  const size_t count = dump.size() - 8;
  uint64_t sum = 0;
  size_t i = 0;
  while (i + 8 <= count) {
    uint64_t lanes = 0;
    for (int k = 0; k < 128 && i + 8 <= count; ++k, i += 8) {  // at most 128 x 2 x 255 a lane
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    sum += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  for (; i < count; ++i) sum += p[i];
  return static_cast<uint8_t>((0 - sum) & 0x7F);
}

// How many bytes from `data` are below 80 (data bytes), eight at a time
// while none is a status byte.
size_t data_run(const uint8_t* data, size_t size) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    uint64_t word;
    std::memcpy(&word, data + n, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (n < size && data[n] < 0x80) ++n;
  return n;
}

// A Standard MIDI File variable-length number at `pos` (at most four
// bytes, all before `end`); moves `pos` past it.
bool read_varlen(std::span<const uint8_t> file, size_t& pos, size_t end, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= end) return false;
    const uint8_t b = file[pos++];
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

size_t skip(size_t pos, size_t end, uint32_t length) {
  return pos + std::min<size_t>(length, end - pos);
}

// Feeds the SysEx events of one track chunk, [begin, end), to `take(byte,
// place)`: an F0 event as F0 and its data, an F7 event (a continuation
// packet, or an escape) as its data alone. Channel events (running status
// included) and meta events are passed over. Reading stops at the end of
// track, or at the first thing a track cannot hold.
template <typename Take>
void read_track(std::span<const uint8_t> file, size_t begin, size_t end, const Take& take) {
  size_t pos = begin;
  uint8_t running_status = 0;
  while (pos < end) {
    uint32_t delta = 0;
    if (!read_varlen(file, pos, end, delta) || pos >= end) return;
    const size_t status_offset = pos;
    uint8_t status = file[pos];
    if (status >= 0x80) {
      ++pos;
    } else if (running_status != 0) {
      status = running_status;
    } else {
      return;
    }
    uint32_t length = 0;
    if (status == kSysExStart || status == kSysExEnd) {
      running_status = 0;
      if (!read_varlen(file, pos, end, length)) return;
      if (status == kSysExStart) take(kSysExStart, status_offset);
      const size_t data_end = skip(pos, end, length);
      for (; pos < data_end; ++pos) take(file[pos], pos);
    } else if (status == kMetaEvent) {
      running_status = 0;
      if (pos >= end) return;
      const uint8_t type = file[pos++];
      if (!read_varlen(file, pos, end, length)) return;
      if (type == kEndOfTrack) return;
      pos = skip(pos, end, length);
    } else if (status >= 0xF0) {
      return;  // system common and real-time bytes have no place in a file
    } else {
      running_status = status;
      const uint8_t high = status & 0xF0;
      pos = skip(pos, end, (high == 0xC0 || high == 0xD0) ? 1 : 2);
    }
  }
}

uint32_t read_be32(std::span<const uint8_t> file, size_t pos) {
  return (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
         (uint32_t{file[pos + 2]} << 8) | uint32_t{file[pos + 3]};
}

// The end of the bytes before a message's F7 (all of them when it was cut).
size_t body_end(const SysExMessage& m) { return m.truncated ? m.bytes.size() : m.bytes.size() - 1; }

// The end of a dump's counted data: before the checksum of a whole message,
// everything present in a cut one.
size_t data_end(const SysExMessage& m) {
  if (m.truncated) return m.bytes.size();
  return m.bytes.size() >= 2 ? m.bytes.size() - 2 : 0;
}

// How many whole records of `size` bytes from `first` the message holds,
// at most `most`.
size_t whole_records(const SysExMessage& m, size_t first, size_t size, size_t most) {
  const size_t end = data_end(m);
  if (end <= first) return 0;
  return std::min((end - first) / size, most);
}

bool peg_neutral(std::span<const uint8_t> r) {
  return r[67] == 99 && r[68] == 99 && r[69] == 99 && r[70] == 50 && r[71] == 50 && r[72] == 50;
}

// A DX21, DX27 or DX100 has nothing in the TX81Z-only bytes 73-83 of any
// record. A TX81Z whose voices leave them all 0 is told by what its own
// transmission always carries: neutral PEG (99 99 99 50 50 50), chorus off
// and exactly one of SU and PO in byte 48.
VoiceBankModel voice_bank_model(const SysExMessage& m) {
  const size_t count = whole_records(m, 6, kVoiceRecordSize, kVoiceCount);
  bool sent_by_tx81z = true;
  for (size_t k = 0; k < count; ++k) {
    const auto r =
        std::span<const uint8_t>(m.bytes).subspan(6 + k * kVoiceRecordSize, kVoiceRecordSize);
    if (std::any_of(r.begin() + 73, r.begin() + 84, [](uint8_t b) { return b != 0; })) {
      return VoiceBankModel::kTX81Z;
    }
    const unsigned switches = (r[48] >> 1) & 0x03;  // SU in bit 1, PO in bit 0
    if (!peg_neutral(r) || (r[48] & 0x10) != 0 || (switches != 1 && switches != 2)) {
      sent_by_tx81z = false;
    }
  }
  if (count == 0 || sent_by_tx81z) return VoiceBankModel::kTX81Z;
  return VoiceBankModel::kDX21Family;
}

Slot make_slot(int number, std::span<const uint8_t> record, size_t name_offset) {
  Slot slot;
  slot.number = number;
  std::copy_n(record.begin() + static_cast<ptrdiff_t>(name_offset), kNameLength,
              slot.raw_name.begin());
  slot.name = printable_name(slot.raw_name);
  slot.record.assign(record.begin(), record.end());
  return slot;
}

// Whether two slots hold the same: a voice by what the TX81Z keeps of it,
// a performance by its whole record.
bool same_record(const Slot& a, const Slot& b, bool voices) {
  if (!voices) return a.record == b.record;
  return voice_as_kept(a.record) == voice_as_kept(b.record);
}

// Whether two performance records are equal but for their names.
bool same_but_name(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t name_end = kPerformanceNameOffset + kNameLength;
  return a.size() == b.size() && a.size() >= name_end &&
         std::equal(a.begin(), a.begin() + kPerformanceNameOffset, b.begin()) &&
         std::equal(a.begin() + name_end, a.end(), b.begin() + name_end);
}

bool is_bank(MessageKind kind) {
  return kind == MessageKind::kVoiceBank || kind == MessageKind::kPerformanceBank;
}

// A canonical dump: `header` (device 0, the right count, the tag), the
// message's data bytes from `first`, a fresh checksum, F7.
std::vector<uint8_t> canonical_dump(std::span<const uint8_t> header, const SysExMessage& m,
                                    size_t first, size_t data_size) {
  std::vector<uint8_t> dump(header.begin(), header.end());
  const auto data = std::span<const uint8_t>(m.bytes).subspan(first, data_size);
  dump.insert(dump.end(), data.begin(), data.end());
  dump.push_back(0);
  dump.push_back(kSysExEnd);
  dump[dump.size() - 2] = bulk_checksum(dump);
  return dump;
}

}  // namespace

size_t whole_dump_size(MessageKind kind) {
  for (const DumpFormat& f : kDumpFormats) {
    if (f.kind == kind) return f.count + 8;  // F0 43 0n ff and the count; checksum and F7
  }
  return 0;
}

void classify(SysExMessage& m) {
  const SysExMessage blank;
  m.kind = blank.kind;
  m.device = blank.device;
  m.declared_count = blank.declared_count;
  m.expected_count = blank.expected_count;
  m.data_count = blank.data_count;
  m.checksum = blank.checksum;
  m.model = blank.model;

  const std::vector<uint8_t>& b = m.bytes;
  const size_t body = b.empty() ? 0 : body_end(m);
  if (body < 2 || b[1] != kYamaha) return;
  m.kind = MessageKind::kOtherYamaha;
  if (body < 3) return;
  m.device = b[2] & 0x0F;
  switch (b[2] >> 4) {
    case 0:
      break;
    case 1:
      m.kind = MessageKind::kParameterChange;
      return;
    case 2:
      m.kind = MessageKind::kDumpRequest;
      return;
    default:
      return;
  }
  if (body < 4) return;
  const DumpFormat* format = nullptr;
  for (const DumpFormat& f : kDumpFormats) {
    if (b[3] != f.format) continue;
    if (f.tag == nullptr ||
        (body >= 16 && std::memcmp(b.data() + 6, f.tag, std::strlen(f.tag)) == 0)) {
      format = &f;
      break;
    }
  }
  if (format == nullptr) return;
  m.kind = format->kind;
  m.expected_count = format->count;
  if (body >= 6) m.declared_count = (size_t{b[4]} << 7) | b[5];
  if (m.truncated) {
    m.data_count = b.size() > 6 ? b.size() - 6 : 0;
  } else if (b.size() >= 8) {
    m.data_count = b.size() - 8;
    m.checksum = b[b.size() - 2] == dump_checksum(b) ? Checksum::kRight : Checksum::kWrong;
  }
  if (m.kind == MessageKind::kVoiceBank) m.model = voice_bank_model(m);
}

std::vector<SysExMessage> scan_sysex(std::span<const uint8_t> bytes) {
  SysExCollector collector(false);
  const uint8_t* const data = bytes.data();
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    if (!collector.is_open()) {  // outside a message only an F0 counts
      const void* start = std::memchr(data + i, kSysExStart, size - i);
      if (start == nullptr) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(start) - data);
    } else {
      const size_t run = data_run(data + i, size - i);
      collector.take_data(data + i, run);
      i += run;
      if (i == size) break;
    }
    collector.take(data[i], i);  // a status byte
    ++i;
  }
  return collector.take_messages();
}

bool is_midi_file(std::span<const uint8_t> file) {
  return file.size() >= 4 && std::memcmp(file.data(), "MThd", 4) == 0;
}

namespace {

// Each track chunk's SysEx bytes to `take`, then `track_end()`.
template <typename Take, typename TrackEnd>
void read_tracks(std::span<const uint8_t> file, const Take& take, const TrackEnd& track_end) {
  size_t pos = 0;
  while (file.size() - pos >= 8) {
    const bool track = std::memcmp(file.data() + pos, "MTrk", 4) == 0;
    const size_t begin = pos + 8;
    const size_t end = skip(begin, file.size(), read_be32(file, pos + 4));
    if (track) {
      read_track(file, begin, end, take);
      track_end();
    }
    pos = end;
  }
}

}  // namespace

std::vector<SysExMessage> scan_midi_file(std::span<const uint8_t> file) {
  SysExCollector collector(true);
  read_tracks(
      file, [&](uint8_t byte, size_t place) { collector.take(byte, place); },
      [&] { collector.cut(); });  // a message does not go on into the next track
  return collector.take_messages();
}

void feed_midi_file(std::span<const uint8_t> file,
                    const std::function<void(uint8_t byte, size_t place)>& take) {
  read_tracks(file, take, [] {});
}

std::vector<SysExMessage> find_messages(std::span<const uint8_t> file) {
  return is_midi_file(file) ? scan_midi_file(file) : scan_sysex(file);
}

SendScreenTake send_screen_take(std::span<const uint8_t> file) {
  // The screen reads the first five bytes; past the end it reads zeros.
  std::array<uint8_t, 5> first{};
  std::copy_n(file.begin(), std::min(file.size(), first.size()), first.begin());
  SendScreenTake take;
  take.test = test_bank_file(static_cast<int64_t>(file.size()), first);
  take.fits_dump_buffer = file.size() <= kDumpBufferSize;
  return take;
}

SoundKey sound_key(std::span<const uint8_t, kVoiceRecordSize> record) {
  const KeptVoiceBytes kept = voice_as_kept(record);
  SoundKey key{};
  const auto name = kept.begin() + kKeptNameOffset;
  std::copy(kept.begin(), name, key.begin());
  std::copy(name + kNameLength, kept.end(), key.begin() + kKeptNameOffset);
  return key;
}

uint64_t sound_hash(const SoundKey& key) {
  // Eight bytes at a time, each word mixed in by multiplication and the
  // whole finished as SplitMix64 finishes, so that every bit counts.
  uint64_t h = 0x9E3779B97F4A7C15u ^ kSoundKeySize;
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + i, sizeof word);
    h = (h ^ word) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  h = (h ^ tail) * 0x94D049BB133111EBu;
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9u;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBu;
  return h ^ (h >> 31);
}

void add_slot_views(const SysExMessage& m, std::vector<SlotView>& views) {
  const auto bytes = std::span<const uint8_t>(m.bytes);
  const auto add = [&views](int number, std::span<const uint8_t> record, size_t name_offset,
                            bool voice) {
    views.push_back({number, record, record.subspan(name_offset, kNameLength), voice});
  };
  switch (m.kind) {
    case MessageKind::kVoiceBank: {
      const size_t count = whole_records(m, 6, kVoiceRecordSize, kVoiceCount);
      for (size_t k = 0; k < count; ++k) {
        add(static_cast<int>(k + 1), bytes.subspan(6 + k * kVoiceRecordSize, kVoiceRecordSize),
            kVoiceNameOffset, true);
      }
      break;
    }
    case MessageKind::kPerformanceBank: {
      const size_t count =
          whole_records(m, kPerformanceDataOffset, kPerformanceRecordSize, kPerformanceCount);
      for (size_t k = 0; k < count; ++k) {
        add(static_cast<int>(k + 1),
            bytes.subspan(kPerformanceDataOffset + k * kPerformanceRecordSize,
                          kPerformanceRecordSize),
            kPerformanceNameOffset, false);
      }
      break;
    }
    case MessageKind::kSingleVoice:
      if (whole_records(m, 6, kVoiceEditSize, 1) == 1) {
        add(0, bytes.subspan(6, kVoiceEditSize), kVoiceEditNameOffset, false);
      }
      break;
    case MessageKind::kPerformanceEdit:
      if (whole_records(m, kPerformanceDataOffset, kPerformanceEditSize, 1) == 1) {
        add(0, bytes.subspan(kPerformanceDataOffset, kPerformanceEditSize),
            kPerformanceEditNameOffset, false);
      }
      break;
    default:
      break;
  }
}

std::vector<Slot> slots_of(const SysExMessage& m) {
  std::vector<SlotView> views;
  add_slot_views(m, views);
  std::vector<Slot> slots;
  slots.reserve(views.size());
  for (const SlotView& view : views) {
    const auto name_offset = static_cast<size_t>(view.raw_name.data() - view.record.data());
    slots.push_back(make_slot(view.number, view.record, name_offset));
    if (view.voice_of_bank) slots.back().sound = sound_key(view.record.first<kVoiceRecordSize>());
  }
  return slots;
}

std::string printable_name(std::span<const uint8_t> raw) {
  std::string text(raw.size(), '?');
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] >= 0x20 && raw[i] <= 0x7E) text[i] = static_cast<char>(raw[i]);
  }
  return text;
}

bool name_contains(std::string_view name, std::string_view text) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return std::search(name.begin(), name.end(), text.begin(), text.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != name.end();
}

std::vector<std::vector<size_t>> same_sound_groups(std::span<const SoundKey> keys) {
  std::map<SoundKey, size_t> group_of;  // key -> index into groups
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto [it, added] = group_of.try_emplace(keys[i], groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  std::erase_if(groups, [](const std::vector<size_t>& g) { return g.size() < 2; });
  return groups;
}

std::optional<std::vector<SlotDifference>> diff_banks(const SysExMessage& a,
                                                      const SysExMessage& b) {
  if (a.kind != b.kind || !is_bank(a.kind)) return std::nullopt;
  const bool voices = a.kind == MessageKind::kVoiceBank;
  const int count = voices ? kVoiceCount : kPerformanceCount;
  const std::vector<Slot> slots_a = slots_of(a);
  const std::vector<Slot> slots_b = slots_of(b);
  std::vector<SlotDifference> differences;
  for (int number = 1; number <= count; ++number) {
    const size_t i = static_cast<size_t>(number - 1);
    const Slot* sa = i < slots_a.size() ? &slots_a[i] : nullptr;
    const Slot* sb = i < slots_b.size() ? &slots_b[i] : nullptr;
    if (sa == nullptr && sb == nullptr) continue;
    if (sa != nullptr && sb != nullptr && same_record(*sa, *sb, voices)) continue;
    SlotDifference d;
    d.slot = number;
    d.in_a = sa != nullptr;
    d.in_b = sb != nullptr;
    if (sa != nullptr) d.name_a = sa->name;
    if (sb != nullptr) d.name_b = sb->name;
    if (sa != nullptr && sb != nullptr) {
      d.name_only = voices ? sa->sound == sb->sound : same_but_name(sa->record, sb->record);
    }
    differences.push_back(std::move(d));
  }
  return differences;
}

Conversion convert_to_bank(std::span<const SysExMessage> messages, std::optional<BankKind> kind) {
  Conversion c;
  const SysExMessage* voice = nullptr;
  const SysExMessage* performance = nullptr;
  for (const SysExMessage& m : messages) {
    if (!is_bank(m.kind)) continue;
    const SysExMessage*& taken = m.kind == MessageKind::kVoiceBank ? voice : performance;
    LeftOutDump out{m.offset, m.kind, LeftOutReason::kTruncated};
    if (m.truncated) {
      out.reason = LeftOutReason::kTruncated;
    } else if (m.data_count != m.expected_count) {
      out.reason = LeftOutReason::kWrongLength;
    } else if (taken != nullptr) {
      out.reason = LeftOutReason::kAnotherTaken;
    } else {
      taken = &m;
      continue;
    }
    c.left_out.push_back(out);
  }

  if (!kind) {
    if (voice && performance) {
      kind = BankKind::kAllData;
    } else if (voice) {
      kind = BankKind::kVoice;
    } else if (performance) {
      kind = BankKind::kPerformance;
    } else {
      c.failure = ConvertFailure::kNoBank;
      return c;
    }
  }
  c.kind = *kind;
  const bool want_voice = c.kind != BankKind::kPerformance;
  const bool want_performance = c.kind != BankKind::kVoice;
  if (want_voice && voice == nullptr) {
    c.failure = ConvertFailure::kNoVoiceBank;
    return c;
  }
  if (want_performance && performance == nullptr) {
    c.failure = ConvertFailure::kNoPerformanceBank;
    return c;
  }
  if (!want_voice && voice != nullptr) {
    c.left_out.push_back({voice->offset, voice->kind, LeftOutReason::kKindNotChosen});
  }
  if (!want_performance && performance != nullptr) {
    c.left_out.push_back({performance->offset, performance->kind, LeftOutReason::kKindNotChosen});
  }
  std::sort(c.left_out.begin(), c.left_out.end(),
            [](const LeftOutDump& x, const LeftOutDump& y) { return x.offset < y.offset; });

  const auto add = [&c](const SysExMessage& m, std::vector<uint8_t> dump) {
    ConvertedDump used;
    used.offset = m.offset;
    used.kind = m.kind;
    used.device = m.device;
    used.count_was_wrong = m.declared_count != m.expected_count;
    used.checksum_was_wrong = m.checksum != Checksum::kRight;
    used.old_checksum = m.bytes[m.bytes.size() - 2];
    used.new_checksum = dump[dump.size() - 2];
    c.used.push_back(used);
    c.bank.insert(c.bank.end(), dump.begin(), dump.end());
  };
  if (want_voice) add(*voice, canonical_dump(kVoiceBankHeader, *voice, 6, kVoiceDataSize));
  if (want_performance) {
    add(*performance, canonical_dump(kPerformanceBankHeader, *performance, kPerformanceDataOffset,
                                     kPerformanceRecordsInDump * kPerformanceRecordSize));
  }
  return c;
}

namespace {

constexpr KindNames kKindNames[] = {
    {MessageKind::kNotYamaha, "System Exclusive of another maker", "message",
     "a message of another maker", "other-maker"},
    {MessageKind::kOtherYamaha, "Yamaha message of another kind", "message", "a Yamaha message",
     "other-yamaha"},
    {MessageKind::kVoiceBank, "Voice bank", "Voice bank", "a Voice bank", "voice-bank"},
    {MessageKind::kPerformanceBank, "Performance bank", "Performance bank", "a Performance bank",
     "performance-bank"},
    {MessageKind::kSystemSetup, "System set-up", "System set-up", "a System set-up",
     "system-setup"},
    {MessageKind::kProgramChangeTable, "Program change table", "program change table",
     "a program change table", "program-change-table"},
    {MessageKind::kEffects, "Effects", "effects", "an effects dump", "effects"},
    {MessageKind::kOctaveMicroTuning, "Octave micro-tuning", "octave micro-tuning",
     "a micro-tuning", "octave-micro-tuning"},
    {MessageKind::kFullMicroTuning, "Full-keyboard micro-tuning", "full micro-tuning",
     "a micro-tuning", "full-micro-tuning"},
    {MessageKind::kSingleVoice, "Single voice (VCED)", "voice edit buffer (VCED)",
     "a voice edit buffer", "single-voice"},
    {MessageKind::kSingleVoiceExtras, "Voice extras (ACED)", "voice edit buffer (ACED)",
     "a voice edit buffer", "voice-extras"},
    {MessageKind::kPerformanceEdit, "Performance edit buffer (PCED)", "performance edit buffer",
     "a performance edit buffer", "performance-edit"},
    {MessageKind::kDumpRequest, "Dump request", "message", "a dump request", "dump-request"},
    {MessageKind::kParameterChange, "Parameter change", "message", "a parameter change",
     "parameter-change"},
};

}  // namespace

std::string slot_label(std::string_view letter, int number, int bank) {
  std::string label = bank > 1 ? std::to_string(bank) + ":" : std::string();
  label += letter;
  if (number > 0) {
    label += static_cast<char>('0' + number / 10 % 10);
    label += static_cast<char>('0' + number % 10);
  }
  return label;
}

const KindNames& kind_names(MessageKind kind) {
  for (const KindNames& names : kKindNames) {
    if (names.kind == kind) return names;
  }
  return kKindNames[0];
}

}  // namespace tx81z
