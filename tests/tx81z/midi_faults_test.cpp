// SPDX-License-Identifier: GPL-3.0-or-later
// What the user sees when the synthesizer or the cable misbehaves during a
// receive: a bank saved as it was sent, or the time-out message with the
// old bank left as it was; and a flood of bytes far faster than MIDI can
// carry never overwrites what the ring holds nor keeps the keys from acting.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "driver/mpu401_driver.h"
#include "platform/links/midi_link.h"
#include "screens/receive_screen.h"
#include "sim/sim_link.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"

namespace tx81z {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::character_key;
using platform::function_key;

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000000;
constexpr char kTimeOut[] = "TX81Z not Responding...   Press any key to continue";
constexpr char kVoiceBrokeOff[] =
    "Voice dump broke off: bytes lost on the cable?   Press any key to continue";
constexpr char kDamaged[] =
    "Voice and Performance dumps damaged: cable or interface may be losing bytes";
constexpr char kTooLong[] =
    "TX81Z sent more than 6948 bytes... Not saved   Press any key to continue";

class MidiFaultTest : public test_support::ProgramTest {
 protected:
  // A case's start: only the old bank in the directory, the keys of an
  // All-Data receive into it (answering Y), a key for a message and Esc.
  void start_case() {
    empty_temp_dir();
    write_file("OLD.TXZ", old_bank_);
    open_port();
    pc().keys().press(function_key(5), 100 * kMs);
    pc().keys().type("OLD.TXZ", true, 200 * kMs);
    pc().keys().type("Y", true, 300 * kMs);
    pc().keys().press(character_key('x'), 60 * kSecond);
    pc().keys().press(platform::kEscKey, 61 * kSecond);
    message_.clear();
    pc().on_idle = [this] {
      if (message_.empty()) message_ = trimmed(25);
    };
  }

  int run_receive() { return run_guarded(screens::open_receive_screen); }

  std::string trimmed(int r) const {
    std::string t = row(r);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }

  const Bytes old_bank_ = test_support::voice_bank("OLD");
  std::string message_;
};

Bytes without_real_time(Bytes bytes) {
  bytes.erase(std::remove_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0xF8; }),
              bytes.end());
  return bytes;
}

TEST_F(MidiFaultTest, WhatTheUserSeesForEachFaultOfTheSynthesizer) {
  struct Case {
    const char* options;
    const char* message;  // on row 25
    bool saved;
  };
  const Case cases[] = {
      {"", "", true},
      {"silent", kTimeOut, false},
      {"late=1.5", "", true},         // the answer begins within the 2.0 seconds
      {"late=2.5", kTimeOut, false},  // it begins too late
      {"break=100", kVoiceBrokeOff, false},
      {"break=4103", kVoiceBrokeOff, false},  // all but the F7
      {"badsum", kDamaged, true},             // saved as sent, and the damage told
      {"realtime", "", true},
      {"device=5", "", true},
  };
  for (const Case& c : cases) {
    install_sim(c.options);
    start_case();
    sim::SimulatedTx81z& synth = synthesizer();
    EXPECT_EQ(run_receive(), 0) << c.options;
    if (message_.empty()) message_ = trimmed(25);  // left on the main menu
    EXPECT_EQ(message_, c.message) << c.options << "\n" << screen_dump();
    if (!c.saved) {
      EXPECT_EQ(read_file("OLD.TXZ"), old_bank_) << c.options;
      continue;
    }
    Bytes sent = synth.voice_bank_dump();
    const Bytes performances = synth.performance_bank_dump();
    sent.insert(sent.end(), performances.begin(), performances.end());
    sent[2] = 0x00;  // the first header is saved for device 0
    EXPECT_EQ(read_file("OLD.TXZ"), without_real_time(sent)) << c.options;
  }
}

TEST_F(MidiFaultTest, ACableThatGoesDeadPartWayThroughADumpIsToldInPlaceOfTheTimeOut) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  wire.set_paced(true);
  install(std::move(link));
  start_case();
  wire.feed(test_support::voice_bank(), kSecond);
  pc().on_idle = [&] {
    if (message_.empty()) message_ = trimmed(25);
    if (pc().pump()->bytes_in() >= 1000 && wire.failure().empty()) wire.fail("unplugged");
  };
  EXPECT_EQ(run_receive(), 0);
  EXPECT_EQ(message_, "MIDI link scripted: unplugged  Press any key to continue");
  EXPECT_EQ(read_file("OLD.TXZ"), old_bank_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_dir()), {}), 1);
}

// MIDI lets real-time bytes come between any two bytes of a System
// Exclusive message (interfaces and mergers add active sensing): they are
// not part of the dump, and a dump that broke off is not kept alive by them.
Bytes with_real_time_every(const Bytes& dump, size_t every) {
  Bytes out;
  for (size_t i = 0; i < dump.size(); ++i) {
    if (i > 0 && i % every == 0) out.push_back(i % (2 * every) == 0 ? 0xF8 : 0xFE);
    out.push_back(dump[i]);
  }
  return out;
}

TEST_F(MidiFaultTest, RealTimeBytesInsideADumpAreNotStored) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  wire.set_paced(true);
  install(std::move(link));
  start_case();
  wire.feed(with_real_time_every(test_support::voice_bank(), 37), kSecond);
  wire.feed(with_real_time_every(test_support::performance_bank(), 53), 3 * kSecond);
  EXPECT_EQ(run_receive(), 0);
  EXPECT_EQ(message_, "") << screen_dump();
  EXPECT_EQ(read_file("OLD.TXZ"), test_support::all_data_bank());
}

TEST_F(MidiFaultTest, ActiveSensingAfterADumpBrokeOffDoesNotHoldTheTimeOutBack) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  install(std::move(link));
  start_case();
  const Bytes bank = test_support::voice_bank();
  wire.feed(Bytes(bank.begin(), bank.begin() + 100), kSecond);
  for (int i = 1; i <= 150; ++i) wire.feed({0xFE}, kSecond + i * 300 * kMs);  // for 45 s
  int64_t shown_at = -1;
  pc().on_idle = [&] {
    if (message_.empty()) message_ = trimmed(25);
    if (shown_at < 0 && !message_.empty()) shown_at = pc().fake_clock().monotonic_us();
  };
  EXPECT_EQ(run_receive(), 0);
  EXPECT_EQ(message_, kVoiceBrokeOff);
  EXPECT_GE(shown_at, 3 * kSecond);  // two seconds after the last byte of the dump
  EXPECT_LT(shown_at, 3 * kSecond + 100 * kMs);
  EXPECT_EQ(read_file("OLD.TXZ"), old_bank_);
}

// A receive over a link that is already dead tells of it too, every time,
// not the synthesizer's silence.
TEST_F(MidiFaultTest, EveryReceiveOverALostLinkTellsOfIt) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  install(std::move(link));
  write_file("OLD.TXZ", old_bank_);
  open_port();
  wire.fail("unplugged");
  for (int64_t at : {0 * kSecond, 10 * kSecond}) {
    pc().keys().press(function_key(5), at + 100 * kMs);
    pc().keys().type("OLD.TXZ", true, at + 200 * kMs);
    pc().keys().type("Y", true, at + 300 * kMs);
    pc().keys().press(character_key('x'), at + 5 * kSecond);
  }
  pc().keys().press(platform::kEscKey, 20 * kSecond);
  std::vector<std::string> messages;  // each text row 25 takes after being blank
  bool blank = true;
  pc().on_idle = [&] {
    const std::string now = trimmed(25);
    if (!now.empty() && blank) messages.push_back(now);
    blank = now.empty();
  };
  EXPECT_EQ(run_receive(), 0);
  const std::string told = "MIDI link scripted: unplugged  Press any key to continue";
  EXPECT_EQ(messages, (std::vector<std::string>{told, told}));
  EXPECT_EQ(read_file("OLD.TXZ"), old_bank_);
}

// Bytes that look like nothing: a fixed pseudo-random stream.
Bytes noise(size_t count) {
  Bytes out(count);
  uint32_t state = 12345;
  for (uint8_t& b : out) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return out;
}

// Only a dump of the kind and length asked for is the bank: anything else
// that comes is passed over, told when nothing better came, and never saved
// in place of the old bank.
TEST_F(MidiFaultTest, WhatIsNotTheBankIsToldAndNeverSaved) {
  Bytes short_voice = test_support::voice_bank();
  short_voice.resize(106);
  short_voice.push_back(0xF7);
  const Bytes other_maker{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  struct Case {
    const char* what;
    std::vector<Bytes> fed;  // one a second from 1 s on
    const char* message;     // its beginning, on row 25
  };
  const Case cases[] = {
      {"three bytes of another maker",
       {{0xF0, 0x02, 0xF7}},
       "Not the bank: a message of another maker (3 bytes)   Press any key"},
      {"eleven bytes of another maker",
       {other_maker},
       "Not the bank: a message of another maker (11 bytes)   Press any key"},
      {"a Voice bank cut to 107 bytes",
       {short_voice},
       "Not the bank: a Voice bank (107 bytes)   Press any key"},
      {"a Performance bank for a Voice bank",
       {test_support::performance_bank()},
       "Not the bank: a Performance bank (2450 bytes)   Press any key"},
      {"noise", {noise(20000)}, "Not the bank: "},
      {"one message of another maker a second", std::vector<Bytes>(30, other_maker),
       "Not the bank: 2 messages of other kinds   Press any key"},
  };
  for (const Case& c : cases) {
    auto link = std::make_unique<platform::ScriptedLink>();
    platform::ScriptedLink& wire = *link;
    install(std::move(link));
    start_case();
    int64_t at = kSecond;
    for (const Bytes& bytes : c.fed) {
      wire.feed(bytes, at);
      at += kSecond;
    }
    int64_t shown_at = -1;
    pc().on_idle = [&] {
      if (message_.empty()) message_ = trimmed(25);
      if (shown_at < 0 && !message_.empty()) shown_at = pc().fake_clock().monotonic_us();
    };
    EXPECT_EQ(run_receive(), 0) << c.what;
    EXPECT_TRUE(message_.starts_with(c.message)) << c.what << ": " << message_;
    EXPECT_LT(shown_at, 3 * kSecond) << c.what;  // the 2.0 seconds after the request
    EXPECT_EQ(read_file("OLD.TXZ"), old_bank_) << c.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_dir()), {}), 1) << c.what;
  }
}

// A dump that trickles in, a byte now and then, does not hold the receive
// for as long as it goes on: a dump has a time its length bounds.
TEST_F(MidiFaultTest, ADumpThatTricklesInEndsWithinItsTime) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  install(std::move(link));
  start_case();
  const Bytes bank = test_support::voice_bank();
  for (size_t i = 0; i < bank.size(); ++i) {
    wire.feed({bank[i]}, kSecond + static_cast<int64_t>(i) * 1500 * kMs);
  }
  int64_t shown_at = -1;
  pc().on_idle = [&] {
    if (message_.empty()) message_ = trimmed(25);
    if (shown_at < 0 && !message_.empty()) shown_at = pc().fake_clock().monotonic_us();
  };
  EXPECT_EQ(run_receive(), 0);
  EXPECT_EQ(message_, kVoiceBrokeOff);
  EXPECT_LT(shown_at, 15 * kSecond);
  EXPECT_EQ(read_file("OLD.TXZ"), old_bank_);
}

TEST_F(MidiFaultTest, TheBankIsTakenBehindOtherMessages) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  wire.set_paced(true);
  install(std::move(link));
  start_case();
  wire.feed({0xF0, 0x02, 0xF7}, 500 * kMs);
  wire.feed(test_support::performance_bank(), 600 * kMs);  // not yet asked for
  wire.feed(test_support::voice_bank(), 1500 * kMs);
  wire.feed(test_support::performance_bank(), 3 * kSecond);
  EXPECT_EQ(run_receive(), 0);
  EXPECT_EQ(message_, "") << screen_dump();
  EXPECT_EQ(read_file("OLD.TXZ"), test_support::all_data_bank());
}

// Bytes fed 32 us apart, ten times faster than MIDI, from `from_us` for
// `count` bytes, the first `lead` given, the rest `fill`.
void flood(platform::ScriptedLink& wire, int64_t from_us, size_t count, const Bytes& lead,
           uint8_t fill) {
  for (size_t i = 0; i < count; ++i) {
    wire.feed({i < lead.size() ? lead[i] : fill}, from_us + static_cast<int64_t>(i) * 32);
  }
}

TEST_F(MidiFaultTest, AFloodDuringAReceiveEndsInAMessageNotInAHang) {
  struct Case {
    const char* what;
    Bytes lead;
    size_t count;  // 31,250 bytes a second
    const char* message;
  };
  const Case cases[] = {
      {"bytes that never begin a dump", {}, 80000, kTimeOut},  // past the 2.0 seconds
      {"a dump that never ends", {0xF0, 0x43, 0x00, 0x04, 0x20, 0x00}, 20000, kTooLong},
  };
  for (const Case& c : cases) {
    auto link = std::make_unique<platform::ScriptedLink>();
    platform::ScriptedLink& wire = *link;
    install(std::move(link));
    start_case();
    flood(wire, kSecond, c.count, c.lead, 0x11);
    EXPECT_EQ(run_receive(), 0) << c.what;
    EXPECT_EQ(message_, c.message) << c.what;
    EXPECT_EQ(read_file("OLD.TXZ"), old_bank_) << c.what;
  }
}

// The main menu takes nothing from the ring: a flood fills it, and what
// arrives after that is dropped and counted, never written over what waits.
void main_menu() { app::main_menu_loop(); }

TEST_F(MidiFaultTest, AFloodAtTheMainMenuFillsTheRingAndEscStillEndsTheProgram) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  install(std::move(link));
  open_port();
  Bytes lead(driver::kReceiveRingSize);
  for (size_t i = 0; i < lead.size(); ++i) lead[i] = static_cast<uint8_t>(i % 0x80);
  flood(wire, 0, 50000, lead, 0x7F);  // past the Esc
  pc().keys().press(platform::kEscKey, kSecond);
  const uint32_t dropped_before = driver::dropped_byte_count();

  EXPECT_EQ(run_guarded(main_menu), 0);
  EXPECT_LT(pc().fake_clock().monotonic_us(), kSecond + 100 * kMs);  // Esc acted at once
  const uint64_t arrived = pc().pump()->bytes_in();
  EXPECT_GT(arrived, 3 * lead.size());
  EXPECT_EQ(driver::driver_state().count.load(), driver::kReceiveRingSize);
  EXPECT_EQ(driver::dropped_byte_count() - dropped_before, arrived - driver::kReceiveRingSize);
  Bytes held;
  for (int16_t byte; (byte = driver::take_received_byte()) >= 0;)
    held.push_back(static_cast<uint8_t>(byte));
  EXPECT_EQ(held, lead);
}

}  // namespace
}  // namespace tx81z
