// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/library_screen.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "library/collection.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/bank_box.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "screens/voice_editor.h"
#include "tx81z/bank_builder.h"
#include "tx81z/bank_reader.h"
#include "tx81z/test_note.h"
#include "tx81z/voice_edit.h"

namespace screens {

namespace {

// Where the parts stand. The bank box needs 18 rows beside the list, so the
// find box and the header box stand at rows 1-4, one row higher than on the
// other screens; the list box and the bank box fill rows 5-22, over the
// prompt row, the bar and row 25.
constexpr int kTopBoxRow = 1;
constexpr int kFindBoxColumn = 1;
constexpr int kFindBoxInnerWidth = 46;
constexpr int kListTopRow = 5;  // its top border
constexpr int kListRows = 16;
constexpr int kListBottomRow = kListTopRow + kListRows + 1;
constexpr int kListColumn = 1;
constexpr int kListInnerWidth = 46;
constexpr BoxArea kBankArea{kListTopRow, platform::kCols - kBankBoxWidth + 1, kBankBoxWidth,
                            kBankBoxHeight};
static_assert(kListColumn + kListInnerWidth + 2 <= kBankArea.left);
static_assert(kBankArea.top + kBankArea.height - 1 == kListBottomRow);

// A list row: name, the same-sound mark, kind, slot label, file.
constexpr size_t kFileWidth = kListInnerWidth - 26;

constexpr std::string_view kBar =
    "F1 Help F2 Order F3 Send F4 Add F5 Hear F6 Put F7 Move F8 Swap F9 Write F10 Exit";
static_assert(kBar.size() == 80);

constexpr std::string_view kNoSynthesizer =
    "No TX81Z answers: every key works but the voices cannot be heard";

constexpr std::array<std::string_view, 16> kHelpLines{
    "Letters, digits   find voices whose name holds them",
    "Backspace         take the last letter back",
    "Up Down PgUp PgDn Home End   move in the list, or in the bank",
    "Enter             hear the voice under the cursor",
    "F5                hear each voice the cursor lands on (on, off)",
    "F2                order by name, by file, by sameness",
    "Tab               move between the list and the bank",
    "F4                put the voice into the next free slot",
    "F6                put the voice into the bank's slot",
    "F7, F8            move, swap a slot: press, go there, press again",
    "Del  Ctrl+R       clear, rename the bank's slot",
    "Ctrl+O            start from a bank file",
    "F9  F3            write the bank to a file, send it to the TX81Z",
    "Ctrl+E  Ctrl+S    edit the voice (or the bank's slot), store it into I01-I32",
    "F10, Esc          leave",
    "=  the same sound as another voice  DX21  a DX21/27/100 voice",
};

static_assert(kHelpLines.size() <= static_cast<size_t>(kListRows));

std::string padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string with_commas(size_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<size_t>(i), ",");
  }
  return digits;
}

std::string box_top(int inner) {
  return std::string(1, kDoubleTopLeft) + std::string(inner, kDoubleHorizontal) + kDoubleTopRight;
}
std::string box_bottom(int inner) {
  return std::string(1, kDoubleBottomLeft) + std::string(inner, kDoubleHorizontal) +
         kDoubleBottomRight;
}

// A file found in a directory named, from that directory on; the end of a
// path longer than `width` columns after a "\xAF", as the bank box shows a
// long file name.
std::string shown_file(const std::string& path, const std::vector<std::string>& named,
                       size_t width) {
  std::string_view inside = path;
  for (const std::string& directory : named) {
    const std::string root = directory.ends_with('/') ? directory : directory + "/";
    if (inside.starts_with(root) && inside.size() > root.size()) {
      inside.remove_prefix(root.size());
      break;
    }
  }
  std::string shown = platform::name_on_screen(inside);
  if (shown.size() > width) shown = "\xAF" + shown.substr(shown.size() - width + 1);
  return shown;
}

const char* order_name(library::VoiceOrder order) {
  switch (order) {
    case library::VoiceOrder::kByName:
      return "name";
    case library::VoiceOrder::kByFile:
      return "file";
    case library::VoiceOrder::kBySameness:
      return "sameness";
  }
  return "";
}

library::VoiceOrder next_order(library::VoiceOrder order) {
  switch (order) {
    case library::VoiceOrder::kByName:
      return library::VoiceOrder::kByFile;
    case library::VoiceOrder::kByFile:
      return library::VoiceOrder::kBySameness;
    case library::VoiceOrder::kBySameness:
      break;
  }
  return library::VoiceOrder::kByName;
}

constexpr int64_t kReadingWaitUs = 50000;
constexpr int64_t kIdleWaitUs = 250000;

constexpr uint8_t kCtrl(char letter) { return static_cast<uint8_t>(letter & 0x1F); }

}  // namespace

struct LibraryScreen::State {
  explicit State(const LibraryScreenOptions& o)
      : options(o), view(collection), player(runtime::program.settings.device) {}

  LibraryScreenOptions options;
  library::Collection collection;
  library::VoiceView view;
  tx81z::NotePlayer player;
  BankBox bank;
  bool in_bank = false;  // the moving keys move the bank's cursor (Tab)
  size_t cursor = 0;     // row of the view under the cursor
  size_t top = 0;        // row of the view on the list's first line
  bool hear_each = false;
  bool leaving = false;
  bool told_no_synthesizer = false;

  // Drawing.
  void draw_all();
  void draw_header();
  void draw_find();
  void draw_list();
  void draw_bar();
  void show_message(std::string_view text);
  void draw_progress();

  // The list.
  void move_cursor(long by);
  void move_to(size_t row);
  void filter_changed();
  void order_changed();
  std::optional<library::VoiceFromFile> voice_under_cursor();
  // The row of the view that shows the entry, when one does.
  std::optional<size_t> row_of(uint32_t index) const;
  void read_entry_again(uint32_t index);
  void hear();
  void hear_slot();
  // Once: when the screen opens, or at the first try to hear a voice when
  // row 25 had something else to tell then.
  void tell_no_synthesizer();
  // Once reading has ended: the files that could not be read, or that no
  // voice was found; false when there is nothing to tell.
  bool tell_what_reading_found();
  // The terminal's cursor where the next letter of the filter goes.
  void place_cursor();
  void help();
  void leave();

  // The bank.
  void put_in_next_free();
  void put_at_cursor();
  void pick(BankBox::Pick kind);
  void switch_focus();

  // The voice editor on the voice under the cursor, or on the bank's slot;
  // storing that voice into an internal voice of the synthesizer.
  void edit();
  void store();
};

void LibraryScreen::State::show_message(std::string_view text) {
  status_colour();
  print_at(kStatusRow, 1, padded(text, platform::kCols));
  normal_colour();
}

void LibraryScreen::State::draw_header() {
  const std::string voices = with_commas(collection.size()) + " voices";
  std::string files = with_commas(collection.files_with_voices()) + " files";
  box_colour();
  print_at(kTopBoxRow, kHeaderBoxColumn, header_box_top());
  print_at(kTopBoxRow + 1, kHeaderBoxColumn,
           between_borders(padded("  " + voices, kHeaderBoxInnerWidth)));
  print_at(kTopBoxRow + 2, kHeaderBoxColumn,
           between_borders(padded("  " + files, kHeaderBoxInnerWidth)));
  print_at(kTopBoxRow + 3, kHeaderBoxColumn, header_box_bottom());
  normal_colour();
}

void LibraryScreen::State::draw_find() {
  box_colour();
  print_at(kTopBoxRow, kFindBoxColumn, box_top(kFindBoxInnerWidth));
  std::string find = " Find: " + view.filter();
  find = padded(find, 20) + with_commas(view.size()) + " shown";
  print_at(kTopBoxRow + 1, kFindBoxColumn, between_borders(padded(find, kFindBoxInnerWidth)));
  std::string line = " Order: " + std::string(order_name(view.order()));
  line = padded(line, 20) + "Hear each: " + (hear_each ? "on" : "off");
  print_at(kTopBoxRow + 2, kFindBoxColumn, between_borders(padded(line, kFindBoxInnerWidth)));
  print_at(kTopBoxRow + 3, kFindBoxColumn, box_bottom(kFindBoxInnerWidth));
  normal_colour();
  place_cursor();
}

void LibraryScreen::State::draw_list() {
  box_colour();
  print_at(kListTopRow, kListColumn, box_top(kListInnerWidth));
  for (int r = 0; r < kListRows; ++r) {
    const size_t row = top + static_cast<size_t>(r);
    std::string line;
    if (row < view.size()) {
      const uint32_t index = view.at(row);
      const library::IndexedVoice& v = collection.voice(index);
      line =
          " " + padded(v.shown_name(), tx81z::kNameLength) + (v.same ? " = " : "   ") +
          (v.kind == library::VoiceKind::kDX21Family ? "DX21 " : "TX81Z") + " " +
          padded(collection.slot_label(index), 5) + " " +
          padded(shown_file(collection.file_path(v.file), options.paths, kFileWidth), kFileWidth) +
          " ";
    }
    line = padded(line, kListInnerWidth);
    const int screen_row = kListTopRow + 1 + r;
    box_colour();
    print_at(screen_row, kListColumn, std::string(1, kDoubleVertical));
    // The cursor of the part the moving keys move is shown in the bar
    // colour, the other one's in the shading colour.
    if (row == cursor && row < view.size()) in_bank ? shading_colour() : bar_colour();
    print_at(screen_row, kListColumn + 1, line);
    box_colour();
    print_at(screen_row, kListColumn + 1 + kListInnerWidth, std::string(1, kDoubleVertical));
  }
  print_at(kListBottomRow, kListColumn, box_bottom(kListInnerWidth));
  normal_colour();
}

void LibraryScreen::State::draw_bar() {
  bar_colour();
  print_at(kBarRow, 1, kBar);
  normal_colour();
}

void LibraryScreen::State::draw_progress() {
  normal_colour();
  std::string text;
  if (collection.reading()) {
    text = "Reading ... " + with_commas(collection.files_walked()) + " files, " +
           with_commas(collection.size()) + " voices";
  }
  print_at(kPromptRow, 1, padded(text, platform::kCols));
}

void LibraryScreen::State::draw_all() {
  platform::pc().enter_full_screen();
  normal_colour();
  platform::pc().screen().cls();
  draw_header();
  draw_list();
  bank.draw();
  draw_bar();
  draw_progress();
  draw_find();
}

void LibraryScreen::State::move_to(size_t row) {
  const size_t before = cursor;
  cursor = view.size() == 0 ? 0 : std::min(row, view.size() - 1);
  if (cursor < top) top = cursor;
  if (cursor >= top + kListRows) top = cursor + 1 - kListRows;
  draw_list();
  draw_find();
  if (hear_each && cursor != before) hear();
}

void LibraryScreen::State::move_cursor(long by) {
  const long target = static_cast<long>(cursor) + by;
  move_to(target < 0 ? 0 : static_cast<size_t>(target));
}

void LibraryScreen::State::filter_changed() {
  cursor = 0;
  top = 0;
  draw_list();
  draw_find();
}

void LibraryScreen::State::order_changed() {
  // The voice under the cursor stays under it.
  const std::optional<uint32_t> was =
      cursor < view.size() ? std::optional<uint32_t>(view.at(cursor)) : std::nullopt;
  view.set_order(next_order(view.order()));
  const size_t row = was ? row_of(*was).value_or(0) : 0;
  top = row >= static_cast<size_t>(kListRows) / 2 ? row - kListRows / 2 : 0;
  cursor = row;
  move_to(row);
}

std::optional<library::VoiceFromFile> LibraryScreen::State::voice_under_cursor() {
  if (cursor >= view.size()) return std::nullopt;
  const uint32_t index = view.at(cursor);
  std::string why;
  std::optional<library::VoiceFromFile> voice = collection.record_of(index, why);
  if (!voice) {
    show_message(shown_file(collection.file_path(collection.voice(index).file), {}, 50) + ": " +
                 why);
  }
  return voice;
}

std::optional<size_t> LibraryScreen::State::row_of(uint32_t index) const {
  for (size_t r = 0; r < view.size(); ++r) {
    if (view.at(r) == index) return r;
  }
  return std::nullopt;
}

// After the editor: the entry is listed, found and sorted as its slot holds
// the voice now, and the cursor stays on it wherever that puts it (on its
// row, when the filter no longer shows it).
void LibraryScreen::State::read_entry_again(uint32_t index) {
  const library::IndexedVoice was = collection.voice(index);
  std::string why;
  if (!collection.read_again(index, why)) return;
  const library::IndexedVoice& now = collection.voice(index);
  if (now.shown_name() == was.shown_name() && now.sound_id() == was.sound_id()) return;
  view.resort();
  if (const std::optional<size_t> row = row_of(index)) {
    cursor = *row;
    if (cursor < top || cursor >= top + kListRows) {
      // Brought into the middle of the list, which stays full.
      const size_t rows = static_cast<size_t>(kListRows);
      top = std::min(cursor >= rows / 2 ? cursor - rows / 2 : 0,
                     view.size() > rows ? view.size() - rows : 0);
    }
  } else {
    cursor = view.size() == 0 ? 0 : std::min(cursor, view.size() - 1);
    if (cursor < top) top = cursor;
  }
}

void LibraryScreen::State::hear() {
  if (!options.synthesizer) return tell_no_synthesizer();
  std::optional<library::VoiceFromFile> voice = voice_under_cursor();
  if (!voice) return;
  // As a TX81Z keeps it, so that a DX21 voice sounds as it did there.
  const tx81z::VoiceRecord kept = tx81z::record_as_kept(voice->record, voice->model);
  player.start(std::span<const uint8_t, tx81z::kVoiceRecordSize>(kept), tx81z::TestNote{});
}

void LibraryScreen::State::tell_no_synthesizer() {
  if (told_no_synthesizer) return;
  show_message(kNoSynthesizer);
  told_no_synthesizer = true;
}

bool LibraryScreen::State::tell_what_reading_found() {
  const std::vector<std::string>& problems = collection.problems();
  if (!problems.empty()) {
    // "patchferry: NAME: why", as the library commands tell it, without the
    // program's name.
    std::string first = problems.front();
    if (first.starts_with("patchferry: ")) first.erase(0, 12);
    show_message(problems.size() == 1 ? first
                                      : std::to_string(problems.size()) +
                                            " files could not be read; the first: " + first);
    return true;
  }
  if (collection.size() == 0) {
    show_message("No Voice bank found in the files and directories named");
    return true;
  }
  return false;
}

void LibraryScreen::State::place_cursor() {
  platform::pc().screen().locate(kTopBoxRow + 1,
                                 kFindBoxColumn + 8 + static_cast<int>(view.filter().size()));
}

void LibraryScreen::State::hear_slot() {
  if (!options.synthesizer) return tell_no_synthesizer();
  player.start(bank.bank().record(bank.cursor()), tx81z::TestNote{});
}

void LibraryScreen::State::put_in_next_free() {
  if (std::optional<library::VoiceFromFile> voice = voice_under_cursor()) {
    bank.put_in_next_free(voice->record, voice->model);
  }
  draw_find();
}

void LibraryScreen::State::put_at_cursor() {
  if (std::optional<library::VoiceFromFile> voice = voice_under_cursor()) {
    bank.put_at_cursor(voice->record, voice->model);
  }
  draw_find();
}

// F7 and F8: the first press picks the bank's slot and turns the moving
// keys to the bank, the second (or Enter) puts it in its new place.
void LibraryScreen::State::pick(BankBox::Pick kind) {
  if (bank.picking() != BankBox::Pick::kNone) {
    bank.place_pick();
  } else {
    in_bank = true;
    kind == BankBox::Pick::kMove ? bank.pick_to_move() : bank.pick_to_swap();
    draw_list();
  }
  draw_find();
}

void LibraryScreen::State::switch_focus() {
  in_bank = !in_bank;
  draw_list();
  draw_find();
}

void LibraryScreen::State::edit() {
  VoiceEditorOptions opened;
  std::optional<uint32_t> entry;
  std::optional<tx81z::VoiceRecord> put_back;
  const int slot = bank.cursor();
  if (in_bank) {
    opened.voice = tx81z::unpack_voice(bank.bank().record(slot));
    opened.bank_slot =
        BankSlotOrigin{slot, [&put_back](std::span<const uint8_t, tx81z::kVoiceRecordSize> record) {
                         put_back.emplace();
                         std::copy(record.begin(), record.end(), put_back->begin());
                       }};
  } else {
    // The voice as the list found it, or as last saved from here.
    if (!voice_under_cursor()) return;
    entry = view.at(cursor);
    const library::IndexedVoice& v = collection.voice(*entry);
    const std::string& path = collection.file_path(v.file);
    std::string why;
    std::optional<VoiceEditorOptions> in_file = open_voice_in_file(path, {v.bank, v.number}, why);
    if (!in_file) return show_message(shown_file(path, {}, 50) + ": " + why);
    opened = *in_file;
  }
  opened.synthesizer = options.synthesizer;
  player.stop();
  voice_editor(opened);
  runtime::keys_off();
  if (entry) read_entry_again(*entry);
  draw_all();
  if (put_back) {
    // The bank box tells on row 25 what went where.
    bank.set_cursor(slot);
    bank.put_at_cursor(*put_back);
    draw_find();
  }
}

void LibraryScreen::State::store() {
  tx81z::VoiceRecord record;
  if (in_bank) {
    record = bank.bank().record(bank.cursor());
  } else if (std::optional<library::VoiceFromFile> voice = voice_under_cursor()) {
    // As a TX81Z keeps it, as it is heard.
    record = tx81z::record_as_kept(voice->record, voice->model);
  } else {
    return;
  }
  const std::optional<int> slot = ask_internal_voice(options.synthesizer, [this] {
    draw_bar();
    draw_progress();
  });
  if (slot) {
    player.stop();
    store_in_synthesizer(record, *slot);
  }
  draw_find();
}

void LibraryScreen::State::leave() {
  // Esc while a slot is picked puts it back, and leaves nothing.
  if (bank.picking() != BankBox::Pick::kNone) {
    bank.cancel_pick();
    draw_find();
    return;
  }
  if (bank.may_leave()) {
    leaving = true;
  } else {
    draw_find();
  }
}

void LibraryScreen::State::help() {
  runtime::keys_off();
  // Over the list box and the bank box, the same rows and the whole width.
  box_colour();
  const int inner = platform::kCols - 2;
  print_at(kListTopRow, 1, box_top(inner));
  for (int r = 0; r < kListRows; ++r) {
    const size_t line = static_cast<size_t>(r);
    const std::string text = line < kHelpLines.size() ? "  " + std::string(kHelpLines[line]) : "";
    print_at(kListTopRow + 1 + r, 1, between_borders(padded(text, inner)));
  }
  print_at(kListBottomRow, 1, box_bottom(inner));
  normal_colour();
  print_at(kPromptRow, 1, padded("Press any key to go back to the list", platform::kCols));
  runtime::flush_keyboard();
  runtime::wait_keystroke();
  draw_all();
}

LibraryScreen::LibraryScreen(const LibraryScreenOptions& options)
    : state_(std::make_unique<State>(options)) {
  if (state_->options.paths.empty()) state_->options.paths = {"."};
  State* s = state_.get();
  s->bank.place(kBankArea);
  s->bank.on_prompt_end([s] {
    s->draw_bar();
    s->draw_progress();
  });
}

LibraryScreen::~LibraryScreen() { close(); }

void LibraryScreen::open() {
  State& s = *state_;
  if (s.options.read_in_background) {
    s.collection.start_reading(s.options.paths);
  } else {
    s.collection.read(s.options.paths);
    s.view.resort();
  }
  std::string bank_problem;
  if (!s.options.bank_file.empty() && !s.bank.load(s.options.bank_file, bank_problem)) {
    bank_problem = platform::name_on_screen(s.options.bank_file) + ": " + bank_problem;
  }
  s.draw_all();
  if (!bank_problem.empty()) {
    s.show_message(bank_problem);
  } else if (!s.collection.reading() && s.tell_what_reading_found()) {
    // told: the synthesizer's absence waits for the first voice to hear
  } else if (!s.options.synthesizer) {
    s.tell_no_synthesizer();
  }
}

bool LibraryScreen::take_found() {
  State& s = *state_;
  s.player.poll();
  if (!s.collection.reading()) return false;
  if (!s.collection.take_found()) return true;
  if (s.collection.reading()) {
    s.view.take_new_voices();
  } else {
    s.view.resort();
    if (!s.tell_what_reading_found() && !s.options.synthesizer) s.tell_no_synthesizer();
  }
  s.draw_header();
  s.draw_list();
  s.draw_progress();
  s.draw_find();
  return s.collection.reading();
}

// Every key is read in the order it was typed, none trapped: letters typed
// before F4 filter the list before F4 takes the voice under the cursor, and
// F4 pressed twice puts two voices.
void LibraryScreen::typed(const platform::PcKey& key) {
  State& s = *state_;
  using namespace platform::scan;
  const bool ctrl = (key.shift & platform::kCtrlKey) != 0;
  switch (key.scan) {
    case kF1:
      return s.help();
    case kF1 + 1:  // F2
      return s.order_changed();
    case kF1 + 2:  // F3
      return s.bank.send();
    case kF1 + 3:  // F4
      return s.put_in_next_free();
    case kF1 + 4:  // F5
      s.hear_each = !s.hear_each;
      s.draw_find();
      if (s.hear_each) s.in_bank ? s.hear_slot() : s.hear();
      return;
    case kF1 + 5:  // F6
      return s.put_at_cursor();
    case kF1 + 6:  // F7
      return s.pick(BankBox::Pick::kMove);
    case kF1 + 7:  // F8
      return s.pick(BankBox::Pick::kSwap);
    case kF1 + 8:  // F9
      s.bank.write();
      return s.draw_find();
    case kF10:
    case kEsc:
      return s.leave();
    case kTab:
      return s.switch_focus();
    case kDelete:
      return s.bank.clear();
    // The moving keys move the list's cursor, or the bank's after Tab.
    case kHome:
      return s.in_bank ? s.bank.cursor_home() : s.move_to(0);
    case kEnd:
      return s.in_bank ? s.bank.cursor_end() : s.move_to(s.view.size());
    case kPageUp:
      return s.in_bank ? s.bank.cursor_left() : s.move_cursor(-kListRows);
    case kPageDown:
      return s.in_bank ? s.bank.cursor_right() : s.move_cursor(kListRows);
    case kUp:
      return s.in_bank ? s.bank.cursor_up() : s.move_cursor(-1);
    case kDown:
      return s.in_bank ? s.bank.cursor_down() : s.move_cursor(1);
    case kLeft:
      if (s.in_bank) s.bank.cursor_left();
      return;
    case kRight:
      if (s.in_bank) s.bank.cursor_right();
      return;
    default:
      break;
  }
  if (key.scan == kEnter || key.ascii == '\r') {
    if (s.in_bank && s.bank.picking() != BankBox::Pick::kNone) {
      s.bank.place_pick();
    } else {
      s.in_bank ? s.hear_slot() : s.hear();
    }
  } else if (key.scan == kBackspace || key.ascii == 0x08) {
    if (!s.view.filter().empty()) {
      std::string text = s.view.filter();
      text.pop_back();
      s.view.set_filter(text);
      s.filter_changed();
    }
  } else if (ctrl && key.ascii == kCtrl('R')) {
    s.bank.rename();
    s.draw_find();
  } else if (ctrl && key.ascii == kCtrl('O')) {
    s.bank.start_from_file();
    s.draw_find();
  } else if (ctrl && key.ascii == kCtrl('E')) {
    s.edit();
  } else if (ctrl && key.ascii == kCtrl('S')) {
    s.store();
  } else if (ctrl && key.ascii == kCtrl('U')) {
    s.view.set_filter("");
    s.filter_changed();
  } else if (!ctrl && key.unicode >= 0x20 && key.unicode < 0x7F) {
    // A name holds only the characters 20-7E, and ten of them.
    if (s.view.filter().size() < tx81z::kNameLength) {
      s.view.set_filter(s.view.filter() + static_cast<char>(key.unicode));
      s.filter_changed();
    }
  }
}

bool LibraryScreen::leaving() const { return state_->leaving; }

void LibraryScreen::close() {
  state_->player.stop();
  state_->collection.stop_reading();
}

size_t LibraryScreen::rows_shown() const { return state_->view.size(); }

void LibraryScreen::place_cursor() { state_->place_cursor(); }

void LibraryScreen::set_synthesizer(bool answers) {
  state_->options.synthesizer = answers;
  if (!answers) state_->tell_no_synthesizer();
}

int64_t LibraryScreen::wait_us() const {
  const State& s = *state_;
  // While reading, the progress is drawn a few times a second; while a note
  // is due, until it is; else until a key comes.
  int64_t wait = s.collection.reading() ? kReadingWaitUs : kIdleWaitUs;
  if (const int64_t due = s.player.next_due_us(); due >= 0) {
    wait = std::clamp<int64_t>(due - platform::pc().clock().monotonic_us(), 0, wait);
  }
  return wait;
}

void library_screen(const LibraryScreenOptions& options) {
  // Keys typed while the program started wait in the type-ahead buffer and
  // count: the first letters of a filter typed early are not lost.
  runtime::keys_off();
  LibraryScreen screen(options);
  screen.open();
  if (options.ask_synthesizer) screen.set_synthesizer(options.ask_synthesizer());
  while (!screen.leaving()) {
    runtime::keys_off();  // a prompt of the bank box may have left keys on
    runtime::wait_point(screen.wait_us());
    while (!screen.leaving()) {
      std::optional<platform::PcKey> key = runtime::read_keystroke();
      if (!key) break;
      screen.typed(*key);
    }
    screen.take_found();
    screen.place_cursor();
  }
  screen.close();
  runtime::keys_off();
}

}  // namespace screens
