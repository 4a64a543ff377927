// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in "dir" keeps the layout the directory browser reads whatever
// the names hold: one entry a line, and the directory on its third line,
// even when a directory's name holds a line end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ListingLines, ADirectoryNameWithALineEndStaysOnTheDirectoryLine) {
  char pattern[] = "/tmp/patchferry-listing-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  const std::string real_top = fs::canonical(top).string();
  const fs::path old_dir = fs::current_path();
  fs::create_directory(top / "a\nb\x1d");
  std::ofstream(top / "a\nb\x1d" / "BANK.TXZ") << "x";
  fs::current_path(top / "a\nb\x1d");

  std::vector<std::string> lines;
  std::istringstream in(directory_listing_text(""));
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  fs::current_path(old_dir);
  fs::remove_all(top);
  ASSERT_EQ(lines.size(), 8u);  // four lines, ".", "..", the bank, the total
  EXPECT_EQ(lines[2], " Directory of  " + real_top + "/a?b?");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[6].substr(0, 12), "BANK     TXZ");
}

// Listing lines are screen text: a UTF-8 name is shown one CP437 byte a
// character, so the 8.3 columns line up; control characters, characters
// the code page lacks, bytes that are not UTF-8 and the glyphs CP437 keeps
// below 0x20 (U+25D9 is 0x0A, a line end) are shown as "?".
TEST(ListingLines, NamesAreShownInCp437ACharacterAColumn) {
  char pattern[] = "/tmp/patchferry-listing-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  const fs::path old_dir = fs::current_path();
  for (const char* name :
       {"caf\xC3\xA9.TXZ", "\xE2\x82\xACuro.syx", "\x1b]2;X\x07.txz", "\xFF\xFE.bin",
        "a\xE2\x97\x99"
        "b.txz"}) {
    std::ofstream(top / name) << "x";
  }
  fs::current_path(top);
  std::vector<std::string> names;
  std::istringstream in(directory_listing_text(""));
  for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, 12));
  fs::current_path(old_dir);
  fs::remove_all(top);

  for (const char* shown :
       {"caf\x82     TXZ", "?uro     syx", "?]2;X?   txz", "??       bin", "a?b      txz"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), shown), names.end()) << shown;
  }
}

}  // namespace
}  // namespace platform
