// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/bank_builder.h"

#include <algorithm>
#include <stdexcept>

namespace tx81z {

namespace {

// Keeps 32 voices as packed records, the form they have in a Voice bank dump, and converts edit
// buffers and received messages to that form. A record enters a slot through put, which first
// brings it to what the synthesizer keeps, or with a whole bank through from_voice_bank, which
// only masks it to 7 bits. Callers number slots from 1, and at() checks the number and turns it
// into an index. A slot that is not filled holds the initialised voice, so a dump can be made at
// any time. Edits set changed_; loading a bank does not.
constexpr size_t kPitchEgStart = 67;  // PR1-PR3, PL1-PL3
constexpr std::array<uint8_t, 6> kNeutralPitchEg{99, 99, 99, 50, 50, 50};
constexpr size_t kExtrasStart = 73;  // the TX81Z-only bytes 73-83
// One past the last: 11 bytes, a pair for each of the four operators and three for the whole
// voice.
constexpr size_t kExtrasEnd = 84;
constexpr size_t kSwitchesByte = 48;
constexpr uint8_t kChorus = 0x10;
constexpr uint8_t kSustain = 0x04;
constexpr uint8_t kPortamento = 0x02;
// The first byte of OP1's pair: 73 + 2 * 3.
constexpr size_t kOp1ExtrasByte = 79;
constexpr size_t kFirstRecord = 6;  // in a Voice bank dump
constexpr char kInitName[] = "INIT VOICE";

// VOICE INIT's record. The operator blocks are in record order, OP4, OP2,
// OP3, OP1; only OP1 (a carrier in algorithm 1) sounds.
VoiceRecord make_initialised_voice() {
  // What is not set below stays zero, such as byte 40, which gives algorithm 1 without feedback,
  // and the output levels of the other three operators.
  VoiceRecord r{};
  for (size_t op = 0; op < 4; ++op) {
    uint8_t* b = r.data() + 10 * op;
    b[0] = 31;  // AR
    b[1] = 31;  // D1R
    b[3] = 15;  // RR
    b[4] = 15;  // D1L
    b[8] = 4;   // CRS: ratio 1.00
    b[9] = 3;   // DET: centre
  }
  r[30 + 7] = 90;               // OP1's output level
  r[41] = 35;                   // LFO speed
  r[45] = (6 << 4) | 2;         // PMS 6, LFO wave triangle
  r[46] = 24;                   // transpose: centre
  r[47] = 4;                    // pitch-bend range
  r[kSwitchesByte] = kSustain;  // sustain foot switch on
  r[50] = 40;                   // FC volume
  r[51] = 50;                   // MW pitch
  r[55] = 50;                   // BC pitch bias
  // The name has exactly 10 characters, so the terminating zero is not copied.
  std::copy_n(kInitName, kNameLength, r.begin() + kVoiceNameOffset);
  std::copy(kNeutralPitchEg.begin(), kNeutralPitchEg.end(), r.begin() + kPitchEgStart);
  return r;
}

// The largest value of each VCED parameter: an operator's 13, then the
// voice's from 52 (algorithm) to 76 (BC EG bias); the name (77-86) and the
// pitch EG (87-92) follow.
constexpr std::array<uint8_t, 13> kOperatorMaxima{31, 31, 31, 15, 15, 99, 3, 7, 1, 7, 99, 63, 6};
// 25 values from 52 on end at 76, just before the name.
constexpr std::array<uint8_t, 25> kCommonMaxima{7, 7,  99, 99, 99, 99, 1,  3,  7,  3,  48, 1, 12,
                                                1, 99, 99, 1,  1,  1,  99, 99, 99, 99, 99, 99};
constexpr size_t kCommonFirst = 52;
constexpr size_t kNameFirst = 77;
constexpr size_t kPitchEgFirst = 87;
constexpr uint8_t kRateMinimum = 1;  // RR
constexpr uint8_t kLowRatioFineMaximum = 7;
constexpr uint8_t kLowRatioCoarse = 3;                            // CRS 0-3: ratios below 1.00
constexpr std::array<uint8_t, 5> kExtrasMaxima{1, 7, 15, 7, 3};   // fix, range, fine, wave, shift
constexpr std::array<uint8_t, 3> kExtrasCommonMaxima{7, 99, 99};  // reverb, FC pitch, amplitude

// The VCED and ACED with each value in its range, as received.
VoiceEdit in_range(VoiceEdit voice) {
  // voice is a copy, so the caller's edit buffer stays as it was received.
  auto& v = voice.vced;
  for (size_t k = 0; k < 4; ++k) {
    uint8_t* p = v.data() + 13 * k;
    for (size_t i = 0; i < kOperatorMaxima.size(); ++i) p[i] = std::min(p[i], kOperatorMaxima[i]);
    p[3] = std::max(p[3], kRateMinimum);
  }
  for (size_t i = 0; i < kCommonMaxima.size(); ++i) {
    v[kCommonFirst + i] = std::min(v[kCommonFirst + i], kCommonMaxima[i]);
  }
  for (size_t i = 0; i < kNameLength; ++i) {
    uint8_t& c = v[kNameFirst + i];
    // A control character becomes '$', and a byte above 0x7F becomes 0x7F, so each character fits
    // in 7 bits.
    if (c < 0x20) c = '$';
    c = std::min<uint8_t>(c, 0x7F);
  }
  for (size_t i = 0; i < 6; ++i) v[kPitchEgFirst + i] = std::min<uint8_t>(v[kPitchEgFirst + i], 99);
  auto& a = voice.aced;
  for (size_t k = 0; k < 4; ++k) {
    uint8_t* p = a.data() + 5 * k;
    for (size_t i = 0; i < kExtrasMaxima.size(); ++i) p[i] = std::min(p[i], kExtrasMaxima[i]);
    // Reads the coarse value already limited above. With coarse 2 a fine value of 12 becomes 7;
    // with coarse 4 it stays 12.
    if (v[13 * k + 11] <= kLowRatioCoarse) p[2] = std::min(p[2], kLowRatioFineMaximum);
  }
  // Index 19. record_as_kept clears the same value in the packed form.
  a[5 * 3 + 4] = 0;  // OP1's EG shift
  for (size_t i = 0; i < kExtrasCommonMaxima.size(); ++i) {
    a[20 + i] = std::min(a[20 + i], kExtrasCommonMaxima[i]);
  }
  return voice;
}

// A dump of `kind` that holds all its bytes. Its checksum is not looked at,
// as for the voices of a Voice bank: the reader lists them all the same.
bool is_whole(const SysExMessage& m, MessageKind kind) {
  // The size test is what lets callers copy from fixed offsets without checking again.
  return m.kind == kind && !m.truncated && m.bytes.size() == whole_dump_size(kind);
}

bool valid_slot(int slot) { return slot >= 1 && slot <= BankBuilder::kSlots; }

}  // namespace

// Built at the first call and kept until the program ends, so the reference stays valid.
const VoiceRecord& initialised_voice() {
  static const VoiceRecord voice = make_initialised_voice();
  return voice;
}

// Brings a record to the form the TX81Z keeps, so that records can be compared with what it sends
// back. Doing it twice gives the same as doing it once.
VoiceRecord record_as_kept(std::span<const uint8_t, kVoiceRecordSize> record,
                           VoiceBankModel model) {
  VoiceRecord r{};
  // Bytes 84-127 stay zero: the TX81Z neither keeps nor sends them.
  for (size_t i = 0; i < kExtrasEnd; ++i) r[i] = record[i] & 0x7F;
  // Those bytes have a meaning only for the TX81Z, so from the other family they must not be taken
  // for operator settings.
  if (model == VoiceBankModel::kDX21Family) {
    std::fill(r.begin() + kExtrasStart, r.begin() + kExtrasEnd, 0);
  }
  std::copy(kNeutralPitchEg.begin(), kNeutralPitchEg.end(), r.begin() + kPitchEgStart);
  uint8_t& switches = r[kSwitchesByte];
  switches &= static_cast<uint8_t>(~kChorus);
  // Leaves exactly one of the two switches on, and sustain wins. 0x17 has lost chorus and is 0x07
  // here, and becomes 0x05; 0x10 is 0x00 here and becomes 0x02.
  switches = (switches & kSustain) != 0 ? static_cast<uint8_t>(switches & ~kPortamento)
                                        : static_cast<uint8_t>(switches | kPortamento);
  // Drops the EG shift in the upper bits and keeps fix and range.
  r[kOp1ExtrasByte] &= 0x0F;
  return r;
}

// Packs the one-value-per-byte edit buffer into a bank record. Chorus, portamento and pitch EG go
// in as they are; put applies the rules for those later.
VoiceRecord record_from_edit_buffer(const VoiceEdit& edit) {
  // Must come first, because the shifts below mask nothing: a feedback of 9 would give 72, which
  // is sync on and feedback 1.
  const VoiceEdit voice = in_range(edit);
  const auto& v = voice.vced;
  VoiceRecord r{};
  // Both forms have the operators in the same order, so block k goes to block k.
  for (size_t k = 0; k < 4; ++k) {
    const uint8_t* p = v.data() + 13 * k;
    uint8_t* op = r.data() + 10 * k;
    op[0] = p[0];                                                // AR
    op[1] = p[1];                                                // D1R
    op[2] = p[2];                                                // D2R
    op[3] = p[3];                                                // RR
    op[4] = p[4];                                                // D1L
    op[5] = p[5];                                                // level scaling
    // AME 1, EBS 2 and KVS 3 give 64 + 16 + 3 = 83.
    op[6] = static_cast<uint8_t>(p[8] << 6 | p[7] << 3 | p[9]);  // AME, EBS, KVS
    op[7] = p[10];                                               // output level
    op[8] = p[11];                                               // coarse frequency
    op[9] = static_cast<uint8_t>(p[6] << 3 | p[12]);             // rate scaling, detune
  }
  r[40] = static_cast<uint8_t>(v[58] << 6 | v[53] << 3 | v[52]);  // sync, feedback, algorithm
  r[41] = v[54];
  r[42] = v[55];
  r[43] = v[56];
  r[44] = v[57];
  // PMS 6, AMS 0 and wave 2 give 98, the value in the initialised voice.
  r[45] = static_cast<uint8_t>(v[60] << 4 | v[61] << 2 | v[59]);  // PMS, AMS, LFO wave
  r[46] = v[62];
  r[47] = v[64];
  // Five one-bit switches in bits 4 to 0; v[70], v[68] and v[69] land on kChorus, kSustain and
  // kPortamento.
  r[48] = static_cast<uint8_t>(v[70] << 4 | v[63] << 3 | v[68] << 2 | v[69] << 1 | v[65]);
  r[49] = v[66];
  r[50] = v[67];
  for (size_t i = 0; i < 6; ++i) r[51 + i] = v[71 + i];  // wheel and breath
  for (size_t i = 0; i < kNameLength; ++i) r[kVoiceNameOffset + i] = v[kNameFirst + i];
  for (size_t i = 0; i < 6; ++i) r[kPitchEgStart + i] = v[kPitchEgFirst + i];
  const auto& a = voice.aced;
  for (size_t k = 0; k < 4; ++k) {
    const uint8_t* p = a.data() + 5 * k;
    // Shift 2, fix 1 and range 5 give 32 + 8 + 5 = 45.
    r[kExtrasStart + 2 * k] =
        static_cast<uint8_t>(p[4] << 4 | p[0] << 3 | p[1]);                // shift, fix, range
    r[kExtrasStart + 2 * k + 1] = static_cast<uint8_t>(p[3] << 4 | p[2]);  // wave, fine
  }
  r[81] = a[20];
  r[82] = a[21];
  r[83] = a[22];
  return r;
}

// Takes the extras only from the message directly before the VCED, the order in which the pair is
// sent. Without a whole one there, they keep the values a new VoiceEdit has.
std::optional<VoiceRecord> edit_buffer_record(std::span<const SysExMessage> messages,
                                              size_t index) {
  if (index >= messages.size()) return std::nullopt;
  const SysExMessage& vced = messages[index];
  if (!is_whole(vced, MessageKind::kSingleVoice)) return std::nullopt;
  VoiceEdit voice;
  std::copy_n(vced.bytes.begin() + 6, voice.vced.size(), voice.vced.begin());
  if (index > 0 && is_whole(messages[index - 1], MessageKind::kSingleVoiceExtras)) {
    std::copy_n(messages[index - 1].bytes.begin() + 16, voice.aced.size(), voice.aced.begin());
  }
  return record_from_edit_buffer(voice);
}

// `number` is 0 for a single voice and counts from 1 in a Voice bank; any other pairing gives
// nothing.
std::optional<ChosenVoice> voice_of_message(std::span<const SysExMessage> messages, size_t index,
                                            int number) {
  if (index >= messages.size()) return std::nullopt;
  const SysExMessage& m = messages[index];
  if (m.kind == MessageKind::kSingleVoice) {
    if (number != 0) return std::nullopt;
    const auto record = edit_buffer_record(messages, index);
    if (!record) return std::nullopt;
    // Marked as the TX81Z's, so that put keeps the extras instead of clearing them.
    return ChosenVoice{*record, VoiceBankModel::kTX81Z};
  }
  if (m.kind != MessageKind::kVoiceBank || number < 1 || number > kVoiceCount) return std::nullopt;
  // The record must be whole in the message, as the reader lists it.
  const size_t first = kFirstRecord + static_cast<size_t>(number - 1) * kVoiceRecordSize;
  // A whole message ends with the checksum and F7, which are not voice data; a truncated one has
  // neither. The minimum keeps the subtraction from wrapping below zero for a very short message.
  const size_t data_end =
      m.truncated ? m.bytes.size() : m.bytes.size() - std::min<size_t>(2, m.bytes.size());
  // Voice 1 takes bytes 6 to 133 and voice 2 ends at 262, so a bank cut off after 200 bytes still
  // gives voice 1 but not voice 2.
  if (first + kVoiceRecordSize > data_end) return std::nullopt;
  ChosenVoice voice{};
  std::copy_n(m.bytes.begin() + static_cast<ptrdiff_t>(first), kVoiceRecordSize,
              voice.record.begin());
  voice.model = m.model;
  return voice;
}

std::optional<std::string> voice_name_refusal(std::string_view name) {
  // Characters are checked before the length, so a long name with a bad character is refused for
  // the character. Positions count bytes from 1.
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7E) {
      return "A TX81Z cannot show character " + std::to_string(i + 1) + " (only ASCII, blank to ~)";
    }
  }
  if (name.size() > kNameLength) return std::string("A voice name has 10 characters at most");
  return std::nullopt;
}

// Cuts off what is longer than the field, so callers check with voice_name_refusal first. "AB"
// becomes A, B and eight blanks.
std::array<uint8_t, kNameLength> padded_voice_name(std::string_view name) {
  std::array<uint8_t, kNameLength> raw;
  raw.fill(' ');
  std::copy_n(name.begin(), std::min(name.size(), kNameLength), raw.begin());
  return raw;
}

BankBuilder::BankBuilder() {
  for (Slot& s : slots_) s.record = initialised_voice();
}

// Gives nothing unless size, end byte and header fit. The checksum is not compared.
std::optional<BankBuilder> BankBuilder::from_voice_bank(std::span<const uint8_t> dump) {
  if (dump.size() != kVoiceDumpSize || dump.back() != kSysExEnd) return std::nullopt;
  for (size_t i = 0; i < kVoiceBankHeader.size(); ++i) {
    // The low half of this byte is the device number, so a bank from device 5 is taken like one
    // from device 0.
    const uint8_t byte = i == 2 ? static_cast<uint8_t>(dump[i] & 0xF0) : dump[i];
    if (byte != kVoiceBankHeader[i]) return std::nullopt;
  }
  BankBuilder bank;
  for (int k = 0; k < kSlots; ++k) {
    Slot& s = bank.slots_[static_cast<size_t>(k)];
    std::copy_n(dump.begin() + static_cast<ptrdiff_t>(kFirstRecord + k * kVoiceRecordSize),
                kVoiceRecordSize, s.record.begin());
    // Unlike put, this leaves bytes from 84 on, chorus and pitch EG as they came, so loading a
    // bank and dumping it keeps them.
    for (uint8_t& b : s.record) b &= 0x7F;
    s.filled = true;
  }
  return bank;
}

// The one place where a slot number becomes an index. It throws on a number outside 1 to kSlots,
// so methods that call it first change nothing on a bad one.
BankBuilder::Slot& BankBuilder::at(int slot) {
  if (!valid_slot(slot)) throw std::out_of_range("voice slot " + std::to_string(slot));
  return slots_[static_cast<size_t>(slot - 1)];
}

const BankBuilder::Slot& BankBuilder::at(int slot) const {
  if (!valid_slot(slot)) throw std::out_of_range("voice slot " + std::to_string(slot));
  return slots_[static_cast<size_t>(slot - 1)];
}

bool BankBuilder::filled(int slot) const { return at(slot).filled; }

std::string BankBuilder::name(int slot) const {
  const VoiceRecord& r = at(slot).record;
  return printable_name(std::span<const uint8_t>(r).subspan(kVoiceNameOffset, kNameLength));
}

const VoiceRecord& BankBuilder::record(int slot) const { return at(slot).record; }

// A start below 1 counts as 1, and one past the last slot finds nothing.
std::optional<int> BankBuilder::next_free(int from) const {
  for (int k = std::max(from, 1); k <= kSlots; ++k) {
    if (!at(k).filled) return k;
  }
  return std::nullopt;
}

int BankBuilder::filled_count() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.filled; }));
}

void BankBuilder::put(int slot, std::span<const uint8_t, kVoiceRecordSize> record,
                      VoiceBankModel model) {
  Slot& s = at(slot);
  s.record = record_as_kept(record, model);
  s.filled = true;
  changed_ = true;
}

// Takes a voice out and closes the gap, so the slots between shift by one. With A to E in slots 1
// to 5, moving 2 to 5 gives A C D E B, and moving 5 to 2 gives A E B C D.
void BankBuilder::move(int from, int to) {
  // Called only for the range check, which has to pass before iterators are made from the numbers.
  at(from);
  at(to);
  if (from == to) return;
  const auto first = slots_.begin() + (std::min(from, to) - 1);
  const auto last = slots_.begin() + std::max(from, to);
  if (from < to) {
    std::rotate(first, first + 1, last);  // the ones between move up
  } else {
    std::rotate(first, last - 1, last);  // the ones between move down
  }
  changed_ = true;
}

void BankBuilder::swap(int a, int b) {
  // The number is still checked, but nothing is marked as changed.
  if (a == b) {
    at(a);
    return;
  }
  std::swap(at(a), at(b));
  changed_ = true;
}

// A bad slot number throws, while a bad name comes back as text to show; in both cases the slot
// stays as it was.
std::optional<std::string> BankBuilder::rename(int slot, std::string_view name) {
  Slot& s = at(slot);
  if (auto refusal = voice_name_refusal(name)) return refusal;
  const auto raw = padded_voice_name(name);
  std::copy(raw.begin(), raw.end(), s.record.begin() + kVoiceNameOffset);
  // Naming an empty slot makes the initialised voice in it count as a voice of its own.
  s.filled = true;
  changed_ = true;
  return std::nullopt;
}

void BankBuilder::clear(int slot) {
  Slot& s = at(slot);
  // Emptying an empty slot is no change, so changed_ stays as it was.
  if (!s.filled && s.record == initialised_voice()) return;
  s.record = initialised_voice();
  s.filled = false;
  changed_ = true;
}

// order[k] is the present number of the slot that goes to slot k + 1: an order that begins 3, 1, 2
// puts the third voice first.
void BankBuilder::arrange(std::span<const int> order) {
  if (order.size() != static_cast<size_t>(kSlots)) {
    throw std::invalid_argument("an order of the voice slots names all 32");
  }
  // With 32 entries, all in range and none twice, each slot is named once, so no voice is lost or
  // doubled.
  std::array<bool, kSlots> named{};
  for (int k : order) {
    if (!valid_slot(k) || named[static_cast<size_t>(k - 1)]) {
      throw std::invalid_argument("an order of the voice slots names each once");
    }
    named[static_cast<size_t>(k - 1)] = true;
  }
  // Filled apart from slots_, since a slot overwritten early may still be needed for a later
  // place.
  std::array<Slot, kSlots> arranged;
  for (size_t k = 0; k < arranged.size(); ++k) {
    arranged[k] = slots_[static_cast<size_t>(order[k] - 1)];
    if (order[k] != static_cast<int>(k) + 1) changed_ = true;
  }
  slots_ = arranged;
}

std::vector<uint8_t> BankBuilder::voice_bank_dump(int device) const {
  std::vector<uint8_t> dump(kVoiceDumpSize, 0);
  std::copy(kVoiceBankHeader.begin(), kVoiceBankHeader.end(), dump.begin());
  // Only the low four bits count, so device 16 is written as 0.
  dump[2] = static_cast<uint8_t>(device & 0x0F);
  for (int k = 0; k < kSlots; ++k) {
    const VoiceRecord& r = slots_[static_cast<size_t>(k)].record;
    std::copy(r.begin(), r.end(),
              dump.begin() + static_cast<ptrdiff_t>(kFirstRecord + k * kVoiceRecordSize));
  }
  // Comes after the records are in place, since the checksum covers them.
  dump[dump.size() - 2] = bulk_checksum(dump);
  dump.back() = kSysExEnd;
  return dump;
}

}  // namespace tx81z
