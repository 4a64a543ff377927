// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing a bank sent with the bank read back: what the synthesizer keeps
// counts, what it fills in itself does not.
#include "tx81z/verify.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/sent_form.h"
#include "support/bank_files.h"
#include "tx81z/formats.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Voices count from 1 and their records follow a 6-byte header, so byte 57 of voice 2 lies at 6 +
// 128 + 57 = 191.
size_t voice_byte(int voice, size_t position) {
  return 6 + static_cast<size_t>(voice - 1) * tx81z::kVoiceRecordSize + position;
}
// Performance records start 16 bytes into their own dump. In an All-Data bank that dump follows
// the voice dump, so dump_start carries the voice dump's length; a bank of performances alone
// leaves it at 0.
size_t performance_byte(int performance, size_t position, size_t dump_start = 0) {
  return dump_start + 16 + static_cast<size_t>(performance - 1) * tx81z::kPerformanceRecordSize +
         position;
}

TEST(CompareKept, CountsWhatTheSynthesizerKeeps) {
  const size_t all_data_performances = tx81z::kVoiceDumpSize;
  struct Case {
    const char* what;
    Bytes sent;
    std::function<void(Bytes&)> change;  // made to the bank read back
    std::vector<int> voices;
    std::vector<int> performances;
  };
  const Case cases[] = {
      {"a Voice bank as sent back", test_support::voice_bank(), [](Bytes&) {}, {}, {}},
      {"an All-Data bank as sent back", test_support::all_data_bank(), [](Bytes&) {}, {}, {}},
      {"the pitch EG and bytes 84-127 are filled in",
       test_support::voice_bank(),
       [](Bytes& b) {
         // Bytes 67-72 are the pitch EG and 84-127 the tail of the record. Both get changed here,
         // yet neither voice 4 nor voice 5 may be reported.
         for (size_t p = 67; p < 73; ++p) b[voice_byte(4, p)] = 99;
         for (size_t p = 84; p < 128; ++p) b[voice_byte(5, p)] = 0x55;
       },
       {},
       {}},
      {"a name differs",
       test_support::voice_bank(),
       [](Bytes& b) { b[voice_byte(2, 57)] = 'X'; },
       {2},
       {}},
      {"the last name byte differs",
       test_support::voice_bank(),
       [](Bytes& b) { b[voice_byte(32, 66)] = 'X'; },
       {32},
       {}},
      {"a kept extra differs",
       test_support::voice_bank(),
       [](Bytes& b) {
         // Bytes 73 and 83 are the two ends of the extras, lying between the ignored pitch EG and
         // the ignored tail, and byte 0 is the start of the record. A kept range one byte too
         // short at any of these places fails here.
         b[voice_byte(7, 73)] ^= 0x01;
         b[voice_byte(8, 83)] ^= 0x01;
         b[voice_byte(9, 0)] ^= 0x01;
       },
       {7, 8, 9},
       {}},
      {"OP1's EG shift goes out as 0",
       test_support::voice_bank(),
       [](Bytes& b) { b[voice_byte(3, 79)] &= 0x0F; },
       {},
       {}},
      {"a performance beyond the 24 real ones",
       test_support::performance_bank(),
       [](Bytes& b) { b[performance_byte(25, 0)] ^= 0x01; },
       {},
       {}},
      {"performances differ",
       test_support::performance_bank(),
       [](Bytes& b) {
         // The first and the last of the 24 real performances are changed, so a count that is off
         // by one at either end shows.
         b[performance_byte(1, 0)] ^= 0x01;
         b[performance_byte(24, 75)] = 'X';
       },
       {},
       {1, 24}},
      {"an All-Data bank's performance differs",
       test_support::all_data_bank(),
       [all_data_performances](Bytes& b) {
         b[performance_byte(3, 66, all_data_performances)] = 'X';
       },
       {},
       {3}},
      {"nothing came back",
       test_support::voice_bank(),
       [](Bytes& b) { b.clear(); },
       std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
       {}},
      {"the back is cut short",
       test_support::performance_bank(),
       [](Bytes& b) { b.resize(performance_byte(23, 0)); },
       {},
       {23, 24}},
  };
  for (const Case& c : cases) {
    // The bank read back starts as the simulated synthesizer's form of the bank sent, and the
    // case's change comes on top. With no change made, both lists must therefore stay empty.
    Bytes back = sim::kept_form(c.sent);
    c.change(back);
    const tx81z::KeptDifference d = tx81z::compare_kept(c.sent, back);
    // Both lists are checked in every case, so a voice difference reported as a performance, or
    // the other way round, fails too.
    EXPECT_EQ(d.voices, c.voices) << c.what;
    EXPECT_EQ(d.performances, c.performances) << c.what;
  }
}

TEST(CompareKept, TheSwitchesAndChorusCountAsTheySendBack) {
  Bytes sent = test_support::voice_bank();
  // These three bytes are ones where the form sent back may differ from the form sent. The
  // comparison has to allow for that on its own, as the sent bytes are passed in unconverted.
  sent[voice_byte(1, 48)] = 0x16;  // chorus, SU and PO set
  sent[voice_byte(2, 48)] = 0x00;  // neither foot switch
  sent[voice_byte(3, 79)] = 0x35;  // OP1 EG shift set
  EXPECT_FALSE(tx81z::compare_kept(sent, sim::kept_form(sent)).any());
}

TEST(CompareKept, ComparesOnlyTheVoicesSentAndCountsThem) {
  Bytes short_bank = test_support::voice_bank();
  // Bytes 4 and 5 hold the byte count in 7-bit halves: 0x10 then 0x00 is 16 * 128 = 2048 bytes, or
  // 16 voices. The other 16 records are still in the vector, so it is the count that limits the
  // comparison, not the length.
  short_bank[4] = 0x10;  // a 16-voice bank
  const Bytes back = test_support::voice_bank("OTHER");
  const tx81z::KeptDifference d = tx81z::compare_kept(short_bank, back);
  EXPECT_EQ(d.voices_compared, 16);
  EXPECT_EQ(d.voices.size(), 16U);
  // all() refers to the voices compared: 16 of 16 differ, though the bank read back holds 32.
  EXPECT_TRUE(d.all());

  const tx81z::KeptDifference all_data =
      tx81z::compare_kept(test_support::all_data_bank(), Bytes{});
  // An empty read-back still counts each record sent as compared, and as different, rather than as
  // skipped.
  EXPECT_EQ(all_data.voices_compared, 32);
  EXPECT_EQ(all_data.performances_compared, 24);
  EXPECT_TRUE(all_data.all());
}

// No difference means the bank is held only when every voice (and
// performance) of every bank sent was compared.
TEST(CompareKept, IsCompleteOnlyWhenEveryRecordOfEveryBankSentWasCompared) {
  // The count 0x20 0x00 announces 4096 bytes, or 32 voices, but the end byte follows at once.
  const Bytes header_only{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00, 0xF7};
  Bytes cut_after_7 = test_support::voice_bank();
  // Cutting where voice 8 starts leaves seven whole records, and the 0xF7 added next closes the
  // message again.
  cut_after_7.resize(voice_byte(8, 0));
  cut_after_7.push_back(0xF7);
  Bytes no_count = test_support::voice_bank();
  no_count[4] = 0x00;
  Bytes performances_cut = test_support::all_data_bank();
  // The voice dump stays whole and ten performances remain, so the shortfall is reported for
  // performances, not voices.
  performances_cut.resize(performance_byte(11, 0, tx81z::kVoiceDumpSize));
  struct Case {
    const char* what;
    Bytes sent;
    const char* incomplete;  // empty: complete
  };
  const Case cases[] = {
      {"a Voice bank", test_support::voice_bank(), ""},
      {"an All-Data bank", test_support::all_data_bank(), ""},
      {"a Performance bank", test_support::performance_bank(), ""},
      {"a header alone", header_only, "the bank sent holds 0 of 32 voices"},
      {"a bank cut after voice 7", cut_after_7, "the bank sent holds 7 of 32 voices"},
      {"a byte count of 0", no_count, "the bank sent holds 0 of 32 voices"},
      {"performances cut after 10", performances_cut, "the bank sent holds 10 of 24 performances"},
      {"no bank", Bytes{0xF0, 0x43, 0x10, 0x7E, 0xF7}, "no Voice or Performance bank was sent"},
  };
  for (const Case& c : cases) {
    // Read back as sent: nothing the comparison sees differs.
    const tx81z::KeptDifference d = tx81z::compare_kept(c.sent, c.sent);
    // No difference is found even for the cut banks, which is why complete() has to be asked as
    // well as any().
    EXPECT_FALSE(d.any()) << c.what;
    EXPECT_EQ(d.complete(), std::string(c.incomplete).empty()) << c.what;
    EXPECT_EQ(tx81z::incomplete_text(d), c.incomplete) << c.what;
  }
}

TEST(DifferingText, NamesRangesAndKinds) {
  tx81z::KeptDifference d;
  // Neighbouring numbers join into a range, even when there are only two, as in 9-10, while 7
  // stands alone.
  d.voices = {1, 2, 3, 7, 9, 10};
  EXPECT_EQ(tx81z::differing_text(d), "voices 1-3, 7, 9-10");
  d.performances = {2};
  EXPECT_EQ(tx81z::differing_text(d), "voices 1-3, 7, 9-10 and performance 2");
  d.voices = {};
  d.performances = {4, 5};
  EXPECT_EQ(tx81z::differing_text(d), "performances 4-5");
}

}  // namespace
