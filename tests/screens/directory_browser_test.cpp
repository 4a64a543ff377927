// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/directory_browser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/snapshots.h"
#include "support/fixture.h"

namespace {

using platform::PcKey;
using test_support::ProgramTest;
using test_support::Snapshots;

// Drives the directory browser with keystrokes queued at set times and compares the text screen
// with the expected listing. A test fills the temporary directory or supplies a listing text, then
// calls browse, which queues the specification, the keys and F10, runs the browser to its end and
// leaves the screens taken on the way in shots_. Rows read through shots_ show the browser at
// work, while row() shows the screen after it has been left. The listing source and the fault
// injector outlive a browse call, so they have to be cleared again.
const std::string kBox = std::string(1, '\xBA');
// Key and snapshot times are in microseconds.
constexpr int64_t kMs = 1000;

// The zeros are the character code and the shift state. The traps on these keys do not take a
// press made with Shift or Ctrl, so the state has to stay zero.
const PcKey kHome{platform::scan::kHome, 0, 0};
const PcKey kEnd{platform::scan::kEnd, 0, 0};
const PcKey kPageUp{platform::scan::kPageUp, 0, 0};
const PcKey kPageDown{platform::scan::kPageDown, 0, 0};
const PcKey kDown{platform::scan::kDown, 0, 0};
const PcKey kUp{platform::scan::kUp, 0, 0};

// Two digits make names sort in number order (7 gives F07) and fill exactly the three columns that
// shown_at reads. From 100 on a name would be a column too long for it.
std::string file_number(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d", n);
  return name;
}

class DirectoryBrowser : public ProgramTest {
 protected:
  // Clears both hooks here too, because a failed ASSERT can end a test before its own clean-up and
  // leave a listing or a fault to the next one.
  void TearDown() override {
    screens::set_listing_source({});
    platform::set_fault_injector({});
    ProgramTest::TearDown();
  }

  // Files F01.TXZ ... so that "*.TXZ" lists `lines` lines: one a file and
  // the closing count line.
  void make_listing_of(int lines) {
    // Stops one short of `lines`: for 12 it writes F01 to F11, and the count line is the twelfth.
    for (int n = 1; n < lines; ++n) write_file(file_number(n) + ".TXZ", {1, 2, 3});
  }

  // Types `spec`, then presses `keys` 100 ms apart and F10; snapshot i is the
  // screen just before key i (the last one after every key, before F10).
  void browse(const std::string& spec, const std::vector<PcKey>& keys) {
    pc().keys().type(spec, true, 1 * kMs);
    std::vector<int64_t> times;
    for (size_t i = 0; i < keys.size(); ++i) {
      pc().keys().press(keys[i], static_cast<int64_t>(100 * (i + 1)) * kMs);
      // Key i goes in at 100 * (i + 1) ms and its snapshot is taken 50 ms earlier, so snapshot i
      // shows what key i - 1 did. With two keys the screens are taken at 50, 150 and 250 ms, and
      // F10 follows at 300.
      times.push_back(static_cast<int64_t>(100 * (i + 1) - 50) * kMs);
    }
    times.push_back(static_cast<int64_t>(100 * (keys.size() + 1) - 50) * kMs);
    pc().keys().press(platform::function_key(10),
                      static_cast<int64_t>(100 * (keys.size() + 1)) * kMs);
    // Has to exist before the run, as the screens are taken while the browser is working.
    shots_ = std::make_unique<Snapshots>(pc(), times);
    run_guarded(screens::open_directory_browser);
    for (size_t i = 0; i < times.size(); ++i) ASSERT_TRUE(shots_->taken(i)) << i;
  }

  // The file name at the start of listing row `r` (8-17) of snapshot `i`.
  std::string shown_at(size_t i, int r) const { return shots_->row(i, r, 22, 24); }

  // Replaced by each browse, so a test that loops over cases must check one case before it browses
  // again.
  std::unique_ptr<Snapshots> shots_;
};

TEST_F(DirectoryBrowser, FirstPageHeaderBoxAndBar) {
  make_listing_of(12);
  browse("*.TXZ", {});
  const std::string dir = std::filesystem::current_path().string();
  // Columns 55 to 80 are 26 wide: border, eight characters of label, then the directory. The
  // expected text has no padding, so it needs a temporary path of at least 16 characters (1 + 8 +
  // 16 + 1 = 26).
  EXPECT_EQ(shots_->row(0, 3, 55, 80), (kBox + "  Dir : " + dir + kBox).substr(0, 26))
      << "a long directory is printed whole, past the box";
  EXPECT_EQ(shots_->row(0, 4, 55, 76), kBox + "  Spec: *.TXZ       " + kBox);
  EXPECT_EQ(shots_->row(0, 7, 11, 71), "\xC9" + std::string(59, '\xCD') + "\xBB");
  // Border in column 11, ten blanks, then the name from column 22, where shown_at reads it.
  EXPECT_EQ(shots_->row(0, 8, 11, 71).substr(0, 14), kBox + std::string(10, ' ') + "F01");
  EXPECT_EQ(shots_->row(0, 8, 71, 71), kBox);
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(0, r), file_number(r - 7)) << r;
  EXPECT_EQ(shots_->row(0, 18, 11, 71), "\xC8" + std::string(59, '\xCD') + "\xBC");
  for (int r = 2; r <= 18; ++r) {
    // Row 6 is the gap between the header box and the list box. Column 60 lies inside both, so one
    // column serves for the other rows.
    if (r == 6) continue;
    EXPECT_EQ((*shots_)[0].at(r, 60).attr, platform::attribute(15, 1)) << r;
  }
  EXPECT_EQ(shots_->row(0, 23), std::string(80, ' '));
  EXPECT_EQ(shots_->row(0, 24),
            "          Home       End      Page Up       Page Down       F10 - Exit          ");

  // Leaving: row 23 blanked, main menu drawn, the list box stays.
  EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox);
  EXPECT_EQ(row(8, 22, 24), "F01");
  EXPECT_FALSE(file_exists("TXFILES.$$$"));
  EXPECT_EQ(runtime::program.file_specification, "*.TXZ");
}

TEST_F(DirectoryBrowser, ElevenLinesCannotBeScrolled) {
  // Ten files and the count line: one line more than the ten rows can show, and still no key may
  // move the listing.
  make_listing_of(11);
  browse("*.TXZ", {kPageDown, kEnd, kDown, kUp, kPageUp, kHome});
  // Snapshot 0 is the screen before any key; 1 to 6 follow the six keys.
  for (size_t i = 1; i <= 6; ++i) {
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(shots_->row(i, r), shots_->row(0, r)) << i << " " << r;
  }
}

TEST_F(DirectoryBrowser, TwelveLinesPageDownTwiceComesBackToTheFirstPage) {
  make_listing_of(12);
  browse("*.TXZ", {kPageDown, kPageDown});
  EXPECT_EQ(shown_at(1, 8), "F11");
  EXPECT_NE(shots_->row(1, 9, 22, 61).find("File(s)"), std::string::npos) << "line 12";
  // A short page blanks its unused rows in columns 22 to 61 only, which is why the columns beyond
  // are checked apart.
  for (int r = 10; r <= 17; ++r) EXPECT_EQ(shots_->row(1, r, 22, 61), std::string(40, ' ')) << r;
  EXPECT_EQ(shots_->row(1, 10, 62, 70), shots_->row(0, 10, 62, 70))
      << "columns 62-70 keep what was there";
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(2, r), file_number(r - 7)) << r;
}

TEST_F(DirectoryBrowser, TwentyFiveLinesPageDownAndEnd) {
  make_listing_of(25);
  browse("*.TXZ", {kPageDown, kPageDown, kEnd, kHome, kDown, kUp, kPageUp, kPageDown});
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(1, r), file_number(r + 3)) << "11-20";
  for (int r = 8; r <= 11; ++r) EXPECT_EQ(shown_at(2, r), file_number(r + 13)) << "21-24";
  EXPECT_NE(shots_->row(2, 12, 22, 61).find("File(s)"), std::string::npos) << "line 25";
  for (int r = 13; r <= 17; ++r) EXPECT_EQ(shots_->row(2, r, 22, 61), std::string(40, ' '));
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(3, r), file_number(r + 7)) << "End: 15-24";
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(4, r), file_number(r - 7)) << "Home: 1-10";
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(5, r), file_number(r - 6)) << "Down: 2-11";
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(6, r), file_number(r - 7)) << "Up: 1-10";
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(7, r), file_number(r - 7)) << "Page Up: 1";
  for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown_at(8, r), file_number(r + 3)) << "Page Down";
}

TEST_F(DirectoryBrowser, ListingIsReadUpTo256Lines) {
  // With the count line this makes 301 lines, so the listing overruns the table of 256 and the
  // count line is not among the lines read.
  for (int n = 1; n <= 300; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "G%03d.TXZ", n);
    write_file(name, {1});
  }
  browse("*.TXZ", {kEnd, kPageDown, kPageDown});
  EXPECT_EQ(shots_->row(1, 8, 22, 25), "G246") << "End: the page before line 256";
  EXPECT_EQ(shots_->row(1, 17, 22, 25), "G255");
  EXPECT_EQ(shots_->row(2, 8, 22, 25), "G256");
  for (int r = 9; r <= 17; ++r) {
    EXPECT_EQ(shots_->row(2, r, 22, 61), std::string(40, ' ')) << "past the table: " << r;
  }
  EXPECT_EQ(shots_->row(3, 8, 22, 25), "G001") << "and round to the first page";
}

TEST_F(DirectoryBrowser, ListingFileAndDotEntriesAreHidden) {
  write_file("TXFILES.BAK", {1});
  write_file("BANK.TXZ", {1});
  // An empty specification stands for *.*, which matches both files; TXFILES.BAK is left out all
  // the same, so hiding goes by the name before the extension.
  browse("", {});
  EXPECT_EQ(shots_->row(0, 4, 55, 76), kBox + "  Spec: *.*         " + kBox);
  EXPECT_EQ(shown_at(0, 8), "BAN") << shots_->row(0, 8);
  EXPECT_NE(shots_->row(0, 9, 22, 70).find("File(s)"), std::string::npos) << shots_->row(0, 9);
  EXPECT_EQ(runtime::program.file_specification, "*.*");
  EXPECT_FALSE(file_exists("TXFILES.$$$"));
}

TEST_F(DirectoryBrowser, SpecificationFieldIsPaddedToTwelveOrPrintedWhole) {
  struct Case {
    const char* spec;
    std::string line;
  };
  // The first specification fills the twelve columns exactly. The second has 13 characters and
  // pushes the border out to column 77. In the third the two UTF-8 bytes of the accented letter
  // become the one code page 437 byte 82, leaving five characters and seven blanks.
  const Case cases[] = {
      {"ABCDEFGH.TXZ", kBox + "  Spec: ABCDEFGH.TXZ" + kBox},
      {"*;touch PWNED", kBox + "  Spec: *;touch PWNED" + kBox},
      {"caf\xC3\xA9*", kBox + "  Spec: caf\x82*       " + kBox},  // typed in UTF-8
  };
  for (const Case& c : cases) {
    install();
    browse(c.spec, {});
    EXPECT_EQ(shots_->row(0, 4, 55, 55 + c.line.size() - 1), c.line);
    EXPECT_FALSE(file_exists("PWNED")) << "the file specification is never run";
  }
}

// The listing is read as text, line by line: a CR before a line end is
// dropped, a last line may lack its end, and a hidden last line leaves no
// entry behind.
TEST_F(DirectoryBrowser, ListingLinesAreReadAsText) {
  struct Case {
    const char* text;
    std::vector<std::string> shown;  // rows 8 on
  };
  // The first four lines are the heading, with the directory on the third, and entries start at
  // the fifth. In the first text "." is hidden and B.TXZ counts without a line end; the third text
  // stops inside the heading and so has no entries.
  const Case cases[] = {
      {"\r\n Volume\r\n Directory of  /banks\r\n\r\nA.TXZ\r\n.\r\nB.TXZ", {"A.T", "B.T", ""}},
      {"\n\n Directory of  /banks\n\nA.TXZ\nTXFILES.BAK\n", {"A.T", ""}},
      {"\n\n Directory of  /banks", {""}},
  };
  for (const Case& c : cases) {
    install();
    const std::string text = c.text;
    // The source refers to this pass's `text`, so it must be cleared before the pass ends.
    screens::set_listing_source([&text](const std::string&) { return text; });
    browse("", {});
    screens::set_listing_source({});
    EXPECT_EQ(shots_->row(0, 3, 55, 76), kBox + "  Dir : /banks      " + kBox) << c.text;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      std::string shown = shots_->row(0, 8 + static_cast<int>(i), 22, 24);
      EXPECT_EQ(shown, c.shown[i].empty() ? "   " : c.shown[i]) << c.text << " row " << 8 + i;
    }
  }
}

// The listing is made in memory: whatever bears the old listing file's name
// is only listed, never created, opened, truncated or deleted.
TEST_F(DirectoryBrowser, WhatBearsTheListingFilesNameIsLeftAlone) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* name;
    const char* first_line;  // the start of listing row 8
    int count_row;           // the closing line's
  };
  // In capitals the name is hidden, leaving victim.txt on row 8 and the count on row 9. In small
  // letters it is an ordinary file, listed first with its size of 4 bytes, which moves the count
  // to row 10.
  const Case cases[] = {
      {"a link to a user's file", "TXFILES.$$$", "victim   txt", 9},
      {"a user's file in another case", "txfiles.$$$", "txfiles  $$$         4", 10},
      {"a FIFO", "TXFILES.$$$", "victim   txt", 9},
  };
  for (const Case& c : cases) {
    install();
    empty_temp_dir();
    std::ofstream("victim.txt") << "keep me";
    int fifo_reader = -1;
    // The description also picks the set-up. A changed wording has to be changed here too, or the
    // case falls through to the plain file.
    if (std::string(c.what) == "a link to a user's file") {
      fs::create_symlink("victim.txt", c.name);
    } else if (std::string(c.what) == "a FIFO") {
      ASSERT_EQ(mkfifo(c.name, 0600), 0);
      // Held open, so that a writer would not wait for a reader.
      fifo_reader = open(c.name, O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fifo_reader, 0);
    } else {
      std::ofstream(c.name) << "mine";
    }
    browse("", {});
    EXPECT_EQ(shots_->row(0, 8, 22, 21 + std::strlen(c.first_line)), c.first_line) << c.what;
    EXPECT_NE(shots_->row(0, c.count_row, 22, 70).find("File(s)"), std::string::npos) << c.what;
    EXPECT_EQ(row(25), std::string(80, ' ')) << c.what;
    std::ifstream victim("victim.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep me") << c.what;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    // The iterator gives entries in no set order. Sorted, either spelling of the listing name
    // comes before victim.txt.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{c.name, "victim.txt"})) << c.what;
    // Looks at the entry itself without following a link, so a link replaced by a regular file
    // would show.
    const fs::file_status status = fs::symlink_status(c.name);
    if (fifo_reader >= 0) {
      EXPECT_EQ(status.type(), fs::file_type::fifo) << c.what;
      char byte;
      // The descriptor does not block: with nothing written, read gives 0 when no writer is open
      // or -1 when one is. A positive count would mean data had arrived.
      EXPECT_LE(read(fifo_reader, &byte, 1), 0) << "nothing was written into the FIFO";
      close(fifo_reader);
    } else if (status.type() == fs::file_type::symlink) {
      EXPECT_EQ(fs::read_symlink(c.name), "victim.txt");
    } else {
      std::ifstream mine(c.name);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine") << c.what;
    }
  }
}

// Where no file could be written, the directory is still listed, with no
// message: /proc, a working directory that has been removed, one that
// cannot be read.
TEST_F(DirectoryBrowser, DirectoriesThatCannotHoldTheListingAreListed) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* dir;
    const char* first_line;  // listing row 8; empty: any
  };
  const Case cases[] = {
      {"/proc", "/proc", ""},
      {"a removed working directory", nullptr, "Path not found"},
      {"an unreadable directory", ".", "Input/output error"},
  };
  for (const Case& c : cases) {
    install();
    empty_temp_dir();
    // A null `dir` stands for a directory that is made, entered and then removed. The removal has
    // to come after current_path, which could not enter a missing directory.
    const std::string dir = c.dir != nullptr ? c.dir : temp_dir() + "/gone";
    if (c.dir == nullptr) fs::create_directory(dir);
    fs::current_path(dir);
    if (c.dir == nullptr) fs::remove(dir);
    if (std::string(c.what) == "an unreadable directory") {
      // The injector returns the errno to fail with, or 0 to let the operation through, so only
      // listing fails here.
      platform::set_fault_injector([](platform::FileOp op, const std::string&) {
        return op == platform::FileOp::kList ? EIO : 0;
      });
    }
    browse("", {});
    // Goes back before the next case, which must not start in /proc or in a directory that no
    // longer exists.
    fs::current_path(temp_dir());
    platform::set_fault_injector({});
    // Only /proc has a path known beforehand; the others depend on the temporary directory.
    if (c.dir != nullptr && *c.dir == '/') {
      EXPECT_EQ(shots_->row(0, 3, 55, 68), kBox + "  Dir : " + c.dir) << c.what;
    }
    const std::string first = shots_->row(0, 8, 22, 70);
    // What /proc lists first varies from one system to another, so there the row just has to hold
    // something.
    if (*c.first_line != '\0') {
      EXPECT_EQ(first.substr(0, std::strlen(c.first_line)), c.first_line) << c.what;
    } else {
      EXPECT_NE(first, std::string(49, ' ')) << c.what;
    }
    EXPECT_EQ(row(25), std::string(80, ' ')) << c.what << "\n" << screen_dump();
    EXPECT_EQ(row(3, 55, 76), kBox + "     Library        " + kBox) << c.what;
  }
}

TEST_F(DirectoryBrowser, PagingKeysStayOnAtTheMainMenuUntilKeysOff) {
  make_listing_of(25);
  // F2 opens the browser from the main menu and F10 returns to it at 100 ms. Page Down at 200
  // still works on the listing, as the snapshot at 250 shows. F1 at 300 brings the help, after
  // which the same key at 400 must change nothing.
  pc().keys().press(platform::function_key(2), 1 * kMs);
  pc().keys().type("*.TXZ", true, 2 * kMs);
  pc().keys().press(platform::function_key(10), 100 * kMs);
  pc().keys().press(kPageDown, 200 * kMs);  // at the main menu
  pc().keys().press(platform::function_key(1), 300 * kMs);
  pc().keys().press(kPageDown, 400 * kMs);  // dead after the help's keys off
  pc().keys().press(platform::kEscKey, 500 * kMs);
  Snapshots shot(pc(), {250 * kMs});
  EXPECT_EQ(run_program(), 0);
  ASSERT_TRUE(shot.taken(0));
  EXPECT_EQ(shot.row(0, 3, 55, 76), kBox + "     Library        " + kBox);
  EXPECT_EQ(shot.row(0, 8, 22, 24), "F11") << "Page Down at the main menu showed 11-20";
  // Read after the program has ended, so it shows the screen as the Page Down at 400 ms and the
  // Esc left it.
  EXPECT_EQ(row(8, 11, 16), kBox + "   Th") << "the help stays: Page Down did nothing\n"
                                            << screen_dump();
}

}  // namespace
