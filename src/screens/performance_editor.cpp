// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/performance_editor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/mpu401_driver.h"
#include "library/library_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/disk_errors.h"
#include "screens/editor_frame.h"
#include "screens/file_prompt.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "screens/voice_editor.h"
#include "tx81z/bank_reader.h"
#include "tx81z/paced_queue.h"
#include "tx81z/receive.h"
#include "tx81z/voice_edit.h"

namespace screens {

namespace {

using tx81z::PerformanceEdit;
using tx81z::PerformanceParam;
using tx81z::PerfParam;
using namespace editor;

// Where the parts stand: the name box and the header box at rows 1-4 as in
// the voice editor, the instruments' table under them, the performance's
// own values and the synthesizer's rules below it.
constexpr int kTableHeaderRow = 5;
// Instrument i stands on row 6 + i - 1, so instruments 1 to 8 fill rows 6 to 13 and row 14 stays
// blank above the common values.
constexpr int kFirstInstrumentRow = 6;
constexpr int kCommonRow = 15;
constexpr int kCommonValueColumn = 19;
constexpr int kCommonValueWidth = 16;
// The rules are padded to 40 columns when drawn, so from column 41 they end exactly at column 80.
// The common values beside them end at 19 + 16 - 1 = 34.
constexpr int kRulesColumn = 41;
constexpr int kVoicesRow = 20;

// The table's columns: where each value stands and how wide it is.
struct Column {
  // Columns count from 1, as print_at takes them. The heading is measured with strlen, so every
  // entry needs one that is not null.
  PerfParam param;
  int col;
  int width;
  const char* heading;
};
// In screen order, since make_cells walks this table to lay out a row. The array has a fixed size,
// so an entry left out would be zero-filled and its null heading would reach strlen. The gap
// between Voice, which ends at column 16, and Ch at 29 is where the voice's name goes.
constexpr std::array<Column, tx81z::kInstrumentParamCount> kColumns{{
    {PerfParam::kMaxNotes, 6, 5, "Notes"},
    {PerfParam::kVoice, 12, 5, "Voice"},
    {PerfParam::kReceiveChannel, 29, 4, "Ch"},
    {PerfParam::kLowLimit, 34, 5, "Low"},
    {PerfParam::kHighLimit, 40, 5, "High"},
    {PerfParam::kDetune, 46, 4, "Det"},
    {PerfParam::kNoteShift, 51, 5, "Shift"},
    {PerfParam::kVolume, 57, 4, "Vol"},
    {PerfParam::kOutAssign, 62, 5, "Out"},
    {PerfParam::kLfoSelect, 68, 5, "LFO"},
    {PerfParam::kMicroTune, 74, 5, "Micro"},
}};
constexpr int kVoiceNameColumn = 18;  // the name of the instrument's voice, when at hand

struct CommonRow {
  PerfParam param;
  const char* label;
};
// The index gives the row: entry r is drawn and edited on row kCommonRow + r, so these four take
// rows 15 to 18. A fifth would stand on row 19, right above the line about the voices on row 20.
constexpr std::array<CommonRow, 4> kCommonRows{{
    {PerfParam::kMicroTuneTable, "Micro-tune table"},
    {PerfParam::kMicroTuneKey, "Micro-tune key"},
    {PerfParam::kAssignMode, "Assign mode"},
    {PerfParam::kEffectSelect, "Effect"},
}};

constexpr std::string_view kBar =
    "F1 Help F2 Save F3 Save as  E Voice  U Undo R Redo C Compare V Revert F10 Exit";
// The bar has to fit on one row of 80 columns; a longer text stops the build here instead of
// spilling over on the screen.
static_assert(kBar.size() <= 80);

constexpr std::array<std::string_view, 14> kHelpLines{
    "Arrows            move between the values",
    "-  +              step the value down, up (also , and .)",
    "PgDn  PgUp        step it down, up in large steps",
    "Enter             type a value (a voice as I07 or B12; the name)",
    "Enter on a name   open the instrument's voice in the voice editor",
    "E                 the same, from anywhere on the instrument's row",
    "U  R              undo, redo (without limit)",
    "C                 compare the performance stored with the one edited",
    "V                 revert to the performance stored",
    "F2                save into the performance's slot of its bank file",
    "F3                save into a slot of another Performance or All-Data bank",
    "F10, Esc          leave (asking first when the performance is not saved)",
    "F1                this help",
    "At most 8 notes in all: notes given come from the instruments above",
};

// The longest the waiting loop is told to sleep, a quarter of a second, when no message is due
// sooner.
constexpr int64_t kIdleWaitUs = 250000;

// A place the cursor can stand: a parameter, the performance's name, or
// the name of an instrument's voice (where Enter opens the voice).
struct Cell {
  int row = 0;
  int col = 0;
  int width = 0;
  // Null for the performance's name alone. It is the first thing to test, since every other kind
  // of cell can be read through it.
  const PerformanceParam* param = nullptr;
  bool voice_name = false;  // with param the instrument's voice
  // Counts from 1; 0 marks the performance's name and the common values, which belong to no
  // instrument and so are not silenced by one without notes.
  int instrument = 0;
};

// The order matters to the rest of the editor: cell 0 is the performance's name and cell 1 is
// instrument 1's notes, where the cursor starts. Then come the instruments row by row and the
// common values last. The cells keep pointers to the parameter descriptions, not copies.
std::vector<Cell> make_cells() {
  std::vector<Cell> cells;
  cells.push_back({kNameRow, kNameColumn, static_cast<int>(tx81z::kNameLength), nullptr});
  for (int i = 1; i <= tx81z::kInstrumentCount; ++i) {
    const int row = kFirstInstrumentRow + i - 1;
    for (const Column& c : kColumns) {
      const PerformanceParam* p = &tx81z::instrument_param(c.param, i);
      cells.push_back({row, c.col, c.width, p, false, i});
      // The voice gives two cells that share one parameter: the number, which can be stepped, and
      // the name beside it, where Enter opens the voice.
      if (c.param == PerfParam::kVoice) {
        cells.push_back({row, kVoiceNameColumn, static_cast<int>(tx81z::kNameLength), p, true, i});
      }
    }
  }
  for (size_t r = 0; r < kCommonRows.size(); ++r) {
    cells.push_back({kCommonRow + static_cast<int>(r), kCommonValueColumn, kCommonValueWidth,
                     &tx81z::performance_param(kCommonRows[r].param)});
  }
  return cells;
}

// A quarter of the range for short ranges and 10 for those of 64 values or more: 100 values step
// by 10, 17 by 4, and 3 by 1, because 3 / 4 gives 0 and is raised to 1. The two names give 0,
// which step() takes as nothing to do.
int cell_large_step(const Cell& cell) {
  if (cell.param == nullptr || cell.voice_name) return 0;
  if (cell.param->param == PerfParam::kVoice) return tx81z::kVoiceCount;  // the next bank
  if (cell.param->param == PerfParam::kNoteShift) return 12;              // an octave
  const int span = cell.param->high - cell.param->low + 1;
  return span >= 64 ? 10 : std::max(1, span / 4);
}

// Takes a copy, so the editing history starts from values brought into range while
// options.performance stays as it was given.
PerformanceEdit as_held(PerformanceEdit performance) {
  tx81z::bring_into_range(performance);
  return performance;
}

std::string voice_record_name(const tx81z::VoiceRecord& record) {
  return tx81z::printable_name(
      std::span<const uint8_t>(record).subspan(tx81z::kVoiceNameOffset, tx81z::kNameLength));
}

// All or nothing: a bank without exactly kVoiceCount slots gives an empty list. The callers use
// the index as the voice number, so a list with gaps would put names beside the wrong numbers.
std::vector<tx81z::VoiceRecord> voices_of(const tx81z::SysExMessage& bank) {
  std::vector<tx81z::VoiceRecord> voices;
  const std::vector<tx81z::Slot> slots = tx81z::slots_of(bank);
  if (slots.size() != static_cast<size_t>(tx81z::kVoiceCount)) return voices;
  for (const tx81z::Slot& s : slots) {
    tx81z::VoiceRecord record{};
    std::copy_n(s.record.begin(), record.size(), record.begin());
    voices.push_back(record);
  }
  return voices;
}

// The voices of the first Voice bank of a file; none when it holds none whole.
std::vector<tx81z::VoiceRecord> voices_in_file(const std::string& file) {
  // The reason is dropped on purpose of the result: an empty list is all the caller looks at, and
  // it then keeps the names it had.
  std::string why;
  std::optional<library::LibraryFile> read = library::read_library_file(file, why);
  if (!read) return {};
  for (const tx81z::SysExMessage& m : read->messages) {
    if (m.kind == tx81z::MessageKind::kVoiceBank) return voices_of(m);
  }
  return {};
}

}  // namespace

// Joins the performance to the editing history of EditHistory. Drawing and whole dumps go by
// shown(), which follows the comparison, while stepping, typing and saving go by edited; the
// editing methods refuse to work during a comparison so that the two do not drift apart on the
// screen.
struct PerformanceEditor::State : EditHistory<PerformanceEdit> {
  explicit State(const PerformanceEditorOptions& o)
      : EditHistory(as_held(o.performance), "performance", kBar), options(o), cells(make_cells()) {}

  // A copy that changes as one works: a save replaces the origin, and a visit to the voice editor
  // may replace the voices.
  PerformanceEditorOptions options;
  std::vector<Cell> cells;
  size_t cursor = 1;  // instrument 1's notes
  // Messages wait here until service() sends them in their time. Leaving the editor, or handing
  // over to the voice editor, flushes what is left.
  tx81z::PacedQueue queue;

  uint8_t device() const { return runtime::program.settings.device; }
  // Returns the element itself, not a copy: draw_cell finds the cell under the cursor by its
  // address.
  const Cell& here() const { return cells[cursor]; }
  // Goes by the performance shown, so during a comparison the stars follow the stored one's notes.
  bool silent(int instrument) const {
    return instrument != 0 &&
           tx81z::value_of(shown(), tx81z::instrument_param(PerfParam::kMaxNotes, instrument)) == 0;
  }
  // Voice numbers count from 0 here: I07 is 6. With the 32 voices of one bank at hand, 32 and
  // above are answered with nothing, as is every number when no bank was found.
  std::optional<tx81z::VoiceRecord> voice_at_hand(int voice) const {
    if (voice < 0 || voice >= static_cast<int>(options.voices.size())) return std::nullopt;
    return options.voices[static_cast<size_t>(voice)];
  }

  bool same(const PerformanceEdit& a, const PerformanceEdit& b) const override { return a == b; }

  void draw_header();
  void draw_name() override;
  void draw_cell(const Cell& cell);
  void place_cursor();
  void draw_values() override;
  void draw_rules();
  void help() override;

  void push(std::span<const uint8_t> message);
  void send_whole(const PerformanceEdit& performance);
  void send_shown() override { send_whole(shown()); }
  void send_changes(const PerformanceEdit& before, const PerformanceEdit& after) override;
  void drain_incoming();

  bool refuse_silent(const Cell& cell);
  void step(int by) override;
  int large_step() const override;
  void type_value() override;
  void type_name();
  void open_voice(int instrument);
  void move(int drow, int dcol) override;

  void save_in_place() override;
  void save_into_bank_file() override;
  bool write_into(const std::string& file, const tx81z::PerformanceSlot& slot, std::string& why);
};

// ---------------------------------------------------------------- drawing

void PerformanceEditor::State::draw_header() {
  std::string origin = "TX81Z";
  if (options.origin) {
    origin = tx81z::slot_label("P", options.origin->slot.number, options.origin->slot.bank);
  }
  editor::draw_header("Performance Editor", origin, comparing, changed());
}

void PerformanceEditor::State::draw_name() {
  draw_name_box(options.origin ? platform::name_on_screen(options.origin->file)
                               : "the TX81Z's edit buffer");
  draw_cell(cells[0]);
}

void PerformanceEditor::State::draw_cell(const Cell& cell) {
  // Compares addresses, so callers must pass an element of cells; a copy with the same contents
  // would not be drawn as the one under the cursor.
  const bool under_cursor = &cell == &here();
  std::string text;
  bool left = true;
  if (cell.param == nullptr) {
    text = tx81z::performance_name(shown());
  } else if (silent(cell.instrument) && cell.param->param != PerfParam::kMaxNotes) {
    text = cell.voice_name ? "" : "*";  // the unit shows " * " for an instrument without notes
    left = cell.voice_name;
  } else if (cell.voice_name) {
    const std::optional<tx81z::VoiceRecord> voice =
        voice_at_hand(tx81z::value_of(shown(), *cell.param));
    text = voice ? voice_record_name(*voice) : "";
  } else {
    text = tx81z::shown_value(shown(), *cell.param);
    left = cell.instrument == 0;
  }
  if (under_cursor) {
    bar_colour();
  } else if (cell.voice_name || cell.param == nullptr) {
    normal_colour();
  } else {
    box_colour();
  }
  // The text is fitted to the cell's full width, so that a shorter value wipes what a longer one
  // left, and the cursor's bar covers the whole cell.
  print_at(cell.row, cell.col, left ? padded(text, cell.width) : right_aligned(text, cell.width));
  normal_colour();
}

// The terminal's cursor stands on the value under the editor's cursor.
void PerformanceEditor::State::place_cursor() {
  const Cell& cell = here();
  // The same rule of alignment as in draw_cell: the cursor goes to the first column of a text on
  // the left and to the last digit of a value on the right. Notes, at column 6 and 5 wide, put it
  // on column 10. The two must change together.
  const bool left = cell.param == nullptr || cell.voice_name || cell.instrument == 0;
  platform::pc().screen().locate(cell.row, left ? cell.col : cell.col + cell.width - 1);
}

void PerformanceEditor::State::draw_rules() {
  normal_colour();
  const int in_use = tx81z::notes_in_use(shown());
  print_at(kCommonRow, kRulesColumn,
           padded("Notes in use      " + std::to_string(in_use) + " of 8", 40));
  for (int which = 1; which <= 2; ++which) {
    // 0 means that no instrument has this LFO.
    const int i = tx81z::lfo_instrument(shown(), which);
    print_at(kCommonRow + which, kRulesColumn,
             padded("Instrument LFO " + std::to_string(which) + "  " +
                        (i == 0 ? std::string("none") : "instrument " + std::to_string(i)),
                    40));
  }
  std::string voices = "Voice names: none at hand";
  if (!options.voices.empty()) {
    voices = options.voice_file.empty()
                 ? "Voices I01-I32: the TX81Z's bank"
                 : "Voices I01-I32: " + platform::name_on_screen(options.voice_file);
  }
  print_at(kVoicesRow, 1, padded(voices, platform::kCols));
}

void PerformanceEditor::State::draw_values() {
  normal_colour();
  // The headings are set into one blank row and printed at once. Each ends where its right-aligned
  // values end: "Ch", for column 29 and width 4, starts at 29 + 4 - 2 = 31 and ends at 32.
  std::string heading(platform::kCols, ' ');
  auto put = [&](int col, std::string_view text) {
    heading.replace(static_cast<size_t>(col - 1), text.size(), text);
  };
  put(1, "Inst");
  put(kVoiceNameColumn, "Name");
  for (const Column& c : kColumns)
    put(c.col + c.width - static_cast<int>(std::strlen(c.heading)), c.heading);
  print_at(kTableHeaderRow, 1, heading);
  for (int i = 1; i <= tx81z::kInstrumentCount; ++i) {
    print_at(kFirstInstrumentRow + i - 1, 1, right_aligned(std::to_string(i), 3) + "  ");
  }
  for (size_t r = 0; r < kCommonRows.size(); ++r) {
    print_at(kCommonRow + static_cast<int>(r), 1,
             padded(kCommonRows[r].label, kCommonValueColumn - 1));
  }
  // The name comes after the other cells, and the cursor is placed last of all, because printing
  // moves it about the screen.
  for (size_t i = 1; i < cells.size(); ++i) draw_cell(cells[i]);
  draw_cell(cells[0]);
  draw_rules();
  draw_header();
  place_cursor();
}

void PerformanceEditor::State::help() {
  show_help(kTableHeaderRow, kHelpLines, "performance");
  // The help was drawn over the table and what lies below it, so the whole screen is drawn again.
  draw_all();
}

// ---------------------------------------------------------------- sending

void PerformanceEditor::State::push(std::span<const uint8_t> message) {
  // The one gate before the queue: the methods that send need not ask whether a synthesizer is
  // there, and nothing piles up when there is none.
  if (!options.synthesizer) return;
  queue.push(message);
}

void PerformanceEditor::State::send_whole(const PerformanceEdit& performance) {
  push(tx81z::performance_edit_dump(performance, device()));
}

void PerformanceEditor::State::send_changes(const PerformanceEdit& before,
                                            const PerformanceEdit& after) {
  // One short message for each difference instead of the whole dump, so that a single step costs
  // little time on the MIDI line.
  for (const std::vector<uint8_t>& change : tx81z::performance_changes(before, after, device())) {
    push(change);
  }
}

// What the synthesizer sends on its own (a dump when something is chosen
// on its panel) is not kept: the ring is emptied so that it never fills.
void PerformanceEditor::State::drain_incoming() {
  // A negative answer means the ring is empty.
  while (driver::take_received_byte() >= 0) {
  }
}

// ---------------------------------------------------------------- editing

bool PerformanceEditor::State::refuse_silent(const Cell& cell) {
  // The number of notes is let through, or a silent instrument could not be given any. This reads
  // the performance shown, so callers turn away a comparison first; then shown and edited are the
  // same.
  if (!silent(cell.instrument) || cell.param == nullptr ||
      cell.param->param == PerfParam::kMaxNotes) {
    return false;
  }
  show_message("Instrument " + std::to_string(cell.instrument) +
               " has no notes: give it notes first");
  return true;
}

void PerformanceEditor::State::step(int by) {
  if (refuse_while_comparing()) return;
  const Cell& cell = here();
  if (cell.param == nullptr || cell.voice_name || by == 0 || refuse_silent(cell)) return;
  const PerformanceParam& p = *cell.param;
  const int value = tx81z::value_of(edited, p);
  // Asked of the performance as it stands, not of the parameter alone: the notes an instrument may
  // take depend on what the others hold.
  const tx81z::PerformanceRange range = tx81z::allowed_range(edited, p);
  // A large step stops at the limit instead of being refused: 95 + 10 in a range up to 99 gives
  // 99.
  const int wanted = std::clamp(value + by, range.low, range.high);
  if (wanted == value) {
    // The message is for the shared limit only. With a range up to 5 and a parameter up to 8, a
    // step up from 5 explains itself; at 8 the parameter's own end is reached and the step passes
    // in silence.
    if (p.param == PerfParam::kMaxNotes && by > 0 && value == range.high && value < p.high) {
      show_message("At most 8 notes in all: the instruments below hold the rest");
    }
    return;
  }
  // The change is made on a copy and handed to change_to whole, so edited still holds the state
  // before it when the two are set against each other.
  PerformanceEdit next = edited;
  tx81z::set_value(next, p, wanted);
  change_to(next);
}

// A value typed as the synthesizer shows it ("I07", "omn", "C3", "+5",
// "altr") or, where the unit shows a number, that number.
void PerformanceEditor::State::type_value() {
  if (refuse_while_comparing()) return;
  const Cell& cell = here();
  if (cell.param == nullptr) return type_name();
  if (cell.voice_name) return open_voice(cell.instrument);
  if (refuse_silent(cell)) return;
  const PerformanceParam& p = *cell.param;
  const tx81z::PerformanceRange range = tx81z::allowed_range(edited, p);
  // A scratch copy: shown_value reads from a performance, so each candidate is set here to learn
  // how it would look. The edited one is not touched by the search.
  PerformanceEdit trial = edited;
  auto shown_at = [&](int v) {
    tx81z::set_value(trial, p, v);
    return trimmed(tx81z::shown_value(trial, p));
  };
  const std::string low = shown_at(range.low);
  const std::string high = shown_at(range.high);
  std::string what = p.label;
  if (cell.instrument != 0) what = "Instrument " + std::to_string(cell.instrument) + " " + what;
  const std::string typed = trimmed(prompt(what + " (" + low + " to " + high + "): "));
  if (typed.empty()) return;
  // There is no parser: each allowed value is turned into its shown text and compared with what
  // was typed, without regard to case. "i07" therefore finds the voice shown as I07, and whatever
  // the screen shows can be typed back. The looser spellings below are tried only when this finds
  // nothing.
  std::optional<int> found;
  for (int v = range.low; v <= range.high && !found; ++v) {
    if (lower(shown_at(v)) == lower(typed)) found = v;
  }
  // "+0" for a centred detune or shift, "omni" for the channel.
  if (!found && typed.size() > 1 && typed[0] == '+') {
    // "+0" fails above because the centre is shown without a sign; without its plus it matches
    // "0". A plus alone is too short to come here.
    for (int v = range.low; v <= range.high && !found; ++v) {
      if (shown_at(v) == typed.substr(1)) found = v;
    }
  }
  // The channel is shown as "omn", so the full word needs a case of its own; it stands for the
  // value 16.
  if (!found && lower(typed) == "omni" && p.param == PerfParam::kReceiveChannel) found = 16;
  // A number without its sign: "24" for a shift shown "+24".
  if (!found && std::isdigit(static_cast<unsigned char>(typed[0]))) {
    // Comes last, so a number shown without a sign has already been matched and this can only add
    // the positive half of a signed range. "24" is compared with "+24" from its second character
    // on.
    for (int v = range.low; v <= range.high && !found; ++v) {
      const std::string shown = shown_at(v);
      if (shown.size() > 1 && shown[0] == '+' && shown.substr(1) == typed) found = v;
    }
  }
  if (!found) {
    show_message(typed + ": " + what + " takes " + low + " to " + high);
    return;
  }
  PerformanceEdit next = edited;
  tx81z::set_value(next, p, *found);
  change_to(next);
}

void PerformanceEditor::State::type_name() {
  if (refuse_while_comparing()) return;
  // Not trimmed, unlike the other answers: blanks may be part of a name. An empty answer leaves
  // the name as it is.
  const std::string typed = prompt("Performance name (10 characters): ");
  if (typed.empty()) return;
  // The test holds whether char is signed or not: a byte of 0xE9 is -23 and falls below 0x20, or
  // 233 and lies above 0x7E.
  if (typed.size() > tx81z::kNameLength ||
      std::any_of(typed.begin(), typed.end(), [](char c) { return c < 0x20 || c > 0x7E; })) {
    return show_message("A performance name is up to 10 characters, blank to ~");
  }
  PerformanceEdit next = edited;
  tx81z::set_performance_name(next, typed);
  change_to(next);
}

// The instrument's voice in the voice editor, when it is one of the voices
// at hand; the performance goes back to the edit buffer afterwards, since
// the voice editor leaves the synthesizer in single mode.
void PerformanceEditor::State::open_voice(int instrument) {
  if (refuse_while_comparing()) return;
  // Reached with E on the performance's name or a common value, which have no instrument.
  if (instrument == 0) return show_message("Move the cursor to an instrument first");
  const int voice = tx81z::value_of(edited, tx81z::instrument_param(PerfParam::kVoice, instrument));
  const std::string label = tx81z::voice_number_text(voice);
  const std::optional<tx81z::VoiceRecord> record = voice_at_hand(voice);
  if (!record) {
    return show_message(label +
                        (voice < tx81z::kVoiceCount
                             ? " is not at hand: no Voice bank in the file or from the TX81Z"
                             : " is a preset voice of the TX81Z, not at hand"));
  }
  VoiceEditorOptions voice_options;
  if (!options.voice_file.empty()) {
    std::string why;
    // Opened through the file, not from the record at hand, so that the voice editor knows where
    // to save. Slots count from 1: voice 6, shown as I07, is slot 7 of bank 1.
    std::optional<VoiceEditorOptions> opened =
        open_voice_in_file(options.voice_file, {1, voice + 1}, why);
    if (!opened) return show_message(platform::name_on_screen(options.voice_file) + ": " + why);
    voice_options = *opened;
  } else {
    voice_options.voice = tx81z::unpack_voice(*record);
  }
  voice_options.synthesizer = options.synthesizer;
  // What is still queued for the performance must leave before the voice editor starts sending
  // messages of its own.
  if (options.synthesizer) queue.flush();
  voice_editor(voice_options);
  // The voice may have been saved into the file: the names are read again.
  if (!options.voice_file.empty()) {
    std::vector<tx81z::VoiceRecord> again = voices_in_file(options.voice_file);
    // A file that cannot be read now, or gives no whole bank, leaves the old names on the screen.
    if (!again.empty()) options.voices = again;
  }
  draw_all();
  send_whole(edited);
}

int PerformanceEditor::State::large_step() const { return cell_large_step(here()); }

void PerformanceEditor::State::move(int drow, int dcol) {
  const std::optional<size_t> best = next_cell(cells, cursor, drow, dcol);
  if (!best) return;
  const size_t was = cursor;
  // The cursor moves before either cell is drawn, because draw_cell picks the colours by it: the
  // old cell loses its bar and the new one gets it.
  cursor = *best;
  draw_cell(cells[was]);
  draw_cell(cells[cursor]);
  place_cursor();
}

// ---------------------------------------------------------------- saving

bool PerformanceEditor::State::write_into(const std::string& file,
                                          const tx81z::PerformanceSlot& slot, std::string& why) {
  // The file is read afresh for each save, so the new record goes into the file as it is now, not
  // as it was when the editor opened.
  std::optional<library::LibraryFile> read = library::read_library_file(file, why);
  if (!read) return false;
  // Over the record the file holds there, so that the bits no parameter
  // holds stay as they were; a performance saved as it was opened leaves
  // its own record as it is.
  int banks = 0;
  std::optional<std::vector<uint8_t>> current;
  for (const tx81z::SysExMessage& m : read->messages) {
    // The order of the two tests counts only Performance banks. For bank 2 the first one makes the
    // count 1 and is passed over, the second makes it 2 and is searched, and later ones no longer
    // match.
    if (m.kind != tx81z::MessageKind::kPerformanceBank || ++banks != slot.bank) continue;
    for (const tx81z::Slot& s : tx81z::slots_of(m)) {
      if (s.number == slot.number) current = s.record;
    }
  }
  // Stays all zero when the slot has no record of the right size; otherwise the file's bytes are
  // the ground that packing writes over.
  tx81z::PerformanceRecord record{};
  if (current && current->size() == record.size()) {
    std::copy(current->begin(), current->end(), record.begin());
  }
  const bool same_place = options.origin && library::same_file(file, options.origin->file) &&
                          slot.bank == options.origin->slot.bank &&
                          slot.number == options.origin->slot.number;
  // The edited values were brought into range on opening, so packing them could alter a record
  // that nobody edited. In any other slot, or after a change, the values are packed.
  if (!(same_place && edited == opened)) tx81z::pack_performance_into(edited, record);
  std::optional<std::vector<uint8_t>> bytes =
      bank_file_with_performance(read->bytes, slot, record, why);
  if (!bytes) return false;
  std::ostringstream unused;
  // A file that would come out the same is not written, yet this still counts as saved. The stream
  // takes the writer's messages, which have no place on this screen.
  if (*bytes != read->bytes && !library::write_library_file(file, *bytes, unused, why)) {
    return false;
  }
  // Reached only once the file holds the record, so a failed save leaves the old origin. From here
  // on F2 goes to this slot, even when the save was into another file.
  options.origin =
      PerformanceOrigin{file, slot, std::vector<uint8_t>(record.begin(), record.end())};
  saved();
  return true;
}

void PerformanceEditor::State::save_in_place() {
  // Leaves the comparison first, so that the screen shows the performance being saved.
  if (comparing) compare();
  if (!options.origin) return save_into_bank_file();
  std::string why;
  // A copy, because write_into replaces options.origin while its own arguments are still
  // references.
  const PerformanceOrigin origin = *options.origin;
  const std::string label = tx81z::slot_label("P", origin.slot.number, origin.slot.bank);
  const std::string name = platform::name_on_screen(origin.file);
  if (!write_into(origin.file, origin.slot, why)) {
    return show_message(name + ": " + why + not_saved());
  }
  draw_values();
  show_message("Saved into " + label + " of " + name);
}

void PerformanceEditor::State::save_into_bank_file() {
  if (comparing) compare();
  std::string typed = trimmed(prompt("Save into Bank File Name : "));
  if (typed.empty()) return;
  std::string file;
  try {
    // Forming the name may itself end in a disk error, which is told like any other and ends the
    // save.
    file = tx81z::with_default_extension(typed);
  } catch (const platform::DiskError& error) {
    return show_message(typed + ": " + disk_error_text(error));
  }
  const std::string shown_file = platform::name_on_screen(file);
  std::string why;
  // Read here only to learn whether it can be used, so that a wrong name is told before the slot
  // is asked for. The file must exist already: this save replaces a record and makes no new bank
  // file.
  if (!library::read_library_file(file, why)) {
    return show_message(shown_file + ": " + why + not_saved());
  }
  const std::string slot_text =
      trimmed(prompt("Into which performance of " + shown_file + " (P01-P24, or 2:P05): "));
  if (slot_text.empty()) return;
  std::optional<tx81z::PerformanceSlot> slot = tx81z::parse_performance_slot(slot_text);
  // Adds the P to a plain number, so "5" is tried as "P5". The text goes first as typed, since
  // "2:P05" also begins with a digit.
  if (!slot && !slot_text.empty() && std::isdigit(static_cast<unsigned char>(slot_text[0]))) {
    slot = tx81z::parse_performance_slot("P" + slot_text);
  }
  if (!slot) return show_message(slot_text + ": performances are P01 to P24 (5, P05, 2:P05)");
  if (!write_into(file, *slot, why)) {
    return show_message(shown_file + ": " + why + not_saved());
  }
  // The file may be another one now, so the name box is drawn again too; saving in place has no
  // need of it.
  draw_name();
  draw_values();
  show_message("Saved into " + tx81z::slot_label("P", slot->number, slot->bank) + " of " +
               shown_file);
}

// ---------------------------------------------------------------- the editor

PerformanceEditor::PerformanceEditor(const PerformanceEditorOptions& options)
    : state_(std::make_unique<State>(options)) {}

// Nothing waits here: the editor may be unwound by program exit.
PerformanceEditor::~PerformanceEditor() = default;

void PerformanceEditor::open() {
  State& s = *state_;
  s.draw_all();
  if (!s.options.synthesizer) {
    s.tell_no_synthesizer();
  } else {
    s.send_whole(s.edited);
  }
  s.place_cursor();
}

// The cursor is put back after every key, since a message or a prompt may have left it elsewhere,
// whichever way typed_here returned.
void PerformanceEditor::typed(const platform::PcKey& key) {
  typed_here(key);
  state_->place_cursor();
}

// The keys shared by the editors come first. Ctrl with a letter is dropped before characters are
// looked at, so that it does not act as the letter alone; E is what remains for this editor.
void PerformanceEditor::typed_here(const platform::PcKey& key) {
  State& s = *state_;
  if (s.typed_common_scan(key)) return;
  if ((key.shift & platform::kCtrlKey) != 0) return;
  if (s.typed_common_character(key.ascii)) return;
  if (key.ascii == 'e' || key.ascii == 'E') s.open_voice(s.here().instrument);
}

// Called over and over by the waiting loop. It sends what is due and empties the receive ring, and
// without a synthesizer it leaves the driver alone.
void PerformanceEditor::service() {
  State& s = *state_;
  if (!s.options.synthesizer) return;
  s.queue.service();
  s.drain_incoming();
}

int64_t PerformanceEditor::wait_us() const {
  const State& s = *state_;
  int64_t wait = kIdleWaitUs;
  const int64_t now = platform::pc().clock().monotonic_us();
  // A negative time means an empty queue, and the idle wait stands. A message due in 40 ms gives
  // 40000, one overdue gives 0, and one due in a second is cut to 250000.
  if (const int64_t next = s.queue.next_send_us(); next >= 0) {
    wait = std::clamp<int64_t>(next - now, 0, wait);
  }
  return wait;
}

bool PerformanceEditor::leaving() const { return state_->leaving; }

void PerformanceEditor::close() {
  State& s = *state_;
  if (!s.options.synthesizer) return;
  // During a comparison the synthesizer may hold the stored performance, so the edited one is sent
  // again before the queue is flushed; what one hears after leaving is what one edited.
  if (s.comparing) {
    s.comparing = false;
    s.send_whole(s.edited);
  }
  s.queue.flush();
}

const tx81z::PerformanceEdit& PerformanceEditor::performance() const { return state_->edited; }

void performance_editor(const PerformanceEditorOptions& options) {
  PerformanceEditor editor(options);
  run_editor(editor);
}

// ---------------------------------------------------------------- files

std::optional<PerformanceEditorOptions> open_performance_in_file(const std::string& file,
                                                                 const tx81z::PerformanceSlot& slot,
                                                                 std::string& why) {
  std::optional<library::LibraryFile> read = library::read_library_file(file, why);
  if (!read) return std::nullopt;
  PerformanceEditorOptions options;
  int banks = 0;
  const tx81z::SysExMessage* bank = nullptr;
  for (const tx81z::SysExMessage& m : read->messages) {
    // The first Voice bank that is whole gives the names, wherever it stands in the file. The
    // file's name is set along with the voices, so that it is not given without them.
    if (m.kind == tx81z::MessageKind::kVoiceBank && options.voices.empty()) {
      options.voices = voices_of(m);
      if (!options.voices.empty()) options.voice_file = read->path;
    }
    // Counting goes on after the bank is found, so that the error text below has the number of
    // banks in the whole file. The pointer leads into the messages of read, which must outlive it.
    if (m.kind == tx81z::MessageKind::kPerformanceBank && ++banks == slot.bank && !bank) bank = &m;
  }
  if (bank == nullptr) {
    why = editor::bank_count_text(tx81z::MessageKind::kPerformanceBank, banks);
    return std::nullopt;
  }
  for (const tx81z::Slot& s : tx81z::slots_of(*bank)) {
    if (s.number != slot.number) continue;
    const std::span<const uint8_t, tx81z::kPerformanceRecordSize> record(
        s.record.data(), tx81z::kPerformanceRecordSize);
    options.performance = tx81z::unpack_performance(record);
    options.origin = PerformanceOrigin{read->path, slot, s.record};
    return options;
  }
  // The bank is there, but none of its slots has this number.
  why = "performance " + std::to_string(slot.number) + " is not whole in its Performance bank";
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> bank_file_with_performance(const std::vector<uint8_t>& bytes,
                                                               const tx81z::PerformanceSlot& slot,
                                                               std::span<const uint8_t> record,
                                                               std::string& why) {
  return editor::bank_file_with_record(bytes, tx81z::MessageKind::kPerformanceBank, slot.bank,
                                       slot.number, record, why);
}

std::optional<tx81z::PerformanceEdit> request_performance_edit_buffer(uint8_t device,
                                                                      std::string& why) {
  constexpr float kAnswerSeconds = 2.0f;
  const tx81z::Answer answer = tx81z::request_answer(
      tx81z::kPerformanceEditRequest, device, tx81z::MessageKind::kPerformanceEdit,
      tx81z::kPerformanceEditDumpSize, tx81z::kPerformanceEditDumpSize, kAnswerSeconds);
  // Damage is looked at only for a dump that came; a silent synthesizer and a damaged answer give
  // different reasons.
  if (answer.end != tx81z::Answer::End::kDump || answer.damage != tx81z::Damage::kNone) {
    why = answer.end == tx81z::Answer::End::kDump
              ? std::string("its performance edit buffer came damaged (") +
                    tx81z::damage_text(answer.damage) + ")"
              : "the TX81Z did not send its performance edit buffer (TX81Z not Responding)";
    return std::nullopt;
  }
  tx81z::PerformanceEdit performance;
  // The parameters start at offset 16 of the dump, and what stands before them is not kept. They
  // are taken as sent; the editor brings them into range when it is made.
  std::copy_n(answer.dump.begin() + 16, tx81z::kPerformanceEditParameters,
              performance.pced.begin());
  return performance;
}

std::vector<tx81z::VoiceRecord> request_voice_bank(uint8_t device) {
  constexpr float kAnswerSeconds = 2.0f;
  const tx81z::Answer answer =
      tx81z::request_answer(tx81z::kVoiceBankRequest, device, tx81z::MessageKind::kVoiceBank,
                            tx81z::kVoiceDumpSize, tx81z::kVoiceDumpSize, kAnswerSeconds);
  // No reason is given: an empty list just means that the editor shows no voice names.
  if (answer.end != tx81z::Answer::End::kDump || answer.damage != tx81z::Damage::kNone) return {};
  const std::vector<tx81z::SysExMessage> found = tx81z::scan_sysex(answer.dump);
  // The answer must be one clean message and nothing else, or its voices are not used.
  if (found.size() != 1 || !found[0].is_clean()) return {};
  return voices_of(found[0]);
}

}  // namespace screens
