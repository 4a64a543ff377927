// SPDX-License-Identifier: GPL-3.0-or-later
// The file-specification matcher and the built-in directory lister on any
// specification: a name always matches itself when the pattern has no
// wildcard, case never matters, "*" and "*.*" match every name, and the
// listing of the current directory shows exactly the names the matcher
// accepts, in the layout the directory browser reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"
#include "support/harness.h"

namespace {

using fuzz_support::require;

// The files of the directory being listed; odd names on purpose.
const char* const kFiles[] = {"BANK.TXZ", "bank2.txz",   "README",          "a.b.c", "NOEXT.",
                              "x y.syx",  "TXFILES.$$$", "Long Name.sysex", "?"};

std::string folded(std::string text, bool to_upper) {
  for (char& c : text) {
    if (to_upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!to_upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool has_wildcard(const std::string& text) { return text.find_first_of("*?") != text.npos; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char b : text) {
    if (b == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += b;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Lists the scratch directory with `spec` and checks the listing against
// the matcher, for specifications that name neither another directory nor a
// directory part.
void check_listing(const std::string& spec) {
  fuzz_support::enter_scratch_directory();
  for (const char* name : kFiles) fuzz_support::write_file(name, nullptr, 0);
  const std::vector<std::string> lines = lines_of(platform::directory_listing_text(spec));
  require(lines.size() >= 5, "a listing of fewer than five lines");
  require(lines[0].empty() && lines[3].empty(), "the listing's blank lines moved");
  require(lines[2].rfind(" Directory of  ", 0) == 0, "no directory line");
  for (const std::string& line : lines) {
    for (char c : line) require(static_cast<unsigned char>(c) >= 0x20, "a control byte listed");
  }

  std::string pattern = spec;
  pattern.erase(0, pattern.find_first_not_of(" \t"));
  pattern.erase(pattern.find_last_not_of(" \t") + 1);
  if (pattern.find_first_of("/\\") != pattern.npos) return;
  if (!has_wildcard(pattern) && (pattern == "." || pattern == "..")) return;
  if (pattern.empty()) pattern = "*";
  size_t expected = 0;
  for (const char* name : {".", ".."}) expected += platform::wildcard_match(pattern, name);
  for (const char* name : kFiles) expected += platform::wildcard_match(pattern, name);
  // The entries, then the summary line, or one line saying nothing matched.
  const size_t listed = expected == 0 ? 0 : lines.size() - 5;
  require(listed == expected, "the listing and the matcher disagree about " + spec);
  if (expected == 0) require(lines.size() == 5, "lines under an empty listing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pattern and name, split at the first zero byte.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string pattern = input.substr(0, split);
  const std::string name = split == input.npos ? pattern : input.substr(split + 1);

  const bool matched = platform::wildcard_match(pattern, name);
  require(matched == platform::wildcard_match(folded(pattern, true), folded(name, false)),
          "case changed the answer");
  require(matched == platform::wildcard_match(folded(pattern, false), folded(name, true)),
          "case changed the answer");
  if (!has_wildcard(pattern)) require(platform::wildcard_match(pattern, pattern), "no self-match");
  require(platform::wildcard_match("*", name), "\"*\" left a name out");
  require(platform::wildcard_match("*.*", name), "\"*.*\" left a name out");
  if (!has_wildcard(name) && name.find('\0') == name.npos) {
    require(platform::wildcard_match(name, name), "no self-match");
  }

  if (split == input.npos && pattern.size() < 256) check_listing(pattern);
  return 0;
}
