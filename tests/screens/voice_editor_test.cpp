// SPDX-License-Identifier: GPL-3.0-or-later
// The voice editor on the headless platform: the voice shown as the
// synthesizer shows it, stepping and typing within the unit's rules, undo
// and redo, compare, revert, mutation, operators copied and switched, the
// edits reaching the simulated TX81Z's edit buffer, and saving.

#include "screens/voice_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/links/midi_link.h"
#include "runtime/flow.h"
#include "runtime/program_exit.h"
#include "runtime/program_state.h"
#include "screens/snapshots.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/bank_builder.h"
#include "tx81z/bank_reader.h"
#include "tx81z/voice_params.h"

namespace {

using platform::PcKey;
using test_support::Snapshots;
using tx81z::Param;

constexpr int64_t kMs = 1000;
const PcKey kUp{platform::scan::kUp, 0, 0};
const PcKey kDown{platform::scan::kDown, 0, 0};
const PcKey kLeft{platform::scan::kLeft, 0, 0};
const PcKey kRight{platform::scan::kRight, 0, 0};
const PcKey kPageUp{platform::scan::kPageUp, 0, 0};
const PcKey kPageDown{platform::scan::kPageDown, 0, 0};
PcKey key(char c) { return platform::character_key(c); }

// The rows of the operators' values, from row 5, and the voice's columns.
enum Row { kWave, kFixed, kFreq, kRange, kFine, kDetune, kAr, kD1r, kD1l, kD2r, kRr, kShift, kOut };
constexpr int kVoiceA = 5;  // the "operator" numbers of the voice's two columns
constexpr int kVoiceB = 6;
constexpr int kAlgorithmRow = 0, kLfoSpeedRow = 3, kTransposeRow = 10;

// Voice 3 of the test bank: values that show how the synthesizer shows them.
tx81z::VoiceEdit test_voice() {
  tx81z::VoiceEdit v = tx81z::unpack_voice(tx81z::initialised_voice());
  auto set_op = [&](Param p, int op, int value) {
    tx81z::set_value(v, tx81z::operator_param(p, op), value);
  };
  set_op(Param::kCoarse, 1, 8);  // 2.00
  set_op(Param::kDetune, 1, 4);  // +1
  set_op(Param::kAttackRate, 1, 30);
  set_op(Param::kReleaseRate, 1, 1);
  set_op(Param::kOutputLevel, 1, 50);
  set_op(Param::kFixed, 2, 1);
  set_op(Param::kCoarse, 2, 16);  // 64 Hz
  set_op(Param::kCoarse, 3, 2);   // 0.78
  set_op(Param::kFine, 3, 7);
  tx81z::set_value(v, tx81z::voice_param(Param::kAlgorithm), 4);  // algorithm 5
  tx81z::set_value(v, tx81z::voice_param(Param::kTranspose), 24);
  tx81z::set_value(v, tx81z::voice_param(Param::kLfoSpeed), 35);
  tx81z::set_voice_name(v, "TEST VOICE");
  return v;
}

// A Voice bank of voices no TX81Z would hold (every byte i % 100) with the
// test voice in slot 3, then a Performance bank: what saving leaves alone.
std::vector<uint8_t> test_file() {
  std::vector<uint8_t> bank = test_support::voice_bank("VOICE");
  const tx81z::VoiceRecord record = tx81z::pack_voice(test_voice());
  std::copy(record.begin(), record.end(), bank.begin() + 6 + 2 * tx81z::kVoiceRecordSize);
  test_support::close_dump(bank);
  std::vector<uint8_t> performances = test_support::performance_bank();
  bank.insert(bank.end(), performances.begin(), performances.end());
  return bank;
}

class VoiceEditorTest : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    write_file("bank.syx", test_file());
    open("bank.syx", 3);
  }

  void open(const std::string& file, int slot) {
    std::string why;
    std::optional<screens::VoiceEditorOptions> opened =
        screens::open_voice_in_file(file, {1, slot}, why);
    ASSERT_TRUE(opened) << why;
    options = *opened;
    options.synthesizer = synthesizer_on;
  }

  void with_synthesizer() {
    install_sim("fast");
    open_port();
    synthesizer_on = options.synthesizer = true;
  }

  // Keys one after the other from the time reached, `step` apart.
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
  // The cursor to an operator's row (op 1-4) or to a row of the voice's
  // columns (kVoiceA, kVoiceB), from where the last go() left it.
  void go(int row, int op) {
    while (at_row < row) press({kDown}), ++at_row;
    while (at_row > row) press({kUp}), --at_row;
    while (at_op < op) press({kRight}), ++at_op;
    while (at_op > op) press({kLeft}), --at_op;
  }
  void leave(bool answer_yes = false) {
    press({platform::kEscKey});
    if (answer_yes) type("y");
  }
  void run() {
    try {
      screens::voice_editor(options);
    } catch (const runtime::ProgramExit&) {
      FAIL() << "program exit";
    }
  }

  // What a value shows, without its blanks.
  static std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static std::string value_on(const platform::TextScreen& s, int row, int op) {
    if (op <= 4) return trim(s.text(5 + row, 8 + (op - 1) * 8, 14 + (op - 1) * 8));
    const int col = op == kVoiceA ? 51 : 71;
    return trim(s.text(5 + row, col, col + 8));
  }
  std::string value(int row, int op) const { return value_on(pc_screen(), row, op); }
  const platform::TextScreen& pc_screen() const {
    return const_cast<VoiceEditorTest*>(this)->pc().screen();
  }

  // The parameter changes the simulator received, as (group, number, value).
  std::vector<std::array<int, 3>> changes_received() {
    std::vector<uint8_t> bytes;
    for (const auto& b : synthesizer().received()) bytes.push_back(b.byte);
    std::vector<std::array<int, 3>> changes;
    for (size_t i = 0; i + 6 < bytes.size(); ++i) {
      if (bytes[i] == 0xF0 && bytes[i + 1] == 0x43 && (bytes[i + 2] & 0xF0) == 0x10 &&
          bytes[i + 6] == 0xF7) {
        changes.push_back({bytes[i + 3], bytes[i + 4], bytes[i + 5]});
      }
    }
    return changes;
  }
  int voice_dumps_received() {
    int n = 0;
    const auto& r = synthesizer().received();
    for (size_t i = 0; i + 3 < r.size(); ++i) {
      if (r[i].byte == 0xF0 && r[i + 1].byte == 0x43 && r[i + 3].byte == 0x03) ++n;
    }
    return n;
  }
  // The simulator's edit buffer as a single-voice file holds it.
  std::vector<uint8_t> edit_buffer_held() {
    std::vector<uint8_t> bytes = synthesizer().additional_edit_dump();
    std::vector<uint8_t> vced = synthesizer().voice_edit_dump();
    bytes.insert(bytes.end(), vced.begin(), vced.end());
    return bytes;
  }

  screens::VoiceEditorOptions options;
  bool synthesizer_on = false;
  int64_t t = 10 * kMs;
  int at_row = 0, at_op = 1;
};

TEST_F(VoiceEditorTest, ShowsTheWholeVoiceAsTheSynthesizerShowsIt) {
  leave();
  run();
  EXPECT_EQ(row(2, 1, 30), "\xBA Name: TEST VOICE  bank.syx  ");
  EXPECT_EQ(row(2, 55, 76), "\xBA  Voice Editor      \xBA");
  EXPECT_EQ(row(3, 55, 76), "\xBA  V03 Unchanged     \xBA");
  EXPECT_EQ(row(4, 8, 39), "OP1*    OP2     OP3*    OP4     ");  // algorithm 5: 1 and 3 carry
  EXPECT_EQ(value(kFreq, 1), "2.00");
  EXPECT_EQ(value(kFixed, 2), "fixed");
  EXPECT_EQ(value(kFreq, 2), "64Hz");
  EXPECT_EQ(value(kFreq, 3), "1.47");  // CRS 2 (0.78) at FINE 7
  EXPECT_EQ(value(kDetune, 1), "+1");
  EXPECT_EQ(value(kShift, 1), "96dB");
  EXPECT_EQ(value(kAlgorithmRow, kVoiceA), "5");
  EXPECT_EQ(value(kTransposeRow, kVoiceA), "C3");
  EXPECT_EQ(row(19, 41, 60), "  [2]\xC4[1]           ");
  EXPECT_EQ(row(20, 41, 60), "  [4]\xC4[3]           ");
  EXPECT_EQ(row(24).substr(0, 26), "F1 Help F2 Save F3 Save as");
  EXPECT_EQ(row(25).substr(0, 16), "No TX81Z answers");
  // The cursor's value in the bar colour, the others in the box colour.
  EXPECT_TRUE(coloured(5, 8, 14, 0, 7));
  EXPECT_TRUE(coloured(5, 16, 22, 15, 1));
  // The terminal's cursor on that value.
  EXPECT_EQ(pc_screen().cursor_row(), 5);
  EXPECT_EQ(pc_screen().cursor_col(), 14);
}

// Steps and typed values stay inside the ranges and the unit's rules.
TEST_F(VoiceEditorTest, StepsAndTypedValuesKeepTheSynthesizersRules) {
  go(kAr, 1);
  press({key('+'), key('+'), key('+')});  // 30 -> 31, and no further
  go(kRr, 1);
  press({key('-'), key('-')});  // 1 is the least
  go(kShift, 1);
  press({key('+')});  // OP1's shift stays 96 dB
  go(kShift, 2);
  press({key('+')});
  go(kFine, 3);
  press({key('+'), key('+')});  // CRS 2: FINE stops at 7
  go(kOut, 1);
  press({kPageUp, kPageUp, key('-')});
  go(kDetune, 2);
  press({platform::kEnterKey});
  type("-2");
  go(kFreq, 1);
  press({platform::kEnterKey});
  type("3.00");
  go(kTransposeRow, kVoiceA);
  press({platform::kEnterKey});
  type("A2");
  go(kLfoSpeedRow, kVoiceA);
  press({platform::kEnterKey});
  type("100");
  const int64_t refused = t;
  leave(true);
  Snapshots shot(pc(), {refused});
  run();
  EXPECT_EQ(value(kAr, 1), "31");
  EXPECT_EQ(value(kRr, 1), "1");
  EXPECT_EQ(value(kShift, 1), "96dB");
  EXPECT_EQ(value(kShift, 2), "48dB");
  EXPECT_EQ(value(kFine, 3), "7");
  EXPECT_EQ(value(kOut, 1), "69");
  EXPECT_EQ(value(kDetune, 2), "-2");
  EXPECT_EQ(value(kFreq, 1), "3.00");
  EXPECT_EQ(value(kTransposeRow, kVoiceA), "A2");
  EXPECT_EQ(value(kLfoSpeedRow, kVoiceA), "35");
  EXPECT_EQ(shot.row(0, 25).substr(0, 31), "100: LFO speed takes 0 to 99   ");
}

TEST_F(VoiceEditorTest, UndoesAndRedoesWithoutLimit) {
  go(kOut, 1);
  for (int i = 0; i < 40; ++i) press({key('+')});
  go(kAr, 2);
  press({key('-')});
  const int64_t edited = t;
  for (int i = 0; i < 41; ++i) press({key('u')});
  const int64_t undone = t;
  press({key('u'), key('r'), key('r')});
  const int64_t redone = t;
  leave(true);
  Snapshots shot(pc(), {edited, undone, redone});
  run();
  EXPECT_EQ(value_on(shot[0], kOut, 1), "90");
  EXPECT_EQ(value_on(shot[1], kOut, 1), "50");
  EXPECT_EQ(shot.row(1, 3, 55, 76), "\xBA  V03 Unchanged     \xBA");
  EXPECT_EQ(value_on(shot[2], kOut, 1), "52");
  EXPECT_EQ(shot.row(2, 25).substr(0, 15), "Nothing to undo");
}

// Compare shows and sends the stored voice, refuses edits meanwhile, and
// sends the edited one back; revert is one undo step.
TEST_F(VoiceEditorTest, ComparesAndReverts) {
  with_synthesizer();
  go(kOut, 1);
  press({key('+')}, 300 * kMs);
  press({key('c')}, 300 * kMs);
  const int64_t comparing = t;
  press({key('+')}, 300 * kMs);
  const int64_t refused = t;
  press({key('c')}, 300 * kMs);
  const int64_t back = t;
  press({key('v')}, 300 * kMs);
  const int64_t reverted = t;
  press({key('u')}, 300 * kMs);
  leave(true);
  Snapshots shot(pc(), {comparing, refused, back, reverted});
  run();
  EXPECT_EQ(value_on(shot[0], kOut, 1), "50");
  EXPECT_EQ(shot.row(0, 3, 55, 76), "\xBA  V03 Compare       \xBA");
  EXPECT_EQ(value_on(shot[1], kOut, 1), "50");
  EXPECT_EQ(shot.row(1, 25).substr(0, 10), "Comparing:");
  EXPECT_EQ(value_on(shot[2], kOut, 1), "51");
  EXPECT_EQ(value_on(shot[3], kOut, 1), "50");
  EXPECT_EQ(value(kOut, 1), "51");
  // The voice whole on opening and at each toggle of compare; revert and
  // its undo as the one parameter.
  EXPECT_EQ(voice_dumps_received(), 3);
  const tx81z::VoiceParam& out1 = tx81z::operator_param(Param::kOutputLevel, 1);
  std::vector<std::array<int, 3>> expected{
      {0x12, out1.number, 51}, {0x12, out1.number, 50}, {0x12, out1.number, 51}};
  EXPECT_EQ(changes_received(), expected);
}

// Every edit reaches the edit buffer, each key's change once; the
// simulator then holds what the screen shows (the voice file F4 writes).
TEST_F(VoiceEditorTest, EditsReachTheSynthesizersEditBufferOnceEach) {
  with_synthesizer();
  go(kFreq, 3);
  press({key('+'), key('+'), key('+')}, 200 * kMs);  // CRS 2 -> 5: FINE 7 stays legal
  go(kAr, 2);
  press({key('-')}, 200 * kMs);
  press({key('o')});
  type("4");  // OP2 onto OP4
  press({platform::kEnterKey});
  type("Mutant 1");  // not the name: the cursor is on AR
  go(0, 0);
  press({kUp, kUp});
  press({platform::kEnterKey});
  type("NEW NAME");
  press({platform::function_key(4)});
  type("held.syx");
  leave(true);
  t += 2000 * kMs;
  run();
  const std::vector<uint8_t> saved = read_file("held.syx");
  ASSERT_EQ(saved.size(), tx81z::kEditBufferDumpsSize);
  EXPECT_EQ(edit_buffer_held(), saved);
  // No value twice: a change still waiting behind the voice is replaced.
  const tx81z::VoiceParam& crs3 = tx81z::operator_param(Param::kCoarse, 3);
  std::vector<int> crs_sent;
  for (const auto& c : changes_received()) {
    if (c[0] == 0x12 && c[1] == crs3.number) crs_sent.push_back(c[2]);
  }
  ASSERT_FALSE(crs_sent.empty());
  EXPECT_EQ(crs_sent.back(), 5);
  EXPECT_TRUE(std::adjacent_find(crs_sent.begin(), crs_sent.end()) == crs_sent.end());
  EXPECT_EQ(synthesizer().edit_buffer_name(), "NEW NAME  ");
}

// A key held down: the newest value replaces the one waiting, the last one
// arrives, and the synthesizer's buffer never overflows.
TEST_F(VoiceEditorTest, AKeyHeldDownNeverFloodsAndTheLastValueArrives) {
  with_synthesizer();
  go(kLfoSpeedRow, kVoiceA);
  for (int i = 0; i < 60; ++i) press({key('+')}, 33 * kMs);
  leave(true);
  t += 1000 * kMs;
  run();
  const tx81z::VoiceParam& speed = tx81z::voice_param(Param::kLfoSpeed);
  std::vector<int> sent;
  for (const auto& c : changes_received()) {
    if (c[0] == 0x12 && c[1] == speed.number) sent.push_back(c[2]);
  }
  ASSERT_FALSE(sent.empty());
  EXPECT_LT(sent.size(), 60u);
  EXPECT_EQ(sent.back(), 95);
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(synthesizer().voice_edit_dump()[6 + speed.number], 95);
  for (const std::string& text : synthesizer().display_texts()) {
    EXPECT_EQ(text.find("Buffer Full"), std::string::npos);
  }
}

// Held down, a key that sends the whole voice (mutate) sends it no faster
// than the synthesizer takes it, and the last voice arrives.
TEST_F(VoiceEditorTest, AKeyHeldThatSendsTheWholeVoiceNeverFloods) {
  with_synthesizer();
  press({key('>'), key('>'), key('>')});  // wild: more changes than go one by one
  for (int i = 0; i < 40; ++i) press({key('m')}, 33 * kMs);
  press({platform::function_key(4)});
  type("held.syx");
  leave(true);
  t += 2000 * kMs;
  run();
  EXPECT_LT(voice_dumps_received(), 20);  // 41 whole voices asked for, the first on opening
  EXPECT_EQ(edit_buffer_held(), read_file("held.syx"));
  for (const std::string& text : synthesizer().display_texts()) {
    EXPECT_EQ(text.find("Buffer Full"), std::string::npos);
  }
}

// Keys 1-4 switch operators: heard (the switch message), never stored,
// and all on again when the editor ends.
TEST_F(VoiceEditorTest, OperatorSwitchesAreHeardNeverStored) {
  with_synthesizer();
  t = 1000 * kMs;  // the voice sent on opening has been taken
  press({key('2'), key('4')}, 200 * kMs);
  const int64_t switched = t;
  press({platform::function_key(2)});
  leave();
  Snapshots shot(pc(), {switched});
  run();
  EXPECT_EQ(shot.row(0, 4, 16, 22), "OP2 off");
  EXPECT_EQ(shot.row(0, 4, 32, 38), "OP4 off");
  std::vector<std::array<int, 3>> expected{
      {0x12, 93, 0x0B}, {0x12, 93, 0x0A}, {0x12, 93, 0x0F}};  // OP1 8, OP2 4, OP3 2, OP4 1
  EXPECT_EQ(changes_received(), expected);
  EXPECT_EQ(read_file("bank.syx"), test_file());  // left without a question: nothing changed
}

// Space plays the test note on the voice as edited, a change just made
// included; T the triad; and every note ends with its note-off.
TEST_F(VoiceEditorTest, PlaysTheTestNoteAndTheTriadOnTheVoiceAsEdited) {
  with_synthesizer();
  t = 1000 * kMs;
  go(kOut, 1);
  press({key('+'), key(' ')});
  t += 2000 * kMs;
  press({key('t')});
  t += 2000 * kMs;
  leave(true);
  run();
  std::vector<int> on;
  int offs = 0;
  for (const sim::NoteEvent& e : synthesizer().notes()) {
    if (e.kind == sim::NoteEvent::Kind::kNoteOn) {
      on.push_back(e.note);
      // OP1's output level in the VCED of the edit buffer at the note-on.
      const size_t vced = tx81z::kVoiceExtrasDumpSize + 6;
      EXPECT_EQ(e.edit_buffer.at(vced + tx81z::operator_param(Param::kOutputLevel, 1).number), 51);
    }
    offs += e.kind == sim::NoteEvent::Kind::kNoteOff;
  }
  EXPECT_EQ(on, (std::vector<int>{60, 60, 64, 67}));
  EXPECT_EQ(offs, 4);
}

// S stores the voice as edited into an internal voice of the synthesizer;
// an operator switched off is switched off again after it, as the screen
// still shows it.
TEST_F(VoiceEditorTest, StoresTheVoiceAsEditedIntoAnInternalVoice) {
  with_synthesizer();
  t = 1000 * kMs;
  go(kOut, 1);
  press({key('+'), key('+'), key('2'), key('s')});
  type("i5");
  t += 20000 * kMs;
  const int64_t stored = t;
  leave(true);
  Snapshots shot(pc(), {stored});
  run();
  EXPECT_EQ(shot.row(0, 25),
            "Verified: I05 holds TEST VOICE; the other voices and the table are as they were ");
  EXPECT_EQ(synthesizer().voice_name(5), "TEST VOICE");
  const std::vector<uint8_t> bank = synthesizer().voice_bank_dump();
  ASSERT_EQ(bank.size(), tx81z::kVoiceDumpSize);
  const tx81z::VoiceEdit held = tx81z::unpack_voice(
      std::span<const uint8_t, tx81z::kVoiceRecordSize>(bank.data() + 6 + 4 * 128, 128));
  EXPECT_EQ(tx81z::value_of(held, tx81z::operator_param(Param::kOutputLevel, 1)), 52);
  const std::vector<std::array<int, 3>> changes = changes_received();
  const auto store = std::find(changes.begin(), changes.end(), std::array<int, 3>{0x13, 65, 0x7F});
  ASSERT_NE(store, changes.end());
  EXPECT_TRUE(std::find(store, changes.end(), std::array<int, 3>{0x12, 93, 0x0B}) != changes.end())
      << "OP2 is not switched off again after the store";
  EXPECT_EQ(read_file("bank.syx"), test_file());  // stored, not saved
}

// F1 lists every key, the last under the prompt row's line; a key goes back.
TEST_F(VoiceEditorTest, TheHelpBoxListsEveryKey) {
  press({platform::function_key(1)});
  const int64_t help = t;
  press({key('x')});
  leave();
  Snapshots shot(pc(), {help});
  run();
  std::string box;
  for (int r = 3; r <= 22; ++r) box += shot.row(0, r) + "\n";
  for (const char* line : {"Arrows            move", "S, Ctrl+S         store the voice",
                           "F1                this help"}) {
    EXPECT_NE(box.find(line), std::string::npos) << line << "\n" << box;
  }
  EXPECT_EQ(shot.row(0, 23).substr(0, 37), "Press any key to go back to the voice");
  EXPECT_EQ(value(kFreq, 1), "2.00");  // the voice drawn again
}

TEST_F(VoiceEditorTest, TheProgramEndingSwitchesTheOperatorsOnAgain) {
  with_synthesizer();
  {
    screens::VoiceEditor editor(options);
    editor.open();
    editor.typed(key('3'));
    EXPECT_THROW(runtime::program_exit(0), runtime::ProgramExit);
  }
  let_the_wire_finish();
  const std::vector<std::array<int, 3>> changes = changes_received();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), (std::array<int, 3>{0x12, 93, 0x0F}));
}

TEST_F(VoiceEditorTest, MutationIsOneUndoStepAtTheAmountChosen) {
  press({key('>'), key('>'), key('>'), key('m')});
  const int64_t mutated = t;
  press({key('u')});
  const int64_t undone = t;
  leave(true);
  Snapshots shot(pc(), {mutated, undone});
  run();
  EXPECT_EQ(shot.row(0, 22, 41, 60), "Mutate: wild        ");
  EXPECT_NE(shot[0].text(5, 1, 80) + shot[0].text(17, 1, 80),
            shot[1].text(5, 1, 80) + shot[1].text(17, 1, 80));
  EXPECT_EQ(shot.row(1, 3, 55, 76), "\xBA  V03 Unchanged     \xBA");
  EXPECT_EQ(value_on(shot[1], kFreq, 1), "2.00");
}

TEST_F(VoiceEditorTest, CopiesAndSwapsOperators) {
  press({key('o')});
  type("3");
  const int64_t copied = t;
  go(kFreq, 2);
  press({key('w')});
  type("1");
  const int64_t swapped = t;
  press({key('o')});
  type("2");  // itself
  const int64_t refused = t;
  leave(true);
  Snapshots shot(pc(), {copied, swapped, refused});
  run();
  EXPECT_EQ(value_on(shot[0], kFreq, 3), "2.00");
  EXPECT_EQ(value_on(shot[0], kDetune, 3), "+1");
  EXPECT_EQ(value_on(shot[1], kFreq, 1), "64Hz");
  EXPECT_EQ(value_on(shot[1], kFreq, 2), "2.00");
  EXPECT_EQ(shot.row(2, 25).substr(0, 29), "2: give another operator, 1 t");
}

// F2 writes the voice back into its slot: only its record and the bank's
// checksum change; opened and saved with no edit, the file stays byte for
// byte the same, odd bytes included.
TEST_F(VoiceEditorTest, SavesIntoItsSlotChangingNothingElse) {
  press({platform::function_key(2)});
  leave();
  run();
  EXPECT_EQ(read_file("bank.syx"), test_file());

  for (int slot : {3, 7}) {
    write_file("bank.syx", test_file());
    open("bank.syx", slot);
    t += 10 * kMs;
    at_row = 0;
    at_op = 1;
    go(kOut, 1);
    press({key('-')});
    press({platform::function_key(2)});
    leave();  // saved: no question
    run();
    const std::vector<uint8_t> before = test_file();
    const std::vector<uint8_t> after = read_file("bank.syx");
    ASSERT_EQ(after.size(), before.size());
    const size_t first = 6 + static_cast<size_t>(slot - 1) * tx81z::kVoiceRecordSize;
    for (size_t i = 0; i < after.size(); ++i) {
      if (i >= first && i < first + tx81z::kVoiceRecordSize) continue;
      if (i == tx81z::kVoiceDumpSize - 2) continue;
      ASSERT_EQ(after[i], before[i]) << "slot " << slot << " byte " << i;
    }
    const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(after);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].is_clean()) << "slot " << slot;
    std::string why;
    std::optional<screens::VoiceEditorOptions> again =
        screens::open_voice_in_file("bank.syx", {1, slot}, why);
    ASSERT_TRUE(again);
    const tx81z::VoiceParam& out1 = tx81z::operator_param(Param::kOutputLevel, 1);
    EXPECT_EQ(tx81z::value_of(again->voice, out1), tx81z::value_of(options.voice, out1) - 1);
  }
}

// F3 into a slot of another bank file (or a new one), which F2 then
// saves to; F4 as a single-voice file.
TEST_F(VoiceEditorTest, SavesIntoAnotherFileAndAsASingleVoice) {
  std::vector<uint8_t> other = test_support::voice_bank("OTHER");
  write_file("other.syx", other);
  write_file("perf.syx", test_support::performance_bank());
  press({platform::function_key(3)});
  type("perf.syx");
  type("1");
  const int64_t refused = t;
  press({platform::function_key(3)});
  type("other.syx");
  type("5");
  press({platform::function_key(3)});
  type("new");
  type("V02");
  press({platform::function_key(4)});
  type("one");
  leave();
  Snapshots shot(pc(), {refused});
  run();
  EXPECT_EQ(shot.row(0, 25).substr(0, 29), "perf.syx: no Voice bank in it");
  EXPECT_EQ(read_file("perf.syx"), test_support::performance_bank());
  std::optional<tx81z::BankBuilder> bank =
      tx81z::BankBuilder::from_voice_bank(read_file("other.syx"));
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->name(5), "TEST VOICE");
  EXPECT_EQ(bank->name(4), "OTHER 04  ");
  bank = tx81z::BankBuilder::from_voice_bank(read_file("new.TXZ"));
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->name(2), "TEST VOICE");
  EXPECT_EQ(bank->name(1), "INIT VOICE");
  EXPECT_EQ(read_file("one.TXZ"), tx81z::edit_buffer_dumps(test_voice()));
  EXPECT_EQ(read_file("bank.syx"), test_file());
}

TEST_F(VoiceEditorTest, LeavingWithChangesNotSavedAsksFirst) {
  press({key('+')});
  leave();
  type("n");
  const int64_t stayed = t;
  leave(true);
  Snapshots shot(pc(), {stayed});
  run();
  EXPECT_EQ(shot.row(0, 3, 55, 76), "\xBA  V03 Edited        \xBA");
  EXPECT_EQ(row(23).substr(0, 38), "                                      ");
  EXPECT_EQ(read_file("bank.syx"), test_file());
}

// A voice the synthesizer sends (chosen on its panel) is shown and sends
// nothing back; one that comes just after a change of ours is passed over.
TEST_F(VoiceEditorTest, AVoiceFromTheSynthesizerIsShownAndSendsNothing) {
  auto owned = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink& link = *owned;
  install(std::move(owned));
  open_port();
  options.synthesizer = true;
  tx81z::VoiceEdit other = test_voice();
  tx81z::set_voice_name(other, "FROM PANEL");
  tx81z::set_value(other, tx81z::operator_param(Param::kOutputLevel, 1), 77);
  link.feed(tx81z::edit_buffer_dumps(other), 2000 * kMs);
  t = 3000 * kMs;
  press({key('u')});  // takes it back: sent as a change
  tx81z::set_voice_name(other, "STALE ONE ");
  press({key('+')});
  link.feed(tx81z::edit_buffer_dumps(other), t + 50 * kMs);
  const int64_t after_stale = t + 1000 * kMs;
  t = after_stale;
  leave(true);
  Snapshots shot(pc(), {3000 * kMs, after_stale});
  run();
  EXPECT_EQ(shot.row(0, 2, 1, 20), "\xBA Name: FROM PANEL  ");
  EXPECT_EQ(value_on(shot[0], kOut, 1), "77");
  EXPECT_EQ(shot.row(0, 25).substr(0, 20), "The TX81Z sent its v");
  EXPECT_EQ(shot.row(1, 2, 1, 20), "\xBA Name: TEST VOICE  ");
  // The opening dumps, then only the undo's changes and the step's.
  const std::vector<uint8_t> sent = link.sent();
  const size_t opening = tx81z::kEditBufferDumpsSize;
  ASSERT_GE(sent.size(), opening);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + opening),
            tx81z::edit_buffer_dumps(test_voice()));
  EXPECT_EQ((sent.size() - opening) % tx81z::kParameterChangeSize, 0u);
  EXPECT_GT(sent.size(), opening);
}

TEST(VoiceInBankFile, ReplacesOneRecordOrSaysWhyNot) {
  std::vector<uint8_t> bytes = test_support::voice_bank("A");
  std::vector<uint8_t> second = test_support::voice_bank("B");
  bytes.insert(bytes.end(), second.begin(), second.end());
  const tx81z::VoiceRecord record = tx81z::pack_voice(test_voice());
  std::string why;
  std::optional<std::vector<uint8_t>> out =
      screens::bank_file_with_voice(bytes, {2, 32}, record, why);
  ASSERT_TRUE(out) << why;
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(*out);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].is_clean());
  EXPECT_EQ(tx81z::slots_of(messages[1])[31].name, "TEST VOICE");
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + tx81z::kVoiceDumpSize, out->begin()));

  EXPECT_FALSE(screens::bank_file_with_voice(bytes, {3, 1}, record, why));
  EXPECT_EQ(why, "it holds only 2 Voice banks");
  EXPECT_FALSE(
      screens::bank_file_with_voice(test_support::performance_bank(), {1, 1}, record, why));
  EXPECT_EQ(why, "no Voice bank in it");
  // A real-time byte inside the bank: it cannot be written in place.
  std::vector<uint8_t> clocked = test_support::voice_bank("A");
  clocked.insert(clocked.begin() + 100, 0xF8);
  EXPECT_FALSE(screens::bank_file_with_voice(clocked, {1, 1}, record, why));
}

// --synth: the synthesizer's edit buffer, ACED and VCED, asked for.
TEST_F(VoiceEditorTest, AsksTheSynthesizerForItsEditBuffer) {
  with_synthesizer();
  std::string why;
  std::optional<tx81z::VoiceEdit> voice = screens::request_edit_buffer(0, why);
  ASSERT_TRUE(voice) << why;
  EXPECT_EQ(tx81z::edit_buffer_dumps(*voice), edit_buffer_held());
}

}  // namespace
