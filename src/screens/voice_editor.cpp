// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/voice_editor.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/mpu401_driver.h"
#include "library/library_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/existence_test.h"
#include "runtime/keys.h"
#include "runtime/program_exit.h"
#include "runtime/program_state.h"
#include "screens/disk_errors.h"
#include "screens/editor_frame.h"
#include "screens/file_prompt.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "tx81z/bank_builder.h"
#include "tx81z/bank_reader.h"
#include "tx81z/mutate.h"
#include "tx81z/paced_queue.h"
#include "tx81z/receive.h"
#include "tx81z/store_voice.h"
#include "tx81z/test_note.h"
#include "tx81z/voice_params.h"

namespace screens {

namespace {

using tx81z::Param;
using tx81z::VoiceEdit;
using tx81z::VoiceParam;
using namespace editor;

// Where the parts stand. The header box stands at rows 1-4, as on the
// library screen, to leave rows 5-22 to the operators' 18 parameters.
constexpr int kOperatorHeaderRow = 4;
constexpr int kFirstParamRow = 5;
constexpr int kOperatorLabelWidth = 7;
constexpr int kOperatorColumn = 8;  // OP1's values; OP2's 8 further on ...
// Each value takes 7 columns and leaves one blank: OP1 stands at 8-14, OP2 at 16-22, OP4 at 32-38.
// That leaves columns 39 and 40 free before the voice's own values begin at 41.
constexpr int kOperatorWidth = 8;
// A label of 10 and a value of 9 fill columns 41-50 and 51-59 on the left, 61-70 and 71-79 on the
// right. Widening either one by more than a column makes the two halves overlap.
constexpr int kVoiceColumns[2] = {41, 61};
constexpr int kVoiceLabelWidth = 10;
constexpr int kVoiceValueWidth = 9;
// The 25 voice values split as 13 and 12: index 12 is the last of the left column and index 13
// starts the right one. They end on row 17, just above the algorithm's title.
constexpr int kVoiceRows = 13;
// Five rows are used from here: the title on 18, the diagram on 19-21 and the mutation settings on
// 22, which is also the last operator row.
constexpr int kAlgorithmRow = 18;  // the diagram's title; the diagram under it
constexpr int kAlgorithmColumn = 41;

constexpr std::string_view kBar =
    "F1 Help F2 Save F3 Save as F4 Voice file  Spc Note  U Undo  C Compare  F10 Exit";
static_assert(kBar.size() <= 80);

// The count is written out and help() asserts that the box fits above the prompt row, so a new
// line needs the 18 raised, and more than a few need a smaller box.
constexpr std::array<std::string_view, 18> kHelpLines{
    "Arrows            move between the values",
    "-  +              step the value down, up (also , and .)",
    "PgDn  PgUp        step it down, up in large steps",
    "Enter             type a value (or the name)",
    "1 2 3 4           switch an operator off and on (heard only)",
    "Space  T          play the test note, the triad",
    "U  R              undo, redo (without limit)",
    "C                 compare the voice stored with the one edited",
    "V                 revert to the voice stored",
    "M  < >            mutate the voice; the amount, slight to wild",
    "F                 let mutation change fixed frequencies, detune, FINE",
    "O  W              copy the operator under the cursor onto another, swap",
    "F2                save into the voice's slot of its bank file",
    "F3                save into a slot of another bank file (or a new one)",
    "F4                save as a single-voice file (ACED and VCED)",
    "F10, Esc          leave (asking first when the voice is not saved)",
    "S, Ctrl+S         store the voice into an internal voice of the TX81Z",
    "F1                this help",
};

constexpr std::array<std::string_view, 5> kAmountNames{"slight", "mild", "medium", "strong",
                                                       "wild"};
// Goes with kAmountNames entry by entry, as `amount` indexes both: 1 reads "mild" and gives 20.
// The two arrays must stay the same length and in the same order.
constexpr std::array<int, 5> kAmounts{tx81z::kSlightMutation, 20, 40, 70, tx81z::kWildMutation};

// More changes than this at once go as the whole voice.
constexpr size_t kMostChangesSent = 16;

// The longest wait_us() lets the loop sleep. Bytes from the synthesizer are picked up only in
// service(), so a larger value makes its panel changes show later.
constexpr int64_t kIdleWaitUs = 250000;

// The operators' rows, top to bottom, with their labels.
struct OperatorRow {
  Param param;
  const char* label;
};
// The order here is the order on the screen, for the labels as for the values, since both use the
// index as the row offset. An entry left out would still compile and leave a null label at the
// end.
constexpr std::array<OperatorRow, tx81z::kOperatorParamCount> kOperatorRows{{
    {Param::kWave, "Wave"},
    {Param::kFixed, "Fixed"},
    {Param::kCoarse, "Freq"},
    {Param::kRange, "Range"},
    {Param::kFine, "Fine"},
    {Param::kDetune, "Detune"},
    {Param::kAttackRate, "AR"},
    {Param::kDecay1Rate, "D1R"},
    {Param::kDecay1Level, "D1L"},
    {Param::kDecay2Rate, "D2R"},
    {Param::kReleaseRate, "RR"},
    {Param::kEgShift, "Shift"},
    {Param::kOutputLevel, "Out"},
    {Param::kVelocitySensitivity, "KVS"},
    {Param::kRateScaling, "RS"},
    {Param::kLevelScaling, "LS"},
    {Param::kEgBiasSensitivity, "EBS"},
    {Param::kAmpModEnable, "AME"},
}};

// The voice's values in two columns of 13.
constexpr std::array<OperatorRow, 25> kVoiceRowsShown{{
    {Param::kAlgorithm, "Algorithm"},     {Param::kFeedback, "Feedback"},
    {Param::kLfoWave, "LFO wave"},        {Param::kLfoSpeed, "LFO speed"},
    {Param::kLfoDelay, "LFO delay"},      {Param::kPitchModDepth, "PMD"},
    {Param::kAmpModDepth, "AMD"},         {Param::kLfoSync, "LFO sync"},
    {Param::kPitchModSensitivity, "PMS"}, {Param::kAmpModSensitivity, "AMS"},
    {Param::kTranspose, "Transpose"},     {Param::kPolyMono, "Poly/mono"},
    {Param::kPitchBendRange, "PB range"}, {Param::kPortamentoMode, "Porta"},
    {Param::kPortamentoTime, "Porta tm"}, {Param::kFootVolume, "FC volume"},
    {Param::kFootPitch, "FC pitch"},      {Param::kFootAmplitude, "FC amp"},
    {Param::kWheelPitch, "MW pitch"},     {Param::kWheelAmplitude, "MW amp"},
    {Param::kBreathPitch, "BC pitch"},    {Param::kBreathAmplitude, "BC amp"},
    {Param::kBreathPitchBias, "BC bias"}, {Param::kBreathEgBias, "BC EG"},
    {Param::kReverbRate, "Reverb"},
}};

// A place the cursor can stand: a parameter, or the name.
struct Cell {
  int row = 0;
  int col = 0;
  int width = 0;
  // Points at the parameter's description in the tables of voice_params, which the cell does not
  // own. A null pointer is what the editing and drawing methods test to treat the name apart.
  const VoiceParam* param = nullptr;  // nullptr: the name
  const char* label = "";
  int op = 0;  // 1-4 for an operator's value
};

// The order matters to the callers: the name is cell 0, then come the operators' values row by
// row, then the voice's. With four operators OP1's wave is cell 1, OP2's is cell 2 and OP1's Fixed
// is cell 5.
std::vector<Cell> make_cells() {
  std::vector<Cell> cells;
  cells.push_back({kNameRow, kNameColumn, static_cast<int>(tx81z::kNameLength), nullptr, "Name"});
  for (size_t r = 0; r < kOperatorRows.size(); ++r) {
    for (int op = 1; op <= tx81z::kOperatorCount; ++op) {
      cells.push_back({kFirstParamRow + static_cast<int>(r),
                       kOperatorColumn + (op - 1) * kOperatorWidth, kOperatorWidth - 1,
                       &tx81z::operator_param(kOperatorRows[r].param, op), kOperatorRows[r].label,
                       op});
    }
  }
  // Index 14 gives 14 / 13 = 1 and 14 % 13 = 1: the right column, second row. The cell starts
  // after the label, so the cursor and the colours cover the value alone.
  for (size_t i = 0; i < kVoiceRowsShown.size(); ++i) {
    const int column = kVoiceColumns[i / kVoiceRows];
    cells.push_back({kFirstParamRow + static_cast<int>(i % kVoiceRows), column + kVoiceLabelWidth,
                     kVoiceValueWidth, &tx81z::voice_param(kVoiceRowsShown[i].param),
                     kVoiceRowsShown[i].label});
  }
  return cells;
}

// The algorithms as diagrams of up to three lines: a modulator stands left
// of what it modulates, the carriers on the right; OP4 has the feedback.
const std::array<std::array<std::string_view, 3>, 8> kDiagrams{{
    {"[4]\xC4[3]\xC4[2]\xC4[1]", "", ""},
    {"[3]\xBF", "[4]\xC1[2]\xC4[1]", ""},
    {"[3]\xC4[2]\xBF", "    [4]\xC1[1]", ""},
    {"[4]\xC4[3]\xBF", "    [2]\xC1[1]", ""},
    {"[2]\xC4[1]", "[4]\xC4[3]", ""},
    {"    \xDA[1]", "[4]\xC4\xC5[2]", "    \xC0[3]"},
    {"    [1]", "    [2]", "[4]\xC4[3]"},
    {"[1] [2] [3] [4]", "", ""},
}};

// The number a text starts with ("+2", "1.00", "440Hz"), if it starts with one.
std::optional<double> leading_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  // When strtod converts nothing it leaves `end` at the start, which tells "C3" or "Mono" from a
  // real 0. What follows the number is ignored, so "440Hz" gives 440.
  if (end == begin) return std::nullopt;
  return value;
}

// PgUp and PgDn: 10 for the 0-99 values, a quarter of a smaller range.
int cell_large_step(const Cell& cell) {
  if (cell.param == nullptr) return 0;
  const int span = cell.param->high - cell.param->low + 1;
  // A range of 0-99 spans 100 and steps by 10, one of 0-7 spans 8 and steps by 2. An on/off value
  // spans 2, where 2 / 4 is 0, so the max keeps the step at 1.
  return span >= 64 ? 10 : std::max(1, span / 4);
}

// A voice as the synthesizer holds it once it has taken it: every value
// brought into its range and rules (RR at least 1, FINE at most 7 below
// ratio 1.00, OP1's EG shift 0).
VoiceEdit as_held(VoiceEdit voice) {
  tx81z::bring_into_range(voice);
  return voice;
}

// Decides what counts as a change, for the history and for saving. The operator switches are held
// outside VoiceEdit, so switching an operator off never makes a voice look unsaved.
bool same_voice(const VoiceEdit& a, const VoiceEdit& b) {
  return a.vced == b.vced && a.aced == b.aced;
}

}  // namespace

// The editor's working state. An editing method copies `edited`, alters the copy and hands it to
// change_to of the history; the history calls back through the overrides here to compare, draw,
// send and save. Messages to the synthesizer go through `queue`, and service() moves them on from
// the waiting loop.
struct VoiceEditor::State : EditHistory<VoiceEdit> {
  // The history starts from the voice already brought into range, so a value the synthesizer would
  // correct does not appear later as a change the user made. options.voice keeps the voice as it
  // was handed in.
  explicit State(const VoiceEditorOptions& o)
      : EditHistory(as_held(o.voice), "voice", kBar),
        options(o),
        cells(make_cells()),
        queue(),
        player(runtime::program.settings.device) {}

  // A copy that changes while the editor runs: each save into a bank file replaces `origin`, and
  // the next F2 then writes to that place.
  VoiceEditorOptions options;
  std::vector<Cell> cells;
  // An index of `cells`, which is never changed after construction, so it stays valid; 0 would be
  // the name.
  size_t cursor = 1;  // OP1's wave
  tx81z::OperatorsOn on = tx81z::kAllOperatorsOn;
  int amount = 1;  // an index of kAmountNames
  bool mutate_frequencies = false;
  // Replaced from the clock when the editor opens and raised by one for each mutation, so repeated
  // mutations of the same voice differ.
  uint32_t seed = 1;
  tx81z::PacedQueue queue;
  tx81z::NotePlayer player;
  // What comes from the synthesizer: the message being taken, the ACED
  // that came before a VCED, and when the last message of ours was sent.
  std::vector<uint8_t> incoming;
  bool taking = false;
  std::optional<std::array<uint8_t, tx81z::kVoiceExtrasParameters>> extras_in;
  // Below 0 until something has been sent. take_dump tests for that, so that a dump arriving
  // before any message of ours is not taken for a stale one.
  int64_t last_sent_us = -1;
  // While an operator is off: switches them all on again when program exit
  // ends the editor (Ctrl+C, a signal), so that the unit is not left so.
  int switches_exit_action = -1;
  // A flag and not a queued dump, so that many requests made while the queue is busy end in a
  // single send of the voice as it is by then.
  bool whole_due = false;  // the whole voice is to go once the queue is free

  uint8_t device() const { return runtime::program.settings.device; }
  bool same(const VoiceEdit& a, const VoiceEdit& b) const override { return same_voice(a, b); }
  const Cell& here() const { return cells[cursor]; }

  // Drawing.
  void draw_header();
  void draw_name() override;
  void draw_operator_header();
  void draw_cell(const Cell& cell);
  void place_cursor();
  void draw_values() override;
  void draw_algorithm();
  void clear_message();
  void help() override;

  // Sending.
  void push(std::span<const uint8_t> message);
  void send_whole();
  void send_shown() override { send_whole(); }
  void send_whole_when_free();
  void send_all_now();
  void send_changes(const VoiceEdit& before, const VoiceEdit& after) override;
  void send_operator_switches();
  void take_incoming();
  void take_dump(const std::vector<uint8_t>& message);

  // Editing.
  void step(int by) override;
  int large_step() const override { return cell_large_step(here()); }
  void type_value() override;
  void type_name();
  void toggle_operator(int op);
  void mutate();
  void copy_or_swap(bool swap);
  void play(bool chord);
  void move(int drow, int dcol) override;

  // Saving.
  void save_in_place() override;
  void save_into_bank_file() override;
  void save_voice_file();
  void put_back_into_bank();
  void store();
  bool write_into(const std::string& file, const tx81z::VoiceSlot& slot, std::string& why);
  void typed(const platform::PcKey& key);
};

// ---------------------------------------------------------------- drawing

void VoiceEditor::State::clear_message() {
  normal_colour();
  print_at(kStatusRow, 1, std::string(platform::kCols, ' '));
}

void VoiceEditor::State::draw_header() {
  std::string origin = "TX81Z";
  if (options.bank_slot) {
    // The slot is written with two digits, 7 as "Bank 07", to keep the header the same width for
    // every slot.
    origin = "Bank " + std::string(options.bank_slot->slot < 10 ? "0" : "") +
             std::to_string(options.bank_slot->slot);
  } else if (options.origin) {
    origin = tx81z::slot_label("V", options.origin->slot.number, options.origin->slot.bank);
  }
  editor::draw_header("Voice Editor", origin, comparing, changed());
}

void VoiceEditor::State::draw_name() {
  std::string file = "the TX81Z's edit buffer";
  if (options.origin) {
    file = platform::name_on_screen(options.origin->file);
  } else if (options.bank_slot) {
    file = "the bank being built";
  }
  draw_name_box(file);
  draw_cell(cells[0]);
}

void VoiceEditor::State::draw_operator_header() {
  normal_colour();
  print_at(kOperatorHeaderRow, 1, std::string(kOperatorColumn - 1, ' '));
  for (int op = 1; op <= tx81z::kOperatorCount; ++op) {
    // Byte 52 of the VCED holds the algorithm, the same byte draw_algorithm reads. It is taken
    // from the voice shown, so the asterisks marking the carriers follow a compare as well.
    const bool carrier = tx81z::is_carrier(shown().vced[52], op);
    std::string head = "OP" + std::to_string(op) + (carrier ? "*" : " ");
    // Both texts are three characters long: "OP1*off" fills the 7 columns exactly, and the blanks
    // wipe an "off" left from before.
    head += on[op - 1] ? "   " : "off";
    on[op - 1] ? box_colour() : shading_colour();
    print_at(kOperatorHeaderRow, kOperatorColumn + (op - 1) * kOperatorWidth,
             padded(head, kOperatorWidth - 1));
    normal_colour();
    // Blanks the column between two heads in the normal colour, for OP1 column 15, so that the
    // coloured fields do not run together.
    print_at(kOperatorHeaderRow, kOperatorColumn + op * kOperatorWidth - 1, " ");
  }
}

void VoiceEditor::State::draw_cell(const Cell& cell) {
  // The cursor is recognised by address, not by content, so the argument must be an element of
  // `cells` itself. A copy would be drawn without the cursor's bar.
  const bool under_cursor = &cell == &here();
  std::string text;
  if (cell.param == nullptr) {
    text = tx81z::voice_name(shown());
  } else {
    text = tx81z::shown_value(shown(), *cell.param);
  }
  if (under_cursor) {
    // The cursor's colour is chosen before the shading, so the cursor stays visible on an operator
    // that is switched off. The test of `op` in the next branch also keeps index -1 away from
    // `on`.
    bar_colour();
  } else if (cell.op != 0 && !on[cell.op - 1]) {
    shading_colour();
  } else {
    box_colour();
  }
  print_at(cell.row, cell.col,
           cell.param == nullptr ? padded(text, cell.width) : right_aligned(text, cell.width));
  normal_colour();
}

// The terminal's cursor stands on the value under the editor's cursor.
void VoiceEditor::State::place_cursor() {
  const Cell& cell = here();
  // On the name the cursor stands on its first character, on a value on its last, as values are
  // right aligned: OP1's cells start at 8 and are 7 wide, which gives column 14.
  platform::pc().screen().locate(cell.row,
                                 cell.param == nullptr ? cell.col : cell.col + cell.width - 1);
}

// Redraws everything that depends on the voice, since one change can alter more than its own cell:
// the algorithm alters the carriers' marks and the diagram, and any edit can alter the header. The
// cursor is placed after all the printing.
void VoiceEditor::State::draw_values() {
  normal_colour();
  for (size_t r = 0; r < kOperatorRows.size(); ++r) {
    print_at(kFirstParamRow + static_cast<int>(r), 1,
             padded(kOperatorRows[r].label, kOperatorLabelWidth));
  }
  for (size_t i = 0; i < kVoiceRowsShown.size(); ++i) {
    const int column = kVoiceColumns[i / kVoiceRows];
    print_at(kFirstParamRow + static_cast<int>(i % kVoiceRows), column,
             padded(kVoiceRowsShown[i].label, kVoiceLabelWidth));
  }
  for (size_t i = 1; i < cells.size(); ++i) draw_cell(cells[i]);
  draw_cell(cells[0]);
  draw_operator_header();
  draw_algorithm();
  draw_header();
  place_cursor();
}

void VoiceEditor::State::draw_algorithm() {
  // The mask keeps the index within the eight diagrams whatever the byte holds. The stored value
  // counts from 0, so 4 is shown as "Algorithm 5".
  const int algorithm = shown().vced[52] & 7;
  std::string ons;
  // One digit for each operator from OP1 on: with only OP2 off the text reads "1011".
  for (bool b : on) ons += b ? '1' : '0';
  normal_colour();
  print_at(kAlgorithmRow, kAlgorithmColumn,
           padded("Algorithm " + std::to_string(algorithm + 1) + "   Operators " + ons,
                  platform::kCols - kAlgorithmColumn + 1));
  for (int line = 0; line < 3; ++line) {
    print_at(kAlgorithmRow + 1 + line, kAlgorithmColumn,
             padded("  " + std::string(kDiagrams[algorithm][line]),
                    platform::kCols - kAlgorithmColumn + 1));
  }
  // Padded to the right edge like the lines above it, because the text gets shorter when the
  // frequencies are locked again or the amount's name changes.
  const std::string how = "Mutate: " + std::string(kAmountNames[amount]) +
                          (mutate_frequencies ? ", frequencies too" : "");
  print_at(kAlgorithmRow + 4, kAlgorithmColumn,
           padded(how, platform::kCols - kAlgorithmColumn + 1));
}

void VoiceEditor::State::help() {
  // The box starts on row 3; its 18 lines and the bottom border bring it to row 22, which must lie
  // above the prompt row.
  static_assert(kOperatorHeaderRow - 1 + static_cast<int>(kHelpLines.size()) + 1 < kPromptRow);
  show_help(kOperatorHeaderRow - 1, kHelpLines, "voice");
  draw_all();
}

// ---------------------------------------------------------------- sending

void VoiceEditor::State::push(std::span<const uint8_t> message) {
  // The one way into the queue. Without a synthesizer nothing enters it, so the queue stays empty
  // and the code that waits for it to drain has nothing to wait for.
  if (!options.synthesizer) return;
  queue.push(message);
  // The stamp is taken as the message joins the queue, and take_dump measures its half second from
  // the latest one.
  last_sent_us = platform::pc().clock().monotonic_us();
}

// The synthesizer sends its voice (ACED, then VCED) when one is chosen on
// its panel: the screen then shows it and sends nothing back. A dump that
// comes just after a change of ours may be the voice as it was before the
// change (the unit changing mode sends it), and is passed over.
void VoiceEditor::State::take_incoming() {
  constexpr size_t kLongest = tx81z::kSingleVoiceDumpSize;
  // A negative result means that no byte is waiting. The message may arrive in pieces over several
  // calls, which is why `incoming` and `taking` live in the state and not here.
  for (int16_t b = driver::take_received_byte(); b >= 0; b = driver::take_received_byte()) {
    const auto byte = static_cast<uint8_t>(b);
    // Dropped before any other test, since these bytes have the top bit set too: an active sensing
    // byte (0xFE) in the middle of a dump would otherwise end it.
    if (byte >= 0xF8) continue;  // real-time bytes go between any two
    if (byte == tx81z::kSysExStart) {
      // A new start throws away whatever was half taken, so a message that was cut off cannot be
      // joined to the next one.
      incoming.assign(1, byte);
      taking = true;
    } else if (taking && (byte & 0x80) != 0 && byte != tx81z::kSysExEnd) {
      taking = false;  // another status byte ends it
    } else if (taking) {
      incoming.push_back(byte);
      if (byte == tx81z::kSysExEnd) {
        taking = false;
        take_dump(incoming);
      } else if (incoming.size() > kLongest) {
        // A message longer than a VCED dump is given up here, which bounds the buffer. Its
        // remaining bytes fall through all the branches until the next start byte.
        taking = false;
      }
    }
  }
}

// Takes one complete message. An ACED is only put aside; the VCED that follows it completes the
// voice and brings it onto the screen. The change is written to `edited` directly instead of
// through change_to, so that it is not sent back to the unit it came from.
void VoiceEditor::State::take_dump(const std::vector<uint8_t>& message) {
  constexpr int64_t kStaleUs = 500000;
  const std::vector<tx81z::SysExMessage> found = tx81z::scan_sysex(message);
  if (found.size() != 1 || !found[0].is_clean()) return;
  const tx81z::SysExMessage& m = found[0];
  if (m.kind == tx81z::MessageKind::kSingleVoiceExtras) {
    extras_in.emplace();
    std::copy_n(m.bytes.begin() + 16, tx81z::kVoiceExtrasParameters, extras_in->begin());
    return;
  }
  if (m.kind != tx81z::MessageKind::kSingleVoice) return;
  VoiceEdit voice;
  std::copy_n(m.bytes.begin() + 6, tx81z::kVoiceEditParameters, voice.vced.begin());
  // A VCED alone clears the TX81Z's own parameters, as the unit does.
  if (extras_in) voice.aced = *extras_in;
  // Used up even when the voice is then passed over, so that an old ACED is never paired with a
  // later VCED that came alone.
  extras_in.reset();
  const int64_t now = platform::pc().clock().monotonic_us();
  // While comparing, the screen shows the stored voice, so a dump is ignored. Otherwise, after a
  // message stamped at 1,000,000 us, a dump at 1,400,000 is passed over and one at 1,500,000 is
  // taken.
  if (comparing || (last_sent_us >= 0 && now - last_sent_us < kStaleUs)) return;
  voice = as_held(voice);
  // The unit switches every operator on when it takes a voice.
  on = tx81z::kAllOperatorsOn;
  // The same voice arriving again adds no undo step and keeps the redo steps; only the switches
  // are brought up to date on the screen.
  if (!same_voice(voice, edited)) {
    undo.push_back(edited);
    redo.clear();
    edited = voice;
    show_message("The TX81Z sent its voice: shown here (U takes it back)");
  }
  draw_values();
  place_cursor();
}

void VoiceEditor::State::send_operator_switches() {
  push(tx81z::operator_switch_message(on, device()));
  if (!options.synthesizer) return;
  const bool all_on = on == tx81z::kAllOperatorsOn;
  // One exit action serves for as long as any operator is off, so switching off a second one adds
  // no other.
  if (!all_on && switches_exit_action < 0) {
    // The action captures the device number alone, not the editor, and writes straight to the
    // driver, because the queue moves only when the editor services it.
    const uint8_t to = device();
    switches_exit_action = runtime::add_exit_action([to] {
      for (uint8_t byte : tx81z::operator_switch_message(tx81z::kAllOperatorsOn, to)) {
        driver::send_data_byte(byte);
      }
    });
  } else if (all_on && switches_exit_action >= 0) {
    // Once all are on there is nothing left to restore, and the index goes back to -1 so that the
    // next switch-off registers a new action.
    runtime::remove_exit_action(switches_exit_action);
    switches_exit_action = -1;
  }
}

// The voice shown, whole. Dumps are never merged in the queue, so a whole
// voice asked for while messages still wait goes once they have gone, as
// the voice is then: a key held down that sends it (compare, mutate) sends
// it no faster than the synthesizer takes it, and the last one arrives.
void VoiceEditor::State::send_whole() {
  if (!options.synthesizer) return;
  whole_due = true;
  send_whole_when_free();
}

// The synthesizer switches every operator on when it takes a voice, so
// switches that are off go again after it.
void VoiceEditor::State::send_whole_when_free() {
  // Called on each pass of the waiting loop as well, so a voice that had to wait goes as soon as
  // the queue has drained.
  if (!whole_due || !queue.waiting().empty()) return;
  whole_due = false;
  // The ACED must go first: a VCED that arrives alone clears the TX81Z's own parameters.
  push(tx81z::voice_extras_dump(shown(), device()));
  push(tx81z::single_voice_dump(shown(), device()));
  if (on != tx81z::kAllOperatorsOn) send_operator_switches();
}

// Until every change made has gone to the synthesizer.
void VoiceEditor::State::send_all_now() {
  // With a change waiting and a whole voice due, the first round flushes the change and queues the
  // two dumps, and the second flushes those. Only then are both conditions clear.
  while (options.synthesizer && (whole_due || !queue.waiting().empty())) {
    if (!queue.waiting().empty()) queue.flush();
    send_whole_when_free();
  }
}

void VoiceEditor::State::send_changes(const VoiceEdit& before, const VoiceEdit& after) {
  if (whole_due) return;  // the whole voice going later carries them
  const std::vector<std::vector<uint8_t>> changes =
      tx81z::parameter_changes(before, after, device());
  // 16 changes still go one by one; 17 go as the whole voice. Equal voices give an empty list and
  // nothing is sent.
  if (changes.size() > kMostChangesSent) return send_whole();
  for (const std::vector<uint8_t>& change : changes) push(change);
}

// ---------------------------------------------------------------- editing

void VoiceEditor::State::step(int by) {
  if (refuse_while_comparing()) return;
  const Cell& cell = here();
  if (cell.param == nullptr || by == 0) return;
  VoiceEdit next = edited;
  const int value = tx81z::value_of(edited, *cell.param);
  // The range is asked for the voice as it stands, not read from the parameter, because some
  // limits depend on other values: FINE reaches only 7 below ratio 1.00.
  const tx81z::ValueRange range = tx81z::allowed_range(edited, *cell.param);
  // A step past the end stops at the end: 95 and 10 more in a range of 0-99 gives 99. From 99 the
  // value stays the same, and the return below then leaves the history and the synthesizer alone.
  const int wanted = std::clamp(value + by, range.low, range.high);
  if (wanted == value) return;
  tx81z::set_value(next, *cell.param, wanted);
  change_to(next);
}

// A value typed as the synthesizer shows it ("+2", "1.41", "C3", "Mono") or
// as the number it is stored as.
void VoiceEditor::State::type_value() {
  // Finds the stored value for a typed text in three tries: the text exactly as shown, then the
  // number shown nearest to it, then the stored number itself. Only a value within the allowed
  // range can be found, so set_value gets no other.
  if (refuse_while_comparing()) return;
  const Cell& cell = here();
  if (cell.param == nullptr) return type_name();
  const VoiceParam& p = *cell.param;
  const tx81z::ValueRange range = tx81z::allowed_range(edited, p);
  // A scratch voice for shown_at, which sets each candidate in it to learn how it would be
  // displayed. It ends up holding whichever value was tried last, so the result is set in a fresh
  // copy of `edited`.
  VoiceEdit trial = edited;
  auto shown_at = [&](int v) {
    tx81z::set_value(trial, p, v);
    return trimmed(tx81z::shown_value(trial, p));
  };
  const std::string low = shown_at(range.low);
  const std::string high = shown_at(range.high);
  std::string what = cell.label;
  if (cell.op != 0) what = "OP" + std::to_string(cell.op) + " " + what;
  const std::string typed = trimmed(prompt(what + " (" + low + " to " + high + "): "));
  if (typed.empty()) return;
  std::optional<int> found;
  const std::optional<double> number = leading_number(typed);
  for (int v = range.low; v <= range.high && !found; ++v) {
    // Case does not count, so "mono" finds "Mono". The first match wins and ends the loop.
    if (lower(shown_at(v)) == lower(typed)) found = v;
  }
  // A number as shown ("+2", "5" for algorithm 5), or for a ratio or a
  // frequency the value shown nearest to it.
  const bool decimal =
      low.find_first_of(".H") != std::string::npos || high.find_first_of(".H") != std::string::npos;
  if (!found && number) {
    std::optional<int> best;
    double best_off = 0;
    for (int v = range.low; v <= range.high; ++v) {
      const std::optional<double> shown = leading_number(shown_at(v));
      if (!shown) continue;
      const double off = std::abs(*shown - *number);
      // Strictly smaller, so of two values equally near the lower stored one wins. With 1.00 and
      // 1.41 shown, a typed 1.3 is 0.30 and 0.11 away and takes 1.41.
      if (!best || off < best_off) {
        best = v;
        best_off = off;
      }
    }
    // Ratios and frequencies accept the nearest value however far off. For the others the shown
    // number must agree to within 0.005, so 150 typed for a 0-99 value is refused and not turned
    // into 99.
    if (best && (best_off < 0.005 || decimal)) found = best;
  }
  // The last try serves values shown as words: 1 typed for Poly/mono is taken as the stored 1. It
  // must be a whole number within the range.
  if (!found && !decimal && number && *number == static_cast<int>(*number) &&
      *number >= range.low && *number <= range.high) {
    found = static_cast<int>(*number);
  }
  if (!found) {
    show_message(typed + ": " + what + " takes " + low + " to " + high);
    return;
  }
  VoiceEdit next = edited;
  tx81z::set_value(next, p, *found);
  change_to(next);
}

void VoiceEditor::State::type_name() {
  if (refuse_while_comparing()) return;
  const std::string typed = prompt("Voice name (10 characters): ");
  if (typed.empty()) return;
  if (std::optional<std::string> refusal = tx81z::voice_name_refusal(typed)) {
    show_message(*refusal);
    return;
  }
  VoiceEdit next = edited;
  tx81z::set_voice_name(next, typed);
  change_to(next);
}

// Heard, never stored: no undo step, and nothing to save.
void VoiceEditor::State::toggle_operator(int op) {
  // Permitted while comparing, as it leaves `edited` alone. The values are drawn again because the
  // operator's whole column changes colour.
  on[op - 1] = !on[op - 1];
  send_operator_switches();
  draw_values();
}

void VoiceEditor::State::mutate() {
  if (refuse_while_comparing()) return;
  tx81z::MutationOptions how;
  how.amount = kAmounts[amount];
  how.seed = seed++;
  // Unless F has been pressed these three stay locked, so that a mutation leaves the tuning set by
  // them as it was.
  how.fixed_frequency = how.detune = how.fine = mutate_frequencies;
  change_to(tx81z::mutate_voice(edited, how));
  show_message("Mutated (" + std::string(kAmountNames[amount]) + "); U takes it back");
}

void VoiceEditor::State::copy_or_swap(bool swap) {
  if (refuse_while_comparing()) return;
  // Comes from the cell under the cursor and is 0 on the name and on the voice's own values, where
  // no operator is meant.
  const int from = here().op;
  if (from == 0) return show_message("Move the cursor to an operator's value first");
  const std::string typed = trimmed(prompt((swap ? "Swap OP" : "Copy OP") + std::to_string(from) +
                                           (swap ? " with" : " onto") + " operator (1-4): "));
  if (typed.empty()) return;
  // Exactly one digit from 1 to 4 passes, and not the operator's own number. After this test `to`
  // is a valid operator and differs from `from`.
  if (typed.size() != 1 || typed[0] < '1' || typed[0] > '4' || typed[0] - '0' == from) {
    return show_message(typed + ": give another operator, 1 to 4");
  }
  const int to = typed[0] - '0';
  VoiceEdit next = edited;
  swap ? tx81z::swap_operators(next, from, to) : tx81z::copy_operator(next, from, to);
  change_to(next);
  show_message(std::string(swap ? "Swapped OP" : "Copied OP") + std::to_string(from) +
               (swap ? " and OP" : " onto OP") + std::to_string(to));
}

void VoiceEditor::State::play(bool chord) {
  if (!options.synthesizer) return tell_no_synthesizer();
  // The note is played on what the edit buffer holds once the changes
  // waiting have reached it.
  send_all_now();
  tx81z::TestNote note;
  note.chord = chord;
  player.start_note(note);
}

// The arrows: up and down within a column, left and right to the nearest
// value on the next column.
void VoiceEditor::State::move(int drow, int dcol) {
  // No cell in that direction leaves the cursor where it is.
  const std::optional<size_t> best = next_cell(cells, cursor, drow, dcol);
  if (!best) return;
  const size_t was = cursor;
  cursor = *best;
  // Only these two cells change colour. `cursor` must be moved before they are drawn, because
  // draw_cell compares each cell with it.
  draw_cell(cells[was]);
  draw_cell(cells[cursor]);
  place_cursor();
}

// ---------------------------------------------------------------- saving

bool VoiceEditor::State::write_into(const std::string& file, const tx81z::VoiceSlot& slot,
                                    std::string& why) {
  // The file is read again at each save and not kept from the opening, so changes made to its
  // other voices in the meantime survive. Every failure returns false with the reason in `why` and
  // leaves `origin` and the saved state untouched.
  std::optional<library::LibraryFile> read = library::read_library_file(file, why);
  if (!read) return false;
  tx81z::VoiceRecord record{};
  const bool same_place = options.origin && library::same_file(file, options.origin->file) &&
                          slot.bank == options.origin->slot.bank &&
                          slot.number == options.origin->slot.number;
  // The size is tested because the copy below fills a record of fixed length; an origin without a
  // full record gets a newly packed one instead.
  if (same_place && options.origin->record.size() == tx81z::kVoiceRecordSize) {
    // Over the record as the file holds it, so that what no parameter
    // holds stays as it was; a voice saved as it was opened leaves the
    // record as it is.
    std::copy(options.origin->record.begin(), options.origin->record.end(), record.begin());
    if (!same_voice(edited, opened)) tx81z::pack_voice_into(edited, record);
  } else {
    record = tx81z::pack_voice(edited);
  }
  std::optional<std::vector<uint8_t>> bytes = bank_file_with_voice(read->bytes, slot, record, why);
  if (!bytes) return false;
  std::ostringstream unused;
  // When the new bytes equal the old the file is not written at all, yet the voice still counts as
  // saved.
  if (*bytes != read->bytes && !library::write_library_file(file, *bytes, unused, why)) {
    return false;
  }
  // Built complete before it is assigned, since `file` and `slot` may refer into options.origin
  // itself, as they do for F2. It keeps the record just written, over which the next save packs.
  VoiceOrigin origin{file, slot, std::vector<uint8_t>(record.begin(), record.end())};
  options.origin = origin;
  saved();
  return true;
}

void VoiceEditor::State::save_in_place() {
  // Ends the compare first, so that the voice on the screen is the edited one, which is the one
  // being saved.
  if (comparing) compare();
  // F2 tries its targets in this order: the slot of the bank being built, the place in a bank
  // file, and last a prompt for a file and voice.
  if (options.bank_slot) return put_back_into_bank();
  if (!options.origin) return save_into_bank_file();
  std::string why;
  const VoiceOrigin& origin = *options.origin;
  const std::string label = tx81z::slot_label("V", origin.slot.number, origin.slot.bank);
  const std::string name = platform::name_on_screen(origin.file);
  if (!write_into(origin.file, origin.slot, why)) {
    return show_message(name + ": " + why + not_saved());
  }
  draw_values();
  show_message("Saved into " + label + " of " + name);
}

// A voice of the bank being built goes back into its slot there; the bank
// itself is written from its own screen.
void VoiceEditor::State::put_back_into_bank() {
  const tx81z::VoiceRecord record = tx81z::pack_voice(edited);
  options.bank_slot->put_back(record);
  saved();
  draw_values();
  const int slot = options.bank_slot->slot;
  show_message("Put into slot " + std::string(slot < 10 ? "0" : "") + std::to_string(slot) +
               " of the bank");
}

// The voice as edited into an internal voice of the synthesizer. What
// waits in the queue goes first; afterwards the edit buffer holds the voice
// with every operator on, so operators switched off are switched off
// again, and what the synthesizer sent meanwhile is passed over.
void VoiceEditor::State::store() {
  if (comparing) compare();
  const std::optional<int> slot = ask_internal_voice(options.synthesizer, [this] { draw_bar(); });
  if (!slot) return;
  // The store exchanges its own messages with the synthesizer, outside the queue, so nothing of
  // ours may still be waiting when it begins.
  send_all_now();
  queue.flush();
  store_in_synthesizer(tx81z::pack_voice(edited), *slot);
  // A half-taken message or a lone ACED from before the store must not be joined with bytes that
  // come after it. The new stamp makes take_dump pass over dumps for the next half second.
  incoming.clear();
  taking = false;
  extras_in.reset();
  last_sent_us = platform::pc().clock().monotonic_us();
  if (on != tx81z::kAllOperatorsOn) send_operator_switches();
}

void VoiceEditor::State::save_into_bank_file() {
  if (comparing) compare();
  std::string typed = trimmed(prompt("Save into Bank File Name : "));
  if (typed.empty()) return;
  std::string file;
  try {
    file = tx81z::with_default_extension(typed);
  } catch (const platform::DiskError& error) {
    return show_message(typed + ": " + disk_error_text(error));
  }
  const std::string shown_file = platform::name_on_screen(file);
  bool exists = false;
  try {
    exists = runtime::existence_test(file);
  } catch (const platform::DiskError& error) {
    return show_message(shown_file + ": " + disk_error_text(error));
  }
  const std::string slot_text =
      trimmed(prompt("Into which voice of " + shown_file + " (1-32, or 2:V07): "));
  if (slot_text.empty()) return;
  const std::optional<tx81z::VoiceSlot> slot = tx81z::parse_voice_slot(slot_text);
  if (!slot) return show_message(slot_text + ": voices are 1 to 32 (7, V07, 2:V07)");
  std::string why;
  if (exists) {
    if (!write_into(file, *slot, why)) {
      return show_message(shown_file + ": " + why + not_saved());
    }
  } else {
    // "2:V07" is refused for a file that does not exist yet, because the file made below has no
    // second bank to hold it.
    if (slot->bank != 1) return show_message(shown_file + ": a new file holds one Voice bank");
    // A new bank: the voice in its slot, the initialised voice in the others.
    tx81z::BankBuilder bank;
    const tx81z::VoiceRecord record = tx81z::pack_voice(edited);
    bank.put(slot->number, record);
    std::ostringstream unused;
    if (!library::write_library_file(file, bank.voice_bank_dump(), unused, why)) {
      return show_message(shown_file + ": " + why + not_saved());
    }
    // From here on F2 saves into the new file without asking.
    options.origin = VoiceOrigin{file, *slot, std::vector<uint8_t>(record.begin(), record.end())};
    saved();
  }
  draw_name();
  draw_values();
  show_message("Saved into " + tx81z::slot_label("V", slot->number, slot->bank) + " of " +
               shown_file);
}

void VoiceEditor::State::save_voice_file() {
  if (comparing) compare();
  const std::string old_name = runtime::program.file_name;
  try {
    if (!ask_bank_file_name("Voice")) {
      runtime::program.file_name = old_name;
      return end_prompt();
    }
  } catch (const platform::DiskError& error) {
    end_prompt();
    return show_message(disk_error_text(error) + " Voice not saved");
  }
  // The file prompt answers through the program-wide file name. The answer is taken from there and
  // the former name put back, so that saving a voice does not change the file the rest of the
  // program works with.
  const std::string file = runtime::program.file_name;
  runtime::program.file_name = old_name;
  end_prompt();
  std::string why;
  std::ostringstream unused;
  if (!library::write_library_file(file, tx81z::edit_buffer_dumps(edited), unused, why)) {
    return show_message(platform::name_on_screen(file) + ": " + why + not_saved());
  }
  // Neither the origin nor the saved state is touched: F2 still goes to the voice's own slot, and
  // leaving still asks when that slot lacks the changes.
  show_message("Voice written to " + platform::name_on_screen(file));
}

// ---------------------------------------------------------------- the editor

VoiceEditor::VoiceEditor(const VoiceEditorOptions& options)
    : state_(std::make_unique<State>(options)) {}

// Nothing waits here: the editor may be unwound by program exit, which has
// sent what must go (the notes' ends, the operators switched on).
VoiceEditor::~VoiceEditor() {
  // The index is negative unless an action is still registered. Removing it keeps the action from
  // running at program exit for an editor that has already ended.
  if (state_->switches_exit_action >= 0) runtime::remove_exit_action(state_->switches_exit_action);
}

void VoiceEditor::open() {
  State& s = *state_;
  // The lowest bit is set so that the seed cannot be 0.
  s.seed = static_cast<uint32_t>(platform::pc().clock().monotonic_us()) | 1u;
  s.draw_all();
  if (!s.options.synthesizer) {
    s.tell_no_synthesizer();
  } else {
    // Single parameter changes build on what the edit buffer holds, so the whole voice has to go
    // there before the first of them.
    s.send_whole();
  }
  s.place_cursor();
}

void VoiceEditor::typed(const platform::PcKey& key) {
  state_->typed(key);
  state_->place_cursor();
}

void VoiceEditor::State::typed(const platform::PcKey& key) {
  State& s = *this;
  // F4 belongs to this editor and is taken before the keys shared with the other editors. The
  // order below matters too: shared function keys, then Ctrl keys, then shared characters, then
  // the voice editor's own letters.
  if (key.scan == platform::scan::kF1 + 3) return s.save_voice_file();  // F4
  if (s.typed_common_scan(key)) return;
  const bool ctrl = (key.shift & platform::kCtrlKey) != 0;
  if (ctrl && key.ascii == 0x13) return s.store();  // Ctrl+S, as on the library screen
  // Any other Ctrl key stops here, so that Ctrl with the space bar, for one, does not play a note.
  if (ctrl) return;
  if (s.typed_common_character(key.ascii)) return;
  switch (key.ascii) {
    case '1':
    case '2':
    case '3':
    case '4':
      return s.toggle_operator(key.ascii - '0');
    case ' ':
      return s.play(false);
    case 't':
    case 'T':
      return s.play(true);
    case 'm':
    case 'M':
      return s.mutate();
    case '<':
      s.amount = std::max(0, s.amount - 1);
      return s.draw_algorithm();
    case '>':
      s.amount = std::min(static_cast<int>(kAmountNames.size()) - 1, s.amount + 1);
      return s.draw_algorithm();
    case 'f':
    case 'F':
      s.mutate_frequencies = !s.mutate_frequencies;
      return s.draw_algorithm();
    case 'o':
    case 'O':
      return s.copy_or_swap(false);
    case 'w':
    case 'W':
      return s.copy_or_swap(true);
    case 's':
    case 'S':
      return s.store();
    default:
      break;
  }
}

void VoiceEditor::service() {
  State& s = *state_;
  if (s.options.synthesizer) {
    // The queue moves first, so a whole voice that waited for it can follow in the same pass.
    // Received bytes come last, by which time the stamp of anything just queued is set.
    s.queue.service();
    s.send_whole_when_free();
    s.take_incoming();
  }
  s.player.poll();
}

int64_t VoiceEditor::wait_us() const {
  const State& s = *state_;
  int64_t wait = kIdleWaitUs;
  const int64_t now = platform::pc().clock().monotonic_us();
  if (const int64_t next = s.queue.next_send_us(); next >= 0) {
    // A time below 0 means that nothing is due. A message due in 3,000 us shortens the wait to
    // 3,000, one overdue makes it 0, and the clamp's upper end keeps the second test from
    // lengthening what the first has shortened.
    wait = std::clamp<int64_t>(next - now, 0, wait);
  }
  if (const int64_t due = s.player.next_due_us(); due >= 0) {
    wait = std::clamp<int64_t>(due - now, 0, wait);
  }
  return wait;
}

bool VoiceEditor::leaving() const { return state_->leaving; }

void VoiceEditor::close() {
  State& s = *state_;
  // The note ends before anything else is sent, so it does not sound on through the dumps that may
  // follow.
  s.player.stop();
  if (!s.options.synthesizer) return;
  // Operators switched off are switched on again: the switches are heard,
  // never kept, and the synthesizer is left as the voice sounds.
  if (s.on != tx81z::kAllOperatorsOn) {
    s.on = tx81z::kAllOperatorsOn;
    s.send_operator_switches();
  }
  if (s.comparing) {
    // Must be cleared before the send: send_whole takes the voice shown, which during a compare is
    // the stored one, and the synthesizer is to be left with the edited one.
    s.comparing = false;
    s.send_whole();
  }
  s.send_all_now();
  s.queue.flush();
}

const tx81z::VoiceEdit& VoiceEditor::voice() const { return state_->edited; }

void voice_editor(const VoiceEditorOptions& options) {
  VoiceEditor editor(options);
  run_editor(editor);
}

// ---------------------------------------------------------------- storing

std::optional<int> ask_internal_voice(bool synthesizer, const std::function<void()>& draw_bar) {
  if (!synthesizer) {
    show_status("No TX81Z answers: nothing can be stored");
    return std::nullopt;
  }
  runtime::keys_off();
  clear_prompt_area();
  const std::string question = "Store into which internal voice (I01-I32): ";
  print_at(kPromptRow, 1, question);
  // One column past the question, so that the entry starts right after its last blank.
  platform::pc().screen().locate(kPromptRow, static_cast<int>(question.size()) + 1);
  runtime::flush_keyboard();
  const std::string typed = trimmed(read_entry());
  clear_prompt_area();
  runtime::flush_keyboard();
  // The prompt area has been cleared, so the caller's key bar is drawn again before any message.
  // An empty function is allowed and draws nothing.
  if (draw_bar) draw_bar();
  if (typed.empty()) return std::nullopt;
  const std::optional<int> slot = tx81z::parse_internal_slot(typed);
  if (!slot) show_status(typed + ": the TX81Z's internal voices are I01-I32");
  return slot;
}

void store_in_synthesizer(std::span<const uint8_t, tx81z::kVoiceRecordSize> record, int slot) {
  const auto& tell = show_status;
  std::string name =
      tx81z::printable_name(record.subspan(tx81z::kVoiceNameOffset, tx81z::kNameLength));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::string to = tx81z::internal_slot_name(slot);
  const tx81z::StoreResult result = tx81z::store_voice(
      record, slot, runtime::program.settings.device, [&](tx81z::StoreStep step) {
        tell("Storing " + name + " into " + to + ": " + tx81z::store_step_text(step));
        // The store runs to its end without returning to the waiting loop, so each step has to be
        // put on the screen from here.
        platform::pc().present();
      });
  const std::string step = tx81z::store_step_text(result.step);
  switch (result.end) {
    case tx81z::StoreResult::End::kVerified:
      tell("Verified: " + to + " holds " + name +
           "; the other voices and the table are as they were");
      break;
    case tx81z::StoreResult::End::kMemoryProtect:
      tell("The TX81Z's memory protect is on: nothing stored. Turn it off, then store again");
      break;
    // This end promises that the voice memory is untouched, while the next one makes no such
    // promise; the two messages must not be merged.
    case tx81z::StoreResult::End::kStopped:
      tell("Stopped before STORE, nothing stored: " + step + ": " + result.problem);
      break;
    case tx81z::StoreResult::End::kNotVerified:
      tell("Not verified: " + step + ": " + result.problem);
      break;
  }
}

// ---------------------------------------------------------------- files

std::optional<VoiceEditorOptions> open_voice_in_file(const std::string& file,
                                                     const tx81z::VoiceSlot& slot,
                                                     std::string& why) {
  std::optional<library::LibraryFile> read = library::read_library_file(file, why);
  if (!read) return std::nullopt;
  int banks = 0;
  const tx81z::SysExMessage* bank = nullptr;
  for (const tx81z::SysExMessage& m : read->messages) {
    // The kind is tested first, so only Voice banks are counted, from 1. In a file with a
    // Performance bank and then two Voice banks, bank 2 is the third message.
    if (m.kind == tx81z::MessageKind::kVoiceBank && ++banks == slot.bank) {
      bank = &m;
      break;
    }
  }
  if (bank == nullptr) {
    // The loop has run through all the messages by now, so `banks` is the number of Voice banks
    // the file really has.
    why = editor::bank_count_text(tx81z::MessageKind::kVoiceBank, banks);
    return std::nullopt;
  }
  for (const tx81z::Slot& s : tx81z::slots_of(*bank)) {
    if (s.number != slot.number) continue;
    const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(s.record.data(),
                                                                   tx81z::kVoiceRecordSize);
    VoiceEditorOptions options;
    options.voice = tx81z::unpack_voice(record);
    // A record from this family is first turned into the form record_as_kept gives it, and the
    // voice is unpacked again from that, replacing the plain unpacking above.
    if (bank->model == tx81z::VoiceBankModel::kDX21Family) {
      const tx81z::VoiceRecord kept = tx81z::record_as_kept(record, bank->model);
      options.voice = tx81z::unpack_voice(kept);
    }
    // The origin gets the record as it stands in the file, not the converted one, because
    // write_into starts from it when the voice is saved back.
    options.origin = VoiceOrigin{read->path, slot, s.record};
    return options;
  }
  why = "voice " + std::to_string(slot.number) + " is not whole in its Voice bank";
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> bank_file_with_voice(const std::vector<uint8_t>& bytes,
                                                         const tx81z::VoiceSlot& slot,
                                                         std::span<const uint8_t> record,
                                                         std::string& why) {
  return editor::bank_file_with_record(bytes, tx81z::MessageKind::kVoiceBank, slot.bank,
                                       slot.number, record, why);
}

// One request brings two dumps: the ACED, awaited by request_answer, and then the VCED, which
// take_answer collects without asking again. Each has two seconds, and each must arrive undamaged
// or no voice is returned.
std::optional<tx81z::VoiceEdit> request_edit_buffer(uint8_t device, std::string& why) {
  static constexpr std::array<uint8_t, 15> kEditBufferRequest{
      0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ', '8', '9', '7', '6', 'A', 'E', 0xF7};
  constexpr float kAnswerSeconds = 2.0f;
  const tx81z::Answer extras = tx81z::request_answer(
      kEditBufferRequest, device, tx81z::MessageKind::kSingleVoiceExtras,
      tx81z::kVoiceExtrasDumpSize, tx81z::kVoiceExtrasDumpSize, kAnswerSeconds);
  if (extras.end != tx81z::Answer::End::kDump || extras.damage != tx81z::Damage::kNone) {
    // A dump that came but failed its check is told apart from no dump at all, so that the user
    // can tell a bad transfer from a silent synthesizer.
    why = extras.end == tx81z::Answer::End::kDump
              ? std::string("its edit buffer came damaged (") + tx81z::damage_text(extras.damage) +
                    ")"
              : "the TX81Z did not send its edit buffer (TX81Z not Responding)";
    return std::nullopt;
  }
  const tx81z::Answer voice =
      tx81z::take_answer(tx81z::MessageKind::kSingleVoice, tx81z::kSingleVoiceDumpSize,
                         tx81z::kSingleVoiceDumpSize, kAnswerSeconds);
  if (voice.end != tx81z::Answer::End::kDump || voice.damage != tx81z::Damage::kNone) {
    why =
        voice.end == tx81z::Answer::End::kDump
            ? std::string("its edit buffer came damaged (") + tx81z::damage_text(voice.damage) + ")"
            : "the TX81Z sent the ACED of its edit buffer but not the VCED";
    return std::nullopt;
  }
  tx81z::VoiceEdit edit;
  // The offsets 16 and 6 are the ones take_dump uses for the same two messages; they have to be
  // changed together.
  std::copy_n(extras.dump.begin() + 16, tx81z::kVoiceExtrasParameters, edit.aced.begin());
  std::copy_n(voice.dump.begin() + 6, tx81z::kVoiceEditParameters, edit.vced.begin());
  return edit;
}

}  // namespace screens
