// The built-in "dir" keeps the layout the directory browser reads whatever
// the names hold: one entry a line, and the directory on its third line,
// even when a directory's name holds a line end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_files.h"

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

}  // namespace
}  // namespace platform
