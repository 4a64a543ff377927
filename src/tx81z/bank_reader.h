// SPDX-License-Identifier: GPL-3.0-or-later
// A lenient reader of bank files for the command-line library: it finds
// every System Exclusive message in any file (dumps at any offset, several
// in one file, inside a Standard MIDI File), tells which TX81Z message each
// one is, reads the voice and performance names, gives each voice a key for
// finding the same sound under another name, compares two banks and builds
// a clean bank file from the dumps found. Free of I/O and of output: it
// works on byte spans and answers with plain structs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tx81z/formats.h"

namespace tx81z {

enum class MessageKind {
  kNotYamaha,           // a System Exclusive message of another maker, or cut before its maker
  kOtherYamaha,         // Yamaha, but none of the kinds below
  kVoiceBank,           // VMEM, format 04: 32 voice records
  kPerformanceBank,     // PMEM, "LM  8976PM": 32 performance records, 24 real
  kSystemSetup,         // "LM  8976S0"
  kProgramChangeTable,  // "LM  8976S1"
  kEffects,             // "LM  8976S2"
  kOctaveMicroTuning,   // "LM  MCRTE0"
  kFullMicroTuning,     // "LM  MCRTE1"
  kSingleVoice,         // VCED, format 03: the voice edit buffer
  kSingleVoiceExtras,   // ACED, "LM  8976AE": the TX81Z-only part of the edit buffer
  kPerformanceEdit,     // PCED, "LM  8976PE": the performance edit buffer
  kDumpRequest,         // F0 43 2n ...
  kParameterChange,     // F0 43 1n ...
};

enum class Checksum { kNone, kRight, kWrong };  // kNone: no dump, or cut before its end

// Which synthesizer a Voice bank's records were made for.
enum class VoiceBankModel { kNotAVoiceBank, kTX81Z, kDX21Family /* DX21, DX27 or DX100 */ };

// One System Exclusive message found in a file, and what it is.
struct SysExMessage {
  size_t offset = 0;           // of its F0 in the file
  std::vector<uint8_t> bytes;  // F0 to F7 as a receiver takes them: real-time bytes left out
  bool truncated = false;      // cut by a new F0, another status byte or the end before its F7
  bool in_midi_file = false;   // gathered from the SysEx events of a Standard MIDI File

  MessageKind kind = MessageKind::kNotYamaha;
  int device = -1;                       // n of the third byte (0n, 1n, 2n); -1: none
  std::optional<size_t> declared_count;  // the byte count in a dump's header
  size_t expected_count = 0;             // the byte count of a whole dump of its kind; 0: none
  size_t data_count = 0;  // counted bytes present (when truncated: every byte after the count)
  Checksum checksum = Checksum::kNone;
  VoiceBankModel model = VoiceBankModel::kNotAVoiceBank;

  // For a run of messages counted instead of kept one by one (see
  // scan_sysex): how many, where the last one begins and the longest one's
  // length; `bytes` is then empty. 0 for a message kept whole.
  size_t counted = 0;
  size_t last_offset = 0;
  size_t longest = 0;

  // A whole dump of its kind, with the right byte count and checksum.
  bool is_clean() const {
    return !truncated && expected_count != 0 && declared_count == expected_count &&
           data_count == expected_count && checksum == Checksum::kRight;
  }
};

// A message shorter than this (the shortest whole TX81Z dump, an ACED)
// holds no dump; past the first kMostShortKept of them in a file, such
// messages are counted rather than kept.
constexpr size_t kShortMessage = 41;
constexpr size_t kMostShortKept = 1000;

// Every System Exclusive message in raw bytes, in file order, each one
// classified. Bytes outside messages are passed over. A message that holds
// nothing (F0 and straight away its end) is counted, not kept, and so are
// short ones past the first kMostShortKept: consecutive counted messages
// make one entry (`counted`, marked truncated, of another maker), so that
// what is kept stays within a small multiple of the file's size.
std::vector<SysExMessage> scan_sysex(std::span<const uint8_t> bytes);

// The System Exclusive messages in the SysEx events of a Standard MIDI File
// (F0 events and their F7 continuation packets, track by track). Damaged or
// cut files give what could be read.
bool is_midi_file(std::span<const uint8_t> file);  // begins "MThd"
std::vector<SysExMessage> scan_midi_file(std::span<const uint8_t> file);

// The bytes a MIDI receiver would be handed from a Standard MIDI File, each
// with its place in the file, track by track: an F0 event as F0 and its
// data, an F7 event (a continuation packet, or an escape) as its data
// alone; channel and meta events passed over. Reading a track stops at its
// end or at the first thing a track cannot hold.
void feed_midi_file(std::span<const uint8_t> file,
                    const std::function<void(uint8_t byte, size_t place)>& take);

// The messages of any file: a Standard MIDI File is read as one, anything
// else is scanned as raw bytes.
std::vector<SysExMessage> find_messages(std::span<const uint8_t> file);

// Fills in what a message is from its bytes and its truncated mark.
void classify(SysExMessage& message);

// How the program names a kind of message: as a listing's title ("Program
// change table"), in a sentence ("program change table"), with its article
// ("a program change table"), and as the identifier of JSON output.
struct KindNames {
  MessageKind kind;
  const char* title;
  const char* name;
  const char* with_article;
  const char* id;
};
const KindNames& kind_names(MessageKind kind);

// A slot as the program labels it: `letter` ("V", "P") and two digits
// ("V05", "P24"), or the letter alone for a number of 0 ("VE"); a file's
// second and later bank of a kind before it ("2:V05").
std::string slot_label(std::string_view letter, int number, int bank = 1);

// The length of a whole dump of `kind`, F0 to F7 (4104 for a Voice bank,
// 45 for a System set-up of firmware 1.1 on); 0 for a kind that is no dump.
size_t whole_dump_size(MessageKind kind);

// How the send screen would take the whole file: its bank file test, and
// whether the file fits the dump buffer to be sent.
struct SendScreenTake {
  BankFileTest test;
  bool fits_dump_buffer = false;
  bool takes() const { return test.is_bank && fits_dump_buffer; }
};
SendScreenTake send_screen_take(std::span<const uint8_t> file);

// A voice's sound identity: what a TX81Z keeps of the record
// (tx81z/kept_voice.h), its name left out: bytes 0-56 and 73-83.
constexpr size_t kSoundKeySize = 57 + 11;
using SoundKey = std::array<uint8_t, kSoundKeySize>;
SoundKey sound_key(std::span<const uint8_t, kVoiceRecordSize> record);
// A 64-bit digest of a key, for sorting many keys by it; equal keys give
// equal digests, different keys almost always different ones (never rely
// on it alone for sameness).
uint64_t sound_hash(const SoundKey& key);

// One voice or performance of a message.
struct Slot {
  int number = 0;  // 1-32 in a Voice bank, 1-24 in a Performance bank, 0 for an edit buffer
  std::array<uint8_t, kNameLength> raw_name{};
  std::string name;               // raw_name with every byte outside 20-7E shown as '?'
  std::vector<uint8_t> record;    // the whole record (for an edit buffer: its data bytes)
  std::optional<SoundKey> sound;  // for the voices of a Voice bank
};

// The slots whose whole record is in the message: the voices of a Voice
// bank, performances 1-24 of a Performance bank, the one voice of a VCED and
// the one performance of a PCED. Other kinds have none.
std::vector<Slot> slots_of(const SysExMessage& message);

// The same slots seen in place in the message's bytes (valid while the
// message is), for going through many files without copying each record.
struct SlotView {
  int number = 0;                     // as Slot::number
  std::span<const uint8_t> record;    // as Slot::record
  std::span<const uint8_t> raw_name;  // the kNameLength bytes of the name
  bool voice_of_bank = false;         // sound_key(record) is its Slot::sound
};
// Appends the slots of `message` to `views`.
void add_slot_views(const SysExMessage& message, std::vector<SlotView>& views);

std::string printable_name(std::span<const uint8_t> raw);
// Whether `name` contains `text`, letters compared without case.
bool name_contains(std::string_view name, std::string_view text);

// Groups of two or more equal keys, as indices into `keys`, each group and
// the groups in the order of first appearance.
std::vector<std::vector<size_t>> same_sound_groups(std::span<const SoundKey> keys);

// A slot whose record differs between two banks of the same kind: a voice
// by what a TX81Z keeps of it (tx81z/kept_voice.h), so that a bank and what
// the synthesizer sends back of it agree; a performance by its whole record.
struct SlotDifference {
  int slot = 0;
  std::string name_a, name_b;  // empty for a side that lacks the slot
  bool in_a = true, in_b = true;
  bool name_only = false;  // they differ in their names alone
};
// Nothing when the two are not banks of the same kind (both Voice banks or
// both Performance banks).
std::optional<std::vector<SlotDifference>> diff_banks(const SysExMessage& a, const SysExMessage& b);

enum class BankKind { kVoice, kPerformance, kAllData };

// A dump taken into a converted bank.
struct ConvertedDump {
  size_t offset = 0;  // of the source message in its file
  MessageKind kind = MessageKind::kVoiceBank;
  int device = 0;
  bool count_was_wrong = false;
  bool checksum_was_wrong = false;
  uint8_t old_checksum = 0, new_checksum = 0;
};

enum class LeftOutReason {
  kTruncated,      // cut before its end
  kWrongLength,    // whole, but not the 32 voice or 32 performance records
  kAnotherTaken,   // a bank of its kind came earlier
  kKindNotChosen,  // not of the kind asked for
};
struct LeftOutDump {
  size_t offset = 0;
  MessageKind kind = MessageKind::kVoiceBank;
  LeftOutReason reason = LeftOutReason::kTruncated;
};

enum class ConvertFailure { kNone, kNoVoiceBank, kNoPerformanceBank, kNoBank };

struct Conversion {
  ConvertFailure failure = ConvertFailure::kNone;
  BankKind kind = BankKind::kVoice;
  std::vector<uint8_t> bank;          // the bank file's bytes; empty on failure
  std::vector<ConvertedDump> used;    // in the order they stand in the bank
  std::vector<LeftOutDump> left_out;  // the other Voice and Performance banks found
  bool ok() const { return failure == ConvertFailure::kNone; }
};

// A clean bank file from the first whole Voice bank and/or Performance bank
// among `messages`: canonical headers (device byte 0, the right byte
// counts), data carried unchanged, checksums recomputed. Without a kind it
// is All-Data when both are found, else the one found.
Conversion convert_to_bank(std::span<const SysExMessage> messages,
                           std::optional<BankKind> kind = std::nullopt);

}  // namespace tx81z
