// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/existence_test.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/dos_files.h"
#include "runtime/program_state.h"
#include "support/fixture.h"

namespace runtime {
namespace {

// Checks that existence_test answers yes or no for a file, leaves its flags in the program state
// as expected, and lets other disk errors through as exceptions. The fixture supplies the disk
// files, the program state and the screen rows.
constexpr int kStatusRow = 25;

class ExistenceTest : public test_support::ProgramTest {
 protected:
  // The status line, without the blanks after the message.
  std::string status_line() const {
    std::string text = row(kStatusRow);
    // On a blank row npos + 1 wraps to 0, which gives an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

TEST_F(ExistenceTest, AnswersAndClearsItsMark) {
  write_file("bank1.txz", {0xF0});
  EXPECT_TRUE(existence_test("BANK1.TXZ"));  // found whatever its case
  EXPECT_FALSE(program.existence_test_mark);
  EXPECT_FALSE(existence_test("NOFILE.TXZ"));
  EXPECT_FALSE(program.existence_test_mark);
  // file_exists keeps the latest answer, false here and true after the next call.
  EXPECT_FALSE(program.file_exists);
  EXPECT_EQ(status_line(), "");  // a missing file is an answer, not a message
  EXPECT_TRUE(existence_test("bank1.txz"));
  EXPECT_TRUE(program.file_exists);
}

TEST_F(ExistenceTest, PassesOtherFailuresOn) {
  struct Case {
    std::string name;
    int code;
  };
  const Case cases[] = {
      {std::string(300, 'A'), platform::dos_error::kBadFileName},
      {"NODIR\\BANK.TXZ", platform::dos_error::kPathNotFound},
  };
  for (const Case& c : cases) {
    // Stays -1 if nothing is thrown, so a plain "no" fails the check too.
    int code = -1;
    try {
      existence_test(c.name);
    } catch (const platform::DiskError& error) {
      code = error.code;
    }
    EXPECT_EQ(code, c.code);
  }
}

}  // namespace
}  // namespace runtime
