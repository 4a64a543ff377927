// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/receive_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"
#include "platform/links/midi_link.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "sim/sim_link.h"
#include "support/fixture.h"
#include "tx81z/formats.h"

namespace screens {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::character_key;
using platform::function_key;

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000000;
constexpr char kBrokeOffMessage[] =
    "Voice dump broke off: bytes lost on the cable?   Press any key to continue";
constexpr char kTimeOutMessage[] = "TX81Z not Responding...   Press any key to continue";

class ReceiveTest : public test_support::ProgramTest {
 protected:
  // The simulated synthesizer on the fake clock, with the port open, and
  // the keys and files of an earlier case gone.
  sim::SimulatedTx81z& simulated(const std::string& options = "") {
    empty_temp_dir();
    key_at_ = 0;
    install_sim(options);
    open_port();
    return synthesizer();
  }

  // Key presses at points a little apart, so that each prompt's flush of the
  // keyboard comes before what is typed at it.
  void press(platform::PcKey key) { pc().keys().press(key, next_key_at()); }
  void type(const std::string& text) { pc().keys().type(text, true, next_key_at()); }
  int64_t next_key_at() { return key_at_ += 100 * kMs; }
  // A key later than any answer of the synthesizer can take.
  void press_later(platform::PcKey key) {
    key_at_ += 10 * kSecond;
    pc().keys().press(key, key_at_);
  }

  // Runs the Receive screen as F4 at the main menu does, until it ends.
  int run_screen() { return run_guarded(open_receive_screen); }

  // Row r without the blanks after its text.
  std::string trimmed(int r) const {
    std::string t = row(r);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  bool shows_receive_box() const { return row(3, 55, 76) == "\xBA     Receive        \xBA"; }
  bool shows_main_menu() const { return row(4, 55, 76) == "\xBA     Main Menu      \xBA"; }
  bool shows_receive_bar() const { return row(24).rfind("   F3 - Voice Bank", 0) == 0; }

  int64_t key_at_ = 0;
};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ReceiveTest, EachKindIsReceivedAndSavedAsTheSynthesizerSentIt) {
  struct Case {
    int key;
    const char* label;
    size_t size;
    bool voice, performance, all_data;
  };
  const Case cases[] = {
      {3, "Voice Bank", 4104, true, false, false},
      {4, "Performance Bank", 2450, false, true, false},
      {5, "TX81Z All-DATA", 6554, true, true, true},
  };
  for (const Case& c : cases) {
    sim::SimulatedTx81z& synth = simulated();
    press(function_key(c.key));
    type("bank");
    ASSERT_EQ(run_screen(), 0) << c.label << "\n" << screen_dump();
    const Bytes saved = read_file("bank.TXZ");
    EXPECT_EQ(saved.size(), c.size) << c.label;
    Bytes expected = c.key == 4 ? synth.performance_bank_dump() : synth.voice_bank_dump();
    if (c.key == 5) expected = cat(expected, synth.performance_bank_dump());
    EXPECT_EQ(saved, expected) << c.label;
    EXPECT_EQ(runtime::program.file_name, "bank.TXZ");
    EXPECT_TRUE(shows_main_menu()) << c.label << "\n" << screen_dump();
    EXPECT_EQ(trimmed(23), "") << c.label;
    EXPECT_EQ(trimmed(25), "") << c.label;
    EXPECT_EQ(tx81z::bank_kind.voice, c.voice) << c.label;
    EXPECT_EQ(tx81z::bank_kind.performance, c.performance) << c.label;
    EXPECT_EQ(tx81z::bank_kind.all_data, c.all_data) << c.label;
  }
}

// Leaving the screen leaves F5 on: at the main menu it runs the All-Data
// choice, which then returns to the main menu loop, not to the screen.
TEST_F(ReceiveTest, F5AtTheMainMenuAfterLeavingReceivesAnAllDataBank) {
  install_sim("fast");
  press(function_key(4));
  press(function_key(10));
  press(function_key(5));
  type("later");
  press_later(platform::kEscKey);  // ends the program only at the main menu
  ASSERT_EQ(run_program(), 0) << screen_dump();
  EXPECT_EQ(read_file("later.TXZ").size(), 6554u);
  EXPECT_EQ(trimmed(23), "Enter TX81Z All-DATA File Name :later");  // no main menu redrawn
  EXPECT_EQ(trimmed(24), "");
}

TEST_F(ReceiveTest, ThePromptNamesTheKindAndTheEntryFollowsTheColon) {
  struct Case {
    int key;
    const char* prompt;
  };
  for (const Case& c :
       {Case{3, "Enter Voice Bank File Name :"}, Case{4, "Enter Performance Bank File Name :"},
        Case{5, "Enter TX81Z All-DATA File Name :"}}) {
    simulated();
    press(function_key(c.key));
    pc().keys().type("abc", false, next_key_at());
    std::string seen;
    std::string bar = "not seen";
    pc().on_idle = [&] {
      if (seen.empty() && trimmed(23).ends_with("abc")) {
        seen = trimmed(23);
        bar = trimmed(24);
      }
    };
    press(platform::kEnterKey);
    run_screen();
    EXPECT_EQ(seen, std::string(c.prompt) + "abc");
    EXPECT_EQ(bar, "");  // the bar went with the prompt area
    pc().on_idle = nullptr;
  }
}

TEST_F(ReceiveTest, ADeviceNumberOtherThanZeroIsSavedAsZeroInTheFirstHeaderOnly) {
  for (int key : {3, 5}) {
    sim::SimulatedTx81z& synth = simulated("device=3");
    press(function_key(key));
    type("dev3");
    ASSERT_EQ(run_screen(), 0);
    Bytes saved = read_file("dev3.TXZ");
    Bytes sent = synth.voice_bank_dump();
    ASSERT_EQ(sent[2], 0x03);
    ASSERT_GE(saved.size(), 4104u);
    EXPECT_EQ(saved[2], 0x00);
    EXPECT_EQ(Bytes(saved.begin() + 3, saved.begin() + 4104), Bytes(sent.begin() + 3, sent.end()));
    if (key == 5) {
      ASSERT_EQ(saved.size(), 6554u);
      EXPECT_EQ(saved[4106], 0x03);
      EXPECT_EQ(Bytes(saved.begin() + 4104, saved.end()), synth.performance_bank_dump());
    }
  }
}

TEST_F(ReceiveTest, RealTimeBytesBeforeTheDumpAreNotStored) {
  simulated("realtime");
  press(function_key(5));
  type("rt");
  ASSERT_EQ(run_screen(), 0);
  Bytes saved = read_file("rt.TXZ");
  ASSERT_EQ(saved.size(), 6554u);
  EXPECT_EQ(saved[0], 0xF0);
  EXPECT_EQ(saved[4104], 0xF0);
}

TEST_F(ReceiveTest, TheOverwriteQuestion) {
  struct Case {
    std::vector<std::string> answers;  // to the question, in turn
    bool replaced;
  };
  const Case cases[] = {
      {{"Y"}, true},     {{"y"}, true},  {{"yes", "Y"}, true}, {{"no", "y"}, true},
      {{"", "Y"}, true}, {{"N"}, false}, {{"n"}, false},
  };
  const Bytes old_bank{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00, 0xF7};
  for (const Case& c : cases) {
    const std::string what = c.answers.front() + "/" + c.answers.back();
    simulated();
    write_file("OLD.TXZ", old_bank);
    press(function_key(3));
    type("OLD");
    for (const auto& answer : c.answers) type(answer);
    if (!c.replaced) type("NEW");  // a new name for the same kind
    std::string question;
    pc().on_idle = [&] {
      if (question.empty() && trimmed(23).starts_with("OLD.TXZ")) question = trimmed(23);
    };
    ASSERT_EQ(run_screen(), 0) << what << "\n" << screen_dump();
    pc().on_idle = nullptr;
    EXPECT_EQ(question, "OLD.TXZ already exists on file... Overwrite it? (Y/N)") << what;
    EXPECT_EQ(read_file("OLD.TXZ").size(), c.replaced ? 4104u : old_bank.size()) << what;
    EXPECT_EQ(file_exists("NEW.TXZ"), !c.replaced) << what;
    if (!c.replaced) {
      EXPECT_EQ(read_file("NEW.TXZ").size(), 4104u) << what;
    }
  }
}

// Of bank.txz and BANK.TXZ, the name as typed is the file asked about and
// replaced; the other stays as it was.
TEST_F(ReceiveTest, TheFileOfTheNameAsTypedIsTheOneAskedAboutAndReplaced) {
  const Bytes old_bank{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00, 0xF7};
  for (const char* typed : {"bank.txz", "BANK.TXZ"}) {
    const std::string other = typed == std::string("bank.txz") ? "BANK.TXZ" : "bank.txz";
    simulated();
    write_file("bank.txz", old_bank);
    write_file("BANK.TXZ", old_bank);
    press(function_key(3));
    type(typed);
    type("Y");
    std::string question;
    pc().on_idle = [&] {
      if (question.empty() && trimmed(23).starts_with(typed)) question = trimmed(23);
    };
    ASSERT_EQ(run_screen(), 0) << typed << "\n" << screen_dump();
    pc().on_idle = nullptr;
    EXPECT_EQ(question, std::string(typed) + " already exists on file... Overwrite it? (Y/N)");
    EXPECT_EQ(read_file(typed).size(), 4104u) << typed;
    EXPECT_EQ(read_file(other), old_bank) << typed;
  }
}

// A question that reaches past column 80 goes on at the start of row 24, and
// the answer is typed right after it there.
TEST_F(ReceiveTest, TheOverwriteQuestionForALongNameGoesOnOnTheNextRow) {
  const std::string question = " already exists on file... Overwrite it? (Y/N) ";
  struct Case {
    size_t name_length;
    int answer_row, answer_col;
  };
  const Case cases[] = {{32, 23, 80}, {33, 24, 1}, {52, 24, 20}};  // 52: the longest entry
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_length);
    simulated();
    const std::string name = std::string(c.name_length - 4, 'L') + ".TXZ";
    write_file(name, {0xF0, 0xF7});
    press(function_key(3));
    for (char ch : name) press(character_key(ch));  // one by one: the type-ahead holds 15
    press(platform::kEnterKey);
    type("Y");
    std::string shown;
    pc().on_idle = [&] {
      if (shown.empty() && row(23).starts_with(name + " already")) shown = row(23) + row(24);
    };
    int status = -1;
    ASSERT_NO_THROW(status = run_screen()) << screen_dump();  // no wait for a key never typed
    EXPECT_EQ(status, 0);
    pc().on_idle = nullptr;
    const size_t answer_at = static_cast<size_t>((c.answer_row - 23) * 80 + c.answer_col - 1);
    EXPECT_EQ(shown.substr(0, answer_at), name + question);
    EXPECT_EQ(read_file(name).size(), 4104u);
  }
}

// The file system gets the UTF-8 typed; the screen shows each character's
// CP437 form, "?" for one the code page lacks.
TEST_F(ReceiveTest, ANameBeyondAsciiIsSavedAsTypedAndShownInCp437) {
  simulated();
  const std::string name = "caf\xC3\xA9\xE2\x82\xAC";  // café€
  write_file(name + ".TXZ", {0xF0, 0xF7});
  press(function_key(3));
  pc().keys().type(name, false, next_key_at());
  press(platform::kEnterKey);
  type("Y");
  std::string echo, question;
  pc().on_idle = [&] {
    if (echo.empty() && trimmed(23).ends_with(":caf\x82?")) echo = trimmed(23);
    if (question.empty() && row(23).starts_with("caf")) question = trimmed(23);
  };
  ASSERT_EQ(run_screen(), 0) << screen_dump();
  pc().on_idle = nullptr;
  EXPECT_EQ(echo, "Enter Voice Bank File Name :caf\x82?");
  EXPECT_EQ(question, "caf\x82?.TXZ already exists on file... Overwrite it? (Y/N)");
  EXPECT_EQ(read_file(name + ".TXZ").size(), 4104u);
  EXPECT_EQ(runtime::program.file_name, name + ".TXZ");
}

TEST_F(ReceiveTest, ANameWithoutALastComponentIsABadFileName) {
  simulated();
  std::filesystem::create_directory("banks");
  press(function_key(3));
  type("banks/");
  press_later(platform::kEscKey);  // at the main menu
  ASSERT_EQ(run_screen(), 0) << screen_dump();
  EXPECT_EQ(row(25, 1, 13), "Bad File Name") << screen_dump();
  EXPECT_TRUE(shows_main_menu());
  EXPECT_TRUE(std::filesystem::is_empty("banks"));
  EXPECT_TRUE(synthesizer().received().empty()) << "nothing was asked for";
}

TEST_F(ReceiveTest, AnEmptyNameReturnsToTheReceiveScreenUntilEsc) {
  sim::SimulatedTx81z& synth = simulated();
  press(function_key(4));
  type("");
  bool redrawn = false;
  press_later(platform::kEscKey);
  pc().on_idle = [&] {
    if (pc().fake_clock().monotonic_us() > 5 * kSecond && !redrawn) {
      redrawn = shows_receive_box() && shows_receive_bar() && trimmed(23).empty();
    }
  };
  EXPECT_EQ(run_screen(), 0);
  EXPECT_TRUE(redrawn);
  EXPECT_TRUE(synth.received().empty());  // nothing was asked for
  EXPECT_TRUE(shows_main_menu());
  EXPECT_TRUE(std::filesystem::is_empty(temp_dir()));
}

// The empty entry is the file name too, so a later not-found message of the
// disk-error handler does not name an older file.
TEST_F(ReceiveTest, AnEmptyNameIsTheFileNameAfterwards) {
  simulated();
  runtime::program.file_name = "DIR";
  press(function_key(3));
  type("");
  press_later(platform::kEscKey);
  EXPECT_EQ(run_screen(), 0);
  EXPECT_EQ(runtime::program.file_name, "");
}

TEST_F(ReceiveTest, ASilentSynthesizerTimesOutAndTheScreenComesBack) {
  simulated("silent");
  press(function_key(3));
  type("quiet");
  int64_t message_at = -1;
  int64_t request_at = -1;
  bool red = false;
  bool screen_after_key = false;
  press_later(character_key('x'));
  const int64_t key_at = key_at_;
  press_later(platform::kEscKey);
  pc().on_idle = [&] {
    const int64_t now = pc().fake_clock().monotonic_us();
    if (request_at < 0 && !dynamic_cast<sim::SimLink&>(*pc().link()).model().received().empty()) {
      request_at = now;
    }
    if (message_at < 0 && trimmed(25) == kTimeOutMessage) {
      message_at = now;
      red = coloured(25, 1, 51, platform::kRed, platform::kBlack);
    }
    if (now > key_at && !screen_after_key) {
      screen_after_key = shows_receive_box() && shows_receive_bar() &&
                         trimmed(23) == "Enter Voice Bank File Name :quiet" &&
                         trimmed(25) == kTimeOutMessage;
    }
  };
  EXPECT_EQ(run_screen(), 0);
  ASSERT_GE(message_at, 0);
  EXPECT_TRUE(red);
  EXPECT_GT(message_at - request_at, 2 * kSecond - 10 * kMs);
  EXPECT_LT(message_at - request_at, 2 * kSecond + 50 * kMs);
  EXPECT_TRUE(screen_after_key) << screen_dump();
  EXPECT_FALSE(file_exists("quiet.TXZ"));
  EXPECT_TRUE(std::filesystem::is_empty(temp_dir()));
}

TEST_F(ReceiveTest, AKeyPressedDuringTheWaitEndsTheMessageAtOnce) {
  simulated("silent");
  press(function_key(3));
  type("quiet");
  press(character_key('k'));  // while the synthesizer keeps silent
  bool back = false;
  pc().on_idle = [&] {
    if (!back && pc().fake_clock().monotonic_us() > 3 * kSecond) back = shows_receive_box();
  };
  press_later(platform::kEscKey);
  run_screen();
  EXPECT_TRUE(back);
}

TEST_F(ReceiveTest, ADumpThatBreaksOffIsToldAndWritesNothing) {
  for (const char* options : {"break=100", "break=4103"}) {  // the second: all but the F7
    simulated(options);
    press(function_key(5));
    type("broken");
    press_later(character_key('x'));
    press_later(platform::kEscKey);
    int64_t message_at = -1;
    pc().on_idle = [&] {
      if (message_at < 0 && trimmed(25) == kBrokeOffMessage) {
        message_at = pc().fake_clock().monotonic_us();
      }
    };
    EXPECT_EQ(run_screen(), 0) << options;
    EXPECT_GT(message_at, 0) << options;
    EXPECT_FALSE(file_exists("broken.TXZ")) << options;
    pc().on_idle = nullptr;
  }
}

TEST_F(ReceiveTest, MoreBytesThanTheDumpBufferHoldsAreNotSaved) {
  auto link = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& wire = *link;
  install(std::move(link));
  open_port();
  Bytes endless{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00};
  endless.resize(7000, 0x11);
  endless.push_back(0xF7);
  for (size_t i = 0; i < endless.size(); ++i) {  // at the wire rate, after the request
    wire.feed({endless[i]}, kSecond + static_cast<int64_t>(i) * 320);
  }
  press(function_key(3));
  type("huge");
  std::string message;
  pc().on_idle = [&] {
    if (message.empty()) message = trimmed(25);
  };
  press_later(character_key('x'));
  press_later(platform::kEscKey);
  EXPECT_EQ(run_screen(), 0);
  EXPECT_EQ(message, "TX81Z sent more than 6948 bytes... Not saved   Press any key to continue");
  EXPECT_FALSE(file_exists("huge.TXZ"));
}

TEST_F(ReceiveTest, WithoutTheInterfaceNothingIsSentOrWritten) {
  // No MPU-401 on the bus and the flag left false, as start-up leaves them.
  press(function_key(3));
  type("none");
  EXPECT_EQ(run_screen(), 0);
  EXPECT_EQ(runtime::program.pending_message, "MPU-401 not found!");
  EXPECT_TRUE(shows_main_menu());
  EXPECT_FALSE(file_exists("none.TXZ"));
}

// A FIFO or a device under the name typed is never replaced by a file: the
// receive ends at the main menu with a message of its own.
TEST_F(ReceiveTest, AFifoOrADeviceIsNeverReplaced) {
  for (const char* typed : {"FIFO.TXZ", "MYNULL.TXZ"}) {
    simulated();
    ASSERT_EQ(::mkfifo("FIFO.TXZ", 0666), 0);
    std::filesystem::create_symlink("/dev/null", "MYNULL.TXZ");
    press(function_key(3));
    type(typed);
    type("Y");
    press_later(platform::kEscKey);
    EXPECT_EQ(run_screen(), 0) << typed;
    EXPECT_EQ(trimmed(25), "Not a Regular File") << typed << "\n" << screen_dump();
    EXPECT_TRUE(shows_main_menu()) << typed;
    EXPECT_TRUE(std::filesystem::is_fifo("FIFO.TXZ")) << typed;
    EXPECT_TRUE(std::filesystem::is_symlink("MYNULL.TXZ")) << typed;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_dir()), {}), 2) << typed;
  }
}

TEST_F(ReceiveTest, AFailedSaveLeavesTheOldBankAsItWas) {
  const Bytes old_bank(4104, 0x22);
  for (platform::FileOp failing : {platform::FileOp::kWrite, platform::FileOp::kRename}) {
    simulated();
    write_file("KEEP.TXZ", old_bank);
    press(function_key(3));
    type("KEEP");
    type("Y");
    press_later(platform::kEscKey);  // at the main menu the disk error leads to
    platform::set_fault_injector(
        [failing](platform::FileOp op, const std::string&) { return op == failing ? ENOSPC : 0; });
    EXPECT_EQ(run_screen(), 0);
    platform::set_fault_injector(nullptr);
    EXPECT_EQ(trimmed(25), "Disk Full... No More Space! Bank not saved");
    EXPECT_EQ(read_file("KEEP.TXZ"), old_bank);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp_dir())) {
      ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary file left behind
  }
}

TEST_F(ReceiveTest, ASaveInAWorkingDirectoryThatHasGoneSaysSoAndThatTheBankIsLost) {
  simulated();
  const std::string gone = temp_dir() + "/gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  press(function_key(3));
  type("bank");
  press_later(platform::kEscKey);  // at the main menu the disk error leads to
  // The directory goes while the bank comes in, after the name was tested.
  platform::set_fault_injector([&gone](platform::FileOp op, const std::string&) {
    if (op == platform::FileOp::kCreate) std::filesystem::remove(gone);
    return 0;
  });
  EXPECT_EQ(run_screen(), 0);
  platform::set_fault_injector(nullptr);
  std::filesystem::current_path(temp_dir());
  EXPECT_EQ(trimmed(25), "Path Not Found... Bank not saved") << screen_dump();
  EXPECT_EQ(fg(25, 1), platform::kRed);
  EXPECT_TRUE(shows_main_menu());
}

}  // namespace
}  // namespace screens
