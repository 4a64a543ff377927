// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/disk_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/dos_files.h"
#include "runtime/existence_test.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "support/fixture.h"

namespace screens {
namespace {

using test_support::ProgramTest;

// Checks where disk_error_handler sends the program for an error code. It leaves by exception: to
// the main menu with a red message on row 25, to the send screen with a pending message, or out of
// the program. For a missing file during an existence test it returns instead. The tests steer it
// through runtime::program, whose file name, existence-test mark and file specification are set
// before the call and whose pending message is read after it.
constexpr int kStatusRow = 25;
constexpr int kRed = platform::kRed;
constexpr int kBlack = platform::kBlack;

class DiskErrorTest : public ProgramTest {
 protected:
  // The status line, without the blanks after the message.
  std::string status_line() const {
    std::string text = row(kStatusRow);
    // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
    // an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

// A bad name in an existence test shows "Bad File Name" at the main menu; the
// mark is cleared, so a later missing file is reported as not found.
void existence_test_of_a_bad_name() {
  // 300 characters make a name that is refused as bad, not merely reported as missing.
  runtime::program.file_name = std::string(300, 'A');
  runtime::existence_test(runtime::program.file_name);
}

TEST_F(DiskErrorTest, BadNameInAnExistenceTestGoesToTheMainMenuAndClearsTheMark) {
  // The key is queued before the run because the main menu shown after the error waits for one;
  // Esc then ends the program with status 0.
  pc().keys().press(platform::kEscKey);
  EXPECT_EQ(run_guarded(existence_test_of_a_bad_name), 0);
  EXPECT_EQ(status_line(), "Bad File Name");
  EXPECT_TRUE(coloured(kStatusRow, 1, 13, kRed, kBlack));
  EXPECT_NE(row(3).find("Library"), std::string::npos);
  EXPECT_FALSE(runtime::program.existence_test_mark);

  // With the mark still set, the handler would only answer the test and return, so the throw shows
  // that the mark is really gone.
  runtime::program.file_name = "NOFILE";
  EXPECT_THROW(disk_error_handler(platform::dos_error::kFileNotFound),
               runtime::ContinueAtSendScreen);
  EXPECT_EQ(runtime::program.pending_message, "NOFILE Not Found!");
}

// ---- the handler ----

TEST_F(DiskErrorTest, CodesWithAMessageShowItAtTheMainMenu) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {52, "Bad File Name"},         {64, "Bad File Name"},
      {57, "Device I/O Error"},      {61, "Disk Full... No More Space!"},
      {71, "Disk Not Ready"},        {72, "Disk-media Failure... Try another disk."},
      {76, "Path Not Found"},        {70, "Permission Denied"},
      {73, "Read-only File System"}, {75, "Is a Directory... Not a File"},
  };
  for (const Case& c : cases) {
    install();
    pc().screen().print("left by the abandoned screen");
    // The key and the mark are set beforehand so that the checks below can only pass if the
    // handler turned both off.
    runtime::turn_key_on(runtime::kKeyF5);
    runtime::program.existence_test_mark = true;
    EXPECT_THROW(disk_error_handler(c.code), runtime::ContinueAtMainMenu) << c.code;
    EXPECT_EQ(status_line(), c.message) << c.code;
    EXPECT_EQ(fg(kStatusRow, 1), kRed) << c.code;
    EXPECT_TRUE(runtime::program.pending_message.empty()) << c.code;  // shown, so emptied
    EXPECT_FALSE(runtime::program.existence_test_mark) << c.code;
    EXPECT_FALSE(runtime::key_is_on(runtime::kKeyF5)) << c.code;
    EXPECT_NE(row(4).find("Main Menu"), std::string::npos) << c.code;
    EXPECT_EQ(row(23), std::string(80, ' ')) << c.code;
    // The menu is drawn over what was there without clearing the screen, so row 1 keeps its text.
    EXPECT_EQ(row(1, 1, 28), "left by the abandoned screen") << c.code;
  }
}

// A caller's note follows the message: after its "!" or ".", or after "...".
TEST_F(DiskErrorTest, ANoteFollowsTheMessage) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {61, "Disk Full... No More Space! Bank not saved"},
      {72, "Disk-media Failure... Try another disk. Bank not saved"},
      {76, "Path Not Found... Bank not saved"},
  };
  for (const Case& c : cases) {
    install();
    EXPECT_THROW(disk_error_handler(c.code, "Bank not saved"), runtime::ContinueAtMainMenu)
        << c.code;
    EXPECT_EQ(status_line(), c.message) << c.code;
  }
  // A missing file takes the other route: the note is joined to the pending message, which the
  // send screen shows later.
  runtime::program.file_name = "x.TXZ";
  EXPECT_THROW(disk_error_handler(53, "Bank not saved"), runtime::ContinueAtSendScreen);
  EXPECT_EQ(runtime::program.pending_message, "x.TXZ Not Found! Bank not saved");
}

TEST_F(DiskErrorTest, NotFoundGoesToTheSendScreenWithTheFileName) {
  runtime::program.file_name = "NOFILE";
  runtime::program.existence_test_mark = false;
  EXPECT_THROW(disk_error_handler(53), runtime::ContinueAtSendScreen);
  EXPECT_EQ(runtime::program.pending_message, "NOFILE Not Found!");
  EXPECT_EQ(status_line(), "");  // the send screen shows it under its prompt
}

TEST_F(DiskErrorTest, NotFoundDuringAnExistenceTestOnlyAnswers) {
  runtime::program.existence_test_mark = true;
  // Starts as true, so that false afterwards can only be the handler's answer.
  runtime::program.file_exists = true;
  // The call has to return here: an exception would abandon the existence test that is waiting for
  // the answer.
  disk_error_handler(53);
  EXPECT_FALSE(runtime::program.file_exists);
  EXPECT_TRUE(runtime::program.existence_test_mark);  // the test itself clears it
  EXPECT_TRUE(runtime::program.pending_message.empty());
}

TEST_F(DiskErrorTest, DirAsAFileNameDrawsTheTitleAndNamesTheLastSpecification) {
  struct Case {
    const char* specification;
    const char* message;
  };
  // The specification takes the place of the name "DIR" in the message; an empty one leaves just
  // the blank before "Not Found!".
  const Case cases[] = {{"*.TXZ", "*.TXZ Not Found!"}, {"", " Not Found!"}};
  for (const Case& c : cases) {
    install();
    runtime::program.file_name = "DIR";
    runtime::program.file_specification = c.specification;
    EXPECT_THROW(disk_error_handler(53), runtime::ContinueAtSendScreen);
    EXPECT_EQ(runtime::program.pending_message, c.message);
    EXPECT_EQ(row(1), std::string(80, '\xDC'));  // the title screen's background
  }
}

TEST_F(DiskErrorTest, CodesWithoutAMessageEndTheProgramAsTheScreenWas) {
  for (int code : {0, 55, 62}) {
    install();
    pc().screen().locate(10, 5);
    pc().screen().print("kept");
    runtime::program.existence_test_mark = true;
    // -1 is no status the handler is expected to give, so a call that returns without throwing
    // fails the check for 0.
    int status = -1;
    try {
      disk_error_handler(code);
    } catch (const runtime::ProgramExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 0) << code;
    EXPECT_EQ(row(10, 5, 8), "kept") << code;
    EXPECT_EQ(status_line(), "") << code;
    // The cursor goes to the start of row 24 while the text at row 10 stays, so the screen is not
    // cleared on the way out.
    EXPECT_EQ(pc().screen().cursor_row(), 24) << code;
    EXPECT_EQ(pc().screen().cursor_col(), 1) << code;
    EXPECT_FALSE(runtime::program.existence_test_mark) << code;
  }
}

}  // namespace
}  // namespace screens
