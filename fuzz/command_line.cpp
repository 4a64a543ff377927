// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line splitter on any text and any word limit: at most the
// limit of words, none empty, none holding a separator or a small letter,
// and together the text's own characters up to its end mark, in order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/batch_send.h"
#include "support/harness.h"

namespace {

using fuzz_support::require;

bool separates(char c) { return c == ' ' || c == '\t'; }
bool ends(char c) { return c == '\r' || c == '\0'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte is the word limit, read as a signed number so that
  // negative limits are tried too.
  const int limit = static_cast<int8_t>(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const app::CommandLineWords words = app::split_command_line(text, limit);

  int allowed = limit < 0 ? 0 : limit;
  if (allowed > app::kMaxCommandLineWords) allowed = app::kMaxCommandLineWords;
  require(words.count >= 0 && words.count <= allowed, "word count beyond the limit");
  require(words.word[0].empty(), "word 0 is used");

  std::string joined;
  for (int i = 1; i <= app::kMaxCommandLineWords; ++i) {
    const std::string& w = words.word[i];
    if (i > words.count) {
      require(w.empty(), "a word past the count");
      continue;
    }
    require(!w.empty(), "an empty word");
    for (char c : w) {
      require(!separates(c) && !ends(c) && !(c >= 'a' && c <= 'z'), "a word holds " + w);
    }
    joined += w;
  }

  // The text's characters up to its end mark, without separators, upper-cased.
  std::string expected;
  int seen_words = 0;
  bool in_word = false;
  for (char c : text) {
    if (ends(c)) break;
    if (separates(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      ++seen_words;
      in_word = true;
    }
    if (seen_words > allowed) break;
    expected += upper(c);
  }
  require(words.count == (seen_words < allowed ? seen_words : allowed), "words miscounted");
  require(joined == expected, "the words are not the text's own characters");
  return 0;
}
