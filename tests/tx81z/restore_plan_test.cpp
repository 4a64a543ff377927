// SPDX-License-Identifier: GPL-3.0-or-later
// What restore sends of a file's messages, decided from bytes alone.
#include "tx81z/restore_plan.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bank_files.h"
#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"

namespace tx81z {
namespace {

using Bytes = std::vector<uint8_t>;

// A whole System set-up dump: receive channel, Exclusive, memory protect.
Bytes setup_dump(uint8_t channel, bool exclusive, bool protect) {
  // The two bytes 0x00 0x25 count 37 bytes: the ten of the tag from 'L' to '0' and the 27 data
  // bytes that follow. Changing the size of `data` means changing this count.
  Bytes d{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x25, 'L', 'M', ' ', ' ', '8', '9', '7', '6', 'S', '0'};
  Bytes data(27, 0);
  data[0] = 64;
  data[1] = channel;
  data[7] = exclusive ? 1 : 0;
  data[8] = protect ? 1 : 0;
  d.insert(d.end(), data.begin(), data.end());
  d.push_back(0);
  d.push_back(kSysExEnd);
  // The checksum goes in last, once the message has its full length of 45 bytes. Until then a 0
  // holds its place, just before the F7.
  d[d.size() - 2] = bulk_checksum(d);
  return d;
}

// Joins the dumps into one file image, so a message's index in a plan is its position in this
// list.
std::vector<SysExMessage> messages_of(std::initializer_list<Bytes> dumps) {
  Bytes file;
  for (const Bytes& d : dumps) file.insert(file.end(), d.begin(), d.end());
  return find_messages(file);
}

// Channels count from 0 here. The other settings keep their defaults, which the cases below rely
// on to equal setup_dump(0, true, false).
SystemSetup on_channel_1() {
  SystemSetup s;
  s.receive_channel = 0;
  return s;
}

TEST(RestorePlan, SendsWholeDumpsWithTheSetUpsLastAndLeavesOutTheRestWithTheirReason) {
  Bytes bad_sum = test_support::voice_bank();
  // Flipping the lowest bit keeps the byte a legal data byte below 0x80, so the length and framing
  // stay right and the checksum alone is wrong.
  bad_sum[100] ^= 1;
  Bytes cut = test_support::voice_bank();
  cut.resize(200);
  const Bytes tag_only{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x25, 'L', 'M', ' ',
                       ' ',  '8',  '9',  '7',  '6',  'S',  '0', 0xF7};
  // The cut bank stands last so that the file ends inside it. The set-up stands first so that
  // sending it last shows as a change of order.
  const std::vector<SysExMessage> m = messages_of({setup_dump(0, true, false),
                                                   test_support::voice_bank(),
                                                   bad_sum,
                                                   {0xF0, 0x41, 0x10, 0xF7},
                                                   tag_only,
                                                   {0xF0, 0x43, 0x00, 0x03, 0xF7},
                                                   test_support::performance_bank(),
                                                   cut});
  const RestorePlan plan = plan_restore(m, on_channel_1(), false, 0);
  // Banks keep their file order and the set-up, message 0, moves behind them; left_out below stays
  // in file order.
  EXPECT_EQ(plan.sent, (std::vector<size_t>{1, 6, 0}));
  const std::vector<std::pair<size_t, LeftOutWhy>> expected = {
      {2, LeftOutWhy::kWrongChecksum}, {3, LeftOutWhy::kNotADump}, {4, LeftOutWhy::kWrongLength},
      {5, LeftOutWhy::kWrongLength},   {7, LeftOutWhy::kCut},
  };
  ASSERT_EQ(plan.left_out.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(plan.left_out[i].index, expected[i].first) << i;
    EXPECT_EQ(plan.left_out[i].why, expected[i].second) << i;
  }
  EXPECT_EQ(plan.device_after, 0);
}

TEST(RestorePlan, ASetUpThatChangesWhatLocksTheProgramOutWaitsForSetup) {
  const std::vector<SysExMessage> m =
      messages_of({test_support::voice_bank(), setup_dump(9, false, true)});
  // The changes are reported either way; send_setups decides only whether the set-up goes out.
  // Once it does, the program must follow the synthesizer to channel 9, or its later messages
  // would go unheard.
  for (bool send_setups : {false, true}) {
    const RestorePlan plan = plan_restore(m, on_channel_1(), send_setups, 0);
    ASSERT_EQ(plan.setups.size(), 1u);
    const std::vector<SetupChange>& c = plan.setups[0].changes;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].field, SetupField::kReceiveChannel);
    EXPECT_EQ(c[0].from, 0);
    EXPECT_EQ(c[0].to, 9);
    EXPECT_EQ(c[1].field, SetupField::kExclusive);
    EXPECT_EQ(c[2].field, SetupField::kMemoryProtect);
    EXPECT_EQ(plan.setups[0].sent, send_setups);
    EXPECT_EQ(plan.sent.size(), send_setups ? 2u : 1u);
    EXPECT_EQ(plan.left_out.size(), send_setups ? 0u : 1u);
    EXPECT_EQ(plan.device_after, send_setups ? 9 : 0);
  }
  // Unknown, the synthesizer's set-up: every setting counts as a change.
  const RestorePlan unknown = plan_restore(m, std::nullopt, false, 0);
  ASSERT_EQ(unknown.left_out.size(), 1u);
  // The reason names the missing knowledge, not a difference: with nothing to compare against,
  // `from` is empty in the change.
  EXPECT_EQ(unknown.left_out[0].why, LeftOutWhy::kSetupUnchecked);
  EXPECT_EQ(unknown.setups[0].changes.size(), 3u);
  EXPECT_FALSE(unknown.setups[0].changes[0].from.has_value());
}

// Each set-up is checked against what the set-ups sent before it leave; an
// omni set-up leaves the program on its own channel.
TEST(RestorePlan, SetUpsAreCheckedInTurn) {
  // The first set-up matches the known one and goes without leave. The second asks for 16, omni,
  // which differs from the 0 just sent, so it is held back.
  const std::vector<SysExMessage> m =
      messages_of({setup_dump(0, true, false), setup_dump(16, true, false)});
  const RestorePlan plan = plan_restore(m, on_channel_1(), false, 3);
  EXPECT_TRUE(plan.setups[0].sent);
  EXPECT_FALSE(plan.setups[1].sent);
  const RestorePlan sent = plan_restore(m, on_channel_1(), true, 3);
  // The 3 passed in comes back: 16 is no channel a message could be addressed to, as those run
  // from 0 to 15.
  EXPECT_EQ(sent.device_after, 3);
}

}  // namespace
}  // namespace tx81z
