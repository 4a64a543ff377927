// SPDX-License-Identifier: GPL-3.0-or-later
// A Voice bank being built from voices of many banks: 32 slots, each
// holding a 128-byte voice record and a mark saying whether a voice was
// put there or the slot is still free. What goes in is made into what a
// TX81Z keeps of it, so that the bank sounds on the synthesizer as its
// voices did where they came from. Free of I/O.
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
#include "tx81z/voice_edit.h"

namespace tx81z {

using VoiceRecord = std::array<uint8_t, kVoiceRecordSize>;

// The TX81Z's initialised voice (VOICE INIT): one sine carrier at ratio
// 1.00, full-speed envelopes, named "INIT VOICE".
const VoiceRecord& initialised_voice();

// `record` as a TX81Z keeps it and sends it back: the pitch EG neutral
// (99 99 99 50 50 50), chorus off, one of the sustain and portamento foot
// switches (sustain wins), OP1's EG shift 0, bytes 84-127 zero and every
// byte a MIDI data byte. A voice of a DX21, DX27 or DX100 also loses what
// its synthesizer never had (bytes 73-83: every operator W1, ratio mode,
// fine 0, EG shift 96 dB; no reverb, no FC pitch or amplitude), which is
// how it sounds the same on a TX81Z.
VoiceRecord record_as_kept(std::span<const uint8_t, kVoiceRecordSize> record,
                           VoiceBankModel model = VoiceBankModel::kTX81Z);

// The record a TX81Z makes of a voice sent to its edit buffer: the VCED's
// parameters and the ACED's (all 0 for a VCED that came alone, as a DX21,
// DX27 or DX100 sends one: the TX81Z then clears them), each brought into
// its range as the synthesizer brings what it receives: RR at least 1,
// FINE at most 7 below ratio 1.00, OP1's EG shift 0, every value at most
// its maximum, name characters below blank as '$'.
VoiceRecord record_from_edit_buffer(const VoiceEdit& voice);

// The record of the whole VCED at `index` of a file's messages, with the
// ACED just before it when that one is whole; nothing when the message is
// no whole VCED. Checksums are not looked at, as for a Voice bank's voices.
std::optional<VoiceRecord> edit_buffer_record(std::span<const SysExMessage> messages, size_t index);

// A voice chosen from a file: its record and the synthesizer it was made
// for, as BankBuilder::put() takes them.
struct ChosenVoice {
  VoiceRecord record{};
  VoiceBankModel model = VoiceBankModel::kTX81Z;
};
// Voice `number` (1-32) of the Voice bank at `index` of a file's messages,
// or (number 0) the voice of the VCED there, as edit_buffer_record() makes
// it; nothing when the message holds no such voice whole (the slots
// slots_of() lists are the ones it has).
std::optional<ChosenVoice> voice_of_message(std::span<const SysExMessage> messages, size_t index,
                                            int number);

// Why a TX81Z cannot take `name` as a voice name (10 characters at most,
// each a printable ASCII character, blank to '~'); nothing when it can.
std::optional<std::string> voice_name_refusal(std::string_view name);

// `name` padded with blanks to the 10 characters of a voice name. Only for
// a name voice_name_refusal() takes.
std::array<uint8_t, kNameLength> padded_voice_name(std::string_view name);

class BankBuilder {
 public:
  static constexpr int kSlots = kVoiceCount;

  // A bank from scratch: every slot the initialised voice, free.
  BankBuilder();

  // A bank from a whole Voice bank dump (4104 bytes, F0 43 0n 04 20 00 ...
  // F7; the checksum is not looked at): every slot filled, its record as
  // the dump holds it. Nothing for anything else.
  static std::optional<BankBuilder> from_voice_bank(std::span<const uint8_t> dump);

  // Slots are numbered 1-32; a number outside throws std::out_of_range.
  bool filled(int slot) const;
  std::string name(int slot) const;  // printable: bytes outside 20-7E shown as '?'
  const VoiceRecord& record(int slot) const;

  // The first free slot from `from` on, or nothing when all are filled.
  std::optional<int> next_free(int from = 1) const;
  int filled_count() const;

  // Puts `record` into `slot` as a TX81Z keeps it (record_as_kept) and
  // marks the slot filled.
  void put(int slot, std::span<const uint8_t, kVoiceRecordSize> record,
           VoiceBankModel model = VoiceBankModel::kTX81Z);

  // Takes the voice out of `from` and puts it at `to`; the slots between
  // move up or down by one to make room, so no voice is lost.
  void move(int from, int to);
  void swap(int a, int b);

  // Renames the voice of `slot` (the slot is then filled); when the TX81Z
  // cannot show the name, changes nothing and says why.
  std::optional<std::string> rename(int slot, std::string_view name);

  // The initialised voice, the slot free.
  void clear(int slot);

  // Puts the slots in a new order: new slot k+1 is what old slot
  // order[k] was. `order` must name each of 1-32 once (else
  // std::invalid_argument).
  void arrange(std::span<const int> order);

  // Whether anything changed since the bank was made or last written.
  bool changed() const { return changed_; }
  void mark_written() { changed_ = false; }

  // The Voice bank dump of the 32 records for device number `device`
  // (0-15): 4104 bytes, checksum made.
  std::vector<uint8_t> voice_bank_dump(int device = 0) const;

 private:
  struct Slot {
    VoiceRecord record{};
    bool filled = false;
  };
  Slot& at(int slot);
  const Slot& at(int slot) const;

  std::array<Slot, kSlots> slots_{};
  bool changed_ = false;
};

}  // namespace tx81z
