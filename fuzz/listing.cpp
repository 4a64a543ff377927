// SPDX-License-Identifier: GPL-3.0-or-later
// The directory browser reading any listing: the listing the built-in "dir"
// makes is replaced, as the browser reads it, by the input, and the browser
// is paged with keys the input chooses. It must show its box, come back to
// the main menu on Esc and write no file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "screens/directory_browser.h"
#include "support/harness.h"

namespace {

using fuzz_support::kMs;
using fuzz_support::kSecond;
using fuzz_support::require;

constexpr size_t kMostKeys = 64;

const uint8_t* listing_data = nullptr;
size_t listing_size = 0;

// Stands in for the command interpreter: whatever the file specification, the
// browser reads the input.
std::string replace_listing(const std::string&) {
  return std::string(reinterpret_cast<const char*>(listing_data), listing_size);
}

const platform::PcKey kScrollKeys[] = {
    {platform::scan::kHome, 0, 0},   {platform::scan::kEnd, 0, 0},
    {platform::scan::kPageUp, 0, 0}, {platform::scan::kPageDown, 0, 0},
    {platform::scan::kDown, 0, 0},   {platform::scan::kUp, 0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte says how many of the last bytes are keys.
  size_t keys = data[0] % (kMostKeys + 1);
  if (keys > size - 1) keys = size - 1;
  listing_data = data + 1;
  listing_size = size - 1 - keys;
  const uint8_t* key_bytes = data + 1 + listing_size;

  fuzz_support::enter_scratch_directory();
  fuzz_support::Session session;
  screens::set_listing_source(replace_listing);
  session.type("", 100 * kMs);
  int64_t at = kSecond;
  for (size_t i = 0; i < keys; ++i, at += 10 * kMs) {
    session.press(kScrollKeys[key_bytes[i] % 6], at);
  }
  session.press(platform::kEscKey, at + kSecond);
  const int status = session.run_guarded(screens::open_directory_browser);
  screens::set_listing_source({});

  require(status == 0, "the browser ended the program with status " + std::to_string(status));
  require(fuzz_support::directory_names().empty(), "the browser wrote a file");
  require(session.pc().screen().text(4, 55, 76) == "\xBA     Main Menu      \xBA",
          "Esc did not bring the main menu back");
  return 0;
}
