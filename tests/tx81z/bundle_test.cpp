// SPDX-License-Identifier: GPL-3.0-or-later
// A bundle's parts as a listing tells them, and the names of performances
// and voice numbers.

#include "tx81z/bundle.h"

#include <gtest/gtest.h>

namespace tx81z {
namespace {

VoiceRecord named_voice(const char* name) {
  VoiceRecord r = initialised_voice();
  std::copy_n(name, kNameLength, r.begin() + kVoiceNameOffset);
  return r;
}

// "DUO" plays I03 on instruments 1 and 3, the preset B05 on 2, and I20 on
// an instrument without notes.
Bundle duo() {
  Bundle b;
  const int voices[] = {2, 64 + 4, 2, 19};
  const int notes[] = {2, 2, 4, 0};
  for (int i = 0; i < 4; ++i) {
    set_value(b.performance, instrument_param(PerfParam::kMaxNotes, i + 1), notes[i]);
    set_value(b.performance, instrument_param(PerfParam::kVoice, i + 1), voices[i]);
  }
  set_performance_name(b.performance, "DUO");
  b.voices.push_back({2, named_voice("WARM PAD  ")});
  return b;
}

TEST(BundleParts, AListingTellsWhatEachVoiceOfABundleIsFor) {
  const std::vector<uint8_t> bytes = bundle_file_bytes(duo());
  EXPECT_EQ(bundle_parts_text(scan_sysex(bytes)),
            (std::vector<std::string>{
                "bundle: performance \"DUO\" with 1 internal voice",
                "bundle: I03 \"WARM PAD\" (voice 1 of the bundle) for instruments 1 and 3",
                "bundle: B05 preset voice for instrument 2",
            }));
  // A voice number no TX81Z has is told as a number.
  Bundle odd = duo();
  odd.performance.pced[12 * 1 + 1] = 1;
  odd.performance.pced[12 * 1 + 2] = 160 - 128;
  EXPECT_EQ(bundle_parts_text(scan_sysex(bundle_file_bytes(odd))).back(),
            "bundle: #160 preset voice for instrument 2");
  // A performance edit buffer whose voices are not with it is no bundle.
  const std::vector<uint8_t> alone(bytes.begin(), bytes.begin() + kPerformanceEditDumpSize);
  EXPECT_TRUE(bundle_parts_text(scan_sysex(alone)).empty());
  std::string why;
  EXPECT_FALSE(read_bundle(scan_sysex(alone), why));
  EXPECT_EQ(why, "its performance plays 1 internal voice but it holds 0: not a whole bundle");
}

TEST(BundleParts, PerformanceSlotsAndVoiceNumbersAreNamedAsTheSynthesizerNamesThem) {
  const struct {
    const char* text;
    int bank, number;  // number 0: refused
  } slots[] = {{"5", 1, 5},   {"P05", 1, 5}, {"p24", 1, 24}, {"2:P01", 2, 1}, {"0", 1, 0},
               {"P25", 1, 0}, {"V05", 1, 0}, {"P", 1, 0},    {"0:P1", 1, 0},  {"x:P1", 1, 0}};
  for (const auto& s : slots) {
    const std::optional<PerformanceSlot> slot = parse_performance_slot(s.text);
    ASSERT_EQ(slot.has_value(), s.number != 0) << s.text;
    if (slot) {
      EXPECT_EQ(slot->bank, s.bank) << s.text;
      EXPECT_EQ(slot->number, s.number) << s.text;
    }
  }
  const std::pair<int, const char*> labels[] = {{0, "I01"},   {31, "I32"},  {32, "A01"},
                                                {127, "C32"}, {128, "D01"}, {159, "D32"}};
  for (const auto& [voice, label] : labels) EXPECT_EQ(voice_number_text(voice), label);
}

}  // namespace
}  // namespace tx81z
