#include "tx81z/bank_builder.h"

#include <algorithm>
#include <stdexcept>

namespace tx81z {

namespace {

constexpr size_t kPitchEgStart = 67;  // PR1-PR3, PL1-PL3
constexpr std::array<uint8_t, 6> kNeutralPitchEg{99, 99, 99, 50, 50, 50};
constexpr size_t kExtrasStart = 73;  // the TX81Z-only bytes 73-83
constexpr size_t kExtrasEnd = 84;
constexpr size_t kSwitchesByte = 48;
constexpr uint8_t kChorus = 0x10;
constexpr uint8_t kSustain = 0x04;
constexpr uint8_t kPortamento = 0x02;
constexpr size_t kOp1ExtrasByte = 79;
constexpr size_t kFirstRecord = 6;  // in a Voice bank dump
constexpr char kInitName[] = "INIT VOICE";

// VOICE INIT's record. The operator blocks are in record order, OP4, OP2,
// OP3, OP1; only OP1 (a carrier in algorithm 1) sounds.
VoiceRecord make_initialised_voice() {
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
  std::copy_n(kInitName, kNameLength, r.begin() + kVoiceNameOffset);
  std::copy(kNeutralPitchEg.begin(), kNeutralPitchEg.end(), r.begin() + kPitchEgStart);
  return r;
}

bool valid_slot(int slot) { return slot >= 1 && slot <= BankBuilder::kSlots; }

}  // namespace

const VoiceRecord& initialised_voice() {
  static const VoiceRecord voice = make_initialised_voice();
  return voice;
}

VoiceRecord record_as_kept(std::span<const uint8_t, kVoiceRecordSize> record,
                           VoiceBankModel model) {
  VoiceRecord r{};
  // Bytes 84-127 stay zero: the TX81Z neither keeps nor sends them.
  for (size_t i = 0; i < kExtrasEnd; ++i) r[i] = record[i] & 0x7F;
  if (model == VoiceBankModel::kDX21Family) {
    std::fill(r.begin() + kExtrasStart, r.begin() + kExtrasEnd, 0);
  }
  std::copy(kNeutralPitchEg.begin(), kNeutralPitchEg.end(), r.begin() + kPitchEgStart);
  uint8_t& switches = r[kSwitchesByte];
  switches &= static_cast<uint8_t>(~kChorus);
  switches = (switches & kSustain) != 0 ? static_cast<uint8_t>(switches & ~kPortamento)
                                        : static_cast<uint8_t>(switches | kPortamento);
  r[kOp1ExtrasByte] &= 0x0F;
  return r;
}

std::optional<std::string> voice_name_refusal(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7E) {
      return "A TX81Z cannot show character " + std::to_string(i + 1) +
             " of the name: only plain ASCII, blank to ~";
    }
  }
  if (name.size() > kNameLength) return std::string("A voice name has 10 characters at most");
  return std::nullopt;
}

std::array<uint8_t, kNameLength> padded_voice_name(std::string_view name) {
  std::array<uint8_t, kNameLength> raw;
  raw.fill(' ');
  std::copy_n(name.begin(), std::min(name.size(), kNameLength), raw.begin());
  return raw;
}

BankBuilder::BankBuilder() {
  for (Slot& s : slots_) s.record = initialised_voice();
}

std::optional<BankBuilder> BankBuilder::from_voice_bank(std::span<const uint8_t> dump) {
  if (dump.size() != kVoiceDumpSize || dump.back() != kSysExEnd) return std::nullopt;
  for (size_t i = 0; i < kVoiceBankHeader.size(); ++i) {
    const uint8_t byte = i == 2 ? static_cast<uint8_t>(dump[i] & 0xF0) : dump[i];
    if (byte != kVoiceBankHeader[i]) return std::nullopt;
  }
  BankBuilder bank;
  for (int k = 0; k < kSlots; ++k) {
    Slot& s = bank.slots_[static_cast<size_t>(k)];
    std::copy_n(dump.begin() + static_cast<ptrdiff_t>(kFirstRecord + k * kVoiceRecordSize),
                kVoiceRecordSize, s.record.begin());
    for (uint8_t& b : s.record) b &= 0x7F;
    s.filled = true;
  }
  return bank;
}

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

void BankBuilder::move(int from, int to) {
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
  if (a == b) {
    at(a);
    return;
  }
  std::swap(at(a), at(b));
  changed_ = true;
}

std::optional<std::string> BankBuilder::rename(int slot, std::string_view name) {
  Slot& s = at(slot);
  if (auto refusal = voice_name_refusal(name)) return refusal;
  const auto raw = padded_voice_name(name);
  std::copy(raw.begin(), raw.end(), s.record.begin() + kVoiceNameOffset);
  s.filled = true;
  changed_ = true;
  return std::nullopt;
}

void BankBuilder::clear(int slot) {
  Slot& s = at(slot);
  if (!s.filled && s.record == initialised_voice()) return;
  s.record = initialised_voice();
  s.filled = false;
  changed_ = true;
}

void BankBuilder::arrange(std::span<const int> order) {
  if (order.size() != static_cast<size_t>(kSlots)) {
    throw std::invalid_argument("an order of the voice slots names all 32");
  }
  std::array<bool, kSlots> named{};
  for (int k : order) {
    if (!valid_slot(k) || named[static_cast<size_t>(k - 1)]) {
      throw std::invalid_argument("an order of the voice slots names each once");
    }
    named[static_cast<size_t>(k - 1)] = true;
  }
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
  dump[2] = static_cast<uint8_t>(device & 0x0F);
  for (int k = 0; k < kSlots; ++k) {
    const VoiceRecord& r = slots_[static_cast<size_t>(k)].record;
    std::copy(r.begin(), r.end(),
              dump.begin() + static_cast<ptrdiff_t>(kFirstRecord + k * kVoiceRecordSize));
  }
  dump[dump.size() - 2] = bulk_checksum(dump);
  dump.back() = kSysExEnd;
  return dump;
}

}  // namespace tx81z
