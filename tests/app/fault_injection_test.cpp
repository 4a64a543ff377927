// SPDX-License-Identifier: GPL-3.0-or-later
// Disk faults while a bank is saved or sent: the message of the fault's
// class on the status line, the main menu keys working again, and an old
// bank file exactly as it was, with nothing left beside it.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"
#include "sim/sim_link.h"
#include "support/bank_files.h"
#include "support/fixture.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::FileOp;
using platform::function_key;

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000000;
constexpr int64_t kStartUpUs = kSecond;  // the presence probe is over by then

struct Fault {
  const char* what;
  int errno_value;  // 0: the directory is moved away instead
  const char* message;
  const char* message_after_receive;  // the bank is lost too
};

const Fault kFaults[] = {
    {"disk full", ENOSPC, "Disk Full... No More Space!",
     "Disk Full... No More Space! Bank not saved"},
    {"I/O error", EIO, "Device I/O Error", "Device I/O Error... Bank not saved"},
    {"permission denied", EACCES, "Permission Denied", "Permission Denied... Bank not saved"},
    {"read-only file system", EROFS, "Read-only File System",
     "Read-only File System... Bank not saved"},
    {"vanished directory", 0, "Path Not Found", "Path Not Found... Bank not saved"},
};

class FaultInjectionTest : public test_support::ProgramTest {
 protected:
  void TearDown() override {
    platform::set_fault_injector(nullptr);
    ProgramTest::TearDown();
  }

  // A fresh start for one case: an empty directory but for banks/ holding
  // `bank_name` with `bank`, and the simulated synthesizer.
  void start_case(const std::string& bank_name, const std::vector<uint8_t>& bank) {
    platform::set_fault_injector(nullptr);
    empty_temp_dir();
    fs::create_directory("banks");
    write_file("banks/" + bank_name, bank);
    key_at_ = kStartUpUs;
    install_sim("fast");
    status_seen_.clear();
    help_seen_ = false;
    pc().on_idle = [this] {
      std::string status = row(25);
      status = status.substr(0, status.find_last_not_of(' ') + 1);
      if (status_seen_.empty() && !status.empty()) {
        status_seen_ = status;
        status_red_ = fg(25, 1) == platform::kRed && bg(25, 1) == platform::kBlack;
        main_menu_with_message_ = row(4, 55, 76) == "\xBA     Main Menu      \xBA";
      }
      if (!status_seen_.empty() && row(4, 55, 76) == "\xBA     Help Screen    \xBA") {
        help_seen_ = true;
      }
    };
  }

  // Fails the `nth` call of `op` on `bank_name` (counted from 1) with the
  // fault; a vanishing directory is moved to banks.gone at that moment and
  // the operation goes on. `when` narrows the calls that count.
  void inject(const Fault& fault, FileOp op, int nth, const std::string& bank_name,
              std::function<bool()> when = nullptr) {
    calls_ = 0;
    platform::set_fault_injector([=, this](FileOp asked, const std::string& path) {
      if (asked != op || !path.ends_with(bank_name) || (when && !when())) return 0;
      if (++calls_ != nth) return 0;
      if (fault.errno_value != 0) return fault.errno_value;
      fs::rename("banks", "banks.gone");
      return 0;
    });
  }

  // After the fault: F1 at the main menu shows the help screen, Esc ends.
  void then_help_and_leave() {
    press_at(20 * kSecond, function_key(1));
    press_at(21 * kSecond, platform::kEscKey);
  }

  void press(platform::PcKey key) { pc().keys().press(key, key_at_ += 100 * kMs); }
  void type(const std::string& text) { pc().keys().type(text, true, key_at_ += 100 * kMs); }
  void press_at(int64_t at, platform::PcKey key) { pc().keys().press(key, key_at_ = at); }

  // Where the bank is now, and the names beside it.
  std::string bank_directory() const { return fs::exists("banks.gone") ? "banks.gone" : "banks"; }
  std::vector<std::string> names_in_bank_directory() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bank_directory())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  int64_t key_at_ = 0;
  int calls_ = 0;
  std::string status_seen_;
  bool status_red_ = false;
  bool main_menu_with_message_ = false;
  bool help_seen_ = false;
};

TEST_F(FaultInjectionTest, AFaultWhileAReceivedBankIsSavedLeavesTheOldBankAsItWas) {
  struct Point {
    const char* what;
    FileOp op;
  };
  const Point points[] = {
      {"creating", FileOp::kCreate}, {"writing", FileOp::kWrite},   {"flushing", FileOp::kSync},
      {"closing", FileOp::kClose},   {"renaming", FileOp::kRename},
  };
  const std::vector<uint8_t> old_bank = test_support::voice_bank("OLD");
  for (const Point& point : points) {
    for (const Fault& fault : kFaults) {
      const std::string what = std::string(fault.what) + " while " + point.what;
      start_case("OLD.TXZ", old_bank);
      inject(fault, point.op, 1, "OLD.TXZ");
      press(function_key(4));
      press(function_key(3));
      type("banks/OLD.TXZ");
      type("Y");
      then_help_and_leave();

      EXPECT_EQ(run_program(), 0) << what << "\n" << screen_dump();
      EXPECT_EQ(status_seen_, fault.message_after_receive) << what;
      EXPECT_TRUE(status_red_) << what;
      EXPECT_TRUE(main_menu_with_message_) << what;
      EXPECT_TRUE(help_seen_) << what << ": the main menu keys did not work";
      EXPECT_EQ(read_file(bank_directory() + "/OLD.TXZ"), old_bank) << what;
      EXPECT_EQ(names_in_bank_directory(), std::vector<std::string>{"OLD.TXZ"}) << what;
    }
  }
}

TEST_F(FaultInjectionTest, AFaultWhileABankIsReadForSendingShowsItsMessage) {
  struct Point {
    const char* what;
    FileOp op;
    int nth;
    bool while_sending;
  };
  const Point points[] = {
      {"opening", FileOp::kOpenRead, 1, false},
      {"opening again after the test", FileOp::kOpenRead, 2, false},
      {"reading the bank", FileOp::kRead, 1, false},
      // Nothing is read while sending: the bytes shown are the bytes sent.
      {"a read while sending", FileOp::kRead, 1, true},
  };
  const std::vector<uint8_t> bank = test_support::voice_bank("SEND");
  for (const Point& point : points) {
    for (const Fault& fault : kFaults) {
      const std::string what = std::string(fault.what) + " while " + point.what;
      start_case("SEND.TXZ", bank);
      inject(fault, point.op, point.nth, "SEND.TXZ", [this, &point] {
        return !point.while_sending || row(23).starts_with("Sending Data ...");
      });
      // A directory moved away under an open file does not stop its reading,
      // and a fault on a read that never comes does nothing.
      const bool harmless =
          (fault.errno_value == 0 && point.op == FileOp::kRead) || point.while_sending;
      press(function_key(3));
      type("BANKS\\SEND.TXZ");
      // F3 once the names are shown sends the file.
      if (harmless) press_at(3 * kSecond, function_key(3));
      then_help_and_leave();

      EXPECT_EQ(run_program(), 0) << what << "\n" << screen_dump();
      std::vector<uint8_t> sent = synthesizer().received_bytes();
      const bool sent_whole = sent.size() >= bank.size() &&
                              std::equal(bank.begin(), bank.end(), sent.end() - bank.size());
      if (harmless) {
        EXPECT_EQ(status_seen_, "") << what;
        EXPECT_TRUE(sent_whole) << what;
      } else {
        EXPECT_EQ(status_seen_, fault.message) << what;
        EXPECT_TRUE(status_red_) << what;
        EXPECT_TRUE(main_menu_with_message_) << what;
        EXPECT_TRUE(help_seen_) << what << ": the main menu keys did not work";
        EXPECT_FALSE(sent_whole) << what;
      }
      EXPECT_EQ(read_file(bank_directory() + "/SEND.TXZ"), bank) << what;
    }
  }
}

}  // namespace
}  // namespace app
