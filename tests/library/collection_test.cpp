// SPDX-License-Identifier: GPL-3.0-or-later
// The voice index of a collection: what it lists, the same-sound marks,
// filtering as one types, the orders, reading in the background.

#include "library/collection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "library/library_files.h"
#include "support/fixture.h"
#include "support/small_collection.h"
#include "tx81z/bank_reader.h"

namespace library {
namespace {

class CollectionTest : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    test_support::write_small_collection();
  }

  // "FILE SLOT NAME KIND SAME" for each row of the view.
  static std::vector<std::string> lines(const Collection& c, const VoiceView& view) {
    std::vector<std::string> out;
    for (size_t r = 0; r < view.size(); ++r) {
      const uint32_t i = view.at(r);
      const IndexedVoice& v = c.voice(i);
      out.push_back(c.file_path(v.file) + " " + c.slot_label(i) + " " +
                    std::string(v.shown_name()) +
                    (v.kind == VoiceKind::kDX21Family ? " DX" : " TX") + (v.same ? " =" : ""));
    }
    return out;
  }
};

TEST_F(CollectionTest, ListsEveryVoiceOfTheBanksFoundWithoutFollowingLinks) {
  Collection c;
  c.read({"."});
  EXPECT_FALSE(c.reading());
  EXPECT_EQ(c.size(), 96u);
  EXPECT_EQ(c.files_with_voices(), 2u);  // notes.txt has none, link.syx is not followed
  EXPECT_EQ(c.files_walked(), 3u);
  VoiceView view(c);
  view.set_order(VoiceOrder::kByFile);
  const std::vector<std::string> all = lines(c, view);
  EXPECT_EQ(all.front(), "./a.syx V01 ALPHA 01 TX");
  EXPECT_EQ(all[32 + 2], "./sub/b.syx V03 Bravo 03 TX =");
  EXPECT_EQ(all[64], "./sub/b.syx 2:V01 DX 01 DX =");
  EXPECT_EQ(all.back(), "./sub/b.syx 2:V32 DX 32 DX =");
}

// The marks are those of `dups`: every voice in a group of the same sound.
TEST_F(CollectionTest, MarksTheSameSoundsAsDupsGroupsThem) {
  Collection c;
  c.read({"."});
  std::vector<tx81z::SoundKey> keys;
  std::ostringstream err;
  walk_library({"."}, err, [&](const LibraryFile& file) {
    for (const LabelledSlot& slot : labelled_slots(file.messages)) {
      if (slot.slot.sound) keys.push_back(*slot.slot.sound);
    }
  });
  ASSERT_EQ(keys.size(), c.size());
  std::vector<bool> grouped(keys.size());
  for (const auto& group : tx81z::same_sound_groups(keys)) {
    for (size_t i : group) grouped[i] = true;
  }
  for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c.voice(i).same, grouped[i]) << i;
  EXPECT_TRUE(c.voice(4).same);   // a.syx V05
  EXPECT_FALSE(c.voice(5).same);  // a.syx V06
}

TEST_F(CollectionTest, FiltersByNameIgnoringCaseAsOneTypesAndTakesLettersBack) {
  Collection c;
  c.read({"."});
  VoiceView view(c);
  view.set_order(VoiceOrder::kByFile);
  struct Case {
    const char* typed;
    size_t rows;
  };
  // Typed one after the other: each row set must be what a fresh view
  // filtering that text finds.
  const Case cases[] = {{"b", 32},       {"BR", 32},      {"bravo ", 32},  {"bravo 0", 9},
                        {"bravo 01", 1}, {"brav", 32},    {"b", 32},       {"", 96},
                        {"0", 36},       {"01", 3},       {"x 1", 10},     {" 1", 30},
                        {"a 0", 9},      {"ALPHA 32", 1}, {"alpha 321", 0}};
  for (const Case& test : cases) {
    view.set_filter(test.typed);
    VoiceView fresh(c);
    fresh.set_order(VoiceOrder::kByFile);
    fresh.set_filter(test.typed);
    EXPECT_EQ(lines(c, view), lines(c, fresh)) << test.typed;
    EXPECT_EQ(view.size(), test.rows) << test.typed;
  }
}

TEST_F(CollectionTest, SortsByNameByFileAndBySameness) {
  Collection c;
  c.read({"."});
  VoiceView view(c);
  view.set_filter("3");  // ALPHA 03, 13, 23, 30-32; Bravo the same; DX the same
  view.set_order(VoiceOrder::kByName);
  std::vector<std::string> by_name = lines(c, view);
  ASSERT_EQ(by_name.size(), 18u);
  EXPECT_EQ(by_name[0], "./a.syx V03 ALPHA 03 TX");
  EXPECT_EQ(by_name[6], "./sub/b.syx V03 Bravo 03 TX =");  // case ignored: after ALPHA
  EXPECT_EQ(by_name[12], "./sub/b.syx 2:V03 DX 03 DX =");

  view.set_filter("");
  view.set_order(VoiceOrder::kBySameness);
  std::vector<std::string> by_sound = lines(c, view);
  ASSERT_EQ(by_sound.size(), 96u);
  // The groups in the order their sounds first appear, then the rest.
  EXPECT_EQ(by_sound[0], "./a.syx V05 ALPHA 05 TX =");
  EXPECT_EQ(by_sound[1], "./sub/b.syx V03 Bravo 03 TX =");
  EXPECT_EQ(by_sound[2], "./sub/b.syx 2:V01 DX 01 DX =");
  EXPECT_EQ(by_sound[3], "./sub/b.syx 2:V26 DX 26 DX =");
  EXPECT_EQ(by_sound[14 + 2], "./a.syx V01 ALPHA 01 TX");  // 7 pairs of DX voices
}

TEST_F(CollectionTest, ReadingInTheBackgroundFindsWhatReadingAtOnceFinds) {
  Collection at_once;
  at_once.read({"."});
  Collection background;
  background.start_reading({"."});
  VoiceView view(background);
  view.set_filter("o 0");
  while (background.reading()) {
    if (background.take_found()) view.take_new_voices();
  }
  view.resort();
  VoiceView expected(at_once);
  expected.set_filter("o 0");
  EXPECT_EQ(lines(background, view), lines(at_once, expected));
  EXPECT_EQ(view.size(), 9u);
}

TEST_F(CollectionTest, ReadsARecordAgainAndTellsWhenItsFileChanged) {
  Collection c;
  c.read({"sub/b.syx", "a.syx"});
  std::string why;
  const std::optional<VoiceFromFile> dx = c.record_of(32 + 4, why);  // 2:V05
  ASSERT_TRUE(dx) << why;
  EXPECT_EQ(dx->model, tx81z::VoiceBankModel::kDX21Family);
  EXPECT_EQ(std::string(dx->record.begin() + 57, dx->record.begin() + 67), "DX 05     ");

  test_support::write_bytes("a.syx", test_support::voice_bank("OTHER"));
  EXPECT_FALSE(c.record_of(64, why));
  EXPECT_EQ(why, "changed since it was read");
  std::filesystem::remove("a.syx");
  EXPECT_FALSE(c.record_of(64, why));
  EXPECT_EQ(why, "No such file or directory");
}

// After its slot was written, an entry takes the name and sound the slot
// holds now: the view finds it by the new name, and the same-sound marks
// follow the sound it left and the one it joined.
TEST_F(CollectionTest, ReadsAnEntryAgainWithTheNameAndSoundItsSlotHoldsNow) {
  Collection c;
  c.read({"a.syx", "sub/b.syx"});
  ASSERT_TRUE(c.voice(4).same);  // a.syx V05 is the sound of sub/b.syx V03
  std::vector<uint8_t> a = read_file("a.syx");
  test_support::voice_record(a, 5)[1] = 9;  // a sound of its own
  test_support::put_text(a, tx81z::voice_name_offset(5), "NEW NAME  ");
  // V07 the sound of sub/b.syx V10.
  const std::vector<uint8_t> b = test_support::distinct_bank("Bravo", 2);
  const uint8_t* b10 = b.data() + 6 + 9 * tx81z::kVoiceRecordSize;
  std::copy(b10, b10 + 57, test_support::voice_record(a, 7));
  std::copy(b10 + 73, b10 + 84, test_support::voice_record(a, 7) + 73);
  test_support::close_dump(a);
  test_support::write_bytes("a.syx", a);

  std::string why;
  const std::optional<VoiceFromFile> v05 = c.read_again(4, why);
  ASSERT_TRUE(v05) << why;
  EXPECT_EQ(std::string(v05->record.begin() + 57, v05->record.begin() + 67), "NEW NAME  ");
  EXPECT_EQ(c.voice(4).shown_name(), "NEW NAME");
  EXPECT_FALSE(c.voice(4).same);
  EXPECT_FALSE(c.voice(32 + 2).same);
  ASSERT_TRUE(c.read_again(6, why)) << why;
  EXPECT_EQ(c.voice(6).shown_name(), "ALPHA 07");
  EXPECT_TRUE(c.voice(6).same);
  EXPECT_TRUE(c.voice(32 + 9).same);
  EXPECT_TRUE(c.record_of(4, why)) << why;  // the entry stands for what the slot holds now

  VoiceView view(c);
  view.set_filter("new n");
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view.at(0), 4u);
  view.set_order(VoiceOrder::kBySameness);
  view.set_filter("");
  EXPECT_EQ(c.voice(view.at(0)).shown_name(), "ALPHA 07");
  EXPECT_EQ(c.voice(view.at(1)).shown_name(), "Bravo 10");

  // A file without the slot, a file gone: the entry stays as it was.
  test_support::write_bytes("a.syx", test_support::performance_bank());
  EXPECT_FALSE(c.read_again(4, why));
  EXPECT_EQ(why, "changed since it was read");
  std::filesystem::remove("a.syx");
  EXPECT_FALSE(c.read_again(4, why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(c.voice(4).shown_name(), "NEW NAME");
}

}  // namespace
}  // namespace library
