#include "sim/simulated_tx81z.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_link.h"
#include "tx81z/formats.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kVoiceRequest{0xF0, 0x43, 0x20, 0x04, 0xF7};

Bytes request(const std::string& text, uint8_t device = 0) {
  Bytes r(text.size() + 5);
  r[0] = 0xF0;
  r[1] = 0x43;
  r[2] = static_cast<uint8_t>(0x20 | device);
  r[3] = 0x7E;
  std::copy(text.begin(), text.end(), r.begin() + 4);
  r.back() = 0xF7;
  return r;
}
const Bytes kPerformanceRequest = request("LM  8976PM");
const Bytes kSetupRequest = request("LM  8976S0");

Bytes bytes_of(const std::vector<TimedByte>& timed) {
  Bytes b;
  for (const auto& t : timed) b.push_back(t.byte);
  return b;
}

// Sends `message` ending at `at_us` and returns everything the answer holds.
std::vector<TimedByte> ask(SimulatedTx81z& synth, const Bytes& message, int64_t at_us = 1000) {
  synth.receive(message, at_us);
  return synth.take_all_output();
}

std::string text_at(const Bytes& b, size_t at, size_t n = 10) {
  return {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)};
}

bool data_bytes_only(const Bytes& dump) {
  return std::all_of(dump.begin() + 1, dump.end() - 1, [](uint8_t b) { return b < 0x80; });
}

void fix_checksum(Bytes& dump) { dump[dump.size() - 2] = tx81z::bulk_checksum(dump); }

TEST(SimulatedTx81z, AnswersTheVoiceBankRequestWithACompleteDump) {
  SimulatedTx81z synth;
  Bytes dump = bytes_of(ask(synth, kVoiceRequest));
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
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST(SimulatedTx81z, AnswersThePerformanceBankRequestWithAllThirtyTwoRecords) {
  SimulatedTx81z synth;
  Bytes dump = bytes_of(ask(synth, kPerformanceRequest));
  ASSERT_EQ(dump.size(), 2450u);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 6), (Bytes{0xF0, 0x43, 0x00, 0x7E, 0x13, 0x0A}));
  EXPECT_EQ(text_at(dump, 6), "LM  8976PM");
  EXPECT_EQ(dump.back(), 0xF7);
  EXPECT_TRUE(data_bytes_only(dump));
  EXPECT_TRUE(tx81z::checksum_ok(dump));
  EXPECT_EQ(text_at(dump, tx81z::performance_name_offset(1, false)), "Harbor Mix");
  EXPECT_EQ(text_at(dump, tx81z::performance_name_offset(24, false)), "Last Ferry");
  // Records 25-32 are filled too: no record of zeros at the end.
  const size_t record32 = 16 + 31 * 76;
  EXPECT_NE(text_at(dump, record32 + 66), std::string(10, '\0'));
  EXPECT_TRUE(std::any_of(dump.begin() + record32, dump.begin() + record32 + 66,
                          [](uint8_t b) { return b != 0; }));
}

TEST(SimulatedTx81z, AnswersTheSystemSetupRequest) {
  SimulatedTx81z synth;
  Bytes dump = bytes_of(ask(synth, kSetupRequest));
  ASSERT_EQ(dump.size(), 45u);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 6), (Bytes{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x25}));
  EXPECT_EQ(text_at(dump, 6), "LM  8976S0");
  EXPECT_EQ(dump.back(), 0xF7);
  EXPECT_TRUE(data_bytes_only(dump));
  EXPECT_TRUE(tx81z::checksum_ok(dump));
  EXPECT_EQ(dump[16 + setup::kSystemExclusive], 1);
  EXPECT_EQ(dump[16 + setup::kMemoryProtect], 0);

  SimulatedTx81z protected_synth(Options{.protect = true});
  EXPECT_EQ(bytes_of(ask(protected_synth, kSetupRequest))[16 + setup::kMemoryProtect], 1);
}

TEST(SimulatedTx81z, IgnoresWhatIsNotARequestItKnows) {
  const Bytes cases[] = {
      {0xF0, 0x41, 0x20, 0x04, 0xF7},        // another maker
      {0xF0, 0x43, 0x20, 0x03, 0xF7},        // a single-voice request
      {0xF0, 0x43, 0x20, 0x04, 0x00, 0xF7},  // one byte too many
      request("LM  8976PE"),
      {0xF0, 0x43, 0x20, 0x04, 0x90, 0xF7},  // cut off by a note-on
      {0x43, 0x20, 0x04, 0xF7},              // no F0
  };
  for (const auto& c : cases) {
    SimulatedTx81z synth;
    EXPECT_TRUE(ask(synth, c).empty());
  }
}

TEST(SimulatedTx81z, RealTimeBytesInsideARequestDoNotDisturbIt) {
  SimulatedTx81z synth;
  EXPECT_EQ(ask(synth, {0xF0, 0x43, 0xF8, 0x20, 0xFE, 0x04, 0xF7}).size(), 4104u);
}

TEST(SimulatedTx81z, SendsAtTheWireRateFromTheEndOfTheRequest) {
  SimulatedTx81z synth;
  auto out = ask(synth, kVoiceRequest, 5000);
  EXPECT_EQ(out.front().at_us, 5000 + 320);
  EXPECT_EQ(out.back().at_us, 5000 + 4104 * 320);
}

TEST(SimulatedTx81z, TransmitGivesOnlyWhatIsDue) {
  SimulatedTx81z synth;
  synth.receive(kVoiceRequest, 0);
  EXPECT_EQ(synth.next_output_us(), 320);
  uint8_t buffer[16];
  EXPECT_EQ(synth.transmit(buffer, sizeof buffer, 319), 0u);
  EXPECT_EQ(synth.transmit(buffer, sizeof buffer, 3 * 320), 3u);
  EXPECT_EQ(buffer[0], 0xF0);
  EXPECT_EQ(synth.next_output_us(), 4 * 320);
  EXPECT_EQ(synth.transmit(buffer, 2, 1000000), 2u);  // never more than asked for
}

TEST(SimulatedTx81z, AnswersAskedForTogetherFollowEachOther) {
  SimulatedTx81z synth;
  synth.receive(kVoiceRequest, 0);
  synth.receive(kPerformanceRequest, 100);
  auto out = synth.take_all_output();
  ASSERT_EQ(out.size(), 4104u + 2450u);
  EXPECT_EQ(out[4104].byte, 0xF0);
  EXPECT_EQ(out[4104].at_us, 4105 * 320);
}

TEST(SimulatedTx81z, Options) {
  {
    SimulatedTx81z synth(Options{.fast = true});
    auto out = ask(synth, kVoiceRequest, 5000);
    EXPECT_EQ(out.front().at_us, 5000);
    EXPECT_EQ(out.back().at_us, 5000);
  }
  {
    SimulatedTx81z synth(Options{.late_seconds = 1.5});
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
    EXPECT_EQ(std::count(dump.begin(), dump.end(), 0xF7), 0);
  }
  {
    SimulatedTx81z synth(Options{.badsum = true});
    for (const Bytes& r : {kVoiceRequest, kPerformanceRequest, kSetupRequest}) {
      Bytes dump = bytes_of(ask(synth, r));
      EXPECT_FALSE(tx81z::checksum_ok(dump));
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
  ASSERT_EQ(out.size(), 2 * (3 + 10u));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), lead);
  EXPECT_EQ(out[3], 0xF0);
  EXPECT_EQ(Bytes(out.begin() + 13, out.begin() + 16), lead);
  EXPECT_EQ(out[16], 0xF0);
}

TEST(SimulatedTx81z, DeviceNumberIsSentInEveryDump) {
  SimulatedTx81z synth(Options{.device = 5});
  for (const Bytes& r : {kVoiceRequest, kPerformanceRequest, kSetupRequest}) {
    Bytes dump = bytes_of(ask(synth, r));
    EXPECT_EQ(dump[2], 0x05);
    EXPECT_TRUE(tx81z::checksum_ok(dump));
  }
}

TEST(SimulatedTx81z, WithOmniOffItAnswersOnlyItsOwnDeviceNumber) {
  SimulatedTx81z synth(Options{.device = 5});
  synth.set_omni(false);
  EXPECT_TRUE(ask(synth, kVoiceRequest).empty());
  EXPECT_EQ(ask(synth, {0xF0, 0x43, 0x25, 0x04, 0xF7}).size(), 4104u);
  EXPECT_EQ(ask(synth, request("LM  8976S0", 5)).size(), 45u);
}

// A bank of the synthesizer's own dump with voice 1 and performance 24
// renamed and the checksum put right.
Bytes renamed(Bytes dump, size_t name_at, const std::string& name) {
  std::copy(name.begin(), name.end(), dump.begin() + static_cast<long>(name_at));
  fix_checksum(dump);
  return dump;
}

TEST(SimulatedTx81z, ABankSentToItComesBackIdentical) {
  SimulatedTx81z synth;
  Bytes voices = renamed(synth.voice_bank_dump(), tx81z::voice_name_offset(1), "Sent Voice");
  Bytes performances = renamed(synth.performance_bank_dump(),
                               tx81z::performance_name_offset(24, false), "Sent Perf ");
  synth.receive(voices, 0);
  synth.receive(performances, 0);
  EXPECT_EQ(synth.banks_stored(), 2);
  EXPECT_EQ(synth.voice_name(1), "Sent Voice");
  EXPECT_EQ(synth.performance_name(24), "Sent Perf ");
  EXPECT_TRUE(synth.take_all_output().empty());  // a bulk dump is not answered
  EXPECT_EQ(bytes_of(ask(synth, kVoiceRequest)), voices);
  EXPECT_EQ(bytes_of(ask(synth, kPerformanceRequest)), performances);
}

TEST(SimulatedTx81z, AnAllDataBankSentInOneGoIsStoredWhole) {
  SimulatedTx81z synth;
  Bytes all = renamed(synth.voice_bank_dump(), tx81z::voice_name_offset(2), "Both Parts");
  Bytes second = renamed(synth.performance_bank_dump(), tx81z::performance_name_offset(1, false),
                         "Second One");
  second[2] = 0x03;  // the second dump of a saved All-Data bank keeps its device number
  fix_checksum(second);
  all.insert(all.end(), second.begin(), second.end());
  synth.receive(all, 0);
  EXPECT_EQ(synth.voice_name(2), "Both Parts");
  EXPECT_EQ(synth.performance_name(1), "Second One");
}

TEST(SimulatedTx81z, RefusesDumpsWhenProtectedOrWithAWrongChecksum) {
  struct Case {
    const char* what;
    bool protect;
    bool spoil_checksum;
  };
  for (const Case& c : {Case{"memory protect", true, false}, Case{"bad checksum", false, true}}) {
    SimulatedTx81z synth(Options{.protect = c.protect});
    const Bytes before = synth.voice_bank_dump();
    Bytes sent = renamed(before, tx81z::voice_name_offset(1), "Not Stored");
    if (c.spoil_checksum) sent[sent.size() - 2] ^= 0x01;
    synth.receive(sent, 0);
    EXPECT_EQ(synth.banks_stored(), 0) << c.what;
    EXPECT_EQ(synth.dumps_refused(), 1) << c.what;
    EXPECT_EQ(bytes_of(ask(synth, kVoiceRequest)), before) << c.what;
  }
}

TEST(SimulatedTx81z, ADumpCutShortIsNotStored) {
  SimulatedTx81z synth;
  Bytes sent = renamed(synth.voice_bank_dump(), tx81z::voice_name_offset(1), "Cut Short ");
  sent.erase(sent.begin() + 100);
  fix_checksum(sent);
  synth.receive(sent, 0);
  EXPECT_EQ(synth.banks_stored(), 0);
  EXPECT_EQ(synth.voice_name(1), "Dock Bells");
}

TEST(SimulatedTx81z, RecordsEveryByteItReceivesWithItsTime) {
  SimulatedTx81z synth;
  synth.receive(0xF8, 10);
  synth.receive(kVoiceRequest, 20);
  ASSERT_EQ(synth.received().size(), 6u);
  EXPECT_EQ(synth.received()[0].at_us, 10);
  EXPECT_EQ(synth.received()[5].at_us, 20);
  EXPECT_EQ(synth.received_bytes(), (Bytes{0xF8, 0xF0, 0x43, 0x20, 0x04, 0xF7}));
}

TEST(SimLink, TheModelRunsOnTheLinksClock) {
  platform::FakeClock clock;
  SimLink link(Options{}, clock);
  clock.advance_us(1000);
  for (uint8_t b : kVoiceRequest) link.write(b);
  EXPECT_EQ(link.model().received().back().at_us, 1000);
  EXPECT_TRUE(link.paced());
  EXPECT_EQ(link.next_input_us(1000), 1320);
  uint8_t buffer[8];
  EXPECT_EQ(link.read(buffer, sizeof buffer, 1000 + 2 * 320), 2u);
  EXPECT_EQ(buffer[1], 0x43);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(SimulatedTx81zRecord, KeepsTheLatestBytesAndStaysBounded) {
  SimulatedTx81z synth;
  const size_t fed = SimulatedTx81z::kReceivedRecordLimit * 3;
  for (size_t i = 0; i < fed; ++i)
    synth.receive(static_cast<uint8_t>(i & 0x7F), static_cast<int64_t>(i));
  EXPECT_LE(synth.received().size(), SimulatedTx81z::kReceivedRecordLimit);
  EXPECT_GE(synth.received().size(), SimulatedTx81z::kReceivedRecordLimit / 2);
  EXPECT_EQ(synth.received().back().at_us, static_cast<int64_t>(fed - 1));
}

}  // namespace
}  // namespace sim
