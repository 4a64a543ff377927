// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/bank_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/links/midi_link.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/frame.h"
#include "screens/snapshots.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/kept_voice.h"

namespace screens {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::function_key;
using tx81z::VoiceRecord;

constexpr int64_t kMs = 1000;
constexpr platform::PcKey kUp{platform::scan::kUp, 0, platform::kShiftNone};
constexpr platform::PcKey kDown{platform::scan::kDown, 0, platform::kShiftNone};
constexpr platform::PcKey kEnd{platform::scan::kEnd, 0, platform::kShiftNone};
constexpr platform::PcKey kHome{platform::scan::kHome, 0, platform::kShiftNone};
constexpr platform::PcKey kPageDown{platform::scan::kPageDown, 0, platform::kShiftNone};
const std::string kSide(1, '\xBA');
const std::string kFree = "\xFA\xFA free \xFA\xFA";

VoiceRecord voice_of(const Bytes& bank, int number) {
  VoiceRecord r;
  std::copy_n(bank.begin() + 6 + (number - 1) * 128, 128, r.begin());
  return r;
}

// The test's screen: the box at rows 4-21, columns 45-76, the bar on row
// 24, and a key for each operation. F1 puts the next voice of the source
// bank into the next free slot, F2 at the cursor.
BankBox* box = nullptr;
Bytes source;
int next_voice = 1;

void draw_bar() {
  print_at(24, 1, " F1 Put  F2 Here  F3 Move  F4 Swap  F5 Place  F6 Name  F7 Clear");
}

void bind_box_keys() {
  using namespace runtime;
  bind_key(kKeyF1, [] { box->put_in_next_free(voice_of(source, next_voice++)); });
  bind_key(kKeyF2, [] { box->put_at_cursor(voice_of(source, next_voice++)); });
  bind_key(kKeyF3, [] { box->pick_to_move(); });
  bind_key(kKeyF4, [] { box->pick_to_swap(); });
  bind_key(kKeyF5, [] { box->place_pick(); });
  bind_key(6, [] { box->rename(); });
  bind_key(7, [] { box->clear(); });
  bind_key(8, [] { box->start_from_file(); });
  bind_key(9, [] { box->write(); });
  bind_key(kKeyPageDown, [] { box->send(); });
  bind_key(kKeyDown, [] { box->cursor_down(); });
  bind_key(kKeyUp, [] { box->cursor_up(); });
  bind_key(kKeyEnd, [] { box->cursor_end(); });
  bind_key(kKeyHome, [] { box->cancel_pick(); });
  const auto leave = [] {
    if (box->may_leave()) runtime::leave();
  };
  bind_key(kKeyF10, leave);
  bind_key(kKeyEsc, leave);
  for (int key : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 18, 19, 20, 21}) turn_key_on(key);
}

void run_box_screen() {
  box->place({4, 45, 32, 18});
  box->on_prompt_end(draw_bar);
  box->draw();
  draw_bar();
  runtime::screen_waiting_loop(bind_box_keys);
}

class BankBoxTest : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fresh();
  }
  // A new box and source, no keys, no files: for each case of a table.
  void fresh() {
    empty_temp_dir();
    box_ = std::make_unique<BankBox>();
    box = box_.get();
    source = test_support::voice_bank("SRC");
    next_voice = 1;
    key_at_ = 0;
  }
  void TearDown() override {
    box = nullptr;
    ProgramTest::TearDown();
  }

  // Keys a little apart, so that each prompt's flush of the keyboard comes
  // before what is typed at it.
  void press(platform::PcKey key) { pc().keys().press(key, key_at_ += 100 * kMs); }
  void press(int function) { press(function_key(function)); }
  void type(const std::string& text) { pc().keys().type(text, true, key_at_ += 100 * kMs); }
  // Runs the test screen until it is left: F10 and, when asked, Y. The
  // screen is taken at each of `times` and just before F10.
  void run(bool answer_yes = false, std::vector<int64_t> times = {}) {
    times.push_back(key_at_ + 50 * kMs);
    press(10);
    if (answer_yes) type("Y");
    shots_ = std::make_unique<test_support::Snapshots>(pc(), times);
    last_shot_ = times.size() - 1;
    run_guarded(run_box_screen);
    ASSERT_TRUE(shots_->taken(last_shot_));
  }
  // A time just after the keys so far, for a look at the screen then.
  int64_t now() const { return key_at_ + 50 * kMs; }
  std::string shot(size_t i, int r, int first = 1, int last = platform::kCols) const {
    return shots_->row(i, r, first, last);
  }
  // Row r before F10, without the blanks after its text.
  std::string before_leaving(int r) const {
    std::string t = shots_->row(last_shot_, r);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  // Row r of the box, inside its borders.
  std::string box_row(int r) const { return row(4 + r, 46, 75); }
  std::string trimmed(int r) const {
    std::string t = row(r);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }

  std::unique_ptr<BankBox> box_;
  int64_t key_at_ = 0;
  std::unique_ptr<test_support::Snapshots> shots_;
  size_t last_shot_ = 0;
};

// Slot rows inside the borders: two slots (number, mark, name) three
// blanks apart.
std::string slots_row(const std::string& left, const std::string& right) {
  return " " + left + "   " + right;
}

TEST_F(BankBoxTest, ShowsThirtyTwoSlotsInTwoColumnsTheCursorAndTheFreeOnes) {
  box->place({4, 45, 32, 18});
  box->put_in_next_free(voice_of(source, 9));
  box->set_cursor(18);
  EXPECT_EQ(row(4, 45, 76), "\xC9\xCD New bank * " + std::string(9, '\xCD') + " 01/32 \xCD\xBB");
  EXPECT_EQ(box_row(1), slots_row("01 SRC 09    ", "17 " + kFree));
  EXPECT_EQ(box_row(2), slots_row("02 " + kFree, "18 " + kFree));
  EXPECT_EQ(box_row(16), slots_row("16 " + kFree, "32 " + kFree));
  EXPECT_EQ(row(5, 45, 45), kSide);
  EXPECT_EQ(row(5, 76, 76), kSide);
  EXPECT_EQ(row(21, 45, 76), "\xC8" + std::string(30, '\xCD') + "\xBC");
  EXPECT_TRUE(coloured(5, 47, 59, platform::kBrightWhite, platform::kBlue)) << "filled";
  EXPECT_TRUE(coloured(5, 63, 75, platform::kLightGrey, platform::kBlue)) << "free";
  EXPECT_TRUE(coloured(6, 63, 75, platform::kBlack, platform::kLightGrey)) << "cursor on 18";
  EXPECT_EQ(trimmed(25), "SRC 09 into slot 01");

  // A wider and taller area keeps the layout; a smaller one is left alone.
  platform::pc().screen().cls();
  box->place({1, 1, 40, 20});
  box->draw();
  EXPECT_EQ(row(2, 2, 31), slots_row("01 SRC 09    ", "17 " + kFree));
  EXPECT_EQ(row(2, 40, 40), kSide);
  EXPECT_EQ(row(20, 1, 1), "\xC8");
  platform::pc().screen().cls();
  box->place({1, 1, 31, 18});
  box->draw();
  EXPECT_EQ(trimmed(1), "");
  box->place({1, 1, 32, 17});
  box->draw();
  EXPECT_EQ(trimmed(1), "");
}

TEST_F(BankBoxTest, PutsMovesSwapsAndClearsUnderTheKeys) {
  press(1);  // SRC 01 into 1
  press(1);  // SRC 02 into 2
  press(1);  // SRC 03 into 3
  press(kEnd);
  press(2);  // SRC 04 at the cursor: 32
  press(3);  // 32 picked to move ...
  for (int i = 0; i < 30; ++i) press(kUp);
  press(5);  // ... to 2: 2 and 3 move down
  press(4);  // 2 picked to swap ...
  press(kUp);
  press(4);  // ... with 1
  press(1);  // SRC 05 into the next free: 5
  for (int i = 0; i < 4; ++i) press(kUp);
  press(7);  // 1 cleared
  run(true);
  const tx81z::BankBuilder& bank = box->bank();
  EXPECT_FALSE(bank.filled(1));
  EXPECT_EQ(bank.name(2), "SRC 01    ");
  EXPECT_EQ(bank.name(3), "SRC 02    ");
  EXPECT_EQ(bank.name(4), "SRC 03    ");
  EXPECT_EQ(bank.name(5), "SRC 05    ");
  EXPECT_FALSE(bank.filled(32));
  EXPECT_EQ(bank.filled_count(), 4);
  EXPECT_EQ(bank.record(5), tx81z::record_as_kept(voice_of(source, 5)));
  EXPECT_EQ(before_leaving(25), "Slot 01 cleared");
  EXPECT_EQ(box_row(1), slots_row("01 " + kFree, "17 " + kFree));
  EXPECT_EQ(box_row(5), slots_row("05 SRC 05    ", "21 " + kFree));
  EXPECT_EQ(row(24, 1, 7), " F1 Put") << "the bar drawn again after the question";
}

TEST_F(BankBoxTest, APickShowsItsMarkAndCanBeCancelled) {
  press(1);
  press(1);
  press(kUp);
  press(3);
  const int64_t picked = now();
  press(kDown);
  press(kHome);  // cancels the pick
  run(true, {picked});
  EXPECT_EQ(shot(0, 5, 46, 75), slots_row("01\x10SRC 01    ", "17 " + kFree));
  EXPECT_EQ(shot(0, 25, 1, 36), "Moving slot 01: choose its new place");
  EXPECT_EQ(box->picking(), BankBox::Pick::kNone);
  EXPECT_EQ(box->bank().name(1), "SRC 01    ");
  EXPECT_EQ(box->bank().name(2), "SRC 02    ");
  EXPECT_EQ(box_row(1), slots_row("01 SRC 01    ", "17 " + kFree));
}

TEST_F(BankBoxTest, RenameTakesTheNameTypedOrSaysWhyNot) {
  struct Case {
    std::string typed;
    std::string name;  // of slot 1 afterwards
    std::string told;  // on row 25
  };
  const Case cases[] = {
      {"WARM PAD", "WARM PAD  ", "Slot 01 renamed WARM PAD"},
      {"", "SRC 01    ", ""},
      {"ELEVEN CHAR", "SRC 01    ", "Not renamed: A voice name has 10 characters at most"},
      {"CAF\xC3\x89", "SRC 01    ",
       "Not renamed: A TX81Z cannot show character 4 (only ASCII, blank to ~)"},
  };
  for (const Case& c : cases) {
    fresh();
    install();
    box->put_in_next_free(voice_of(source, 1));
    press(6);
    const int64_t prompt = now();
    type(c.typed);
    run(true, {prompt});
    EXPECT_EQ(shot(0, 23, 1, 29), "Enter New Name for Voice 01 :") << c.typed;
    EXPECT_EQ(box->bank().name(1), c.name) << c.typed;
    EXPECT_EQ(before_leaving(25), c.told) << c.typed;
    EXPECT_EQ(before_leaving(23), "") << c.typed;
  }
}

TEST_F(BankBoxTest, WriteAsksForANameByTheReceiveScreensRules) {
  write_file("TAKEN.TXZ", {1, 2, 3});
  press(1);
  press(1);
  press(9);
  type("taken");  // gets .TXZ, and is there
  const int64_t question = now();
  type("N");  // asks for another name
  type("mybank");
  run(false, {question});  // nothing left to write: no question
  EXPECT_EQ(shot(0, 23, 1, 56), "taken.TXZ already exists on file... Overwrite it? (Y/N) ");
  EXPECT_EQ(read_file("TAKEN.TXZ"), (Bytes{1, 2, 3}));
  const Bytes written = read_file("mybank.TXZ");
  EXPECT_EQ(written, box->bank().voice_bank_dump());
  EXPECT_TRUE(tx81z::checksum_ok(written));
  EXPECT_FALSE(box->bank().changed());
  EXPECT_EQ(box->file_name(), "mybank.TXZ");
  EXPECT_EQ(row(4, 45, 59), "\xC9\xCD mybank.TXZ \xCD");
  EXPECT_EQ(before_leaving(25), "Bank written to mybank.TXZ");

  // Y writes over the file.
  press(1);
  press(9);
  type("TAKEN.TXZ");
  type("y");
  run(false);
  EXPECT_EQ(read_file("TAKEN.TXZ"), box->bank().voice_bank_dump());
  EXPECT_EQ(box->bank().filled_count(), 3);
}

// A file that cannot be written keeps the bank and its changes, and the
// screen goes on.
TEST_F(BankBoxTest, AFailedWriteIsToldAndTheBankStays) {
  press(1);
  press(9);
  type("no/such/dir/bank");
  const int64_t told = now();
  press(1);  // the screen still takes keys
  run(true, {told});
  EXPECT_EQ(shot(0, 25, 1, 34), "Path Not Found... Bank not written");
  EXPECT_EQ(box->bank().filled_count(), 2);
  EXPECT_TRUE(box->bank().changed());
  EXPECT_TRUE(box->file_name().empty());
}

TEST_F(BankBoxTest, StartsFromTheFirstVoiceBankOfAFile) {
  write_file("PERF.TXZ", test_support::performance_bank());
  Bytes two = test_support::performance_bank();
  const Bytes voices = test_support::voice_bank("START");
  two.insert(two.end(), voices.begin(), voices.end());
  write_file("mixed.syx", two);

  press(8);
  type("missing.syx");
  const int64_t missing = now();
  press(8);
  type("perf.txz");
  const int64_t performances = now();
  press(8);
  type("MIXED.SYX");
  const int64_t started = now();
  press(7);  // a change, then start again: it asks first, and N keeps the bank
  press(8);
  const int64_t question = now();
  type("n");
  run(true, {missing, performances, started, question});
  EXPECT_EQ(shot(0, 25, 1, 38), "missing.syx: No such file or directory");
  EXPECT_EQ(shot(1, 25, 1, 35), "perf.txz: holds no whole Voice bank");
  EXPECT_EQ(shot(2, 25, 1, 22), "Started from MIXED.SYX");
  EXPECT_EQ(shot(2, 5, 46, 75), slots_row("01 START 01  ", "17 START 17  "));
  EXPECT_EQ(shot(2, 4, 45, 58), "\xC9\xCD MIXED.SYX \xCD");
  EXPECT_EQ(shot(3, 23, 1, 59), "The bank has changes not written... Throw them away? (Y/N) ");
  EXPECT_FALSE(box->bank().filled(1));
  EXPECT_EQ(box->bank().filled_count(), 31);
  EXPECT_EQ(box->bank().record(2), voice_of(voices, 2)) << "records as the file holds them";
}

TEST_F(BankBoxTest, LeavingAsksOnlyWhenChangesAreNotWritten) {
  press(10);  // nothing changed: leaves at once
  run_guarded(run_box_screen);
  EXPECT_EQ(trimmed(23), "");

  press(1);
  press(10);
  const int64_t question = now();
  type("N");  // stays
  press(1);   // and goes on
  run(true, {question});
  EXPECT_EQ(shot(0, 23, 1, 68),
            "The bank has changes not written... Leave without writing it? (Y/N) ");
  EXPECT_EQ(box->bank().filled_count(), 2);
}

TEST_F(BankBoxTest, SendsTheBankAndWithVerifyReadsItBack) {
  for (bool verify : {false, true}) {
    fresh();
    install_sim("fast");
    open_port();
    runtime::program.settings.verify = verify;
    press(1);
    press(1);
    press(kPageDown);
    if (!verify) {
      // Again once the first has gone, while the synthesizer still stores
      // it: the second waits for it, as the send screen's do.
      key_at_ += 1'400 * kMs;
      press(kPageDown);
    }
    key_at_ += 10'000 * kMs;  // the keys after it once all has gone
    run(true);
    EXPECT_EQ(synthesizer().banks_stored(), verify ? 1 : 2);
    for (const std::string& text : synthesizer().display_texts()) {
      EXPECT_EQ(text, sim::kMidiReceived) << verify;
    }
    EXPECT_EQ(before_leaving(25), verify ? "Verified: the TX81Z holds this bank" : "Bank sent");
    EXPECT_EQ(synthesizer().voice_bank_dump(), box->bank().voice_bank_dump()) << verify;
    EXPECT_EQ(synthesizer().voice_name(2), "SRC 02    ");
    EXPECT_EQ(shots_->row(last_shot_, 24, 1, 7), " F1 Put");
  }
}

TEST_F(BankBoxTest, SendingWithoutAnInterfaceSaysSo) {
  press(1);
  press(kPageDown);
  run(true);
  EXPECT_EQ(before_leaving(25), "MPU-401 not found!");
}

}  // namespace
}  // namespace screens
