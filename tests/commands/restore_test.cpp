// SPDX-License-Identifier: GPL-3.0-or-later
// Restore against the simulated TX81Z: only whole dumps go, what is left
// out is named with its reason, and a set-up that would lock the program
// out of the synthesizer waits for --setup.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/transfer_commands.h"
#include "commands/transfer_common.h"
#include "commands/transfer_progress.h"
#include "platform/links/midi_link.h"
#include "sim/sent_form.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"
#include "tx81z/voice_edit.h"

namespace commands {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The synthesizer's own set-up dump with data bytes changed (index, value),
// its checksum put right.
Bytes setup_with(const sim::SimulatedTx81z& synth,
                 std::initializer_list<std::pair<size_t, uint8_t>> changes) {
  Bytes dump = synth.system_setup_dump();
  for (auto [index, value] : changes) dump[16 + index] = value;
  dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
  return dump;
}

constexpr size_t kReceiveChannel = 1, kExclusive = 7;
constexpr int64_t kMs = 1000;

// One SysEx message as it reached the synthesizer: when its first and its
// last byte arrived.
struct OnTheWire {
  int64_t first_us = 0, last_us = 0;
  Bytes bytes;
};

std::vector<OnTheWire> messages_received(const sim::SimulatedTx81z& synth) {
  std::vector<OnTheWire> messages;
  for (const sim::TimedByte& b : synth.received()) {
    if (b.byte == tx81z::kSysExStart) messages.push_back({b.at_us, b.at_us, {}});
    if (messages.empty()) continue;
    messages.back().bytes.push_back(b.byte);
    messages.back().last_us = b.at_us;
  }
  return messages;
}

class Restore : public test_support::ProgramTest {
 protected:
  sim::SimulatedTx81z& simulated(const std::string& options = "fast") {
    empty_temp_dir();
    install_sim(options);
    return synthesizer();
  }
  std::string errors() { return pc().console_errors(); }
};

// A damaged dump is left out with its reason and the status is 1; the
// whole dumps beside it still go, and the synthesizer keeps its own bank.
TEST_F(Restore, LeavesOutDamagedDumpsAndSaysWhy) {
  Bytes bad_sum = test_support::voice_bank("BAD");
  bad_sum[bad_sum.size() - 2] ^= 0x01;
  Bytes cut = test_support::voice_bank("CUT");
  cut.resize(106);
  cut.push_back(tx81z::kSysExEnd);
  Bytes no_count = test_support::voice_bank("ZERO");
  no_count[4] = no_count[5] = 0;
  const Bytes stub{0xF0, 0x43, 0x00, 0x03, 0xF7};
  struct Case {
    Bytes dump;
    std::string told;
  };
  const Case cases[] = {
      {bad_sum, "the Voice bank at offset 0 has a wrong checksum: left out"},
      {cut, "the Voice bank at offset 0 has 107 bytes, not the 4104 of a whole one: left out"},
      {no_count, "the Voice bank at offset 0 has a wrong byte count in its header: left out"},
      {stub,
       "the voice edit buffer (VCED) at offset 0 has 5 bytes, not the 101 of a whole one: left "
       "out"},
  };
  for (const Case& c : cases) {
    sim::SimulatedTx81z& synth = simulated();
    const Bytes voices = synth.voice_bank_dump();
    const Bytes performances = test_support::performance_bank("GOOD");
    write_file("backup.syx", cat(c.dump, performances));
    EXPECT_EQ(restore_command("backup.syx", true), kTransferFailed) << c.told;
    const std::string told = errors();
    EXPECT_TRUE(has(told, "patchferry: backup.syx: " + c.told + "\n")) << told;
    EXPECT_TRUE(has(told, "sent 1 dump: Performance bank\n")) << told;
    EXPECT_TRUE(has(told, "backup.syx: 1 message left out\n")) << told;
    EXPECT_TRUE(has(told, "verify: the TX81Z holds the banks as sent")) << told;
    EXPECT_EQ(synth.voice_bank_dump(), voices) << c.told;
    EXPECT_EQ(synth.performance_bank_dump(), sim::kept_form(performances)) << c.told;
    for (const std::string& text : synth.display_texts()) EXPECT_EQ(text, sim::kMidiReceived);
  }
}

// Ten stubs of a dump hold nothing to send: nothing goes, not even the
// set-up request, and no pause is taken for them.
TEST_F(Restore, AFileOfStubsSendsNothing) {
  simulated();
  Bytes stubs;
  for (int i = 0; i < 10; ++i) stubs = cat(stubs, {0xF0, 0x43, 0x00, 0x03, 0xF7});
  write_file("stubs.syx", stubs);
  const int64_t start = pc().clock().monotonic_us();
  EXPECT_EQ(restore_command("stubs.syx", false), kTransferFailed);
  EXPECT_LT(pc().clock().monotonic_us() - start, 300000);
  EXPECT_TRUE(synthesizer().received().empty());
  const std::string told = errors();
  EXPECT_TRUE(has(told, "the voice edit buffer (VCED) at offset 45 has 5 bytes")) << told;
  EXPECT_TRUE(has(told, "stubs.syx: no whole TX81Z dump in it\n")) << told;
}

// A System set-up cut to its tag (17 bytes) is no set-up: it is left out,
// and the check asks on the program's channel.
TEST_F(Restore, ASetUpCutToItsTagIsLeftOutAndTheCheckAsksOnTheChannel) {
  sim::SimulatedTx81z& synth = simulated();
  const Bytes stub{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x25, 'L', 'M', ' ',
                   ' ',  '8',  '9',  '7',  '6',  'S',  '0', 0xF7};
  const Bytes bank = test_support::voice_bank("REST");
  write_file("ss.syx", cat(bank, stub));
  EXPECT_EQ(restore_command("ss.syx", true), kTransferFailed);
  const std::string told = errors();
  EXPECT_TRUE(has(told,
                  "the System set-up at offset 4104 has 17 bytes, not the 45 of a whole "
                  "one: left out"))
      << told;
  EXPECT_TRUE(has(told, "verify: the TX81Z holds the banks as sent")) << told;
  EXPECT_EQ(synth.voice_bank_dump(), sim::kept_form(bank));
  EXPECT_EQ(synth.receive_channel(), 0);
}

// A bank with a set-up that turns Exclusive off and moves the receive
// channel: without --setup the set-up waits and the synthesizer still
// answers; with it the set-up goes and its changes are named.
TEST_F(Restore, ASetUpThatWouldLockTheProgramOutGoesOnlyWithSetup) {
  for (bool setup : {false, true}) {
    sim::SimulatedTx81z& synth = simulated();
    const Bytes bank = test_support::voice_bank("REST");
    write_file("lock.syx", cat(bank, setup_with(synth, {{kReceiveChannel, 9}, {kExclusive, 0}})));
    EXPECT_EQ(restore_command("lock.syx", true, {}, setup), kTransferFailed);
    const std::string told = errors();
    EXPECT_EQ(synth.voice_bank_dump(), sim::kept_form(bank)) << setup;
    if (setup) {
      EXPECT_TRUE(has(told,
                      "the System set-up at offset 4104 changes receive channel 1 -> 10, "
                      "Exclusive on -> off\n"))
          << told;
      EXPECT_TRUE(has(told, "sent 2 dumps: Voice bank, System set-up")) << told;
      EXPECT_TRUE(has(told, "verify: the set-up sent turned Exclusive off")) << told;
      EXPECT_EQ(synth.receive_channel(), 9);
      EXPECT_FALSE(synth.exclusive());
    } else {
      EXPECT_TRUE(has(told,
                      "the System set-up at offset 4104 would change receive channel 1 -> "
                      "10, Exclusive on -> off; --setup sends it: left out\n"))
          << told;
      EXPECT_TRUE(has(told, "sent 1 dump: Voice bank\n")) << told;
      EXPECT_TRUE(has(told, "verify: the TX81Z holds the banks as sent")) << told;
      EXPECT_EQ(synth.receive_channel(), 0);
      EXPECT_TRUE(synth.exclusive());
    }
  }
}

// A set-up that changes none of the three goes without --setup; one whose
// changes cannot be checked, because the synthesizer's own set-up did not
// come whole, waits for --setup.
TEST_F(Restore, ASetUpGoesWhenItChangesNothingThatMattersOrWaitsWhenUnchecked) {
  sim::SimulatedTx81z& synth = simulated();
  const Bytes tune = setup_with(synth, {{0, 60}});
  write_file("tune.syx", tune);
  EXPECT_EQ(restore_command("tune.syx", false), kTransferDone) << errors();
  EXPECT_EQ(synth.system_setup_dump(), tune);

  for (const char* options : {"fast,badsum", "fast,break=20"}) {
    sim::SimulatedTx81z& other = simulated(options);
    const uint8_t master_tune = other.system_setup_dump()[16];
    const Bytes bank = test_support::voice_bank("REST");
    write_file("b.syx", cat(bank, setup_with(other, {{0, 60}})));
    EXPECT_EQ(restore_command("b.syx", false), kTransferFailed) << options;
    const std::string told = errors();
    EXPECT_TRUE(has(told,
                    "the System set-up at offset 4104 sets receive channel 1, Exclusive on, "
                    "memory protect off and cannot be checked: the TX81Z's System "
                    "set-up arrived damaged ("))
        << told;
    EXPECT_TRUE(has(told, " bytes); --setup sends it: left out\n")) << told;
    // The bank went (the simulator sends it back with its own checksum);
    // the set-up did not.
    const Bytes kept = other.voice_bank_dump();
    const Bytes sent = sim::kept_form(bank);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end() - 2, kept.begin())) << options;
    EXPECT_EQ(other.system_setup_dump()[16], master_tune) << options;
  }
}

// A unit of firmware 1.0 takes its own 44-byte set-up, not the 45-byte one
// of later firmware, whose greeting it would store a byte out of place.
TEST_F(Restore, ASetUpGoesInTheFormOfTheUnitsFirmware) {
  sim::SimulatedTx81z& synth = simulated("fast,firmware=1.0");
  Bytes own = synth.system_setup_dump();
  ASSERT_EQ(own.size(), 44u);
  own[16] = 60;  // master tune
  own[own.size() - 2] = tx81z::bulk_checksum(own);
  write_file("own.syx", own);
  EXPECT_EQ(restore_command("own.syx", false), kTransferDone) << errors();
  EXPECT_EQ(synth.system_setup_dump(), own);

  install_sim("fast");
  const Bytes later = setup_with(synthesizer(), {{0, 50}});
  simulated("fast,firmware=1.0");
  write_file("later.syx", cat(test_support::voice_bank("REST"), later));
  EXPECT_EQ(restore_command("later.syx", false), kTransferFailed);
  EXPECT_TRUE(has(errors(),
                  "the System set-up at offset 4104 has 45 bytes, not the 44 of a whole "
                  "one for the TX81Z's firmware 1.0: left out"))
      << errors();
  EXPECT_NE(synthesizer().system_setup_dump()[16], 50);
}

// The hint of a failed check follows what the set-up read before said:
// memory protect only when it was on.
TEST_F(Restore, TheCheckNamesMemoryProtectOnlyWhenItWasOn) {
  struct Case {
    const char* options;
    const char* hint;
  };
  const Case cases[] = {
      {"fast,busy=1.5", "(the TX81Z may have been busy: restore again):"},
      {"fast,protect", "(memory protect is on):"},
  };
  for (const Case& c : cases) {
    simulated(c.options);
    write_file("banks.syx",
               cat(test_support::voice_bank("REST"), test_support::performance_bank("RPERF")));
    EXPECT_EQ(restore_command("banks.syx", true), kTransferFailed) << c.options;
    const std::string told = errors();
    EXPECT_TRUE(has(told, c.hint)) << told;
    EXPECT_EQ(has(told, "memory protect is on"), std::string(c.options) == "fast,protect") << told;
  }
}

// The bar says it is sending, and once the bytes have gone the pause after
// them still counts in the time left.
TEST_F(Restore, TheProgressBarNamesSendingAndCountsThePause) {
  simulated("");
  write_file("bank.syx", test_support::voice_bank("REST"));
  ASSERT_EQ(restore_command("bank.syx", false, {true}), kTransferDone) << errors();
  const std::string told = errors();
  EXPECT_TRUE(has(told, "\r\x1b[Ksending [")) << told;
  EXPECT_TRUE(has(told, "] 4104/4104 bytes, 1 s left\r")) << told;
  EXPECT_TRUE(has(told, "] 4104/4104 bytes\npatchferry: bank.syx: sent 1 dump")) << told;
}

// Each dump of a restore waits for the busy time of the one before, from
// its last byte, and for no longer; the command ends once the synthesizer
// is done with the last, which the exchange layer knows of.
TEST_F(Restore, EachDumpWaitsForTheBusyTimeOfTheOneBefore) {
  sim::SimulatedTx81z& synth = simulated();
  const Bytes voices = test_support::voice_bank("REST");
  const Bytes performances = test_support::performance_bank("RPERF");
  write_file("banks.syx", cat(voices, performances));
  ASSERT_EQ(restore_command("banks.syx", false), kTransferDone) << errors();
  const std::vector<OnTheWire> got = messages_received(synth);
  ASSERT_EQ(got.size(), 3u) << "the set-up request, then the two banks";
  const int64_t gap = got[2].first_us - got[1].last_us;
  EXPECT_GE(gap, 800 * kMs);
  EXPECT_LT(gap, 820 * kMs) << "the busy time is waited once";
  EXPECT_GE(pc().clock().monotonic_us(), got[2].last_us + 400 * kMs);
  // Counted from the last byte, to within its time on the wire.
  EXPECT_GE(tx81z::synthesizer_free_at_us(), got[2].last_us + 400 * kMs - platform::kWireByteUs);
  EXPECT_EQ(synth.banks_stored(), 2);
  EXPECT_EQ(synth.performance_bank_dump(), sim::kept_form(performances));
  for (const std::string& text : synth.display_texts()) EXPECT_EQ(text, sim::kMidiReceived);
}

// What a command sends right after a dump waits until the synthesizer is
// done with it, rather than overflowing its receive buffer.
TEST_F(Restore, WhatACommandSendsRightAfterADumpWaitsForItsBusyTime) {
  struct Case {
    const char* what;
    Bytes first, next;
    int64_t busy_us;
  };
  const Case cases[] = {
      {"a voice bank after a voice bank", test_support::voice_bank("ONE"),
       test_support::voice_bank("TWO"), 800 * kMs},
      {"a voice bank after a performance bank", test_support::performance_bank("ONE"),
       test_support::voice_bank("TWO"), 400 * kMs},
      {"a voice for the edit buffer after a voice bank", test_support::voice_bank("ONE"),
       tx81z::edit_buffer_dumps(tx81z::VoiceEdit{}), 800 * kMs},
  };
  for (const Case& c : cases) {
    sim::SimulatedTx81z& synth = simulated();
    open_port();
    TransferProgress progress(false, "sending", c.first.size() + c.next.size());
    transfer::send_bytes(c.first, progress);
    transfer::send_bytes(c.next, progress);
    let_the_wire_finish();
    const std::vector<OnTheWire> got = messages_received(synth);
    ASSERT_GE(got.size(), 2u) << c.what;
    const int64_t gap = got[1].first_us - got[0].last_us;
    EXPECT_GE(gap, c.busy_us) << c.what;
    EXPECT_LT(gap, c.busy_us + 20 * kMs) << c.what << ": held no longer than needed";
    for (const std::string& text : synth.display_texts()) {
      EXPECT_NE(text, sim::kBufferFull) << c.what;
    }
  }
}

// Audition takes a file of banks as long as the library commands take.
TEST_F(Restore, AuditionTakesALargeFileOfBanks) {
  simulated();
  write_file("big.syx", test_support::resized(test_support::voice_bank("BIG"), 2 * 1024 * 1024));
  EXPECT_EQ(audition_command("big.syx", "V02"), kTransferDone) << errors();
  EXPECT_TRUE(has(errors(), "V02 BIG 02     of big.syx: sent to the edit buffer")) << errors();
}

}  // namespace
}  // namespace commands
