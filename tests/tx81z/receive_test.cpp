// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/receive.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/dos_files.h"

namespace tx81z {
namespace {

TEST(DefaultExtension, Table) {
  struct Case {
    const char* typed;
    const char* name;
  };
  const Case cases[] = {
      {"bank", "bank.TXZ"},
      {"ABCDEFGH", "ABCDEFG.TXZ"},
      {"ABCDEFG", "ABCDEFG.TXZ"},
      {"MY.BNK", "MY.BNK"},
      {"bank.", "bank."},
      // The cut and the extension concern the last component alone.
      {"C:\\TX\\BANK1", "C:\\TX\\BANK1.TXZ"},
      {"banks/newbank", "banks/newbank.TXZ"},
      {"/data/aud/x", "/data/aud/x.TXZ"},
      {"banks/ABCDEFGH", "banks/ABCDEFG.TXZ"},
      {"..\\BANK", "..\\BANK.TXZ"},  // a "." in a directory part is no extension
      {"v1.0/bank", "v1.0/bank.TXZ"},
      {"tx/my.bnk", "tx/my.bnk"},
      {"\xC3\xA9t\xC3\xA9 2024", "\xC3\xA9t\xC3\xA9 202.TXZ"},  // seven characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.typed), c.name) << c.typed;
  for (const char* typed : {"/", "banks/", "C:\\TX\\"}) {
    try {
      const std::string name = with_default_extension(typed);
      ADD_FAILURE() << typed << " gave " << name;
    } catch (const platform::DiskError& error) {
      EXPECT_EQ(error.code, platform::dos_error::kBadFileName) << typed;
    }
  }
}

}  // namespace
}  // namespace tx81z
