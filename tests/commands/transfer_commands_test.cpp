// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/transfer_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "commands/transfer_progress.h"
#include "platform/links/midi_link.h"
#include "sim/sent_form.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"
#include "tx81z/voice_edit.h"

namespace commands {
namespace {

using Bytes = std::vector<uint8_t>;
using tx81z::MessageKind;

// The first argument is taken by value, so the caller's bytes stay as they were and nested calls
// can build one long file out of many dumps.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A dump with its data byte `index` (from 0, behind a 16-byte header) set
// to `value` and its checksum put right.
Bytes with_data_byte(Bytes dump, size_t index, uint8_t value) {
  // The order matters: the checksum is worked out over the dump with the new value already in it.
  // It is the last byte but one, just before the closing F7. Without this step the changed dump
  // would count as damaged instead of merely different.
  dump[16 + index] = value;
  dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
  return dump;
}

// Fixture for the transfer commands. A test puts a simulated synthesizer or a scripted link in
// place, writes the files it needs, runs one command, and then compares three things: the returned
// status, the text on the error console, and the bytes held by the file or the simulator.
class TransferTest : public test_support::ProgramTest {
 protected:
  // Starts a case afresh, so loops can call it once a round. It empties the temporary directory
  // first, which means that files for a case must be written after this call. The reference is to
  // the simulator just installed; take a new one after each call.
  sim::SimulatedTx81z& simulated(const std::string& options = "fast") {
    empty_temp_dir();
    install_sim(options);
    return synthesizer();
  }
  // Reading the text does not use it up, and several tests search it more than once. It starts
  // empty again with each installed simulator, which is why the loops can compare the whole text
  // for every case.
  std::string errors() { return pc().console_errors(); }

  // The one backup file in the temporary directory; empty when none.
  std::string backup_file() const {
    // The whole name has to match, so a backup with a suffix such as "-2" before ".syx" is not
    // found here. The tests build those names from the plain one.
    const std::regex name("TX81Z-[0-9]{8}-[0-9]{6}\\.syx");
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(temp_dir())) {
      const std::string file = entry.path().filename().string();
      if (std::regex_match(file, name)) found = file;
    }
    return found;
  }

  // A backup of other contents than the simulator starts with: its own
  // banks, and a set-up, table, effects and tunings that each differ from
  // the simulator's in one byte.
  Bytes other_backup(const sim::SimulatedTx81z& synth, const Bytes& setup_change = {0, 60}) {
    // The file order is voice bank, performance bank, set-up, program change table, effects,
    // octave tuning, full tuning; tests index the split messages 0 to 6 by it. `setup_change`
    // holds a data byte index and its new value, so {0, 60} puts 60 in data byte 0. Call it before
    // a restore, as five of the dumps are made from what the simulator holds at that moment.
    return cat(cat(cat(cat(cat(cat(test_support::voice_bank("REST"),
                                   test_support::performance_bank("RPERF")),
                               with_data_byte(synth.system_setup_dump(), setup_change[0],
                                              setup_change[1])),
                           with_data_byte(synth.program_change_table_dump(), 1, 7)),
                       with_data_byte(synth.effects_dump(), 0, 1)),
                   with_data_byte(synth.octave_tuning_dump(), 1, 5)),
               with_data_byte(synth.full_tuning_dump(), 1, 5));
  }
};

TEST_F(TransferTest, ReceiveOfEachKindSavesWhatTheReceiveScreenSaves) {
  struct Case {
    tx81z::BankRequest request;
    std::string options;
  };
  // The last case repeats the all-data request with another device number and with realtime bytes
  // in the stream; the saved file must come out right all the same.
  const Case cases[] = {
      {tx81z::BankRequest::kVoice, "fast"},
      {tx81z::BankRequest::kPerformance, "fast"},
      {tx81z::BankRequest::kAllData, "fast"},
      {tx81z::BankRequest::kAllData, "fast,device=3,realtime"},
  };
  for (const Case& c : cases) {
    sim::SimulatedTx81z& synth = simulated(c.options);
    EXPECT_EQ(receive_command(c.request, "bank"), kTransferDone) << c.options << errors();
    Bytes expected = c.request == tx81z::BankRequest::kPerformance ? synth.performance_bank_dump()
                                                                   : synth.voice_bank_dump();
    // All data is one file, the performance bank straight behind the voice bank. Only byte 2 of
    // the joined bytes is cleared below, so the second dump's header is expected just as the
    // simulator sends it.
    if (c.request == tx81z::BankRequest::kAllData) {
      expected = cat(expected, synth.performance_bank_dump());
    }
    // The Receive screen's file: the first header with device number 0.
    expected[2] = 0;
    // The name was given without an extension, and the command added ".TXZ".
    EXPECT_EQ(read_file("bank.TXZ"), expected) << c.options;
    EXPECT_EQ(errors(), "patchferry: bank.TXZ: saved\n");
  }
}

TEST_F(TransferTest, ReceiveFailuresAreToldWithTheirStatus) {
  // A synthesizer that never answers: the command must give up by itself and leave no empty or
  // partial file.
  simulated("fast,silent");
  EXPECT_EQ(receive_command(tx81z::BankRequest::kVoice, "bank"), kTransferFailed);
  EXPECT_EQ(errors(), "patchferry: TX81Z not Responding...\n");
  EXPECT_FALSE(file_exists("bank.TXZ"));

  // A name that cannot be written is told before anything is asked for.
  for (const char* name : {"nodir/bank", "."}) {
    // This simulator would answer, so a count of zero answered requests proves that the name was
    // turned down before the transfer and not because the transfer failed.
    sim::SimulatedTx81z& synth = simulated();
    EXPECT_EQ(receive_command(tx81z::BankRequest::kVoice, name), kTransferFailed) << name;
    EXPECT_NE(errors().find(": the bank was not saved"), std::string::npos) << errors();
    // Only the path in a missing directory has its full message checked. For "." the common ending
    // is enough.
    if (name[0] == 'n') {
      EXPECT_NE(errors().find("nodir/bank.TXZ: Path Not Found: the bank was not saved"),
                std::string::npos)
          << errors();
    }
    EXPECT_EQ(synth.requests_answered(), 0) << name;
  }

  // install() is called directly here, so the clearing that simulated() does has to be done by
  // hand. With no interface the status is kTransferUsage, which callers can tell from a transfer
  // that was tried and failed.
  empty_temp_dir();
  install();  // no interface
  EXPECT_EQ(receive_command(tx81z::BankRequest::kVoice, "bank"), kTransferUsage);
  EXPECT_EQ(errors(), "patchferry: no MIDI interface (MPU-401 not found!)\n");
}

// A bank whose checksum is wrong is saved as received, but only where no
// file is there, and the command fails either way.
TEST_F(TransferTest, ADamagedBankNeverReplacesAFile) {
  simulated("fast,badsum");
  EXPECT_EQ(receive_command(tx81z::BankRequest::kVoice, "new"), kTransferFailed);
  EXPECT_EQ(errors(),
            "patchferry: new.TXZ: saved as received, but Voice bank dump damaged: cable or "
            "interface may be losing bytes\n");
  // Every byte of the damaged dump is kept, although the status reports a failure.
  EXPECT_EQ(read_file("new.TXZ").size(), tx81z::kVoiceDumpSize);

  // Same damage, but now the target exists. The name already has an extension, in small letters,
  // and is used as it stands.
  simulated("fast,badsum");
  const Bytes old = test_support::voice_bank("OLD");
  write_file("r.txz", old);
  EXPECT_EQ(receive_command(tx81z::BankRequest::kVoice, "r.txz"), kTransferFailed);
  EXPECT_EQ(errors(),
            "patchferry: r.txz: Voice bank dump damaged: cable or interface may be losing "
            "bytes: not saved, the file is left as it was\n");
  EXPECT_EQ(read_file("r.txz"), old);
}

// What answers that is not the bank asked for is told, and the file that
// is there stays as it was.
TEST_F(TransferTest, ReceiveSavesNothingButTheBankAskedFor) {
  const Bytes other_maker{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  // The cut keeps the 6-byte header and the first 100 data bytes, then closes the message with F7:
  // 6 + 100 + 1 = 107 bytes. It is a well-framed message that begins like a voice bank but is far
  // short of the 4104 bytes of a whole one.
  Bytes short_dump = test_support::voice_bank();
  short_dump.resize(106);
  short_dump.push_back(0xF7);
  const std::pair<Bytes, std::string> cases[] = {
      {other_maker, "patchferry: Not the bank: a message of another maker (11 bytes)\n"},
      {short_dump, "patchferry: Not the bank: a Voice bank (107 bytes)\n"},
  };
  for (const auto& [answer, told] : cases) {
    empty_temp_dir();
    // The answer has to be fed before the link is installed, since install() takes ownership and
    // leaves this pointer empty.
    auto link = std::make_unique<platform::ScriptedLink>();
    link->feed(answer, 100000);
    install(std::move(link));
    const Bytes old = test_support::voice_bank("OLD");
    write_file("r.txz", old);
    EXPECT_EQ(receive_command(tx81z::BankRequest::kVoice, "r.txz"), kTransferFailed);
    EXPECT_EQ(errors(), told);
    // Unlike a bank with a wrong checksum, these answers are not saved at all.
    EXPECT_EQ(read_file("r.txz"), old);
  }
}

// Messages of another maker, one a second, or noise do not keep the answer's
// wait alive: the backup ends two seconds after its first request.
TEST_F(TransferTest, BackupEndsWhileOtherMessagesKeepArriving) {
  const Bytes other_maker{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  Bytes noise(200000);
  // A fixed seed gives the same noise in every run, so a failure can be repeated. The bytes come
  // from bits 16 to 23 because the low bits of such a generator repeat after very short cycles.
  uint32_t state = 1;
  for (uint8_t& b : noise) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  for (const bool noisy : {false, true}) {
    empty_temp_dir();
    auto link = std::make_unique<platform::ScriptedLink>();
    link->set_paced(true);
    // Both streams outlast the wait by far. At MIDI's 3125 bytes a second the noise would take 64
    // seconds, and the 30 messages are spread from second 0 to second 29.
    if (noisy) {
      link->feed(noise, 0);
    } else {
      for (int i = 0; i < 30; ++i) link->feed(other_maker, i * 1000000);
    }
    install(std::move(link));
    EXPECT_EQ(backup_command(""), kTransferFailed) << noisy;
    // The limit leaves one second of room over the two-second wait. It is compared with the
    // clock's plain reading, so the clock must start near zero in each round.
    EXPECT_LT(pc().fake_clock().monotonic_us(), 3000000) << noisy;
    EXPECT_EQ(backup_file(), "") << noisy;
    EXPECT_NE(errors().find("the TX81Z did not send its Voice bank"), std::string::npos)
        << errors();
  }
}

TEST_F(TransferTest, BackupHoldsEveryDumpTheSynthesizerSends) {
  sim::SimulatedTx81z& synth = simulated("fast,device=2,realtime");
  ASSERT_EQ(backup_command(temp_dir()), kTransferDone) << errors();
  const std::string name = backup_file();
  ASSERT_FALSE(name.empty());
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(read_file(name));
  // The pairs stand in the order in which the dumps must lie in the file, each with the
  // simulator's dump it has to equal.
  const std::vector<std::pair<MessageKind, sim::Dump>> expected = {
      {MessageKind::kVoiceBank, sim::Dump::kVoiceBank},
      {MessageKind::kPerformanceBank, sim::Dump::kPerformanceBank},
      {MessageKind::kSystemSetup, sim::Dump::kSystemSetup},
      {MessageKind::kProgramChangeTable, sim::Dump::kProgramChangeTable},
      {MessageKind::kEffects, sim::Dump::kEffects},
      {MessageKind::kOctaveMicroTuning, sim::Dump::kOctaveTuning},
      {MessageKind::kFullMicroTuning, sim::Dump::kFullTuning},
  };
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(messages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(messages[i].kind, expected[i].first) << i;
    EXPECT_TRUE(messages[i].is_clean()) << i;
    // Compared byte for byte with the simulator's own dump, with no header byte cleared as there
    // is in a received bank file.
    EXPECT_EQ(messages[i].bytes, synth.dump_of(expected[i].second)) << i;
  }
  EXPECT_NE(errors().find(name + ": saved"), std::string::npos) << errors();
}

TEST_F(TransferTest, BackupWritesNothingWhenADumpDoesNotComeWhole) {
  // The first two cases look for a fragment, the last for the complete message. A dump broken off
  // midway is reported in the same words as no answer at all.
  const std::pair<const char*, const char*> cases[] = {
      {"fast,silent", "the TX81Z did not send its Voice bank"},
      {"fast,break=100", "the TX81Z did not send its Voice bank"},
      // It did send it: the damage is told, not a silence.
      {"fast,badsum",
       "patchferry: received a damaged Voice bank (wrong checksum): cable or interface may be "
       "losing bytes: no backup written\n"},
  };
  for (const auto& [options, told] : cases) {
    simulated(options);
    EXPECT_EQ(backup_command(""), kTransferFailed) << options;
    // The first dump already fails in each case, and not even a partial backup may remain.
    EXPECT_EQ(backup_file(), "") << options;
    EXPECT_NE(errors().find(told), std::string::npos) << errors();
  }
}

// A backup never replaces a file: the next of the same second, or one whose
// name another file has, takes the next free suffix.
TEST_F(TransferTest, BackupsOfOneSecondKeepEveryFile) {
  simulated();
  // A clock that stands still gives every backup the same date and time in its name, which forces
  // the suffixes into use. The setting holds for all three commands until it is set back to
  // nullptr.
  set_backup_clock([] { return std::time_t{1798000000}; });
  ASSERT_EQ(backup_command(temp_dir()), kTransferDone) << errors();
  const std::string first = backup_file();
  ASSERT_FALSE(first.empty());
  const std::string stamp = first.substr(0, first.size() - 4);  // without ".syx"
  const Bytes precious = {'k', 'e', 'e', 'p'};
  // Takes the third name in advance. The first backup has the plain name, the second gets "-2",
  // and the third must step over "-3" and become "-4".
  write_file(stamp + "-3.syx", precious);

  EXPECT_EQ(backup_command(temp_dir()), kTransferDone) << errors();
  // An empty directory name has to lead to the same place as the explicit one; otherwise this
  // backup would find its plain name free and get no suffix.
  EXPECT_EQ(backup_command(""), kTransferDone) << errors();
  set_backup_clock(nullptr);

  EXPECT_NE(errors().find(stamp + "-2.syx: saved"), std::string::npos) << errors();
  EXPECT_NE(errors().find(stamp + "-4.syx: saved"), std::string::npos) << errors();
  EXPECT_EQ(read_file(stamp + "-3.syx"), precious);
  const Bytes backup = read_file(first);
  EXPECT_EQ(tx81z::find_messages(backup).size(), 7u);
  // Nothing was sent to the simulator between the backups, so all three files must be identical.
  for (const char* suffix : {"-2.syx", "-4.syx"}) EXPECT_EQ(read_file(stamp + suffix), backup);
}

// A directory the file cannot go into is told before anything is asked of
// the synthesizer.
TEST_F(TransferTest, BackupChecksItsDirectoryFirst) {
  struct Case {
    std::string directory;
    std::string told;
  };
  // The third case has a file in the middle of the path, which must be told as "not a directory"
  // and not as missing.
  std::vector<Case> cases = {
      {"missing", "patchferry: missing: no such directory: no backup written\n"},
      {"file.syx", "patchferry: file.syx: not a directory: no backup written\n"},
      {"file.syx/sub", "patchferry: file.syx/sub: not a directory: no backup written\n"},
  };
  // Root may write to a directory whatever its permission bits say, so the locked case can only
  // fail for an ordinary user.
  if (::geteuid() != 0) {
    cases.push_back({"locked", "patchferry: locked: Permission Denied: no backup written\n"});
  }
  for (const Case& c : cases) {
    simulated("fast,silent");  // a transfer would time out and say so
    write_file("file.syx", {});
    std::filesystem::create_directory(temp_dir() + "/locked");
    // Mode 0555 lets the directory be listed and entered but not written to. The write permission
    // is given back at the end of the round.
    std::filesystem::permissions(temp_dir() + "/locked", std::filesystem::perms(0555));
    EXPECT_EQ(backup_command(c.directory), kTransferFailed) << c.directory;
    EXPECT_EQ(errors(), c.told);
    std::filesystem::permissions(temp_dir() + "/locked", std::filesystem::perms(0755));
  }
}

TEST_F(TransferTest, RestoreSendsEveryDumpWithItsPauseAndTheSynthesizerHoldsThem) {
  // The gaps between dumps are measured below, so this test needs realistic timing instead of the
  // "fast" option.
  sim::SimulatedTx81z& synth = simulated("");  // paced as the wire is
  const Bytes backup = other_backup(synth);
  write_file("backup.syx", backup);
  ASSERT_EQ(restore_command("backup.syx", false), kTransferDone) << errors();

  const std::vector<tx81z::SysExMessage> sent = tx81z::find_messages(backup);
  ASSERT_EQ(sent.size(), 7u);
  // Banks are compared in the form the simulator keeps them in, which need not equal the sent
  // bytes. The other five dumps must come back unchanged.
  EXPECT_EQ(synth.voice_bank_dump(), sim::kept_form(sent[0].bytes));
  EXPECT_EQ(synth.performance_bank_dump(), sim::kept_form(sent[1].bytes));
  EXPECT_EQ(synth.system_setup_dump(), sent[2].bytes);
  EXPECT_EQ(synth.program_change_table_dump(), sent[3].bytes);
  EXPECT_EQ(synth.effects_dump(), sent[4].bytes);
  EXPECT_EQ(synth.octave_tuning_dump(), sent[5].bytes);
  EXPECT_EQ(synth.full_tuning_dump(), sent[6].bytes);
  for (const std::string& text : synth.display_texts()) EXPECT_EQ(text, sim::kMidiReceived);

  // The synthesizer's set-up is asked for first; then each dump's F7 is
  // followed by a silence of its pause before the next F0.
  const std::vector<int64_t> pauses = {800000, 400000, 300000, 300000, 300000, 300000};
  // Seven dumps leave six gaps: 800 ms after the voice bank, 400 ms after the performance bank and
  // 300 ms after each of the next four. Nothing is awaited after the set-up, which goes last.
  std::vector<int64_t> gaps;
  const std::vector<sim::TimedByte>& received = synth.received();
  ASSERT_GT(received.size(), tx81z::kSystemSetupRequest.size());
  for (size_t i = 0; i < tx81z::kSystemSetupRequest.size(); ++i) {
    EXPECT_EQ(received[i].byte, tx81z::kSystemSetupRequest[i]) << i;
  }
  // The first dump's F0 lies right behind the request, and starting one byte later leaves it out,
  // as no pause is asked for there. MIDI data bytes stay below 80 hex, so an F0 can only be the
  // start of a message.
  for (size_t i = tx81z::kSystemSetupRequest.size() + 1; i < received.size(); ++i) {
    if (received[i].byte == tx81z::kSysExStart) {
      gaps.push_back(received[i].at_us - received[i - 1].at_us);
    }
  }
  ASSERT_EQ(gaps.size(), pauses.size());
  for (size_t i = 0; i < gaps.size(); ++i) EXPECT_GE(gaps[i], pauses[i]) << i;
  // The names are listed in the order of sending: the set-up is third in the file but last here.
  EXPECT_EQ(errors(),
            "patchferry: backup.syx: sent 7 dumps: Voice bank, Performance bank, program change "
            "table, effects, octave micro-tuning, full micro-tuning, System set-up\n");
}

// A set-up that turns memory protect on or moves the receive channel would
// keep the synthesizer from taking the dumps behind it: sent with --setup,
// it goes last, and the check asks on the channel it set.
TEST_F(TransferTest, TheSystemSetUpIsSentLastAndVerifyAsksOnItsChannel) {
  struct Case {
    Bytes change;  // data byte index, value
    bool protect;
    int channel;
  };
  // Data byte 8 holds memory protect and data byte 1 the receive channel. The value 16 lies past
  // channels 0 to 15, and verify must still get its answers then.
  const Case cases[] = {{{8, 1}, true, 0}, {{1, 3}, false, 3}, {{1, 16}, false, 16}};
  for (const Case& c : cases) {
    sim::SimulatedTx81z& synth = simulated();
    const Bytes backup = other_backup(synth, c.change);
    write_file("backup.syx", backup);
    EXPECT_EQ(restore_command("backup.syx", true, {}, true), kTransferDone)
        << c.channel << errors();
    const std::vector<tx81z::SysExMessage> sent = tx81z::find_messages(backup);
    // The voice bank goes out first and the full tuning last before the set-up. Had the set-up
    // gone earlier, at least the tuning would have been kept out.
    EXPECT_EQ(synth.voice_bank_dump(), sim::kept_form(sent[0].bytes)) << c.channel;
    EXPECT_EQ(synth.full_tuning_dump(), sent[6].bytes) << c.channel;
    // Shows that the set-up was really taken, so the dumps did not arrive merely because it was
    // ignored.
    EXPECT_EQ(synth.memory_protect(), c.protect);
    EXPECT_EQ(synth.receive_channel(), c.channel);
  }
}

TEST_F(TransferTest, RestoreVerifyPassesOnAGoodSynthesizerAndListsWhatProtectKeptOut) {
  sim::SimulatedTx81z& synth = simulated();
  write_file("backup.syx", other_backup(synth));
  EXPECT_EQ(restore_command("backup.syx", true), kTransferDone) << errors();
  EXPECT_NE(errors().find("verify: the TX81Z holds the banks as sent"), std::string::npos);

  // With memory protect on, the banks are sent but not stored, and only reading them back brings
  // this to light.
  simulated("fast,protect");
  write_file("backup.syx", other_backup(synthesizer()));
  EXPECT_EQ(restore_command("backup.syx", true), kTransferFailed);
  const std::string told = errors();
  // 32 voices and 24 performances make 56 slots, so each slot of both banks must be listed.
  EXPECT_NE(told.find("does not hold what was sent in 56 slots"), std::string::npos) << told;
  // Names are padded to ten characters, which accounts for the blanks before the line end. The
  // list has to stop at P24.
  EXPECT_NE(told.find("\n  V01 REST 01   \n"), std::string::npos) << told;
  EXPECT_NE(told.find("\n  P24 RPERF 24  \n"), std::string::npos) << told;
  EXPECT_EQ(told.find("P25"), std::string::npos) << told;
}

TEST_F(TransferTest, RestoreRefusesAFileWithoutDumps) {
  simulated();
  write_file("notes.txt", {'h', 'i'});
  EXPECT_EQ(restore_command("notes.txt", false), kTransferFailed);
  EXPECT_EQ(errors(), "patchferry: notes.txt: no TX81Z dump in it\n");
  EXPECT_EQ(restore_command("missing.syx", false), kTransferFailed);
  // Neither refusal may send anything, not even the request for the set-up.
  EXPECT_TRUE(synthesizer().received().empty());
}

TEST_F(TransferTest, AuditionLeavesTheVoiceInTheEditBufferAndTheBanksAlone) {
  // An audition goes through the edit buffer, so memory protect must make no difference to it.
  for (const char* options : {"fast", "fast,protect"}) {
    sim::SimulatedTx81z& synth = simulated(options);
    const Bytes bank = synth.voice_bank_dump();
    write_file("bank.syx", bank);
    const Bytes voices = synth.voice_bank_dump();
    const Bytes performances = synth.performance_bank_dump();
    ASSERT_EQ(audition_command("bank.syx", "V05"), kTransferDone) << errors();

    // V05 is the fifth voice, index 4. Behind the 6-byte header its record starts at 6 + 4 * 128 =
    // 518.
    const size_t record = 6 + 4 * tx81z::kVoiceRecordSize;
    // A span of fixed size needs a count equal to that size, so the 128 must stay the same as
    // kVoiceRecordSize.
    const tx81z::VoiceEdit voice = tx81z::unpack_voice(
        std::span<const uint8_t, tx81z::kVoiceRecordSize>(bank.data() + record, 128));
    // The voice is spread over two dumps, the extras and the single voice, and both have to match
    // the record.
    EXPECT_EQ(synth.additional_edit_dump(), tx81z::voice_extras_dump(voice)) << options;
    EXPECT_EQ(synth.voice_edit_dump(), tx81z::single_voice_dump(voice)) << options;
    EXPECT_EQ(synth.voice_bank_dump(), voices) << options;
    EXPECT_EQ(synth.performance_bank_dump(), performances) << options;
    EXPECT_NE(errors().find("V05 "), std::string::npos) << errors();
  }
}

TEST_F(TransferTest, AuditionRefusesABadSlotOrAFileWithoutTheVoice) {
  simulated();
  write_file("perf.syx", test_support::performance_bank());
  // V33 lies past the 32 voices and is a usage error whatever the file holds. The two calls below
  // name acceptable slots that this file cannot supply, so they count as failures.
  EXPECT_EQ(audition_command("perf.syx", "V33"), kTransferUsage);
  EXPECT_EQ(audition_command("perf.syx", "V01"), kTransferFailed);
  EXPECT_EQ(audition_command("perf.syx", "2:V01"), kTransferFailed);
  EXPECT_TRUE(synthesizer().received().empty());
}

TEST_F(TransferTest, TheProgressBarShowsBytesAndTimeLeftOnlyWhenAskedFor) {
  // The bar is 30 characters wide, so 2052 of 4104 bytes fill 15. Half the bytes took 1 s, so the
  // other half is put at 1 s too. When all has arrived and no pause is left, the time is dropped.
  EXPECT_EQ(TransferProgress::bar("receiving", 2052, 4104, 1000000),
            "receiving [###############...............] 2052/4104 bytes, 1 s left");
  EXPECT_EQ(TransferProgress::bar("receiving", 4104, 4104, 2000000),
            "receiving [##############################] 4104/4104 bytes");
  // The pauses still to come count in the time left, also once every byte
  // has gone.
  EXPECT_EQ(TransferProgress::bar("sending", 2052, 4104, 1000000, 2400000),
            "sending [###############...............] 2052/4104 bytes, 3 s left");
  // Seconds are rounded to the nearest: above, 1 s of bytes and 2.4 s of pauses make 3.4 s, shown
  // as 3; here only 0.8 s of pause is left, shown as 1.
  EXPECT_EQ(TransferProgress::bar("sending", 4104, 4104, 2000000, 800000),
            "sending [##############################] 4104/4104 bytes, 1 s left");

  // Paced timing makes the transfer last long enough for a time left to appear.
  simulated("");
  ASSERT_EQ(receive_command(tx81z::BankRequest::kVoice, "bank", {true}), kTransferDone);
  const std::string told = errors();
  // rfind from position 0 tests that the text begins this way. The carriage return and the escape
  // sequence clear the terminal line, so each bar is drawn over the last.
  EXPECT_EQ(told.rfind("\r\x1b[Kreceiving [", 0), 0u) << told;
  // A line break must follow the full bar, or the closing message would be written on the same
  // line.
  EXPECT_NE(told.find("4104/4104 bytes\npatchferry: bank.TXZ: saved\n"), std::string::npos);
  EXPECT_NE(told.find(" s left"), std::string::npos);

  simulated();
  ASSERT_EQ(receive_command(tx81z::BankRequest::kVoice, "bank", {false}), kTransferDone);
  EXPECT_EQ(errors(), "patchferry: bank.TXZ: saved\n");
}

}  // namespace
}  // namespace commands
