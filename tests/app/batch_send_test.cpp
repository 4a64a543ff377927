// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batch_send.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/doctor.h"
#include "platform/files/dos_files.h"
#include "platform/links/midi_link.h"
#include "runtime/program_state.h"
#include "sim/sent_form.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/formats.h"
#include "tx81z/read_back.h"

namespace app {
namespace {

using test_support::ProgramTest;
using Bytes = std::vector<uint8_t>;

// ---- splitting the command line ----

TEST(SplitCommandLine, WordsAreSplitAndUpperCased) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"s bank1 bank2", {"S", "BANK1", "BANK2"}},
      {"   S\t\tvoice.txz  \t perf.TXZ ", {"S", "VOICE.TXZ", "PERF.TXZ"}},
      {"S 1 2 3 4 5 6 7 8 9 10", {"S", "1", "2", "3", "4", "5", "6", "7", "8"}},
      {"send bank1", {"SEND", "BANK1"}},
      {"-s bank1", {"-S", "BANK1"}},
      {"s one\rtwo three", {"S", "ONE"}},
      {std::string("s one\0two", 9), {"S", "ONE"}},
      {"s caf\xE9_[1].syx", {"S", "CAF\xE9_[1].SYX"}},  // only a-z change
      {"", {}},
      {" \t ", {}},
      {"\rS bank", {}},
  };
  for (const Case& c : cases) {
    CommandLineWords words = split_command_line(c.text);
    ASSERT_EQ(words.count, static_cast<int>(c.words.size())) << c.text;
    for (int i = 1; i <= words.count; ++i) EXPECT_EQ(words.word[i], c.words[i - 1]) << c.text;
    for (int i = words.count + 1; i <= kMaxCommandLineWords; ++i) EXPECT_EQ(words.word[i], "");
  }
}

TEST(SplitCommandLine, StopsAtTheMaximumWordCount) {
  CommandLineWords words = split_command_line("S a b c", 2);
  EXPECT_EQ(words.count, 2);
  EXPECT_EQ(words.word[2], "A");
  EXPECT_EQ(split_command_line("S a b c", 0).count, 0);
}

// ---- batch send mode ----

// A paced link that fails, as an unplugged interface does, once it has
// carried `bytes` bytes.
class LinkThatDies final : public platform::MidiLink {
 public:
  explicit LinkThatDies(size_t bytes) : left_(bytes) {}
  std::string name() const override { return "dying"; }
  void write(uint8_t) override {
    if (left_ > 0 && --left_ == 0) failure_ = "MIDI link dying: unplugged";
  }
  size_t read(uint8_t*, size_t, int64_t) override { return 0; }
  std::string failure() const override { return failure_; }

 private:
  size_t left_;
  std::string failure_;
};

class BatchSendTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    start_case();
  }
  void TearDown() override {
    platform::set_fault_injector(nullptr);
    ProgramTest::TearDown();
  }
  // A fresh platform, link and directory, for each case of a table.
  void start_case() {
    empty_temp_dir();
    auto link = std::make_unique<platform::ScriptedLink>();
    link_ = link.get();
    install(std::move(link));
    open_port();
  }
  // Runs batch send mode on `command_line` as start-up does; the exit status.
  int batch(const std::string& command_line) {
    batch_send.words = split_command_line(command_line);
    int status = run_guarded(batch_send_mode);
    pc().service_midi();
    return status;
  }
  std::vector<uint8_t> sent() const { return link_->sent(); }

  platform::ScriptedLink* link_ = nullptr;
};

TEST_F(BatchSendTest, SendsEveryFileThatBeginsWithF0) {
  const std::vector<uint8_t> voice = {0xF0, 0x43, 0x00, 0x04, 0xF7};
  write_file("voice.txz", voice);
  write_file("one.syx", {0xF0});
  EXPECT_EQ(batch("s voice.txz ONE.SYX"), 0);
  std::vector<uint8_t> expected = voice;
  expected.push_back(0xF0);
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(pc().console(), "Sending Data ...\nSending Data ...\n");
  EXPECT_EQ(runtime::program.file_name, "ONE.SYX");
}

// Words are upper-cased, but a file of the name as typed is the one sent;
// the upper-cased name is opened when none has the name as typed.
TEST_F(BatchSendTest, TheFileOfTheNameAsTypedIsTheOneSent) {
  const std::vector<uint8_t> lower = {0xF0, 0x43, 0x00, 0x04, 0x01, 0xF7};
  const std::vector<uint8_t> upper = {0xF0, 0x43, 0x00, 0x04, 0x02, 0xF7};
  const std::vector<uint8_t> only = {0xF0, 0x43, 0x00, 0x04, 0x03, 0xF7};
  struct Case {
    const char* line;
    std::vector<uint8_t> sent;
  };
  const Case cases[] = {
      {"s bank.syx", lower},
      {"S BANK.SYX", upper},
      {"s Bank.syx", upper},
      {"s Only.syx", only},
  };
  for (const Case& c : cases) {
    start_case();
    write_file("bank.syx", lower);
    write_file("BANK.SYX", upper);
    write_file("only.syx", only);
    EXPECT_EQ(batch(c.line), 0) << c.line;
    EXPECT_EQ(sent(), c.sent) << c.line;
  }
  EXPECT_EQ(runtime::program.file_name, "ONLY.SYX");
}

TEST_F(BatchSendTest, ReportsFilesItCannotSendAndFailsItsStatus) {
  write_file("empty.txz", {});
  write_file("f7.syx", {0xF7});
  write_file("notes.txt", {'h', 'i'});
  write_file("good.syx", {0xF0, 0xF7});
  EXPECT_EQ(batch("S nofile empty.txz f7.syx notes.txt good.syx"), 1);
  EXPECT_EQ(pc().console(),
            "NOFILE Not Found\n"
            "EMPTY.TXZ is Not a System Exclusive File!\n"
            "F7.SYX is Not a System Exclusive File!\n"
            "NOTES.TXT is Not a System Exclusive File!\n"
            "Sending Data ...\n");
  EXPECT_EQ(sent(), (std::vector<uint8_t>{0xF0, 0xF7}));  // the good file still goes out
}

TEST_F(BatchSendTest, AFileTooLongForTheDumpBufferIsReportedNotSent) {
  std::vector<uint8_t> huge(7000, 0x00);
  huge[0] = 0xF0;
  write_file("huge.syx", huge);
  EXPECT_EQ(batch("S huge.syx"), 1);
  EXPECT_NE(pc().console().find("HUGE.SYX"), std::string::npos);
  EXPECT_TRUE(sent().empty());
}

// A FIFO would make the read fail and a device give whatever it gives: each
// is refused with its own line, and the files after it are still sent.
TEST_F(BatchSendTest, AFifoOrADeviceIsRefusedAndTheBatchGoesOn) {
  const std::vector<uint8_t> bank = {0xF0, 0x43, 0x00, 0x04, 0xF7};
  const std::vector<uint8_t> perf = {0xF0, 0x43, 0x00, 0x7E, 0xF7};
  write_file("bank.txz", bank);
  write_file("perf.txz", perf);
  ASSERT_EQ(::mkfifo("fifo.txz", 0666), 0);
  std::filesystem::create_symlink("/dev/null", "mynull.txz");
  EXPECT_EQ(batch("S bank.txz fifo.txz mynull.txz perf.txz"), 1);
  EXPECT_EQ(pc().console(),
            "Sending Data ...\n"
            "FIFO.TXZ is Not a Regular File\n"
            "MYNULL.TXZ is Not a Regular File\n"
            "Sending Data ...\n");
  std::vector<uint8_t> both = bank;
  both.insert(both.end(), perf.begin(), perf.end());
  EXPECT_EQ(sent(), both);
  EXPECT_FALSE(pc().full_screen());
  EXPECT_FALSE(runtime::program.existence_test_mark);
}

// A link that goes dead part-way through the first of three files: each
// send says so on standard error, and the status is a failure.
TEST_F(BatchSendTest, EverySendOverAFailedLinkSaysSoOnStandardError) {
  install(std::make_unique<LinkThatDies>(1000));
  open_port();
  write_file("all.txz", test_support::all_data_bank());
  EXPECT_EQ(batch("S all.txz all.txz all.txz"), 1);
  EXPECT_EQ(pc().console(), "Sending Data ...\nSending Data ...\nSending Data ...\n");
  const std::string told = "patchferry: ALL.TXZ: MIDI link dying: unplugged\n";
  EXPECT_EQ(pc().console_errors(), told + told + told);
}

TEST_F(BatchSendTest, SAloneEndsAtOnceDrawingNothing) {
  EXPECT_EQ(batch("S"), 0);
  EXPECT_EQ(pc().console(), "");
  EXPECT_FALSE(pc().full_screen());
  EXPECT_TRUE(sent().empty());
}

TEST_F(BatchSendTest, OtherDiskErrorsAbandonTheBatchForTheMainMenu) {
  write_file("good.syx", {0xF0, 0xF7});
  pc().keys().press(platform::kEscKey);
  // Ended by Esc at the main menu, yet the files were not all sent.
  EXPECT_EQ(batch("S nodir\\bank.txz good.syx later"), 1);
  EXPECT_EQ(row(25, 1, 14), "Path Not Found");
  EXPECT_EQ(row(4, 55, 76), "\xBA     Main Menu      \xBA");
  EXPECT_EQ(row(23), std::string(80, ' '));
  EXPECT_EQ(row(24, 1, 10), " F1 - Help");
  EXPECT_EQ(row(1), std::string(80, ' ')) << "no title screen";
  EXPECT_EQ(pc().console(), "") << "the words after the failing one are not processed";
  EXPECT_TRUE(sent().empty());
}

// Without a terminal there is no main menu to go on in: the disk error is
// told on standard error with the file's name, and the batch goes on.
TEST_F(BatchSendTest, WithoutATerminalADiskErrorIsToldAndTheNextFileSent) {
  struct Case {
    std::string word;
    int injected_errno;  // on opening the file, 0 for none
    std::string message;
  };
  const Case cases[] = {
      {"nodir/bank.txz", 0, "Path Not Found"},       {"adir", 0, "Is a Directory... Not a File"},
      {std::string(300, 'n'), 0, "Bad File Name"},   {"locked.syx", EACCES, "Permission Denied"},
      {"locked.syx", EMFILE, std::strerror(EMFILE)},  // none of the handler's own
  };
  for (const Case& c : cases) {
    start_case();
    pc().set_screen_available(false);
    write_file("good.syx", {0xF0, 0xF7});
    write_file("locked.syx", {0xF0, 0xF7});
    std::filesystem::create_directory("adir");
    platform::set_fault_injector([&c](platform::FileOp op, const std::string& path) {
      return op == platform::FileOp::kOpenRead && path.ends_with("locked.syx") ? c.injected_errno
                                                                               : 0;
    });
    int status = -1;
    ASSERT_NO_THROW(status = batch("S " + c.word + " good.syx")) << c.message;
    platform::set_fault_injector(nullptr);
    EXPECT_EQ(status, 1) << c.message;
    std::string upper = c.word;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(pc().console_errors(), "patchferry: " + upper + ": " + c.message + "\n");
    EXPECT_EQ(pc().console(), "Sending Data ...\n") << c.message;
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xF0, 0xF7})) << "the next file still goes out";
    EXPECT_FALSE(pc().full_screen());
    EXPECT_FALSE(runtime::program.existence_test_mark);
  }
}

// A name can hold any byte but a blank; the console line shows its control
// characters as "?", so that no name can act on the terminal, and keeps the
// rest of its UTF-8.
TEST_F(BatchSendTest, NamesInConsoleLinesHoldNoControlCharacters) {
  write_file("\x1b]2;owned\x07.txz", {'x'});
  write_file("caf\xC3\xA9.txz", {'x'});
  EXPECT_EQ(batch("S \x1b]2;owned\x07.txz caf\xC3\xA9.txz no\x1b[2J\x9b"
                  "1m"),
            1);
  EXPECT_EQ(pc().console(),
            "?]2;OWNED?.TXZ is Not a System Exclusive File!\n"
            "CAF\xC3\xA9.TXZ is Not a System Exclusive File!\n"
            "NO?[2J?1M Not Found\n");
}

TEST_F(BatchSendTest, MoreThanEightNamesAreToldAndFailTheStatus) {
  write_file("good.syx", {0xF0, 0xF7});
  std::string command_line = "S";
  for (int i = 0; i < 9; ++i) command_line += " good.syx";
  EXPECT_EQ(batch(command_line), 1);
  EXPECT_EQ(pc().console_errors(),
            "patchferry: more than eight files named: only the first eight are sent\n");
  EXPECT_EQ(sent().size(), 16u) << "eight files of two bytes";
  EXPECT_EQ(batch_send.words.count, 9);
}

// ---- batch send to the synthesizer: a pause after every dump another follows ----

constexpr int64_t kMs = 1000;

class BatchSendToSynthesizer : public BatchSendTest {
 protected:
  void SetUp() override {
    BatchSendTest::SetUp();
    install_sim("sim");
    link_ = nullptr;
    open_port();
    write_file("ALL.TXZ", test_support::all_data_bank());
    write_file("VOICES.TXZ", test_support::voice_bank("LOADED"));
    write_file("PERFS.TXZ", test_support::performance_bank("LOADED"));
  }
  // Wire gaps longer than 100 ms at the synthesizer's MIDI IN, as (bytes
  // received before the gap, gap in us).
  std::vector<std::pair<size_t, int64_t>> long_gaps() {
    std::vector<std::pair<size_t, int64_t>> gaps;
    const auto& got = synthesizer().received();
    for (size_t i = 1; i < got.size(); ++i) {
      int64_t gap = got[i].at_us - got[i - 1].at_us;
      if (gap > 100 * kMs) gaps.push_back({i, gap});
    }
    return gaps;
  }
};

// The pause of the send screen (18 ticks of the 18.2 Hz timer from the
// moment the dump has left), once after the All-Data file's first dump and
// once between two files sent; none before the first file or for a file
// refused, none after the last.
TEST_F(BatchSendToSynthesizer, EveryDumpThatAnotherFollowsIsFollowedByThePause) {
  const int64_t start_us = pc().clock().monotonic_us();
  EXPECT_EQ(batch("S nofile all.txz voices.txz nofile perfs.txz"), 1);
  const auto& got = synthesizer().received();
  ASSERT_EQ(got.size(), tx81z::kVoiceDumpSize * 2 + tx81z::kPerformanceDumpSize * 2);
  EXPECT_LT(got.front().at_us - start_us, 10 * kMs) << "no pause before the first file";
  const size_t all = tx81z::kVoiceDumpSize + tx81z::kPerformanceDumpSize;
  const std::vector<size_t> after = {tx81z::kVoiceDumpSize, all, all + tx81z::kVoiceDumpSize};
  auto gaps = long_gaps();
  ASSERT_EQ(gaps.size(), after.size());
  for (size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_EQ(gaps[i].first, after[i]);
    EXPECT_GE(gaps[i].second, 988 * kMs) << gaps[i].first;
    EXPECT_LT(gaps[i].second, 990 * kMs) << gaps[i].first << ": one pause, not two";
  }
  EXPECT_LT(pc().clock().monotonic_us() - got.back().at_us, 100 * kMs) << "no pause after the last";
}

// Every bank sent reaches the synthesizer's memory, also one that follows
// another at once, which a synthesizer still storing the one before loses.
TEST_F(BatchSendToSynthesizer, EveryBankArrives) {
  struct Case {
    const char* command_line;
    std::vector<uint8_t> voices, performances;
    int banks;
  };
  const Case cases[] = {
      {"S VOICES.TXZ PERFS.TXZ", test_support::voice_bank("LOADED"),
       test_support::performance_bank("LOADED"), 2},
      {"S ALL.TXZ VOICES.TXZ", test_support::voice_bank("LOADED"), test_support::performance_bank(),
       3},
  };
  for (const Case& c : cases) {
    install_sim("sim");
    open_port();
    EXPECT_EQ(batch(c.command_line), 0) << c.command_line;
    EXPECT_EQ(synthesizer().banks_stored(), c.banks) << c.command_line;
    EXPECT_EQ(synthesizer().voice_bank_dump(), sim::kept_form(c.voices)) << c.command_line;
    EXPECT_EQ(synthesizer().performance_bank_dump(), sim::kept_form(c.performances))
        << c.command_line;
    for (const std::string& shown : synthesizer().display_texts()) {
      EXPECT_EQ(shown, " Midi Received ") << c.command_line;
    }
  }
}

// ---- --verify: each bank sent is read back and compared ----

constexpr char kVerified[] = "Verified: the TX81Z holds this bank\n";

TEST_F(BatchSendToSynthesizer, VerifyReadsEachBankBackOnceTheSynthesizerHasStoredIt) {
  install_sim("");
  open_port();
  runtime::program.settings.verify = true;
  EXPECT_EQ(batch("S ALL.TXZ VOICES.TXZ PERFS.TXZ"), 0) << pc().console_errors();
  EXPECT_EQ(pc().console(), "Sending Data ...\nVerifying ...\n" + std::string(kVerified) +
                                "Sending Data ...\nVerifying ...\n" + kVerified +
                                "Sending Data ...\nVerifying ...\n" + kVerified);
  EXPECT_EQ(pc().console_errors(), "");
  // The voice request waits out the time the synthesizer is busy storing
  // the bank before it.
  const auto& got = synthesizer().received();
  const size_t voices_end = tx81z::kAllDataDumpSize + tx81z::kVoiceBankRequest.size() +
                            tx81z::kPerformanceBankRequest.size() + tx81z::kVoiceDumpSize;
  ASSERT_GT(got.size(), voices_end);
  EXPECT_EQ(got[voices_end - 1].byte, 0xF7);
  EXPECT_EQ(got[voices_end].byte, 0xF0);
  EXPECT_GE(got[voices_end].at_us - got[voices_end - 1].at_us, 800 * kMs);
}

TEST_F(BatchSendToSynthesizer, VerifyFailsWithItsHintAndTheStatus) {
  struct Case {
    const char* options;
    const char* told;
  };
  const Case cases[] = {
      {"protect",
       "patchferry: VOICES.TXZ: Not verified: voices 1-32 differ: memory protect on? try "
       "patchferry doctor --fix\n"},
      {"channel=5",
       "patchferry: VOICES.TXZ: Not verified: no answer: is the TX81Z on channel 1? try "
       "patchferry doctor\n"},
  };
  for (const Case& c : cases) {
    install_sim(c.options);
    open_port();
    write_file("VOICES.TXZ", test_support::voice_bank("LOADED"));
    runtime::program.settings.verify = true;
    EXPECT_EQ(batch("S VOICES.TXZ"), 1) << c.options;
    EXPECT_EQ(pc().console_errors(), c.told) << c.options;
    EXPECT_EQ(pc().console().find("Verified"), std::string::npos) << c.options;
  }
}

// Only a bank whose every voice was compared is verified.
TEST_F(BatchSendToSynthesizer, AShortBankIsNotVerified) {
  Bytes cut_after_7 = test_support::voice_bank("LOADED");
  cut_after_7.resize(6 + 7 * tx81z::kVoiceRecordSize);
  cut_after_7.push_back(0xF7);
  const std::pair<Bytes, const char*> cases[] = {
      {{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00, 0xF7},
       "patchferry: H.SYX: Not verified: the bank sent holds 0 of 32 voices\n"},
      {cut_after_7, "patchferry: H.SYX: Not verified: the bank sent holds 7 of 32 voices\n"},
  };
  for (const auto& [bank, told] : cases) {
    install_sim("");
    open_port();
    write_file("H.SYX", bank);
    runtime::program.settings.verify = true;
    EXPECT_EQ(batch("S H.SYX"), 1) << told;
    EXPECT_EQ(pc().console_errors(), told);
    EXPECT_EQ(pc().console().find("Verified"), std::string::npos) << pc().console();
  }
}

// A synthesizer still busy storing the bank when it is read back answers
// late: that is what the hint says, not the channel.
TEST_F(BatchSendToSynthesizer, AVerifyAnsweredLateIsToldAsBusy) {
  install_sim("busy=3");
  open_port();
  write_file("VOICES.TXZ", test_support::voice_bank("LOADED"));
  runtime::program.settings.verify = true;
  EXPECT_EQ(batch("S VOICES.TXZ"), 1);
  EXPECT_EQ(pc().console_errors(),
            "patchferry: VOICES.TXZ: Not verified: no answer in time: the TX81Z may have been "
            "busy: send again\n");
}

TEST_F(BatchSendToSynthesizer, AfterTheDoctorsFixASendVerifies) {
  install_sim("protect");
  ASSERT_EQ(commands::run_doctor(true), commands::kDoctorReady) << pc().console();
  runtime::program.settings.verify = true;
  EXPECT_EQ(batch("S ALL.TXZ"), 0) << pc().console_errors();
  EXPECT_NE(pc().console().find(kVerified), std::string::npos) << pc().console();
  EXPECT_EQ(synthesizer().performance_bank_dump(),
            sim::kept_form(test_support::performance_bank()));
}

}  // namespace
}  // namespace app
