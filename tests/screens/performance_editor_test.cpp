// SPDX-License-Identifier: GPL-3.0-or-later
// The performance editor on the headless platform: the instruments and the
// performance's values as the unit shows them, the unit's rules kept, each
// edit reaching the simulated TX81Z's performance edit buffer, undo,
// compare and revert, saving into a slot with every other byte kept, and
// an instrument's voice opened in the voice editor.

#include "screens/performance_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "runtime/flow.h"
#include "screens/snapshots.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/performance_params.h"

namespace {

using platform::PcKey;
using test_support::Snapshots;
using tx81z::PerfParam;

constexpr int64_t kMs = 1000;
const PcKey kUp{platform::scan::kUp, 0, 0};
const PcKey kDown{platform::scan::kDown, 0, 0};
const PcKey kLeft{platform::scan::kLeft, 0, 0};
const PcKey kRight{platform::scan::kRight, 0, 0};
PcKey key(char c) { return platform::character_key(c); }

// The table's columns, left to right, as the cursor meets them.
enum Col { kNotes, kVoice, kName, kCh, kLow, kHigh, kDet, kShift, kVol, kOut, kLfo, kMicro };
constexpr int kColumnAt[12][2] = {{6, 5},  {12, 5}, {18, 10}, {29, 4}, {34, 5}, {40, 5},
                                  {46, 4}, {51, 5}, {57, 4},  {62, 5}, {68, 5}, {74, 5}};
constexpr size_t kP05 = tx81z::kVoiceDumpSize + 16 + 4 * tx81z::kPerformanceRecordSize;
constexpr size_t kPerformanceChecksum = tx81z::kVoiceDumpSize + tx81z::kPerformanceDumpSize - 2;

// Instrument 1: 4 notes of I03, out I+II, LFO 1, volume 90; instrument 2:
// 4 notes of B12 on channel 2, keys C1-C6, detune +2, shift -12, LFO 2;
// the others without notes, instrument 4 with a volume past 99; table
// Equal, effect delay.
tx81z::PerformanceRecord test_record() {
  tx81z::PerformanceRecord r{};
  for (int i = 0; i < 8; ++i) {
    r[8 * i + 4] = 127;
    r[8 * i + 5] = 7;
    r[8 * i + 6] = 24;
    r[8 * i + 7] = 99;
  }
  const uint8_t one[8] = {4 | 3 << 5, 2, 0 | 1 << 5, 0, 127, 7, 24, 90};
  const uint8_t two[8] = {4 | 1 << 5, 75, 1 | 2 << 5, 36, 96, 9, 12, 80};
  std::copy(std::begin(one), std::end(one), r.begin());
  std::copy(std::begin(two), std::end(two), r.begin() + 8);
  r[8 * 3 + 7] = 120;
  r[64] = 2;
  r[65] = 1 << 1;
  const char* name = "PERF 05   ";
  for (int k = 0; k < 10; ++k) r[66 + k] = static_cast<uint8_t>(name[k]);
  return r;
}

std::vector<uint8_t> test_file() {
  std::vector<uint8_t> bytes = test_support::all_data_bank();
  const tx81z::PerformanceRecord record = test_record();
  std::copy(record.begin(), record.end(), bytes.begin() + kP05);
  bytes[kPerformanceChecksum] = tx81z::bulk_checksum(
      std::span<const uint8_t>(bytes).subspan(tx81z::kVoiceDumpSize, tx81z::kPerformanceDumpSize));
  return bytes;
}

class PerformanceEditorTest : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    write_file("bank.syx", test_file());
    std::string why;
    std::optional<screens::PerformanceEditorOptions> opened =
        screens::open_performance_in_file("bank.syx", {1, 5}, why);
    ASSERT_TRUE(opened) << why;
    options = *opened;
    options.synthesizer = false;
  }

  void with_synthesizer() {
    install_sim("fast");
    open_port();
    options.synthesizer = true;
  }

  void press(std::vector<PcKey> keys, int64_t step = 10 * kMs) {
    for (const PcKey& k : keys) {
      pc().keys().press(k, t);
      t += step;
    }
  }
  void type(const std::string& text) {
    pc().keys().type(text, true, t);
    t += 10 * kMs;
  }
  // The cursor to instrument `instrument`'s column, from where the last
  // go() left it (instrument 1's notes at first).
  void go(int instrument, int col) {
    while (at_row < instrument) press({kDown}), ++at_row;
    while (at_row > instrument) press({kUp}), --at_row;
    while (at_col < col) press({kRight}), ++at_col;
    while (at_col > col) press({kLeft}), --at_col;
  }
  void run() {
    try {
      screens::performance_editor(options);
    } catch (const runtime::ProgramExit&) {
      FAIL() << "program exit";
    }
  }

  static std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static std::string value_on(const platform::TextScreen& s, int instrument, int col) {
    const int first = kColumnAt[col][0];
    return trim(s.text(5 + instrument, first, first + kColumnAt[col][1] - 1));
  }
  std::string value(int instrument, int col) { return value_on(pc().screen(), instrument, col); }

  // The performance parameter changes the simulator received, (pp, value).
  std::vector<std::pair<int, int>> changes_received() {
    const std::vector<uint8_t> bytes = synthesizer().received_bytes();
    std::vector<std::pair<int, int>> changes;
    for (size_t i = 0; i + 6 < bytes.size(); ++i) {
      if (bytes[i] == 0xF0 && bytes[i + 1] == 0x43 && (bytes[i + 2] & 0xF0) == 0x10 &&
          bytes[i + 3] == 0x10 && bytes[i + 6] == 0xF7) {
        changes.emplace_back(bytes[i + 4], bytes[i + 5]);
      }
    }
    return changes;
  }

  tx81z::PerformanceEdit saved_p05(const std::string& file = "bank.syx") {
    const std::vector<uint8_t> bytes = read_file(file);
    return tx81z::unpack_performance(
        std::span<const uint8_t, tx81z::kPerformanceRecordSize>(bytes.data() + kP05, 76));
  }

  screens::PerformanceEditorOptions options;
  int64_t t = 10 * kMs;
  int at_row = 1, at_col = kNotes;
};

TEST_F(PerformanceEditorTest, ShowsTheInstrumentsAsTheSynthesizerShowsThem) {
  press({platform::kEscKey});
  run();
  EXPECT_EQ(row(2, 1, 30), "\xBA Name: PERF 05     bank.syx  ");
  EXPECT_EQ(row(2, 55, 76), "\xBA  Performance Editor\xBA");
  EXPECT_EQ(row(3, 55, 76), "\xBA  P05 Unchanged     \xBA");
  const std::vector<std::string> first{"4", "I03", "VOICE 03", "1",    "C-2",   "G8",
                                       "0", "0",   "90",       "I+II", "inst1", "off"};
  const std::vector<std::string> second{"4",  "B12", "",   "2", "C1",    "C6",
                                        "+2", "-12", "80", "I", "inst2", "off"};
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(value(1, c), first[c]) << "column " << c;
    EXPECT_EQ(value(2, c), second[c]) << "column " << c;  // B12 is a preset: no name at hand
  }
  // An instrument without notes shows " * ", as the unit does.
  EXPECT_EQ(value(3, kNotes), "0");
  EXPECT_EQ(value(3, kVoice), "*");
  EXPECT_EQ(value(4, kVol), "*");
  EXPECT_EQ(row(15, 1, 30), "Micro-tune table  Equal       ");
  EXPECT_EQ(row(16, 1, 30), "Micro-tune key    C           ");
  EXPECT_EQ(row(18, 1, 30), "Effect            delay       ");
  EXPECT_EQ(row(15, 41, 64), "Notes in use      8 of 8");
  EXPECT_EQ(row(17, 41, 70), "Instrument LFO 2  instrument 2");
  EXPECT_EQ(row(20, 1, 24), "Voices I01-I32: bank.syx");
  EXPECT_EQ(row(24).substr(0, 26), "F1 Help F2 Save F3 Save as");
  EXPECT_EQ(row(25).substr(0, 16), "No TX81Z answers");
  EXPECT_TRUE(coloured(6, 6, 10, 0, 7));  // the cursor on instrument 1's notes
}

// Each change goes out as it is made, the voice as MSB then LSB and notes
// taken before notes given; the simulator, which keeps the unit's rules,
// then holds what the screen saved.
TEST_F(PerformanceEditorTest, EditsReachTheSynthesizersPerformanceEditBuffer) {
  with_synthesizer();
  const int64_t step = 600 * kMs;
  go(1, kVol);
  press({key('-'), key('-')}, step);  // 90 -> 88
  go(2, kVoice);
  press({key('+')}, step);  // B12 -> B13
  go(2, kNotes);
  press({key('-')}, step);  // 4 -> 3
  go(3, kNotes);
  press({key('+')}, step);  // 0 -> 1
  go(1, kNotes);
  press({key('+')}, step);  // 4 -> 5: the note comes from instrument 3
  go(3, kNotes);
  press({key('+')}, step);  // refused: 1 and 2 hold all 8
  const int64_t refused = t;
  go(2, kCh);
  press({platform::kEnterKey});
  type("omn");
  t += step;
  press({platform::function_key(2)}, step);
  press({platform::kEscKey});
  Snapshots shot(pc(), {refused});
  run();
  EXPECT_EQ(shot.row(0, 25).substr(0, 20), "At most 8 notes in a");
  EXPECT_EQ(value(1, kNotes), "5");
  EXPECT_EQ(value(2, kNotes), "3");
  EXPECT_EQ(value(3, kNotes), "0");
  EXPECT_EQ(value(2, kVoice), "B13");
  EXPECT_EQ(value(2, kCh), "omn");
  EXPECT_EQ(row(15, 41, 64), "Notes in use      8 of 8");
  const std::vector<std::pair<int, int>> expected{{8, 89}, {8, 88}, {13, 0}, {14, 76}, {12, 3},
                                                  {24, 1}, {24, 0}, {0, 5},  {15, 16}};
  EXPECT_EQ(changes_received(), expected);
  const tx81z::PerformanceEdit saved = saved_p05();
  const sim::PerformanceEdit& held = synthesizer().performance_edit();
  EXPECT_TRUE(std::equal(held.begin(), held.end(), saved.pced.begin()))
      << "the simulator's performance edit buffer differs from the performance saved";
}

// Values are typed as the unit shows them; a value it does not take is
// refused with the range.
TEST_F(PerformanceEditorTest, TakesTypedValuesAsTheUnitShowsThem) {
  go(1, kVoice);
  press({platform::kEnterKey});
  type("I33");
  const int64_t refused = t;
  press({platform::kEnterKey});
  type("a07");
  go(2, kDet);
  press({platform::kEnterKey});
  type("+0");
  go(2, kShift);
  press({platform::kEnterKey});
  type("24");
  go(1, kVoice);
  press({kUp});
  press({platform::kEnterKey});
  type("NEW PERF");
  for (int i = 0; i < 12; ++i) press({kDown});  // the eight instruments, then to the effect
  press({platform::kEnterKey});
  type("pan");
  press({platform::kEscKey});
  type("y");
  Snapshots shot(pc(), {refused});
  run();
  EXPECT_EQ(shot.row(0, 25).substr(0, 42), "I33: Instrument 1 Voice takes I01 to D32  ");
  EXPECT_EQ(value(1, kVoice), "A07");
  EXPECT_EQ(value(2, kDet), "0");
  EXPECT_EQ(value(2, kShift), "+24");
  EXPECT_EQ(row(2, 1, 20), "\xBA Name: NEW PERF    ");
  EXPECT_EQ(row(18, 1, 24), "Effect            pan   ");
}

// Saved into its slot: only the record and the checksum change; opened and
// saved unedited, the file stays byte for byte the same (a volume past 99
// included); F3 into a slot of another bank.
TEST_F(PerformanceEditorTest, SavesIntoItsSlotKeepingEveryOtherByte) {
  const std::vector<uint8_t> before = read_file("bank.syx");
  press({platform::function_key(2)});
  press({key('+')});  // 4 -> 5 notes, instrument 2 gives one
  press({platform::function_key(2)});
  write_file("other.syx", test_support::performance_bank());
  press({platform::function_key(3)});
  type("other.syx");
  type("P07");
  press({platform::kEscKey});
  run();
  const std::vector<uint8_t> after = read_file("bank.syx");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if ((i < kP05 || i >= kP05 + 76) && i != kPerformanceChecksum) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_TRUE(tx81z::checksum_ok(
      std::span<const uint8_t>(after).subspan(tx81z::kVoiceDumpSize, tx81z::kPerformanceDumpSize)));
  const tx81z::PerformanceEdit saved = saved_p05();
  EXPECT_EQ(saved.pced[0], 5);
  EXPECT_EQ(saved.pced[12], 3);
  EXPECT_EQ(after[kP05 + 8 * 3 + 7], 99);  // edited, the volume is saved as the unit holds it

  const std::vector<uint8_t> other = read_file("other.syx");
  const std::vector<uint8_t> other_before = test_support::performance_bank();
  const size_t p07 = 16 + 6 * 76;
  EXPECT_EQ(tx81z::unpack_performance(
                std::span<const uint8_t, tx81z::kPerformanceRecordSize>(other.data() + p07, 76)),
            saved);
  EXPECT_TRUE(std::equal(other.begin(), other.begin() + p07, other_before.begin()));
  EXPECT_TRUE(tx81z::checksum_ok(other));
}

TEST_F(PerformanceEditorTest, OpenedAndSavedUneditedLeavesTheFileAsItWas) {
  const std::vector<uint8_t> before = read_file("bank.syx");
  press({platform::function_key(2), platform::kEscKey});
  run();
  EXPECT_EQ(read_file("bank.syx"), before);
  EXPECT_EQ(row(25).substr(0, 24), "Saved into P05 of bank.s");
}

// Undo and redo, compare (the stored performance shown and sent, edits
// refused), revert as one undo step; leaving unsaved asks first.
TEST_F(PerformanceEditorTest, UndoesComparesAndReverts) {
  with_synthesizer();
  const int64_t step = 600 * kMs;
  go(1, kVol);
  press({key('+'), key('+'), key('u')}, step);
  const int64_t undone = t;
  press({key('r'), key('c')}, step);
  const int64_t comparing = t;
  press({key('+')}, step);
  const int64_t refused = t;
  press({key('c'), key('v')}, step);
  const int64_t reverted = t;
  press({key('u')}, step);
  press({platform::kEscKey}, step);
  const int64_t asked = t;
  type("y");
  Snapshots shot(pc(), {undone, comparing, refused, reverted, asked});
  run();
  EXPECT_EQ(value_on(shot[0], 1, kVol), "91");
  EXPECT_EQ(value_on(shot[1], 1, kVol), "90");
  EXPECT_EQ(shot.row(1, 3, 55, 76), "\xBA  P05 Compare       \xBA");
  EXPECT_EQ(shot.row(2, 25).substr(0, 10), "Comparing:");
  EXPECT_EQ(value_on(shot[3], 1, kVol), "90");
  EXPECT_EQ(shot.row(4, 23).substr(0, 35), "The performance has changes not sav");
  EXPECT_EQ(value(1, kVol), "92");
  // Opening and each compare send the performance whole: three PCED dumps.
  const std::vector<uint8_t> bytes = synthesizer().received_bytes();
  int dumps = 0;
  for (size_t i = 0; i + 15 < bytes.size(); ++i) {
    if (bytes[i] == 0xF0 && bytes[i + 3] == 0x7E && bytes[i + 15] == 'E') ++dumps;
  }
  EXPECT_EQ(dumps, 3);
  EXPECT_EQ(synthesizer().performance_edit()[8], 92);
}

// Enter on the name of an instrument's voice opens it in the voice editor
// when the voice is at hand; a preset voice is not.
TEST_F(PerformanceEditorTest, OpensAnInstrumentsVoiceInTheVoiceEditor) {
  go(1, kName);
  press({platform::kEnterKey}, 100 * kMs);
  const int64_t in_voice_editor = t;
  press({platform::kEscKey}, 100 * kMs);
  const int64_t back = t;
  go(2, kName);
  press({key('e')}, 100 * kMs);
  const int64_t preset = t;
  press({platform::function_key(1)}, 100 * kMs);
  const int64_t help = t;
  press({key(' '), platform::kEscKey});
  Snapshots shot(pc(), {in_voice_editor, back, preset, help});
  run();
  EXPECT_EQ(shot.row(0, 2, 55, 76), "\xBA  Voice Editor      \xBA");
  EXPECT_EQ(shot.row(0, 3, 55, 76), "\xBA  V03 Unchanged     \xBA");
  EXPECT_EQ(shot.row(0, 2, 1, 20), "\xBA Name: VOICE 03    ");
  EXPECT_EQ(shot.row(1, 2, 55, 76), "\xBA  Performance Editor\xBA");
  EXPECT_EQ(value_on(shot[1], 1, kName), "VOICE 03");
  EXPECT_EQ(shot.row(2, 25).substr(0, 40), "B12 is a preset voice of the TX81Z, not ");
  std::string help_box;
  for (int r = 5; r <= 20; ++r) help_box += shot.row(3, r) + "\n";
  for (const char* k : {"Arrows", "PgDn", "Enter", "E ", "U  R", "C ", "V ", "F2", "F3", "F10"}) {
    EXPECT_NE(help_box.find(std::string("  ") + k), std::string::npos) << k;
  }
}

}  // namespace
