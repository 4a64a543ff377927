// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/bank_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bank_files.h"

namespace tx81z {
namespace {

using Bytes = std::vector<uint8_t>;
using test_support::performance_bank;
using test_support::voice_bank;

// Joins its parts in order. Since the list holds `Bytes`, a braced run of literal bytes can stand
// beside a named dump in one call.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The characters alone, without a terminating zero.
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

// A bulk dump of `format` with byte count `count` (a 7E dump's count holds
// its tag), data bytes `fill`, the right checksum.
Bytes dump(uint8_t format, size_t count, const std::string& tag = "", uint8_t fill = 0x11) {
  // Six header bytes, `count` data bytes, the checksum and F7. Filling all of it first leaves the
  // data at `fill` wherever the tag does not overwrite it.
  Bytes d(6 + count + 2, fill);
  // The count is sent as two 7-bit halves, high one first: 4096 becomes 20 00 in hex and 266
  // becomes 02 0A. It has to stay below 16384 to fit.
  const uint8_t header[] = {0xF0,
                            0x43,
                            0x00,
                            format,
                            static_cast<uint8_t>(count >> 7),
                            static_cast<uint8_t>(count & 0x7F)};
  std::copy(std::begin(header), std::end(header), d.begin());
  test_support::put_text(d, 6, tag);
  // Comes last, because the checksum covers the tag as well as the data.
  test_support::close_dump(d);
  return d;
}

// Works on its own copy, so a test can change bytes of a dump and wrap it in the same expression
// without touching the original.
Bytes with_checksum(Bytes d) {
  test_support::close_dump(d);
  return d;
}

// A DX21 bank: every record's bytes 73-127 zero, a PEG of its own.
Bytes dx21_bank() {
  Bytes d = voice_bank("DX");
  for (size_t k = 0; k < kVoiceCount; ++k) {
    uint8_t* r = d.data() + 6 + k * kVoiceRecordSize;
    std::fill(r + 73, r + kVoiceRecordSize, 0);
    const uint8_t peg[] = {80, 70, 60, 50, 50, 50};
    // Not the 99 99 99 50 50 50 a TX81Z sends. With those values, and byte 48 as a TX81Z sends it,
    // zero bytes after the name would not be enough to tell a DX21 bank.
    std::copy(std::begin(peg), std::end(peg), r + 67);
  }
  return with_checksum(d);
}

// The variable-length number of MIDI files: seven bits to a byte, high ones first, bit 7 set on
// all but the last. 2051 is 16 * 128 + 3 and becomes 90 03 in hex; 5 is the single byte 05.
Bytes varlen(uint32_t v) {
  Bytes out{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

// High byte first, as the chunk lengths of a MIDI file are written.
Bytes be32(size_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes midi_file(std::initializer_list<Bytes> tracks) {
  // The header chunk is 14 bytes: the tag, the length 6, format 1, the number of tracks and the
  // time division. The offsets the tests expect count on that, and on the 8 bytes of tag and
  // length before each track. The number of tracks is written in one byte, so it must stay below
  // 256.
  Bytes f = cat({text("MThd"),
                 be32(6),
                 {0x00, 0x01, 0x00, static_cast<uint8_t>(tracks.size())},
                 {0x00, 0x60}});
  for (const Bytes& t : tracks) f = cat({f, text("MTrk"), be32(t.size()), t});
  return f;
}

// A track that sends `message` as an F0 event and an F7 continuation
// packet, with a tempo, notes in running status and a text event between.
Bytes track_with(const Bytes& message) {
  // For a Voice bank of 4104 bytes the cut falls at 2052. The first packet then holds bytes
  // 1-2051, for the F0 is the event's own status byte and not part of its data; the second holds
  // the other 2052, ending in F7.
  const size_t half = message.size() / 2;
  const Bytes first(message.begin() + 1, message.begin() + static_cast<ptrdiff_t>(half));
  const Bytes rest(message.begin() + static_cast<ptrdiff_t>(half), message.end());
  // The events between the packets are there to be skipped by their right lengths. The notes test
  // running status, the second having no status byte of its own, and the program change has a
  // two-byte delta time; one miscounted byte would lose the second packet.
  return cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},  // tempo
              {0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00},  // note on, running status
              {0x00, 0xF0},
              varlen(first.size()),
              first,                                    // the first packet
              {0x81, 0x00, 0xC0, 0x05},                 // program change between
              {0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'},  // text
              {0x00, 0xF7},
              varlen(rest.size()),
              rest,  // the rest, ending F7
              {0x00, 0xFF, 0x2F, 0x00}});
}

// What a test expects of one message. `offset` is where its F0 stands in the file, even in a MIDI
// file, while `length` counts the bytes of the message put together, without packet lengths or
// events between.
struct Found {
  size_t offset;
  MessageKind kind;
  size_t length;
  bool truncated;
  Checksum checksum;
};

struct ScanCase {
  const char* what;
  Bytes file;
  std::vector<Found> found;
};

TEST(LenientReader, FindsTheMessagesOfOddFiles) {
  using enum MessageKind;
  using enum Checksum;
  const Bytes voices = voice_bank();
  const Bytes performances = performance_bank();
  Bytes wrong = voices;
  // The checksum is the last byte but one, index 4102 of 4104. Flipping its lowest bit keeps it a
  // data byte, so the message is still whole.
  wrong[4102] ^= 0x01;
  Bytes realtime = voices;
  // Three real-time bytes, one right after the F0. They may come inside any message and belong to
  // none, so the expected length is still 4104.
  realtime.insert(realtime.begin() + 3000, {0xF8, 0xFE});
  realtime.insert(realtime.begin() + 1, 0xFA);
  const Bytes voices_in_midi_file = midi_file({track_with(voices)});
  // 14 + 8 + 7 + 7 + 1 = 37, the place of the F0 event in the first track.
  const size_t sysex_event = 14 + 8 + 7 + 7 + 1;  // MThd, MTrk header, tempo, notes, delta

  // Where no F7 was reached, the message is cut and has no checksum to judge. The kind is still
  // told as long as the header, and for a 7E dump the tag, has come. In the case of two tracks the
  // second opens with an F7 packet that would complete the first track's message if tracks ran
  // together; instead the first stays at its 4 bytes and that packet is passed over.
  const ScanCase cases[] = {
      {"a dump at an offset",
       cat({text("header\x01\x02"), {0xF7, 0x90, 0x40}, voices}),
       {{11, kVoiceBank, 4104, false, kRight}}},
      {"two dumps one after the other",
       cat({voices, performances}),
       {{0, kVoiceBank, 4104, false, kRight}, {4104, kPerformanceBank, 2450, false, kRight}}},
      {"a wrong checksum", wrong, {{0, kVoiceBank, 4104, false, kWrong}}},
      {"real-time bytes inside are left out", realtime, {{0, kVoiceBank, 4104, false, kRight}}},
      {"cut at the end",
       Bytes(performances.begin(), performances.begin() + 1000),
       {{0, kPerformanceBank, 1000, true, kNone}}},
      {"cut by a new F0",
       cat({Bytes(voices.begin(), voices.begin() + 500), performances}),
       {{0, kVoiceBank, 500, true, kNone}, {500, kPerformanceBank, 2450, false, kRight}}},
      {"cut by a status byte",
       cat({Bytes(voices.begin(), voices.begin() + 300), {0x90, 0x40}}),
       {{0, kVoiceBank, 300, true, kNone}}},
      {"cut in its tag",
       Bytes(performances.begin(), performances.begin() + 12),
       {{0, kOtherYamaha, 12, true, kNone}}},
      {"in a MIDI file, in two packets",
       voices_in_midi_file,
       {{sysex_event, kVoiceBank, 4104, false, kRight}}},
      {"a MIDI file cut inside the dump",
       Bytes(voices_in_midi_file.begin(), voices_in_midi_file.begin() + 3000),
       // F0, the first packet's 2051 bytes and 894 of the second's.
       {{sysex_event, kVoiceBank, 2946, true, kNone}}},
      {"a MIDI file whose track claims more than there is",
       cat({Bytes(voices_in_midi_file.begin(), voices_in_midi_file.begin() + 18), be32(0x7FFFFFFF),
            Bytes(voices_in_midi_file.begin() + 22, voices_in_midi_file.end())}),
       {{sysex_event, kVoiceBank, 4104, false, kRight}}},
      {"a MIDI file of two tracks: a message ends with its track",
       midi_file({cat({{0x00, 0xF0, 0x03, 0x43, 0x00, 0x04}, {0x00, 0xFF, 0x2F, 0x00}}),
                  cat({{0x00, 0xF7, 0x03, 0x01, 0x02, 0xF7}, track_with(performances)})}),
       {{23, kVoiceBank, 4, true, kNone},
        {14 + 8 + 10 + 8 + 6 + 15, kPerformanceBank, 2450, false, kRight}}},
      {"garbage", text("no message here \x7F\x80\xF7\xFF"), {}},
      {"a lone F0 before a status byte: counted, not kept",
       {0x01, 0xF0, 0xB0, 0x07},
       {{1, kNotYamaha, 0, true, kNone}}},
      {"another maker", {0xF0, 0x41, 0x10, 0x42, 0xF7}, {{0, kNotYamaha, 5, false, kNone}}},
  };
  for (const auto& c : cases) {
    const std::vector<SysExMessage> messages = find_messages(c.file);
    // Stops the test on a wrong number of messages, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(messages.size(), c.found.size()) << c.what;
    for (size_t i = 0; i < messages.size(); ++i) {
      const SysExMessage& m = messages[i];
      const Found& f = c.found[i];
      EXPECT_EQ(m.offset, f.offset) << c.what << " #" << i;
      EXPECT_EQ(m.kind, f.kind) << c.what << " #" << i;
      EXPECT_EQ(m.bytes.size(), f.length) << c.what << " #" << i;
      EXPECT_EQ(m.truncated, f.truncated) << c.what << " #" << i;
      EXPECT_EQ(m.checksum, f.checksum) << c.what << " #" << i;
      EXPECT_EQ(m.in_midi_file, is_midi_file(c.file)) << c.what << " #" << i;
    }
  }
  // A whole dump read through the packets of a MIDI file is the dump itself.
  EXPECT_EQ(find_messages(voices_in_midi_file).at(0).bytes, voices);
  // The same for real-time bytes: leaving them out gives back the dump byte for byte.
  EXPECT_EQ(find_messages(realtime).at(0).bytes, voices);
}

// The scan takes data bytes eight at a time: a byte that is not data must
// count wherever it falls in such a word, and the checksum, summed the same
// way, must be right for any length of dump.
TEST(LenientReader, ReadsEveryByteWhereverItFallsInAWord) {
  const Bytes voices = voice_bank();
  // Sixteen places in a row cover all eight positions within a word twice, wherever the words
  // happen to begin.
  for (size_t at = 100; at < 116; ++at) {
    Bytes realtime = voices;
    realtime.insert(realtime.begin() + static_cast<ptrdiff_t>(at), 0xF8);
    EXPECT_EQ(scan_sysex(realtime).at(0).bytes, voices) << at;

    Bytes cut(voices.begin(), voices.begin() + static_cast<ptrdiff_t>(at));
    // A note-on status ends the dump after `at` bytes. The data that follows, with its F7, has no
    // F0 of its own and must neither lengthen the cut message nor make a second one.
    cut.push_back(0x90);
    cut.insert(cut.end(), voices.begin() + 6, voices.end());  // a 7-bit run, then an F7
    const std::vector<SysExMessage> found = scan_sysex(cut);
    ASSERT_EQ(found.size(), 1u) << at;
    EXPECT_EQ(found[0].bytes.size(), at) << at;
    EXPECT_TRUE(found[0].truncated) << at;
  }
  // Lengths on either side of whole words and of 1024, an empty dump, and one longer than a bank,
  // so that both the words and the bytes left over are summed.
  for (size_t count : {0u, 1u, 7u, 8u, 9u, 33u, 1023u, 1024u, 1025u, 4096u, 9000u}) {
    Bytes d = dump(0x04, count, "", 0x7F);
    // Fills the data only, from byte 6 up to the checksum. As 37 is odd, 128 bytes in a row take
    // all 128 values, so a byte skipped or summed twice is likely to show.
    for (size_t i = 6; i + 2 < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 37) & 0x7F);
    test_support::close_dump(d);
    EXPECT_EQ(scan_sysex(d).at(0).checksum, Checksum::kRight) << count;
    // Still a data byte after the flip, so the dump stays whole and only its checksum is wrong.
    d[d.size() - 2] ^= 0x40;
    EXPECT_EQ(scan_sysex(d).at(0).checksum, Checksum::kWrong) << count;
  }
}

TEST(LenientReader, CountsMessagesThatHoldNothingInsteadOfKeepingThem) {
  const Bytes voices = voice_bank();
  // A file like this would give a message for each F0 if all were kept. They are gathered into one
  // entry that holds a count and no bytes.
  Bytes file(100000, 0xF0);  // each F0 cut by the next: holds nothing
  for (int i = 0; i < 10; ++i) file.insert(file.end(), {0xF0, 0xF7});
  file.insert(file.end(), voices.begin(), voices.end());
  file.push_back(0xF0);
  const std::vector<SysExMessage> messages = scan_sysex(file);
  ASSERT_EQ(messages.size(), 3u);
  // 100000 cut F0s and the 10 empty pairs after them. The last pair begins at 100000 + 9 * 2 =
  // 100018, and a pair, two bytes long, is the longest of them.
  EXPECT_EQ(messages[0].counted, 100010u);
  EXPECT_EQ(messages[0].offset, 0u);
  EXPECT_EQ(messages[0].last_offset, 100018u);
  EXPECT_EQ(messages[0].longest, 2u);
  EXPECT_TRUE(messages[0].bytes.empty());
  EXPECT_EQ(messages[0].kind, MessageKind::kNotYamaha);
  EXPECT_TRUE(messages[0].truncated) << "never taken for a whole message";
  EXPECT_EQ(messages[1].bytes, voices);
  // A message that was kept has a count of 0, which tells it from an entry that only counts.
  EXPECT_EQ(messages[1].counted, 0u);
  // The Voice bank ended the first run, so the lone F0 after it starts an entry of its own and the
  // order of the file is kept.
  EXPECT_EQ(messages[2].counted, 1u);
  EXPECT_EQ(messages[2].offset, file.size() - 1);

  // Short messages are kept up to a limit, then counted; longer ones always.
  Bytes shorts;
  const Bytes parameter_change{0xF0, 0x43, 0x10, 0x01, 0x02, 0x03, 0xF7};
  // Five more than the limit: the first `kMostShortKept` are kept whole and the other five become
  // one counting entry.
  for (size_t i = 0; i < kMostShortKept + 5; ++i) {
    shorts.insert(shorts.end(), parameter_change.begin(), parameter_change.end());
  }
  shorts.insert(shorts.end(), voices.begin(), voices.end());
  shorts.insert(shorts.end(), parameter_change.begin(), parameter_change.end());
  const std::vector<SysExMessage> kept = scan_sysex(shorts);
  // The kept short ones, the entry for five, the Voice bank and an entry for the last short one.
  // The limit holds for the whole file: the bank between does not start it afresh, so that last
  // one is counted too.
  ASSERT_EQ(kept.size(), kMostShortKept + 3);
  EXPECT_EQ(kept[kMostShortKept - 1].kind, MessageKind::kParameterChange);
  EXPECT_EQ(kept[kMostShortKept].counted, 5u);
  EXPECT_EQ(kept[kMostShortKept].longest, 7u);
  EXPECT_EQ(kept[kMostShortKept + 1].bytes, voices);
  EXPECT_EQ(kept[kMostShortKept + 2].counted, 1u);
}

// `expected_count` is the data length that belongs to the kind, the ten tag bytes of a 7E dump
// included. It is 0 for a message without a known length.
struct KindCase {
  const char* what;
  Bytes message;
  MessageKind kind;
  int device;
  size_t expected_count;
};

TEST(LenientReader, ClassifiesEveryTX81ZMessage) {
  using enum MessageKind;
  Bytes channel_5 = voice_bank();
  // The device number is the low half of byte 2. The high half tells a dump from a parameter
  // change (0x13 is one from device 3) and from a request (0x20).
  channel_5[2] = 0x05;
  const KindCase cases[] = {
      {"Voice bank", voice_bank(), kVoiceBank, 0, 4096},
      {"Voice bank of device 5", channel_5, kVoiceBank, 5, 4096},
      {"Performance bank", performance_bank(), kPerformanceBank, 0, 2442},
      {"system set-up", dump(0x7E, 37, "LM  8976S0"), kSystemSetup, 0, 37},
      {"program change table", dump(0x7E, 266, "LM  8976S1"), kProgramChangeTable, 0, 266},
      {"effects", dump(0x7E, 65, "LM  8976S2"), kEffects, 0, 65},
      {"octave micro-tuning", dump(0x7E, 34, "LM  MCRTE0"), kOctaveMicroTuning, 0, 34},
      {"full micro-tuning", dump(0x7E, 266, "LM  MCRTE1"), kFullMicroTuning, 0, 266},
      {"VCED", dump(0x03, 93), kSingleVoice, 0, 93},
      {"ACED", dump(0x7E, 33, "LM  8976AE"), kSingleVoiceExtras, 0, 33},
      {"PCED", dump(0x7E, 120, "LM  8976PE"), kPerformanceEdit, 0, 120},
      {"a DX11 tag", dump(0x7E, 20, "LM  8023AE"), kOtherYamaha, 0, 0},
      {"a DX7 bank", dump(0x09, 4096), kOtherYamaha, 0, 0},
      {"Voice bank request", {0xF0, 0x43, 0x20, 0x04, 0xF7}, kDumpRequest, 0, 0},
      {"parameter change", {0xF0, 0x43, 0x13, 0x12, 0x05, 0x20, 0xF7}, kParameterChange, 3, 0},
  };
  for (const auto& c : cases) {
    const std::vector<SysExMessage> found = scan_sysex(c.message);
    ASSERT_EQ(found.size(), 1u) << c.what;
    const SysExMessage& m = found[0];
    EXPECT_EQ(m.kind, c.kind) << c.what;
    EXPECT_EQ(m.device, c.device) << c.what;
    EXPECT_EQ(m.expected_count, c.expected_count) << c.what;
    // Among these whole messages, only one whose kind has a known length can be clean, so the
    // request, the parameter change and the dumps of other models are not.
    EXPECT_EQ(m.is_clean(), c.expected_count != 0) << c.what;
  }
}

TEST(LenientReader, TellsTheDeclaredCountFromTheDataPresent) {
  Bytes misprinted = voice_bank();  // 4096 data bytes under a count of 10 00
  // 10 00 in hex means 16 * 128 = 2048. The data there decides: 4096 bytes are counted and the
  // checksum is judged over them, while the wrong count alone keeps the message from being clean.
  misprinted[4] = 0x10;
  misprinted = with_checksum(misprinted);
  SysExMessage m = scan_sysex(misprinted).at(0);
  EXPECT_EQ(m.kind, MessageKind::kVoiceBank);
  EXPECT_EQ(m.declared_count, 2048u);
  EXPECT_EQ(m.data_count, 4096u);
  EXPECT_EQ(m.checksum, Checksum::kRight);
  EXPECT_FALSE(m.is_clean());

  const Bytes s0 = dump(0x7E, 37, "LM  8976S0");
  // The full dump is 6 + 37 + 2 = 45 bytes. Taking off the last data byte, the checksum and the
  // F7, then putting a checksum place and an F7 back, makes 44 bytes with 36 of data under a count
  // of 37.
  Bytes short_s0(s0.begin(), s0.end() - 3);  // the 44-byte form of firmware 1.0
  short_s0.push_back(0);
  short_s0.push_back(0xF7);
  m = scan_sysex(with_checksum(short_s0)).at(0);
  EXPECT_EQ(m.kind, MessageKind::kSystemSetup);
  EXPECT_EQ(m.declared_count, 37u);
  EXPECT_EQ(m.data_count, 36u);
  EXPECT_FALSE(m.is_clean());
}

TEST(VoiceBankModel, TellsDXBanksByTheTX81ZOnlyBytes) {
  Bytes signature = dx21_bank();  // extras all 0, but as a TX81Z sends them
  for (size_t k = 0; k < kVoiceCount; ++k) {
    uint8_t* r = signature.data() + 6 + k * kVoiceRecordSize;
    const uint8_t peg[] = {99, 99, 99, 50, 50, 50};
    // With the extras at zero, the pitch EG and byte 48 are all that is left to tell the model by.
    // Both are set here as a TX81Z sends them.
    std::copy(std::begin(peg), std::end(peg), r + 67);
    r[48] = 0x04;  // SU set, PO clear, chorus off
  }
  signature = with_checksum(signature);
  Bytes one_extra = dx21_bank();
  // One byte in the very last voice, so a scan that stopped early would take the bank for a
  // DX21's.
  one_extra[6 + 31 * kVoiceRecordSize + 81] = 3;  // reverb in voice 32
  Bytes chorus = signature;
  // Voice 1 alone gets chorus, which a TX81Z does not send back. One such record is enough to turn
  // the answer to the DX21 family, because the extras are all zero.
  chorus[6 + 48] |= 0x10;

  EXPECT_EQ(scan_sysex(voice_bank()).at(0).model, VoiceBankModel::kTX81Z);
  EXPECT_EQ(scan_sysex(dx21_bank()).at(0).model, VoiceBankModel::kDX21Family);
  EXPECT_EQ(scan_sysex(with_checksum(one_extra)).at(0).model, VoiceBankModel::kTX81Z);
  EXPECT_EQ(scan_sysex(signature).at(0).model, VoiceBankModel::kTX81Z);
  EXPECT_EQ(scan_sysex(with_checksum(chorus)).at(0).model, VoiceBankModel::kDX21Family);
  EXPECT_EQ(scan_sysex(performance_bank()).at(0).model, VoiceBankModel::kNotAVoiceBank);
}

TEST(Names, AreReadFromEveryWholeRecord) {
  Bytes voices = voice_bank();
  // Neither byte can be shown, so both become a question mark in `name`, while `raw_name` keeps
  // what the file holds. The checksum is left wrong on purpose: names are read all the same.
  voices[voice_name_offset(2)] = 0x7F;
  voices[voice_name_offset(2) + 9] = 0x00;
  const std::vector<Slot> v = slots_of(scan_sysex(voices).at(0));
  ASSERT_EQ(v.size(), 32u);
  EXPECT_EQ(v[0].number, 1);
  EXPECT_EQ(v[0].name, "VOICE 01  ");
  EXPECT_EQ(v[31].name, "VOICE 32  ");
  EXPECT_EQ(v[1].name, "?OICE 02 ?");
  EXPECT_EQ(v[1].raw_name[0], 0x7F);
  EXPECT_EQ(v[1].raw_name[9], 0x00);
  EXPECT_EQ(v[1].record.size(), kVoiceRecordSize);

  const std::vector<Slot> p = slots_of(scan_sysex(performance_bank()).at(0));
  ASSERT_EQ(p.size(), 24u);  // records 25-32 are no performances
  EXPECT_EQ(p[23].name, "PERF 24   ");
  // A performance has no sound key, so code that groups sounds must look whether there is one.
  EXPECT_FALSE(p[0].sound);

  // A cut bank: the voices whose whole record came.
  const Bytes cut(voices.begin(), voices.begin() + 6 + 3 * 128 + 127);
  EXPECT_EQ(slots_of(scan_sysex(cut).at(0)).size(), 3u);

  Bytes vced = dump(0x03, 93);
  // The name is VCED parameters 77-86, after the six header bytes. A PCED also has its ten tag
  // bytes, so its name begins at 16 + 100 and fills the last ten bytes of the data.
  test_support::put_text(vced, 6 + 77, "EDIT VOICE");
  Bytes pced = dump(0x7E, 120, "LM  8976PE");
  test_support::put_text(pced, 16 + 100, "EDIT PERF ");
  EXPECT_EQ(slots_of(scan_sysex(with_checksum(vced)).at(0)).at(0).name, "EDIT VOICE");
  EXPECT_EQ(slots_of(scan_sysex(with_checksum(pced)).at(0)).at(0).name, "EDIT PERF ");
  EXPECT_TRUE(slots_of(scan_sysex(dump(0x7E, 37, "LM  8976S0")).at(0)).empty());

  // Upper and lower case count as the same, and an empty text is found in any name.
  EXPECT_TRUE(name_contains("Brass 1   ", "ASS"));
  EXPECT_TRUE(name_contains("anything", ""));
  EXPECT_FALSE(name_contains("Brass 1   ", "brassy"));
}

TEST(SoundKey, LeavesOutTheNameAndWhatTheTX81ZDoesNotKeep) {
  const Bytes bank = voice_bank();
  std::array<uint8_t, kVoiceRecordSize> base{};
  std::copy_n(bank.begin() + 6, kVoiceRecordSize, base.begin());
  // A known start for the switches: sustain pedal on, portamento and chorus off. The cases below
  // set one more bit and compare.
  base[48] = 0x04;
  const SoundKey key = sound_key(base);

  // Changes one byte of a fresh copy, so each check stands for that byte alone.
  const auto changed = [&](size_t at, uint8_t value) {
    auto r = base;
    r[at] = value;
    return sound_key(r);
  };
  for (size_t at = 57; at <= 66; ++at) EXPECT_EQ(changed(at, 'X'), key) << "name byte " << at;
  for (size_t at = 67; at <= 72; ++at) EXPECT_EQ(changed(at, 0), key) << "PEG byte " << at;
  EXPECT_EQ(changed(100, 0x55), key);
  EXPECT_EQ(changed(48, 0x04 | 0x10), key) << "chorus";
  EXPECT_EQ(changed(48, 0x04 | 0x02), key) << "PO under SU";
  // The low half of the byte, OP1's own range, is kept, so only the EG shift differs.
  EXPECT_EQ(changed(79, static_cast<uint8_t>((base[79] & 0x0F) | 0x30)), key) << "OP1 shift";

  // The edges of what counts: the first byte, the last before the name, and the first and last of
  // the TX81Z-only bytes. A key that took one byte too few at any of these edges would fail here.
  EXPECT_NE(changed(0, static_cast<uint8_t>(base[0] ^ 1)), key);
  EXPECT_NE(changed(56, static_cast<uint8_t>(base[56] ^ 1)), key);
  EXPECT_NE(changed(73, static_cast<uint8_t>(base[73] ^ 1)), key);
  EXPECT_NE(changed(83, static_cast<uint8_t>(base[83] ^ 1)), key);
  EXPECT_NE(changed(48, 0x00), key) << "SU off";

  // Across banks: voice 5 of one is voice 9 of another under a new name.
  Bytes a = voice_bank("A");
  Bytes b = voice_bank("B");
  for (size_t k = 0; k < kVoiceCount; ++k) {  // every other voice a sound of its own
    // Byte 0 runs from 0 to 31 in one bank and from 32 to 63 in the other, so no two voices are
    // alike until one is copied over.
    a[6 + k * 128] = static_cast<uint8_t>(k);
    b[6 + k * 128] = static_cast<uint8_t>(32 + k);
  }
  // Takes the whole record, name included; the new name given next shows that the name does not
  // keep two equal sounds apart.
  std::copy_n(a.begin() + 6 + 4 * 128, 128, b.begin() + 6 + 8 * 128);
  test_support::put_text(b, voice_name_offset(9), "RENAMED   ");
  std::vector<SoundKey> keys;
  for (const Bytes* bank : {&a, &b}) {
    for (const Slot& s : slots_of(scan_sysex(*bank).at(0))) keys.push_back(*s.sound);
  }
  // The keys of the second bank follow the 32 of the first, so its voice 9 is index 32 + 8 = 40
  // and pairs with index 4.
  EXPECT_EQ(same_sound_groups(keys), (std::vector<std::vector<size_t>>{{4, 32 + 8}}));
}

TEST(SoundKey, GroupsOnlyEqualKeys) {
  SoundKey a{}, b{}, c{};
  b[0] = 1;
  c[67] = 1;
  const std::vector<SoundKey> keys{a, b, a, c, b, a};
  // Groups come in the order of their first member and list their indices upwards. `c` occurs once
  // and so forms no group.
  EXPECT_EQ(same_sound_groups(keys), (std::vector<std::vector<size_t>>{{0, 2, 5}, {1, 4}}));
  EXPECT_TRUE(same_sound_groups(std::vector<SoundKey>{a, b, c}).empty());
}

TEST(Diff, NamesTheSlotsWhoseRecordsDiffer) {
  const Bytes a = voice_bank();
  Bytes b = a;
  // Changes a sounding byte of voice 3 under the same name, while voice 7 below gets a new name
  // and nothing else; `name_only` must tell the two apart.
  b[6 + 2 * 128 + 7] ^= 0x01;  // voice 3's OP4 level
  test_support::put_text(b, voice_name_offset(7), "NEW NAME  ");
  b = with_checksum(b);
  const auto d = diff_banks(scan_sysex(a).at(0), scan_sysex(b).at(0));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0].slot, 3);
  EXPECT_FALSE((*d)[0].name_only);
  EXPECT_EQ((*d)[0].name_a, "VOICE 03  ");
  EXPECT_EQ((*d)[0].name_b, "VOICE 03  ");
  EXPECT_EQ((*d)[1].slot, 7);
  EXPECT_TRUE((*d)[1].name_only);
  EXPECT_EQ((*d)[1].name_b, "NEW NAME  ");

  // A cut bank lacks its last slots.
  const Bytes cut(a.begin(), a.begin() + 6 + 30 * 128);
  const auto short_diff = diff_banks(scan_sysex(a).at(0), scan_sysex(cut).at(0));
  ASSERT_TRUE(short_diff);
  ASSERT_EQ(short_diff->size(), 2u);
  EXPECT_EQ((*short_diff)[0].slot, 31);
  EXPECT_FALSE((*short_diff)[0].in_b);
  EXPECT_EQ((*short_diff)[0].name_a, "VOICE 31  ");

  const auto p = scan_sysex(performance_bank()).at(0);
  // An empty list means two equal banks; no value at all means they cannot be compared, as with
  // two different kinds or with single voices.
  EXPECT_TRUE(diff_banks(p, p)->empty());
  EXPECT_FALSE(diff_banks(scan_sysex(a).at(0), p));
  EXPECT_FALSE(diff_banks(scan_sysex(dump(0x03, 93)).at(0), scan_sysex(dump(0x03, 93)).at(0)));
}

// What the send screen and a re-reading see in a converted bank.
void expect_clean_bank(const Conversion& c, size_t length, bool voice_first) {
  // A failed ASSERT leaves this helper only, and the calling test goes on to its own checks.
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c.bank.size(), length);
  const SendScreenTake take = send_screen_take(c.bank);
  EXPECT_TRUE(take.takes());
  EXPECT_EQ(take.test.layout, voice_first ? BankLayout::kVoice : BankLayout::kPerformance);
  EXPECT_EQ(take.test.all_data, length == kAllDataDumpSize);
  const std::vector<SysExMessage> again = scan_sysex(c.bank);
  // The bank must scan back into just the dumps that were used, each clean. With nothing between
  // them, each offset is the sum of the lengths before it, which `at` keeps.
  ASSERT_EQ(again.size(), c.used.size());
  size_t at = 0;
  for (const SysExMessage& m : again) {
    EXPECT_EQ(m.offset, at);
    EXPECT_TRUE(m.is_clean());
    EXPECT_EQ(m.device, 0);
    const auto header = canonical_header(m.kind == MessageKind::kVoiceBank);
    // The header must be the standard one whatever the source had: device 0 and the right count.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), m.bytes.begin()));
    at += m.bytes.size();
  }
}

TEST(Convert, MakesACleanBankOfAnOddFile) {
  Bytes voices = voice_bank();
  voices[2] = 0x07;     // device 7
  voices[4] = 0x10;     // the misprinted count
  voices[4102] = 0x00;  // and a wrong checksum
  // Put in after the other changes, because it shifts each later byte by one; done earlier, index
  // 4102 would no longer be the checksum.
  voices.insert(voices.begin() + 2000, 0xF8);
  const Bytes file = cat({text("junk"), voices, {0x00}});
  const std::vector<SysExMessage> found = find_messages(file);
  const Conversion c = convert_to_bank(found);
  expect_clean_bank(c, kVoiceDumpSize, true);
  EXPECT_EQ(c.kind, BankKind::kVoice);
  ASSERT_EQ(c.used.size(), 1u);
  // The four bytes of junk come before the dump. `used` describes the source as found, with its
  // old device and faults, while the bank holds the corrected dump.
  EXPECT_EQ(c.used[0].offset, 4u);
  EXPECT_EQ(c.used[0].device, 7);
  EXPECT_TRUE(c.used[0].count_was_wrong);
  EXPECT_TRUE(c.used[0].checksum_was_wrong);
  EXPECT_EQ(c.used[0].old_checksum, 0x00);
  EXPECT_EQ(c.used[0].new_checksum, c.bank[4102]);
  // The voices are carried unchanged.
  EXPECT_TRUE(std::equal(c.bank.begin() + 6, c.bank.begin() + 4102, voice_bank().begin() + 6));
  // The odd file is not taken as it stands, so the conversion is what makes it fit to send.
  EXPECT_FALSE(send_screen_take(file).takes());
}

TEST(Convert, AllDataWhenBothAreFound) {
  Bytes performances = performance_bank();
  performances[2] = 0x03;
  // The performances come first in the file, yet the bank made has the voices first. `used`
  // follows the order of the bank, not of the file.
  const Bytes file = midi_file({track_with(performances), track_with(voice_bank())});
  const Conversion c = convert_to_bank(find_messages(file));
  expect_clean_bank(c, kAllDataDumpSize, true);
  EXPECT_EQ(c.kind, BankKind::kAllData);
  EXPECT_EQ(c.bank[kVoiceDumpSize + 2], 0x00);  // the second dump's device too
  ASSERT_EQ(c.used.size(), 2u);
  EXPECT_EQ(c.used[0].kind, MessageKind::kVoiceBank);
  EXPECT_FALSE(c.used[0].checksum_was_wrong);
  EXPECT_EQ(c.used[1].device, 3);
  EXPECT_FALSE(c.used[1].checksum_was_wrong);  // the checksum does not cover the device byte
}

TEST(Convert, KindChosenAndWhatIsLeftOut) {
  using enum LeftOutReason;
  const Bytes voices = voice_bank();
  const Bytes performances = performance_bank();
  const Bytes cut(voices.begin(), voices.begin() + 100);
  // In this order: a Voice bank cut after 100 bytes, a whole one at offset 100, a second whole
  // one, and the performances.
  const std::vector<SysExMessage> found =
      scan_sysex(cat({cut, voices, voice_bank("SECOND"), performances}));

  const Conversion p = convert_to_bank(found, BankKind::kPerformance);
  expect_clean_bank(p, kPerformanceDumpSize, false);
  EXPECT_EQ(p.bank, performances);
  // Left-out banks are listed in file order. The second whole Voice bank gives `kAnotherTaken`
  // even here, where the first one is not used either.
  ASSERT_EQ(p.left_out.size(), 3u);
  EXPECT_EQ(p.left_out[0].reason, kTruncated);
  EXPECT_EQ(p.left_out[1].reason, kKindNotChosen);
  EXPECT_EQ(p.left_out[1].offset, 100u);
  EXPECT_EQ(p.left_out[2].reason, kAnotherTaken);

  const Conversion v = convert_to_bank(found, BankKind::kVoice);
  expect_clean_bank(v, kVoiceDumpSize, true);
  // The first whole Voice bank is taken; the cut one before it does not count as the first.
  EXPECT_EQ(v.bank, voices);

  EXPECT_EQ(convert_to_bank(scan_sysex(voices), BankKind::kAllData).failure,
            ConvertFailure::kNoPerformanceBank);
  EXPECT_EQ(convert_to_bank(scan_sysex(performances), BankKind::kVoice).failure,
            ConvertFailure::kNoVoiceBank);
  // A cut bank and a system set-up give no bank at all. Only the cut bank is listed as left out,
  // since a set-up was never a candidate.
  const Conversion none = convert_to_bank(scan_sysex(cat({cut, dump(0x7E, 37, "LM  8976S0")})));
  EXPECT_EQ(none.failure, ConvertFailure::kNoBank);
  EXPECT_TRUE(none.bank.empty());
  ASSERT_EQ(none.left_out.size(), 1u);
  EXPECT_EQ(none.left_out[0].reason, kTruncated);

  // Removes voices 17-32 but leaves the checksum and F7, and the count is set to 2048 to match.
  // The dump is whole and agrees with itself, so its length is the one reason to leave it out.
  Bytes sixteen_voices = voice_bank();  // a whole dump of 16 voices
  sixteen_voices.erase(sixteen_voices.begin() + 6 + 16 * 128, sixteen_voices.end() - 2);
  sixteen_voices[4] = 0x10;
  const Conversion short_bank = convert_to_bank(scan_sysex(with_checksum(sixteen_voices)));
  EXPECT_EQ(short_bank.failure, ConvertFailure::kNoBank);
  EXPECT_EQ(short_bank.left_out.at(0).reason, kWrongLength);
}

// The whole lengths a backup asks for, as the synthesizer sends them.
TEST(WholeDumpSize, IsTheLengthOfEachDumpTheSynthesizerSends) {
  // Each length is the data count plus 8, for the six header bytes, the checksum and the F7: 266
  // gives 274, 65 gives 73 and 34 gives 42. A request is no dump and gives 0.
  const std::pair<MessageKind, size_t> cases[] = {
      {MessageKind::kVoiceBank, kVoiceDumpSize},
      {MessageKind::kPerformanceBank, kPerformanceDumpSize},
      {MessageKind::kSystemSetup, kSystemSetupDumpSize},
      {MessageKind::kProgramChangeTable, 274},
      {MessageKind::kEffects, 73},
      {MessageKind::kOctaveMicroTuning, 42},
      {MessageKind::kFullMicroTuning, 274},
      {MessageKind::kDumpRequest, 0},
  };
  for (const auto& [kind, size] : cases) EXPECT_EQ(whole_dump_size(kind), size);
}

}  // namespace
}  // namespace tx81z
