// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/transmit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/mpu401_driver.h"
#include "platform/files/dos_files.h"
#include "platform/links/midi_link.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/frame.h"
#include "sim/sim_link.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/formats.h"
#include "tx81z/paced_queue.h"
#include "tx81z/receive.h"
#include "tx81z/voice_edit.h"

namespace {

using test_support::ProgramTest;

constexpr int64_t kMs = 1000;

class Transmit : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fresh_synthesizer();
  }
  void fresh_synthesizer() {
    install_sim("fast");
    open_port();
  }

  // Sends `bytes` as an open bank file with the All-Data flag as given, then
  // lets the card's last bytes out onto the wire.
  void send(const std::vector<uint8_t>& bytes, bool all_data) {
    write_file("BANK.TXZ", bytes);
    runtime::program.file_name = "BANK.TXZ";
    tx81z::bank_kind.all_data = all_data;
    platform::ReadFile file("BANK.TXZ");
    told_ = tx81z::transmit_bank_file(tx81z::load_bank_file(file), 0, view_);
    EXPECT_TRUE(file.is_open()) << "the caller's file stays open";
    let_the_wire_finish();
  }

  // Wire gaps (arrival of byte i+1 minus arrival of byte i) longer than
  // 100 ms, as (1-based position of the byte before the gap, gap in us).
  std::vector<std::pair<size_t, int64_t>> long_gaps() {
    std::vector<std::pair<size_t, int64_t>> gaps;
    const auto& got = synthesizer().received();
    for (size_t i = 1; i < got.size(); ++i) {
      int64_t gap = got[i].at_us - got[i - 1].at_us;
      if (gap > 100 * kMs) gaps.push_back({i, gap});
    }
    return gaps;
  }

  screens::PromptRowView view_;  // the send screen's
  std::string told_;             // what the last send said
};

TEST_F(Transmit, SynthesizerReceivesTheFileByteForByte) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool all_data;
  };
  const Case cases[] = {
      {"voice", test_support::voice_bank(), false},
      {"performance", test_support::performance_bank(), false},
      {"all-data", test_support::all_data_bank(), true},
      {"one F0", {0xF0}, false},
  };
  for (const Case& c : cases) {
    fresh_synthesizer();
    send(c.bytes, c.all_data);
    EXPECT_EQ(synthesizer().received_bytes(), c.bytes) << c.what;
    EXPECT_EQ(told_, "") << c.what;
    EXPECT_EQ(row(23, 1, 16), "Sending Data ...") << c.what;
    EXPECT_EQ(row(24), std::string(80, ' ')) << "the prompt area was cleared";
  }
}

TEST_F(Transmit, AllDataBankPausesAboutOneSecondAfterItsFirstDump) {
  send(test_support::all_data_bank(), true);
  auto gaps = long_gaps();
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].first, tx81z::kVoiceDumpSize) << "right after the voice dump's F7";
  // 18 ticks of the 18.2 Hz timer, counted once the F7 has left the
  // interface, then one byte time.
  EXPECT_GE(gaps[0].second, 988 * kMs);
  EXPECT_LT(gaps[0].second, 990 * kMs);
  // Longer than the synthesizer is busy storing the voice bank (0.8 s): the
  // performance bank does not overflow its receive buffer.
  EXPECT_EQ(synthesizer().banks_stored(), 2);
  EXPECT_EQ(synthesizer().display_texts(),
            (std::vector<std::string>{sim::kMidiReceived, sim::kMidiReceived}));
}

// A bank sent right after another waits until the synthesizer has stored the
// first (its busy time from the first's last byte), rather than overflowing
// its receive buffer.
TEST_F(Transmit, NextBankWaitsForTheSynthesizerToStoreTheLastOne) {
  struct Case {
    const char* what;
    std::vector<uint8_t> first;
    bool first_all_data;
    int64_t busy_us;
  };
  const Case cases[] = {
      {"after a voice bank", test_support::voice_bank(), false, 800 * kMs},
      {"after a performance bank", test_support::performance_bank(), false, 400 * kMs},
      {"after an all-data bank", test_support::all_data_bank(), true, 400 * kMs},
  };
  for (const Case& c : cases) {
    fresh_synthesizer();
    send(c.first, c.first_all_data);
    const size_t first_count = synthesizer().received().size();
    const int stored = synthesizer().banks_stored();
    send(test_support::voice_bank(), false);
    const auto& got = synthesizer().received();
    ASSERT_GT(got.size(), first_count) << c.what;
    const int64_t gap = got[first_count].at_us - got[first_count - 1].at_us;
    EXPECT_GE(gap, c.busy_us) << c.what;
    EXPECT_LT(gap, c.busy_us + 20 * kMs) << c.what << ": held no longer than needed";
    EXPECT_EQ(synthesizer().banks_stored(), stored + 1) << c.what;
    for (const std::string& text : synthesizer().display_texts()) {
      EXPECT_NE(text, sim::kBufferFull) << c.what;
    }
  }
}

// Whatever goes to the synthesizer right after a bank waits as the next bank
// does: a request (which it would answer only once it is free, the wait for
// the answer running meanwhile) and the paced queue's messages, here two
// voices for the edit buffer that together overflow its receive buffer.
TEST_F(Transmit, EveryMessageRightAfterABankWaitsForTheSynthesizer) {
  struct Case {
    const char* what;
    std::function<void()> next;
  };
  const Case cases[] = {
      {"a request",
       [] {
         const tx81z::Answer answer =
             tx81z::request_answer(tx81z::kVoiceBankRequest, 0, tx81z::MessageKind::kVoiceBank,
                                   tx81z::kVoiceDumpSize, tx81z::kDumpBufferSize, 2.0f);
         EXPECT_EQ(answer.end, tx81z::Answer::End::kDump);
       }},
      {"two voices to the edit buffer",
       [] {
         tx81z::PacedQueue queue;
         const tx81z::VoiceEdit voice;
         queue.push(tx81z::edit_buffer_dumps(voice));
         queue.push(tx81z::edit_buffer_dumps(voice));
         queue.flush();
       }},
  };
  for (const Case& c : cases) {
    fresh_synthesizer();
    send(test_support::voice_bank(), false);
    const size_t bank_count = synthesizer().received().size();
    c.next();
    let_the_wire_finish();
    const auto& got = synthesizer().received();
    ASSERT_GT(got.size(), bank_count) << c.what;
    EXPECT_GE(got[bank_count].at_us - got[bank_count - 1].at_us, 800 * kMs) << c.what;
    for (const std::string& text : synthesizer().display_texts()) {
      EXPECT_NE(text, sim::kBufferFull) << c.what;
    }
  }
}

TEST_F(Transmit, WithoutTheAllDataFlagTheFileGoesOutInOneStream) {
  send(test_support::all_data_bank(), false);
  EXPECT_TRUE(long_gaps().empty());
  EXPECT_EQ(synthesizer().received_bytes(), test_support::all_data_bank());
}

TEST_F(Transmit, OnlyAnF7BelowPosition6000IsFollowedByAPause) {
  for (size_t f7_position : {5999u, 6000u}) {
    fresh_synthesizer();
    std::vector<uint8_t> bytes(6100, 0x00);
    bytes[0] = 0xF0;
    bytes[f7_position - 1] = 0xF7;
    bytes[f7_position] = 0xF0;
    bytes.back() = 0xF7;
    send(bytes, true);
    EXPECT_EQ(long_gaps().size(), f7_position < 6000 ? 1u : 0u) << f7_position;
  }
}

TEST_F(Transmit, AKeystrokeEndsThePauseAndIsTaken) {
  // The first dump is on the wire after 4104 x 320 us = 1.31 s.
  pc().keys().press(platform::character_key('x'), 1500 * kMs);
  send(test_support::all_data_bank(), true);
  auto gaps = long_gaps();
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_LT(gaps[0].second, 400 * kMs);
  EXPECT_FALSE(runtime::read_keystroke().has_value());
}

TEST_F(Transmit, EmptyFileSendsNothing) {
  send({}, true);
  EXPECT_TRUE(synthesizer().received_bytes().empty());
  EXPECT_EQ(row(23, 1, 16), "Sending Data ...");
  EXPECT_EQ(told_, "");
}

TEST_F(Transmit, FileLongerThanTheDumpBufferIsRefused) {
  EXPECT_TRUE(tx81z::fits_dump_buffer(6948));
  EXPECT_FALSE(tx81z::fits_dump_buffer(6949));
  send(test_support::resized(test_support::voice_bank(), 6949), false);
  EXPECT_TRUE(synthesizer().received_bytes().empty());
  EXPECT_EQ(told_, "BANK.TXZ is longer than 6948 bytes: not sent");
}

class TransmitReceiveBuffer : public ProgramTest {
 protected:
  screens::PromptRowView view_;  // the send screen's
};

TEST_F(TransmitReceiveBuffer, BytesThatArriveDuringThePauseAreThrownAway) {
  auto link = std::make_unique<platform::ScriptedLink>();
  link->set_paced(true);
  platform::ScriptedLink* wire = link.get();
  install(std::move(link));
  open_port();
  wire->feed({0xF8, 0xFE, 0x90}, 1400 * kMs);  // during the pause
  pc().keys().press(platform::character_key('x'), 1600 * kMs);
  const std::vector<uint8_t> bytes = test_support::all_data_bank();
  write_file("ALL.TXZ", bytes);
  tx81z::bank_kind.all_data = true;
  platform::ReadFile file("ALL.TXZ");
  tx81z::transmit_bank_file(tx81z::load_bank_file(file), 0, view_);
  EXPECT_EQ(driver::take_received_byte(), -1);
  let_the_wire_finish();
  EXPECT_EQ(wire->sent(), bytes);
}

// Every send over a lost link says so, not only the first.
TEST_F(TransmitReceiveBuffer, LostLinkIsToldOnEverySend) {
  auto link = std::make_unique<platform::ScriptedLink>();
  link->set_paced(true);
  platform::ScriptedLink* wire = link.get();
  install(std::move(link));
  open_port();
  write_file("VOICE.TXZ", test_support::voice_bank());
  wire->fail("unplugged");
  platform::ReadFile file("VOICE.TXZ");
  const int64_t length = tx81z::load_bank_file(file);
  for (int send = 1; send <= 2; ++send) {
    EXPECT_EQ(tx81z::transmit_bank_file(length, 0, view_), "MIDI link scripted: unplugged") << send;
  }
}

}  // namespace
