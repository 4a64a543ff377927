// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulated_tx81z.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/sent_form.h"
#include "sim/sim_link.h"
#include "tx81z/formats.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// The length of one byte on a MIDI line: ten bits at 31250 baud.
constexpr int64_t kByteUs = 320;
constexpr int64_t kSecond = 1000000;

const Bytes kVoiceRequest{0xF0, 0x43, 0x20, 0x04, 0xF7};

// Builds F0 43 2n 7E, the tag and F7, where n is the channel counted from 0. A tag of ten
// characters gives 15 bytes; a shorter one is not padded, which one test uses to cut a tag short.
Bytes request(const std::string& tag, uint8_t channel = 0) {
  Bytes r(tag.size() + 5);
  r[0] = 0xF0;
  r[1] = 0x43;
  r[2] = static_cast<uint8_t>(0x20 | channel);
  r[3] = 0x7E;
  std::copy(tag.begin(), tag.end(), r.begin() + 4);
  r.back() = 0xF7;
  return r;
}
const Bytes kPerformanceRequest = request("LM  8976PM");
const Bytes kSetupRequest = request("LM  8976S0");

// Drops the times, for tests that compare contents and not the pace.
Bytes bytes_of(const std::vector<TimedByte>& timed) {
  Bytes b;
  for (const auto& t : timed) b.push_back(t.byte);
  return b;
}

// Sends `message` ending at `at_us` and returns everything the answer holds.
std::vector<TimedByte> ask(SimulatedTx81z& synth, const Bytes& message, int64_t at_us = 1000) {
  synth.receive(message, at_us);
  // This lets no time pass in the model: a request that still waits in a busy unit's buffer gives
  // an empty answer here, so tests ask after the busy time or call advance_to first.
  return synth.take_all_output();
}

// Sends `bytes` at the wire rate, the first arriving at `from_us`; returns
// when the last one arrived.
int64_t send(SimulatedTx81z& synth, const Bytes& bytes, int64_t from_us = 0) {
  // Five bytes from 0 arrive at 0, 320, 640, 960 and 1280, and 1280 is returned. To leave no gap,
  // the next message has to start one kByteUs after the returned time.
  int64_t t = from_us;
  for (uint8_t b : bytes) {
    synth.receive(b, t);
    t += kByteUs;
  }
  return t - kByteUs;
}

// The range has to lie inside b. The default of 10 is the length of a name and of a tag.
std::string text_at(const Bytes& b, size_t at, size_t n = 10) {
  return {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)};
}

// Leaves out the F0 and the F7, the two bytes of a dump that may have the high bit set. The dump
// needs at least these two.
bool data_bytes_only(const Bytes& dump) {
  return std::all_of(dump.begin() + 1, dump.end() - 1, [](uint8_t b) { return b < 0x80; });
}

// The checksum is the byte before the F7. This has to come after the last change to the data, or
// the dump is sent with a wrong sum.
void fix_checksum(Bytes& dump) { dump[dump.size() - 2] = tx81z::bulk_checksum(dump); }

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A Voice bank dump whose every byte differs from the synthesizer's own,
// voice v named "Voice NN  ". Bytes the unit does not keep are set too.
Bytes foreign_voice_bank() {
  Bytes dump(tx81z::kVoiceDumpSize);
  std::copy(tx81z::kVoiceBankHeader.begin(), tx81z::kVoiceBankHeader.end(), dump.begin());
  // The remainder stays below 100, so each byte is a valid data byte under 0x80: offset 6 gets 42
  // and offset 20 gets 40. The header before it and the last two bytes are set separately.
  for (size_t i = 6; i < dump.size() - 2; ++i) dump[i] = static_cast<uint8_t>((i * 7) % 100);
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    // Adding 10 keeps the number at two digits and the name at ten characters: voice 1 is "Voice
    // 11  " and voice 32 is "Voice 42  ".
    const std::string name = "Voice " + std::to_string(10 + v) + "  ";
    std::copy(name.begin(), name.end(),
              dump.begin() + static_cast<long>(tx81z::voice_name_offset(v)));
  }
  dump.back() = 0xF7;
  fix_checksum(dump);
  return dump;
}

Bytes foreign_performance_bank() {
  Bytes dump(tx81z::kPerformanceDumpSize);
  std::copy(tx81z::kPerformanceBankHeader.begin(), tx81z::kPerformanceBankHeader.end(),
            dump.begin());
  // The records start at 16, after six header bytes and the ten characters of the tag. Values stay
  // below 90, so they too are valid data bytes.
  for (size_t i = 16; i < dump.size() - 2; ++i) dump[i] = static_cast<uint8_t>((i * 3) % 90);
  // Names go into the template's places as well, so a unit that wrongly kept records 25-32 would
  // send these names back.
  for (int p = 1; p <= tx81z::kPerformanceRecordsInDump; ++p) {
    const std::string name = "Perf " + std::to_string(10 + p) + "   ";
    std::copy(name.begin(), name.end(),
              dump.begin() + static_cast<long>(tx81z::performance_name_offset(p, false)));
  }
  dump.back() = 0xF7;
  fix_checksum(dump);
  return dump;
}

// --- Requests -----------------------------------------------------------

TEST(SimulatedTx81z, AnswersTheVoiceBankRequestWithACompleteDump) {
  SimulatedTx81z synth;
  Bytes dump = bytes_of(ask(synth, kVoiceRequest));
  // Six header bytes, 32 voices of 128 bytes, the checksum and F7: 6 + 4096 + 2. The count 20 00
  // in the header holds seven bits a byte, 0x20 * 128 = 4096.
  ASSERT_EQ(dump.size(), 4104u);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 6), (Bytes{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00}));
  EXPECT_EQ(dump.back(), 0xF7);
  EXPECT_TRUE(data_bytes_only(dump));
  EXPECT_TRUE(tx81z::checksum_ok(dump));
  EXPECT_EQ(text_at(dump, tx81z::voice_name_offset(1)), "Dock Bells");
  EXPECT_EQ(text_at(dump, tx81z::voice_name_offset(32)), "Lighthouse");
  // Every voice has a name of its own.
  std::vector<std::string> names;
  for (int i = 1; i <= 32; ++i) names.push_back(text_at(dump, tx81z::voice_name_offset(i)));
  // std::unique finds equal neighbours only, so the names are sorted first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(kept_form(dump), dump) << "its own dump is in the form it keeps";
}

TEST(SimulatedTx81z, AnswersThePerformanceBankRequestWithTwentyFourPerformancesAndTheTemplate) {
  SimulatedTx81z synth;
  Bytes dump = bytes_of(ask(synth, kPerformanceRequest));
  // The count 13 0A is 19 * 128 + 10 = 2442: the ten characters of the tag and 32 records of 76
  // bytes. Six bytes before it and two after make 2450.
  ASSERT_EQ(dump.size(), 2450u);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 6), (Bytes{0xF0, 0x43, 0x00, 0x7E, 0x13, 0x0A}));
  EXPECT_EQ(text_at(dump, 6), "LM  8976PM");
  EXPECT_EQ(dump.back(), 0xF7);
  EXPECT_TRUE(data_bytes_only(dump));
  EXPECT_TRUE(tx81z::checksum_ok(dump));
  EXPECT_EQ(text_at(dump, tx81z::performance_name_offset(1, false)), "Harbor Mix");
  EXPECT_EQ(text_at(dump, tx81z::performance_name_offset(24, false)), "Last Ferry");
  // Records 25-32 are eight copies of one template, not zeros.
  const auto record = [&](int r) {
    return Bytes(dump.begin() + 16 + (r - 1) * 76, dump.begin() + 16 + r * 76);
  };
  const Bytes first_copy = record(25);
  EXPECT_TRUE(std::any_of(first_copy.begin(), first_copy.end(), [](uint8_t b) { return b != 0; }));
  for (int r = 26; r <= 32; ++r) EXPECT_EQ(record(r), record(25)) << r;
  // Without this, a dump of 32 equal records would pass the loop above.
  EXPECT_NE(record(24), record(25));
  EXPECT_EQ(synth.performance_name(32), text_at(dump, tx81z::performance_name_offset(32, false)));
}

TEST(SimulatedTx81z, AnswersTheSystemSetupRequest) {
  SimulatedTx81z synth;
  Bytes dump = bytes_of(ask(synth, kSetupRequest));
  // The count 0x25 is 37, ten for the tag and 27 for the settings; with the eight bytes around
  // them that is 45.
  ASSERT_EQ(dump.size(), 45u);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 6), (Bytes{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x25}));
  EXPECT_EQ(text_at(dump, 6), "LM  8976S0");
  EXPECT_EQ(dump.back(), 0xF7);
  EXPECT_TRUE(data_bytes_only(dump));
  EXPECT_TRUE(tx81z::checksum_ok(dump));
  // The setup constants are positions in the settings, which follow header and tag at 16. Channels
  // count from 0, so 0 here is channel 1.
  EXPECT_EQ(dump[16 + setup::kReceiveChannel], 0);
  EXPECT_EQ(dump[16 + setup::kSystemExclusive], 1);
  EXPECT_EQ(dump[16 + setup::kMemoryProtect], 0);

  SimulatedTx81z protected_synth(Options{.protect = true});
  EXPECT_EQ(bytes_of(ask(protected_synth, kSetupRequest))[16 + setup::kMemoryProtect], 1);
}

TEST(SimulatedTx81z, AnswersEveryRequestTheSynthesizerAnswers) {
  struct Case {
    Bytes request;
    std::vector<size_t> sizes;              // of the dumps in the answer
    uint8_t format, count_high, count_low;  // of the first dump
    const char* tag;                        // of the first dump, or ""
  };
  // In each row the first size is the count plus 8, for the six bytes before the counted part and
  // the two after it. For LM  8976AE, 00 21 is 33 and the first dump has 41 bytes; the voice edit
  // buffer's 101 follow in the same answer.
  const Case cases[] = {
      {{0xF0, 0x43, 0x20, 0x03, 0xF7}, {101}, 0x03, 0x00, 0x5D, ""},
      {kVoiceRequest, {4104}, 0x04, 0x20, 0x00, ""},
      {request("LM  8976AE"), {41, 101}, 0x7E, 0x00, 0x21, "LM  8976AE"},
      {request("LM  8976PE"), {128}, 0x7E, 0x00, 0x78, "LM  8976PE"},
      {kPerformanceRequest, {2450}, 0x7E, 0x13, 0x0A, "LM  8976PM"},
      {kSetupRequest, {45}, 0x7E, 0x00, 0x25, "LM  8976S0"},
      {request("LM  8976S1"), {274}, 0x7E, 0x02, 0x0A, "LM  8976S1"},
      {request("LM  8976S2"), {73}, 0x7E, 0x00, 0x41, "LM  8976S2"},
      {request("LM  MCRTE0"), {42}, 0x7E, 0x00, 0x22, "LM  MCRTE0"},
      {request("LM  MCRTE1"), {274}, 0x7E, 0x02, 0x0A, "LM  MCRTE1"},
  };
  for (const Case& c : cases) {
    // A new unit for each request, so the count of answers starts at 0 and no output is left from
    // the case before.
    SimulatedTx81z synth;
    const Bytes out = bytes_of(ask(synth, c.request));
    // The format byte and the tag, without the F7, to name the case in a failure.
    const std::string what = text_at(c.request, 3, c.request.size() - 4);
    size_t total = 0;
    for (size_t size : c.sizes) {
      // Checked before the slice is cut, because a short answer would put the iterators past its
      // end.
      ASSERT_GE(out.size(), total + size) << what;
      const Bytes dump(out.begin() + static_cast<long>(total),
                       out.begin() + static_cast<long>(total + size));
      EXPECT_EQ(dump[0], 0xF0) << what;
      EXPECT_EQ(dump.back(), 0xF7) << what;
      EXPECT_TRUE(data_bytes_only(dump)) << what;
      EXPECT_TRUE(tx81z::checksum_ok(dump)) << what;
      total += size;
    }
    // Nothing may follow the last dump listed.
    EXPECT_EQ(out.size(), total) << what;
    EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 6),
              (Bytes{0x00, c.format, c.count_high, c.count_low}))
        << what;
    if (*c.tag != '\0') {
      EXPECT_EQ(text_at(out, 6), c.tag) << what;
    }
    // The request that brings two dumps still counts as one.
    EXPECT_EQ(synth.requests_answered(), 1) << what;
  }
}

TEST(SimulatedTx81z, IgnoresWhatIsNotARequestItKnows) {
  const Bytes cases[] = {
      {0xF0, 0x41, 0x20, 0x04, 0xF7},        // another maker
      {0xF0, 0x43, 0x20, 0x05, 0xF7},        // a format it does not know
      {0xF0, 0x43, 0x30, 0x04, 0xF7},        // not a request, a dump or a parameter
      request("LM  8023AE"),                 // another model's tag
      request("LM  8976P"),                  // a tag cut short by its F7
      {0xF0, 0x43, 0x20, 0x90, 0x04, 0xF7},  // cut off by a note-on before the format
      {0x43, 0x20, 0x04, 0xF7},              // no F0
  };
  for (const auto& c : cases) {
    SimulatedTx81z synth;
    EXPECT_TRUE(ask(synth, c).empty()) << text_at(c, 0, c.size());
    // An unknown message is passed over in silence, without an error on the display.
    EXPECT_TRUE(synth.display().empty());
  }
}

// The unit acts on a request once its format byte or its tag's tenth
// character has come; what follows up to the F7 does not matter.
TEST(SimulatedTx81z, ActsOnARequestAsSoonAsItsLastByteThatMattersHasCome) {
  const Bytes cases[] = {
      {0xF0, 0x43, 0x20, 0x04, 0x00, 0xF7},
      {0xF0, 0x43, 0x20, 0x04, 0x90},
  };
  for (const Bytes& c : cases) {
    SimulatedTx81z synth;
    // Sent byte by byte and not through ask(), which would give each byte the same time and hide
    // which of them started the answer.
    send(synth, c, 0);
    const auto out = synth.take_all_output();
    ASSERT_EQ(out.size(), 4104u);
    // The format byte is the fourth, so it arrives at 3 * 320 = 960 us, and the first byte of the
    // answer is complete one byte time later, at 1280.
    EXPECT_EQ(out.front().at_us, 3 * kByteUs + kByteUs) << "from the format byte";
  }
}

TEST(SimulatedTx81z, RealTimeBytesInsideARequestDoNotDisturbIt) {
  SimulatedTx81z synth;
  // MIDI allows single-byte real-time messages such as F8 and FE between the bytes of a System
  // Exclusive message, so neither may end it or count as part of it.
  EXPECT_EQ(ask(synth, {0xF0, 0x43, 0xF8, 0x20, 0xFE, 0x04, 0xF7}).size(), 4104u);
}

TEST(SimulatedTx81z, SendsAtTheWireRateFromTheEndOfTheRequest) {
  SimulatedTx81z synth;
  auto out = ask(synth, kVoiceRequest, 5000);
  // A byte's time is when it has fully gone out, so the first is due 320 us after the request and
  // byte n after n * 320.
  EXPECT_EQ(out.front().at_us, 5000 + 320);
  EXPECT_EQ(out.back().at_us, 5000 + 4104 * 320);
}

TEST(SimulatedTx81z, TransmitGivesOnlyWhatIsDue) {
  SimulatedTx81z synth;
  synth.receive(kVoiceRequest, 0);
  EXPECT_EQ(synth.next_output_us(), 320);
  uint8_t buffer[16];
  // One microsecond before the first byte is complete there is nothing to give; at 960 us three
  // bytes are.
  EXPECT_EQ(synth.transmit(buffer, sizeof buffer, 319), 0u);
  EXPECT_EQ(synth.transmit(buffer, sizeof buffer, 3 * 320), 3u);
  EXPECT_EQ(buffer[0], 0xF0);
  EXPECT_EQ(synth.next_output_us(), 4 * 320);
  // By one second about 3100 bytes are due, and the size of the caller's buffer is what limits the
  // result.
  EXPECT_EQ(synth.transmit(buffer, 2, 1000000), 2u);  // never more than asked for
}

TEST(SimulatedTx81z, AnswersAskedForTogetherFollowEachOther) {
  SimulatedTx81z synth;
  synth.receive(kVoiceRequest, 0);
  synth.receive(kPerformanceRequest, 100);
  auto out = synth.take_all_output();
  ASSERT_EQ(out.size(), 4104u + 2450u);
  EXPECT_EQ(out[4104].byte, 0xF0);
  // The second request came at 100 us, but its answer waits for the line: the first ends at 4104 *
  // 320 us and the next byte follows one byte time later.
  EXPECT_EQ(out[4104].at_us, 4105 * 320);
}

TEST(SimulatedTx81z, Options) {
  {
    SimulatedTx81z synth(Options{.fast = true});
    auto out = ask(synth, kVoiceRequest, 5000);
    // With fast, the whole dump carries the time of the request itself.
    EXPECT_EQ(out.front().at_us, 5000);
    EXPECT_EQ(out.back().at_us, 5000);
  }
  {
    SimulatedTx81z synth(Options{.late_seconds = 1.5});
    // The delay comes before the first byte's own 320 us: 5000 + 1500000 + 320.
    EXPECT_EQ(ask(synth, kVoiceRequest, 5000).front().at_us, 5000 + 1500000 + 320);
  }
  {
    SimulatedTx81z synth(Options{.silent = true});
    EXPECT_TRUE(ask(synth, kVoiceRequest).empty());
    EXPECT_TRUE(ask(synth, kSetupRequest).empty());
  }
  {
    SimulatedTx81z synth(Options{.break_after = 100});
    Bytes dump = bytes_of(ask(synth, kPerformanceRequest));
    EXPECT_EQ(dump.size(), 100u);
    EXPECT_EQ(dump[0], 0xF0);
    // The answer just stops after 100 of its 2450 bytes, and no F7 closes it.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), 0xF7), 0);
  }
  {
    SimulatedTx81z synth(Options{.badsum = true});
    for (const Bytes& r : {kVoiceRequest, kPerformanceRequest, kSetupRequest}) {
      Bytes dump = bytes_of(ask(synth, r));
      EXPECT_FALSE(tx81z::checksum_ok(dump));
      // The wrong checksum is still a data byte, so the dump keeps its form and fails by its sum
      // alone.
      EXPECT_LT(dump[dump.size() - 2], 0x80);
    }
  }
}

TEST(SimulatedTx81z, RealtimeSendsClockAndActiveSensingBeforeEachAnswer) {
  SimulatedTx81z synth(Options{.realtime = true, .break_after = 10});
  synth.receive(kVoiceRequest, 0);
  synth.receive(kSetupRequest, 0);
  Bytes out = bytes_of(synth.take_all_output());
  const Bytes lead{0xF8, 0xFE, 0xF8};
  // break_after counts the bytes of each dump and not the three sent ahead of it. Each answer thus
  // has 13 bytes, and the second one starts at 13.
  ASSERT_EQ(out.size(), 2 * (3 + 10u));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), lead);
  EXPECT_EQ(out[3], 0xF0);
  EXPECT_EQ(Bytes(out.begin() + 13, out.begin() + 16), lead);
  EXPECT_EQ(out[16], 0xF0);
}

// --- Channels -----------------------------------------------------------

TEST(SimulatedTx81z, TakesRequestsAndDumpsOnlyOnItsReceiveChannel) {
  struct Case {
    const char* what;
    Options options;
    uint8_t channel;  // the low nibble of the messages sent
    bool taken;
  };
  const Case cases[] = {
      {"channel 1, the default", {}, 0, true},
      {"channel 1, sent on 6", {}, 5, false},
      {"channel 6", {.channel = 5}, 5, true},
      {"channel 6, sent on 1", {.channel = 5}, 0, false},
      {"omni, sent on 1", {.channel = kOmni}, 0, true},
      {"omni, sent on 16", {.channel = kOmni}, 15, true},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth(c.options);
    const Bytes voice_request{0xF0, 0x43, static_cast<uint8_t>(0x20 | c.channel), 0x04, 0xF7};
    EXPECT_EQ(ask(synth, voice_request).empty(), !c.taken) << c.what;
    EXPECT_EQ(ask(synth, request("LM  8976S0", c.channel)).empty(), !c.taken) << c.what;
    Bytes bank = foreign_voice_bank();
    // The channel is changed after the checksum was set, and the bank is still stored: the sum
    // does not cover this byte.
    bank[2] = c.channel;
    send(synth, bank, kSecond);
    // A bank on a wrong channel is neither stored nor counted, and the name check below shows that
    // none of it was written.
    EXPECT_EQ(synth.banks_stored(), c.taken ? 1 : 0) << c.what;
    EXPECT_EQ(synth.voice_name(1) == "Voice 11  ", c.taken) << c.what;
  }
}

TEST(SimulatedTx81z, SendsItsDumpsOnItsTransmitChannel) {
  struct Case {
    Options options;
    uint8_t device_byte;
  };
  // The device option decides when it is given, and otherwise the receive channel does. An omni
  // unit has no single channel to copy and sends on channel 1.
  const Case cases[] = {
      {{}, 0x00},
      {{.device = 5}, 0x05},
      {{.channel = 3}, 0x03},  // by default the receive channel's
      {{.device = 9, .channel = 3}, 0x09},
      {{.channel = kOmni}, 0x00},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth(c.options);
    // The requests have to reach the unit on its receive channel, which may differ from the one it
    // answers on, as with device 9 and channel 3.
    const uint8_t on = c.options.channel == kOmni ? 0 : static_cast<uint8_t>(c.options.channel);
    for (const Bytes& r : {Bytes{0xF0, 0x43, static_cast<uint8_t>(0x20 | on), 0x04, 0xF7},
                           request("LM  8976PM", on), request("LM  8976S0", on)}) {
      Bytes dump = bytes_of(ask(synth, r));
      ASSERT_GT(dump.size(), 2u);
      EXPECT_EQ(dump[2], c.device_byte);
      EXPECT_TRUE(tx81z::checksum_ok(dump));
    }
    EXPECT_EQ(synth.device(), c.device_byte);
  }
}

// --- What it keeps of what it is sent -----------------------------------

TEST(SimulatedTx81z, ABankSentToItComesBackInTheFormItKeeps) {
  SimulatedTx81z synth;
  const Bytes voices = foreign_voice_bank();
  const Bytes performances = foreign_performance_bank();
  int64_t end = send(synth, voices, 0);
  // One second is longer than the 0.8 s the unit is busy after a Voice bank, so the second bank
  // does not pile up in its buffer.
  end = send(synth, performances, end + kSecond);
  EXPECT_EQ(synth.banks_stored(), 2);
  EXPECT_EQ(synth.display_texts(), (std::vector<std::string>{kMidiReceived, kMidiReceived}));
  EXPECT_EQ(synth.voice_name(1), "Voice 11  ");
  EXPECT_EQ(synth.performance_name(24), "Perf 34   ");
  EXPECT_TRUE(synth.take_all_output().empty());  // a bulk dump is not answered

  end += kSecond;
  // Both requests go out as one stream; the answers come in the same order, which lets them be
  // compared with the two banks joined.
  send(synth, cat(kVoiceRequest, kPerformanceRequest), end);
  const Bytes back = bytes_of(synth.take_all_output());
  EXPECT_EQ(back, kept_form(cat(voices, performances)));
  // Makes sure the banks sent did hold bytes that the unit changes; otherwise the comparison above
  // would prove little.
  EXPECT_NE(back, cat(voices, performances)) << "what it does not keep comes back otherwise";
}

TEST(SimulatedTx81z, WhatItSendsBackOfAVoiceRecord) {
  struct Case {
    const char* what;
    size_t position;
    uint8_t sent, returned;
  };
  // Most rows check one of three things: a byte kept as sent, a byte replaced by a constant such
  // as 99, 50 or 0, or bits masked off, as in 0x3B & 0x0F = 0x0B. At position 48 exactly one of
  // 0x04 and 0x02 comes back: 0x04 if it was sent, else 0x02, while 0x08 and 0x01 pass through.
  const Case cases[] = {
      {"operator byte", 0, 0x1F, 0x1F},
      {"name", 66, 'x', 'x'},
      {"pitch EG rate", 67, 12, 99},
      {"pitch EG rate 3", 69, 0, 99},
      {"pitch EG level", 70, 7, 50},
      {"pitch EG level 3", 72, 99, 50},
      {"OP4 extras", 73, 0x3F, 0x3F},
      {"OP1 EG shift masked", 79, 0x3B, 0x0B},
      {"OP1 wave", 80, 0x7F, 0x7F},
      {"FC amplitude", 83, 77, 77},
      {"DX11 aftertouch", 84, 33, 0},
      {"unused", 127, 0x7F, 0},
      {"chorus off", 48, 0x10 | 0x08, 0x08 | 0x02},
      {"sustain wins over portamento", 48, 0x04 | 0x02 | 0x01, 0x04 | 0x01},
      {"neither: portamento", 48, 0x00, 0x02},
      {"sustain only", 48, 0x04, 0x04},
  };
  for (const Case& c : cases) {
    Bytes bank = foreign_voice_bank();
    // Voice 6 starts at 6 + 5 * 128 = 646, so the byte at position 48 of its record is at 694 in
    // the dump.
    const size_t at = 6 + 5 * tx81z::kVoiceRecordSize + c.position;  // voice 6
    bank[at] = c.sent;
    fix_checksum(bank);
    SimulatedTx81z synth;
    send(synth, bank);
    // The 4104 bytes take about 1.31 s to arrive and the unit is busy for 0.8 s more, so it is
    // free well before 3 s.
    Bytes back = bytes_of(ask(synth, kVoiceRequest, 3 * kSecond));  // once it is free
    ASSERT_EQ(back.size(), bank.size()) << c.what;
    EXPECT_EQ(back[at], c.returned) << c.what;
    // kept_form predicts the dump without a unit, and this holds it to the model's behaviour in
    // each row.
    EXPECT_EQ(kept_form(bank), back) << c.what;
  }
}

TEST(SimulatedTx81z, APerformanceBankKeepsTwentyFourAndSendsTheTemplateAsTheRest) {
  SimulatedTx81z synth;
  // Taken before the bank is sent, to have the template as it was.
  const Bytes before = synth.performance_bank_dump();
  const Bytes sent = foreign_performance_bank();
  send(synth, sent);
  const Bytes back = bytes_of(ask(synth, kPerformanceRequest, 2 * kSecond));
  // 16 + 24 * 76 = 1840, the first byte after the 24 performances that are kept.
  const size_t record25 = 16 + 24 * 76;
  EXPECT_EQ(Bytes(back.begin() + 16, back.begin() + record25),
            Bytes(sent.begin() + 16, sent.begin() + record25));
  // The last two bytes are left out because the checksum depends on the first 24 records too, and
  // those have changed.
  EXPECT_EQ(Bytes(back.begin() + record25, back.end() - 2),
            Bytes(before.begin() + record25, before.end() - 2))
      << "records 25-32 are the template still";
  EXPECT_EQ(back, kept_form(sent));
}

// Bank files hold any bytes around their dumps; kept_form changes the
// dumps only.
TEST(SimulatedTx81z, KeptFormLeavesWhatIsNotABankAlone) {
  // A tagged header cut off early by its F7, with stray bytes around it. The lone F0 at the end
  // comes right before the real dump's F0 below, so a search that starts at it must not miss the
  // bank.
  const Bytes other{0x01, 0xF0, 0x43, 0x00, 0x7E, 0x00, 0x25, 0x05, 0xF7, 0xF0};
  EXPECT_EQ(kept_form(other), other);
  Bytes wrapped = cat(other, foreign_voice_bank());
  EXPECT_EQ(kept_form(wrapped), cat(other, kept_form(foreign_voice_bank())));
}

// --- Errors ---------------------------------------------------------------

TEST(SimulatedTx81z, WhatEachFaultOfADumpDoes) {
  struct Case {
    const char* what;
    Options options;
    // Changes a good bank just before it is sent. Nothing sums the bank again afterwards, so a
    // spoiled checksum stays spoiled.
    void (*spoil)(Bytes&);
    std::vector<std::string> display;
    bool written;  // voice 1's name is the one sent
    int stored;
  };
  // The data is written as it arrives, so a checksum error still leaves the new names in memory;
  // it just changes the message and keeps the bank from being counted. A sum that is off by 0x30
  // is accepted, one with its lowest bit flipped is not. Faults in the header stop the bank before
  // anything is written, and without a message.
  const Case cases[] = {
      {"good", {}, [](Bytes&) {}, {kMidiReceived}, true, 1},
      {"wrong checksum", {}, [](Bytes& b) { b[b.size() - 2] ^= 0x01; }, {kChecksumError}, true, 0},
      {"checksum the unit takes all the same",
       {},
       [](Bytes& b) { b[b.size() - 2] = (b[b.size() - 2] + 0x30) & 0x7F; },
       {kMidiReceived},
       true,
       1},
      {"memory protect", {.protect = true}, [](Bytes&) {}, {kMemoryProtected}, false, 0},
      {"exclusive off", {.exclusive = false}, [](Bytes&) {}, {}, false, 0},
      {"wrong count", {}, [](Bytes& b) { b[4] = 0x10; }, {}, false, 0},
      {"another format", {}, [](Bytes& b) { b[3] = 0x05; }, {}, false, 0},
      {"another channel", {}, [](Bytes& b) { b[2] = 0x01; }, {}, false, 0},
      {"another maker", {}, [](Bytes& b) { b[1] = 0x41; }, {}, false, 0},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth(c.options);
    Bytes bank = foreign_voice_bank();
    c.spoil(bank);
    send(synth, bank);
    EXPECT_EQ(synth.display_texts(), c.display) << c.what;
    EXPECT_EQ(synth.voice_name(1) == "Voice 11  ", c.written) << c.what;
    EXPECT_EQ(synth.banks_stored(), c.stored) << c.what;
    // Only memory protect counts as a refusal; a dump that is ignored for its header or with
    // Exclusive off does not.
    EXPECT_EQ(synth.dumps_refused(), c.options.protect ? 1 : 0) << c.what;
    EXPECT_EQ(synth.busy_until_us() > 0, c.stored == 1) << c.what << ": busy only after storing";
  }
}

TEST(SimulatedTx81z, ATaggedDumpWithAnUnknownTagOrWrongCountIsDropped) {
  // Byte 15 is the tenth and last character of the tag.
  const auto spoil_tag = [](Bytes& b) { b[15] = 'X'; };
  // Makes the count 2443 where a Performance bank has 2442.
  const auto spoil_count = [](Bytes& b) { b[5] = 0x0B; };
  // The plus turns each lambda into a plain function pointer. Two lambdas have two different types
  // and could not share one list otherwise.
  for (auto spoil : {+spoil_tag, +spoil_count}) {
    SimulatedTx81z synth;
    Bytes bank = foreign_performance_bank();
    spoil(bank);
    // With a good checksum, the tag or the count is the one reason left to drop the dump.
    fix_checksum(bank);
    send(synth, bank);
    EXPECT_TRUE(synth.display().empty());
    EXPECT_EQ(synth.performance_name(1), "Harbor Mix");
  }
}

// What arrived of a dump cut off is written already; nothing is shown.
TEST(SimulatedTx81z, ADumpCutShortLeavesWhatArrivedWritten) {
  SimulatedTx81z synth;
  Bytes sent = foreign_voice_bank();
  // The cut leaves the first 2000 bytes and the F7. Less the six header bytes that is 15 whole
  // voices and part of the next, so voice 1 is new, while voice 32, whose record starts at 3974,
  // keeps its old name.
  sent.erase(sent.begin() + 2000, sent.end() - 1);  // F7 after 1994 data bytes
  send(synth, sent);
  EXPECT_EQ(synth.banks_stored(), 0);
  EXPECT_TRUE(synth.display().empty());
  EXPECT_EQ(synth.voice_name(1), "Voice 11  ");
  EXPECT_EQ(synth.voice_name(32), "Lighthouse");
  // A bank that was not completed does not make the unit busy.
  EXPECT_EQ(synth.busy_until_us(), 0);
}

TEST(SimulatedTx81z, MemoryProtectRefusesBanksAndSetUpButNotTheEditBuffers) {
  SimulatedTx81z synth(Options{.protect = true});
  // This unit is not protected and is never sent anything; it just supplies the dumps.
  SimulatedTx81z source;  // dumps of the right form to send
  struct Case {
    const char* what;
    Bytes dump;
    const char* shown;
  };
  const Case cases[] = {
      {"VMEM", source.voice_bank_dump(), kMemoryProtected},
      {"PMEM", source.performance_bank_dump(), kMemoryProtected},
      {"S0", source.system_setup_dump(), kMemoryProtected},
      {"S1", source.program_change_table_dump(), kMemoryProtected},
      {"S2", source.effects_dump(), kMemoryProtected},
      {"MCRTE0", source.octave_tuning_dump(), kMemoryProtected},
      {"MCRTE1", source.full_tuning_dump(), kMemoryProtected},
      {"ACED", source.additional_edit_dump(), kMidiReceived},
      {"VCED", source.voice_edit_dump(), kMidiReceived},
      {"PCED", source.performance_edit_dump(), kMidiReceived},
  };
  int64_t at = 0;
  for (const Case& c : cases) {
    // Leaves each case with its own message alone.
    synth.clear_display();
    // The pause of one second outlasts the busy time after any of these dumps, so none of them
    // waits in the buffer or overflows it.
    at = send(synth, c.dump, at) + kSecond;
    EXPECT_EQ(synth.display_texts(), std::vector<std::string>{c.shown}) << c.what;
  }
  // The seven memory dumps are refused, and the three edit buffers are taken even with protect on.
  EXPECT_EQ(synth.dumps_refused(), 7);
}

// --- Busy after storing a bank, and the receive buffer ---------------------

TEST(SimulatedTx81z, BytesThatArriveWhileItIsBusyOverflowItsBuffer) {
  struct Case {
    const char* what;
    Options options;
    bool voices_first;
    // Since end is when the first bank's F7 arrived, a pause of kByteUs means no gap on the line
    // at all.
    int64_t pause_us;  // from the first bank's F7 to the second's F0
    bool second_stored;
  };
  // The 0.8 s after a Voice bank are 2500 byte times, so a Performance bank of 2450 bytes sent at
  // once arrives entirely while the unit is busy and needs a buffer that holds all of it. With a
  // pause of 800000 - 220 * 320 = 729600 us the buffer is just large enough; one byte time less
  // and the bank is lost. After a Performance bank the unit is free sooner.
  const Case cases[] = {
      {"no pause after a Voice bank", {}, true, kByteUs, false},
      {"0.7 s after a Voice bank", {}, true, 700000, false},
      // Busy from the checksum byte; the first bank's F7 waits in the buffer too.
      {"220 bytes held when it is free again", {}, true, 800000 - 220 * kByteUs, true},
      {"221 bytes held: one too many", {}, true, 800000 - 221 * kByteUs, false},
      {"0.8 s after a Voice bank", {}, true, 800000, true},
      {"0.99 s after a Voice bank (the All-Data pause)", {}, true, 990000, true},
      {"0.3 s after a Performance bank", {}, false, 300000, false},
      {"0.4 s after a Performance bank", {}, false, 400000, true},
      {"busy=0.2", {.busy_seconds = 0.2}, true, 200000, true},
      {"busy=0", {.busy_seconds = 0}, true, kByteUs, true},
      {"buffer=8192 holds the whole bank", {.buffer_bytes = 8192}, true, kByteUs, true},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth(c.options);
    const Bytes first = c.voices_first ? foreign_voice_bank() : foreign_performance_bank();
    const Bytes second = c.voices_first ? foreign_performance_bank() : foreign_voice_bank();
    const int64_t end = send(synth, first, 0);
    send(synth, second, end + c.pause_us);
    // Goes well past the busy time, so that bytes still held in the buffer are taken before the
    // checks.
    synth.advance_to(end + 10 * kSecond);
    std::vector<std::string> expected{kMidiReceived};
    expected.push_back(c.second_stored ? kMidiReceived : kBufferFull);
    EXPECT_EQ(synth.display_texts(), expected) << c.what;
    EXPECT_EQ(synth.banks_stored(), c.second_stored ? 2 : 1) << c.what;
    // An overflow loses the whole bank, its first record included, unlike a dump cut short, whose
    // first part stays written.
    const bool second_written = c.voices_first ? synth.performance_name(1) == "Perf 11   "
                                               : synth.voice_name(1) == "Voice 11  ";
    EXPECT_EQ(second_written, c.second_stored) << c.what << ": the lost bank left no trace";
  }
}

TEST(SimulatedTx81z, ARequestThatFitsItsBufferWhileBusyIsAnsweredWhenItIsFree) {
  SimulatedTx81z synth;
  const int64_t end = send(synth, foreign_voice_bank(), 0);
  const int64_t free_at = synth.busy_until_us();
  // The busy time runs from the checksum byte, which came one byte time before the F7 at end.
  ASSERT_EQ(free_at, end - kByteUs + 800000) << "0.8 s from the checksum byte";
  send(synth, kSetupRequest, end + 100000);
  EXPECT_TRUE(synth.take_all_output().empty());
  // No output exists yet, but the unit names the moment it will look at the request. A caller that
  // sleeps until the next output wakes in time to let it do so.
  EXPECT_EQ(synth.next_output_us(), free_at) << "when it will take the request";
  uint8_t buffer[64];
  // This call takes the request from the buffer; its first byte is complete one byte time later,
  // so there is nothing to give yet.
  EXPECT_EQ(synth.transmit(buffer, sizeof buffer, free_at), 0u);
  EXPECT_EQ(synth.next_output_us(), free_at + kByteUs);
  // 45 * 320 = 14400 us, so the whole dump is due within the 100000 us allowed.
  EXPECT_EQ(synth.transmit(buffer, sizeof buffer, free_at + 100000), 45u);
  EXPECT_EQ(synth.display_texts(), std::vector<std::string>{kMidiReceived});
}

TEST(SimulatedTx81z, AfterAnOverflowTheNextMessageIsTakenAgain) {
  // Twenty bytes are too few for the bank but enough for the 15 bytes of a request.
  SimulatedTx81z synth(Options{.buffer_bytes = 20});
  const int64_t end = send(synth, foreign_voice_bank(), 0);
  const int64_t after = send(synth, foreign_performance_bank(), end + kByteUs);
  // The bank's last byte comes 784000 us after end, and the request's last at 788800, still before
  // the unit is free at 799680. The request is answered because the overflow emptied the buffer
  // and did not block it.
  send(synth, kSetupRequest, after + kByteUs);  // still busy: into the emptied buffer
  synth.advance_to(end + kSecond);
  EXPECT_EQ(synth.display_texts(), (std::vector<std::string>{kMidiReceived, kBufferFull}));
  EXPECT_EQ(synth.take_all_output().size(), 45u);
}

// --- Parameter changes, edit buffers, firmware 1.0 -------------------------

// A change of the algorithm to `value`.
Bytes algorithm_change(uint8_t value) { return {0xF0, 0x43, 0x10, 0x12, 52, value, 0xF7}; }

TEST(SimulatedTx81z, ParameterChangesThatComeFasterThanItTakesThemFillItsBuffer) {
  struct Case {
    const char* what;
    Options options;
    // A change has seven bytes and takes 2240 us on the line, while by default the unit needs
    // 50000 us for each, counted from the value byte. A gap of 50000 us after the F7 is therefore
    // just enough.
    int64_t gap_us;  // from one change's F7 to the next one's F0
    bool overflows;
  };
  // Back to back, the hundred changes make 700 bytes, which is why a buffer of 1000 takes them
  // although the unit falls far behind.
  const Case cases[] = {
      {"back to back, 0.05 s each", {}, kByteUs, true},
      {"one every 0.02 s", {}, 20000, true},
      {"one every 0.05 s", {}, 50000, false},
      {"param_time=0.2, one every 0.05 s", {.param_seconds = 0.2}, 50000, true},
      {"param_time=0, back to back", {.param_seconds = 0}, kByteUs, false},
      {"buffer=1000, back to back", {.buffer_bytes = 1000}, kByteUs, false},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth(c.options);
    int64_t at = 0;
    for (int i = 0; i < 100; ++i) at = send(synth, algorithm_change(i % 8), at) + c.gap_us;
    // Even at 0.2 s each, the hundred changes need 20 s, so 100 s are enough to work off what was
    // held.
    synth.advance_to(at + 100 * kSecond);
    const auto shown = synth.display_texts();
    const bool full = std::count(shown.begin(), shown.end(), kBufferFull) > 0;
    EXPECT_EQ(full, c.overflows) << c.what;
    if (!c.overflows) {
      // Changes are taken in order, so the last one stays: 99 % 8 = 3. The voice edit dump has no
      // tag, and its data starts at 6.
      EXPECT_EQ(synth.voice_edit_dump()[6 + 52], 99 % 8) << c.what << ": the last change kept";
    }
  }
}

TEST(SimulatedTx81z, IsBusyTakingAParameterChangeAndThenTakesWhatWaited) {
  SimulatedTx81z synth;
  const int64_t end = send(synth, algorithm_change(3));
  EXPECT_EQ(synth.busy_until_us(), end - kByteUs + 50000) << "0.05 s from the value byte";
  send(synth, kSetupRequest, end + kByteUs);
  EXPECT_TRUE(synth.take_all_output().empty()) << "the request waits in its buffer";
  // take_all_output does not move the time on, so the request that waits is taken up here.
  synth.advance_to(end + kSecond);
  EXPECT_EQ(synth.take_all_output().size(), 45u);
  // A parameter change is stored without a message on the display.
  EXPECT_TRUE(synth.display().empty());
}

TEST(SimulatedTx81z, KeepsTheParameterChangesItIsSent) {
  struct Case {
    const char* what;
    Bytes message;
    // The dump that shows the changed setting, called through the pointer on each case's own unit.
    Bytes (SimulatedTx81z::*dump)() const;
    size_t at;  // in the dump
    uint8_t value;
  };
  using S = SimulatedTx81z;
  // Data starts at 6 in the voice edit dump and at 16 in the tagged ones. The tables hold two
  // bytes an entry: octave note 11 is at 22 and 23, and its second value, 5, is the one checked;
  // key 100 is at 200 and program 5 at 10, where the first value is checked.
  const Case cases[] = {
      {"VCED algorithm", {0xF0, 0x43, 0x10, 0x12, 52, 5, 0xF7}, &S::voice_edit_dump, 6 + 52, 5},
      {"ACED reverb", {0xF0, 0x43, 0x10, 0x13, 20, 6, 0xF7}, &S::additional_edit_dump, 16 + 20, 6},
      {"PCED effect", {0xF0, 0x43, 0x10, 0x10, 98, 2, 0xF7}, &S::performance_edit_dump, 16 + 98, 2},
      {"greeting",
       {0xF0, 0x43, 0x10, 0x10, 0x7B, 11, 'Z', 0xF7},
       &S::system_setup_dump,
       16 + 11,
       'Z'},
      {"delay level", {0xF0, 0x43, 0x10, 0x10, 0x7C, 3, 77, 0xF7}, &S::effects_dump, 16 + 3, 77},
      {"octave tuning",
       {0xF0, 0x43, 0x10, 0x10, 0x7D, 11, 70, 5, 0xF7},
       &S::octave_tuning_dump,
       16 + 23,
       5},
      {"full tuning",
       {0xF0, 0x43, 0x10, 0x10, 0x7E, 100, 99, 9, 0xF7},
       &S::full_tuning_dump,
       16 + 200,
       99},
      {"program change",
       {0xF0, 0x43, 0x10, 0x10, 0x7F, 5, 1, 0x20, 0xF7},
       &S::program_change_table_dump,
       16 + 10,
       1},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth(Options{.protect = true});  // parameter changes are never refused
    send(synth, c.message);
    const Bytes dump = (synth.*c.dump)();
    EXPECT_EQ(dump[c.at], c.value) << c.what;
    EXPECT_TRUE(synth.display().empty()) << c.what;
  }
}

TEST(SimulatedTx81z, SystemParameterChangesTurnProtectAndExclusiveOff) {
  SimulatedTx81z synth(Options{.protect = true});
  // Setting 8 of group 7B is memory protect and setting 7, used below, is Exclusive; a value of 0
  // turns each off. The first change is taken although protect is on.
  send(synth, {0xF0, 0x43, 0x10, 0x10, 0x7B, 0x08, 0x00, 0xF7});
  EXPECT_FALSE(synth.memory_protect());
  int64_t end = send(synth, foreign_voice_bank(), 1000);
  EXPECT_EQ(synth.banks_stored(), 1);

  // The second's wait lets the busy time after the stored bank run out, so the change acts at
  // once.
  send(synth, {0xF0, 0x43, 0x10, 0x10, 0x7B, 0x07, 0x00, 0xF7}, end + kSecond);
  EXPECT_FALSE(synth.exclusive());
  EXPECT_TRUE(ask(synth, kSetupRequest, end + 2 * kSecond).empty());
  send(synth, {0xF0, 0x43, 0x10, 0x10, 0x7B, 0x08, 0x01, 0xF7}, end + 3 * kSecond);
  // The message asks for protect to go on, so it staying off shows that the change was not taken.
  EXPECT_FALSE(synth.memory_protect()) << "ignored with Exclusive off";
}

TEST(SimulatedTx81z, AVoiceEditBufferWithoutItsAdditionalPartClearsThatPart) {
  SimulatedTx81z source;
  for (bool with_aced : {false, true}) {
    SimulatedTx81z synth;
    // The unit must not start with the cleared value, or the case without the additional part
    // would pass with nothing cleared.
    ASSERT_NE(synth.additional_edit(), AdditionalEdit{});
    int64_t at = 0;
    // The additional part goes first, directly before the voice edit buffer; in that order it is
    // kept.
    if (with_aced) at = send(synth, source.additional_edit_dump(), at) + kByteUs;
    send(synth, source.voice_edit_dump(), at);
    EXPECT_EQ(synth.additional_edit() == AdditionalEdit{}, !with_aced) << with_aced;
    EXPECT_EQ(synth.voice_edit_dump(), source.voice_edit_dump());
  }
}

TEST(SimulatedTx81z, AProgramChangeTableOrTuningIsPutInRangeOnceItsChecksumIsGood) {
  SimulatedTx81z synth;
  Bytes table = synth.program_change_table_dump();
  // An entry is a high and a low byte of seven bits: 1 * 128 + 60 = 188. The highest valid entry
  // is 183, so program 8 is too high by 5 and program 9, at exactly 183, is still good.
  table[16 + 2 * 7] = 1;  // program 8 -> 128 + 60 = 188, past PF24
  table[16 + 2 * 7 + 1] = 60;
  table[16 + 2 * 8] = 1;  // program 9 -> 183 = PF24
  table[16 + 2 * 8 + 1] = 55;
  fix_checksum(table);
  Bytes tuning = synth.octave_tuning_dump();
  tuning[16] = 5;         // below the lowest note
  tuning[16 + 2] = 120;   // above the highest
  tuning[16 + 3] = 0x7F;  // fine: six bits
  fix_checksum(tuning);
  const int64_t end = send(synth, table);
  send(synth, tuning, end + kByteUs);
  // An entry out of range becomes 0 as a whole, both bytes, and is not lowered to the highest one.
  EXPECT_EQ(synth.program_change_table()[14], 0);
  EXPECT_EQ(synth.program_change_table()[15], 0);
  EXPECT_EQ(synth.program_change_table()[17], 55);
  // Notes are moved to the nearest end of the range 13 to 108, so 5 becomes 13 and 120 becomes
  // 108. The fine value is masked instead: 0x7F & 0x3F = 0x3F.
  EXPECT_EQ(synth.octave_tuning()[0], 13);
  EXPECT_EQ(synth.octave_tuning()[2], 108);
  EXPECT_EQ(synth.octave_tuning()[3], 0x3F);
}

TEST(SimulatedTx81z, FirmwareOneZeroSendsAndTakesTheSetUpWithoutTheAftertouchByte) {
  SimulatedTx81z old_unit(Options{.firmware_1_0 = true});
  Bytes dump = bytes_of(ask(old_unit, kSetupRequest));
  // One byte shorter than the later form, yet the count below still says 0x25 = 37, though just 36
  // bytes follow it before the checksum. A reader cannot find the end of this dump from its count.
  ASSERT_EQ(dump.size(), 44u);
  EXPECT_EQ(Bytes(dump.begin() + 3, dump.begin() + 6), (Bytes{0x7E, 0x00, 0x25}));
  EXPECT_TRUE(tx81z::checksum_ok(dump));
  // The greeting starts at 16 + 10 = 26 and fills the 16 bytes up to the checksum at 42.
  EXPECT_EQ(text_at(dump, 26, 16), "Simulated TX81Z ");
  EXPECT_EQ(dump[43], 0xF7);

  dump[26] = 'G';  // the greeting's first character
  dump[16 + setup::kCombine] = 0;
  // Both edits above change data the checksum covers; without a new sum the unit would show an
  // error.
  fix_checksum(dump);
  send(old_unit, dump, kSecond);
  EXPECT_EQ(old_unit.display_texts(), std::vector<std::string>{kMidiReceived});
  EXPECT_EQ(old_unit.system_setup()[setup::kGreeting], 'G');
  EXPECT_EQ(old_unit.system_setup()[setup::kCombine], 0);

  SimulatedTx81z later(Options{});
  EXPECT_EQ(later.system_setup_dump().size(), 45u);
  // The F7 arrives where this unit still expects a byte of the dump, so it treats the dump as cut
  // off, and the display stays empty.
  send(later, dump);  // the old form is a byte short for it: cut off, no message
  EXPECT_TRUE(later.display().empty());
}

// --- Records and the link -------------------------------------------------

TEST(SimulatedTx81z, RecordsEveryByteItReceivesWithItsTime) {
  SimulatedTx81z synth;
  synth.receive(0xF8, 10);
  synth.receive(kVoiceRequest, 20);
  ASSERT_EQ(synth.received().size(), 6u);
  EXPECT_EQ(synth.received()[0].at_us, 10);
  // A message passed as a whole has one time for all its bytes, here 20.
  EXPECT_EQ(synth.received()[5].at_us, 20);
  EXPECT_EQ(synth.received_bytes(), (Bytes{0xF8, 0xF0, 0x43, 0x20, 0x04, 0xF7}));
}

// What a list of note events shows: one letter a kind (n on, f off, a All
// Notes Off), the channel from 1, the note and the velocity.
std::string notes_heard(const SimulatedTx81z& synth) {
  std::string heard;
  for (const NoteEvent& e : synth.notes()) {
    // The letter is picked by the number of the kind, so the string has to follow the order of the
    // enumerators.
    heard += "nfa"[static_cast<int>(e.kind)];
    heard += std::to_string(e.channel + 1);
    // All Notes Off has no note or velocity to show.
    if (e.kind != NoteEvent::Kind::kAllNotesOff) {
      heard += ":" + std::to_string(e.note) + "/" + std::to_string(e.velocity);
    }
    heard += " ";
  }
  return heard;
}

TEST(SimulatedTx81z, PlaysNotesOnlyOnItsReceiveChannel) {
  struct Case {
    const char* what;
    Options options;
    Bytes sent;
    std::string heard;
  };
  // With running status, a new pair of data bytes repeats the last status: 90 60 100 64 90 60 0 is
  // three messages, the last of them a note-off because its velocity is 0. F8 in the middle leaves
  // the status in force, but F0 ends it, so the 62 100 after the F7 belongs to no message.
  const Case cases[] = {
      {"note-on, note-off, All Notes Off",
       {},
       {0x90, 60, 100, 0x80, 60, 64, 0xB0, 0x7B, 0x00},
       "n1:60/100 f1:60/64 a1 "},
      {"running status, and a note-on of velocity 0 is a note-off",
       {},
       {0x90, 60, 100, 64, 90, 60, 0},
       "n1:60/100 n1:64/90 f1:60/0 "},
      {"another channel is not heard", {}, {0x91, 60, 100, 0x81, 60, 64, 0xB1, 0x7B, 0}, ""},
      {"channel 6", {.channel = 5}, {0x90, 60, 100, 0x95, 62, 80}, "n6:62/80 "},
      {"omni hears every channel",
       {.channel = kOmni},
       {0x90, 60, 1, 0x9F, 61, 2},
       "n1:60/1 n16:61/2 "},
      {"a real-time byte does not end the running status",
       {},
       {0x90, 60, 0xF8, 100, 62, 100},
       "n1:60/100 n1:62/100 "},
      {"a System Exclusive message ends it",
       {},
       {0x90, 60, 100, 0xF0, 0x7D, 0xF7, 62, 100},
       "n1:60/100 "},
      {"other controllers and programs are not notes",
       {},
       {0xB0, 7, 100, 0xC0, 5, 0xE0, 0, 64, 0x90, 60, 100},
       "n1:60/100 "},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth(c.options);
    // The channel is already in the status bytes of each case, so the bytes go in as they stand,
    // all at one second.
    synth.receive(c.sent, kSecond);
    EXPECT_EQ(notes_heard(synth), c.heard) << c.what;
  }
}

TEST(SimulatedTx81z, ANoteOnKeepsTheVoiceInItsEditBuffer) {
  SimulatedTx81z synth;
  std::vector<std::string> told;
  synth.on_note = [&](const NoteEvent& e) { told.push_back(note_event_text(e)); };
  // Read before the note, to compare with the copy the event took when the note came.
  const Bytes edit_buffer = synth.additional_edit_dump();
  synth.receive(Bytes{0x90, 61, 100}, 2 * kSecond);
  synth.receive(Bytes{0x80, 61, 64, 0xB0, 0x7B, 0}, 3 * kSecond + 500000);
  ASSERT_EQ(synth.notes().size(), 3u);
  const NoteEvent& on = synth.notes()[0];
  EXPECT_EQ(on.voice_name, synth.edit_buffer_name());
  EXPECT_EQ(on.voice_name, synth.voice_name(1)) << "the first voice at power-on";
  // The copy is the two edit dumps in a row: 41 bytes of the additional part, then the voice edit
  // buffer, the same order in which the unit answers a request for both.
  EXPECT_EQ(Bytes(on.edit_buffer.begin(), on.edit_buffer.begin() + 41), edit_buffer);
  EXPECT_EQ(Bytes(on.edit_buffer.begin() + 41, on.edit_buffer.end()), synth.voice_edit_dump());
  // Note-offs carry no copy of the edit buffer.
  EXPECT_TRUE(synth.notes()[1].edit_buffer.empty());
  // The note-off was sent with velocity 64, but its text leaves that out. Times are in seconds
  // with six places, so 3500000 us reads 3.500000.
  EXPECT_EQ(told, (std::vector<std::string>{
                      "note-on channel 1 C#3 (61) velocity 100 at 2.000000 s voice \"" +
                          synth.voice_name(1) + "\"",
                      "note-off channel 1 C#3 (61) at 3.500000 s",
                      "all-notes-off channel 1 at 3.500000 s"}));
}

TEST(SimulatedTx81z, TellsEachDisplayMessageAsItIsShown) {
  SimulatedTx81z synth;
  std::vector<std::string> told;
  synth.on_display = [&](const std::string& text) { told.push_back(text); };
  Bytes bank = foreign_voice_bank();
  // One flipped bit is enough for the checksum message.
  bank[bank.size() - 2] ^= 1;
  const int64_t end = send(synth, bank);
  EXPECT_EQ(told, std::vector<std::string>{kChecksumError});
  // The unit judges the dump when the checksum arrives and does not wait for the F7, so the
  // message is one byte time earlier than end.
  EXPECT_EQ(synth.display().back().at_us, end - kByteUs) << "at the checksum byte";
}

TEST(SimLink, TheModelRunsOnTheLinksClock) {
  // This clock moves only when the test moves it, so the times below are exact.
  platform::FakeClock clock;
  SimLink link(Options{}, clock);
  clock.advance_us(1000);
  for (uint8_t b : kVoiceRequest) link.write(b);
  EXPECT_EQ(link.model().received().back().at_us, 1000);
  EXPECT_TRUE(link.paced());
  // The request ended at 1000 us, and the first byte of the answer is complete 320 us later.
  EXPECT_EQ(link.next_input_us(1000), 1320);
  uint8_t buffer[8];
  // By 1640 us two bytes are due, F0 and 43, although the buffer would take eight.
  EXPECT_EQ(link.read(buffer, sizeof buffer, 1000 + 2 * 320), 2u);
  EXPECT_EQ(buffer[1], 0x43);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(SimulatedTx81zRecord, KeepsTheLatestBytesAndStaysBounded) {
  SimulatedTx81z synth;
  // Three times the limit, so the record has to throw old bytes away while it is being filled.
  const size_t fed = SimulatedTx81z::kReceivedRecordLimit * 3;
  // The mask keeps the bytes below 0x80, so none of them starts a message. Each byte's time is its
  // index, which tells which bytes are left.
  for (size_t i = 0; i < fed; ++i)
    synth.receive(static_cast<uint8_t>(i & 0x7F), static_cast<int64_t>(i));
  EXPECT_LE(synth.received().size(), SimulatedTx81z::kReceivedRecordLimit);
  // The record may drop old bytes in blocks, so its size is checked as a range from half the limit
  // to the limit.
  EXPECT_GE(synth.received().size(), SimulatedTx81z::kReceivedRecordLimit / 2);
  // The newest byte has to be there whatever was dropped before it.
  EXPECT_EQ(synth.received().back().at_us, static_cast<int64_t>(fed - 1));
}

}  // namespace
}  // namespace sim
