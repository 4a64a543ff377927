// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Ascii, OnlyAsciiLettersChangeCase) {
  // "é" is the UTF-8 bytes C3 A9; neither byte is touched.
  EXPECT_EQ(platform::ascii_upper(std::string("voice-1 \xC3\xA9z@[`{")), "VOICE-1 \xC3\xA9Z@[`{");
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool lower = b >= 'a' && b <= 'z';
    const bool upper = b >= 'A' && b <= 'Z';
    EXPECT_EQ(platform::ascii_upper(c), lower ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(platform::ascii_lower(c), upper ? static_cast<char>(b + 32) : c) << b;
  }
}

}  // namespace
