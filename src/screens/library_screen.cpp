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
#include "screens/frame.h"
#include "screens/layout.h"
#include "tx81z/bank_builder.h"
#include "tx81z/test_note.h"

namespace screens {

namespace {

// Where the parts stand: the find box left of the header box, the list box
// and beside it the bank box, over the prompt row, the bar and row 25.
constexpr int kFindBoxColumn = 1;
constexpr int kFindBoxInnerWidth = 50;
constexpr int kListTopRow = 6;  // its top border
constexpr int kListRows = 15;
constexpr int kListBottomRow = kListTopRow + kListRows + 1;
constexpr int kListColumn = 1;
constexpr int kListInnerWidth = 48;
constexpr int kBankColumn = kListColumn + kListInnerWidth + 2;
constexpr int kBankWidth = platform::kCols - kBankColumn + 1;

// A list row: name, the same-sound mark, kind, slot label, file.
constexpr size_t kFileWidth = kListInnerWidth - 26;

constexpr std::string_view kBar =
    "F1 Help F2 Order F3 Send F4 Add F5 Hear F6 Put F7 Move F8 Swap F9 Write F10 Exit";
static_assert(kBar.size() == 80);

constexpr std::string_view kNoSynthesizer =
    "No TX81Z answers: every key works but the voices cannot be heard";

constexpr std::array<std::string_view, 15> kHelpLines{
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
    "F10, Esc          leave",
    "=  the same sound as another voice  DX21  a DX21/27/100 voice",
};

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

// The end of a path that fits `width` columns, as the send screen shows the
// end of a long file name.
std::string path_tail(const std::string& path, size_t width) {
  std::string shown = platform::name_on_screen(path);
  if (shown.starts_with("./")) shown.erase(0, 2);
  if (shown.size() > width) shown = shown.substr(shown.size() - width);
  return padded(shown, width);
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

constexpr uint8_t kCtrl(char letter) { return static_cast<uint8_t>(letter & 0x1F); }

}  // namespace

struct LibraryScreen::State {
  explicit State(const LibraryScreenOptions& o)
      : options(o), view(collection), player(runtime::program.settings.device) {}

  LibraryScreenOptions options;
  library::Collection collection;
  library::VoiceView view;
  tx81z::NotePlayer player;
  size_t cursor = 0;  // row of the view under the cursor
  size_t top = 0;     // row of the view on the list's first line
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
  void hear();
  void help();
};

void LibraryScreen::State::show_message(std::string_view text) {
  status_colour();
  print_at(kStatusRow, 1, padded(text, platform::kCols));
  normal_colour();
}

void LibraryScreen::State::draw_header() {
  const std::string voices = with_commas(collection.size()) + " voices";
  std::string files = with_commas(collection.files_with_voices()) + " files";
  draw_header_box(between_borders(padded("  " + voices, kHeaderBoxInnerWidth)),
                  between_borders(padded("  " + files, kHeaderBoxInnerWidth)));
}

void LibraryScreen::State::draw_find() {
  box_colour();
  print_at(kHeaderBoxTopRow, kFindBoxColumn, box_top(kFindBoxInnerWidth));
  std::string find = " Find: " + view.filter();
  print_at(kHeaderBoxFirstLineRow, kFindBoxColumn,
           between_borders(padded(find, kFindBoxInnerWidth)));
  std::string line = " Order: " + std::string(order_name(view.order()));
  line = padded(line, 18) + "Hear each: " + (hear_each ? "on " : "off");
  line = padded(line, 33) + with_commas(view.size()) + " shown";
  print_at(kHeaderBoxSecondLineRow, kFindBoxColumn,
           between_borders(padded(line, kFindBoxInnerWidth)));
  print_at(kHeaderBoxBottomRow, kFindBoxColumn, box_bottom(kFindBoxInnerWidth));
  normal_colour();
  // The cursor stands where the next letter of the filter goes.
  platform::pc().screen().locate(kHeaderBoxFirstLineRow,
                                 kFindBoxColumn + 8 + static_cast<int>(view.filter().size()));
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
      line = " " + padded(v.shown_name(), tx81z::kNameLength) + (v.same ? " = " : "   ") +
             (v.kind == library::VoiceKind::kDX21Family ? "DX21 " : "TX81Z") + " " +
             padded(collection.slot_label(index), 5) + " " +
             path_tail(collection.file_path(v.file), kFileWidth) + " ";
    }
    line = padded(line, kListInnerWidth);
    const int screen_row = kListTopRow + 1 + r;
    box_colour();
    print_at(screen_row, kListColumn, std::string(1, kDoubleVertical));
    if (row == cursor && row < view.size()) bar_colour();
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
  size_t row = 0;
  if (was) {
    for (size_t r = 0; r < view.size(); ++r) {
      if (view.at(r) == *was) {
        row = r;
        break;
      }
    }
  }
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
    show_message(path_tail(collection.file_path(collection.voice(index).file), 40) + ": " + why);
  }
  return voice;
}

void LibraryScreen::State::hear() {
  if (!options.synthesizer) return;  // told once, when the screen opened
  std::optional<library::VoiceFromFile> voice = voice_under_cursor();
  if (!voice) return;
  // As a TX81Z keeps it, so that a DX21 voice sounds as it did there.
  const tx81z::VoiceRecord kept = tx81z::record_as_kept(voice->record, voice->model);
  player.start(std::span<const uint8_t, tx81z::kVoiceRecordSize>(kept), tx81z::TestNote{});
}

void LibraryScreen::State::help() {
  runtime::keys_off();
  box_colour();
  const int inner = platform::kCols - 4;
  const int first = kListTopRow;
  print_at(first, 2, box_top(inner));
  for (size_t i = 0; i < kHelpLines.size(); ++i) {
    print_at(first + 1 + static_cast<int>(i), 2,
             between_borders(padded("  " + std::string(kHelpLines[i]), inner)));
  }
  print_at(first + 1 + static_cast<int>(kHelpLines.size()), 2, box_bottom(inner));
  normal_colour();
  print_at(kPromptRow, 1, padded("Press any key to go back to the list", platform::kCols));
  runtime::flush_keyboard();
  runtime::wait_keystroke();
  draw_all();
}

LibraryScreen::LibraryScreen(const LibraryScreenOptions& options)
    : state_(std::make_unique<State>(options)) {
  if (state_->options.paths.empty()) state_->options.paths = {"."};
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
  s.draw_all();
  if (!s.collection.reading() && !s.collection.problems().empty()) {
    s.show_message(s.collection.problems().front());
  }
  if (!s.options.synthesizer && !s.told_no_synthesizer) {
    s.show_message(kNoSynthesizer);
    s.told_no_synthesizer = true;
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
    if (!s.collection.problems().empty()) {
      s.show_message(std::to_string(s.collection.problems().size()) +
                     " file(s) could not be read, the first: " + s.collection.problems().front());
    }
  }
  s.draw_header();
  s.draw_list();
  s.draw_progress();
  s.draw_find();
  return s.collection.reading();
}

void LibraryScreen::typed(const platform::PcKey& key) {
  State& s = *state_;
  using namespace platform::scan;
  if (key.scan == kEnter || key.ascii == '\r') {
    s.hear();
  } else if (key.scan == kBackspace || key.ascii == 0x08) {
    if (!s.view.filter().empty()) {
      std::string text = s.view.filter();
      text.pop_back();
      s.view.set_filter(text);
      s.filter_changed();
    }
  } else if (key.ascii == kCtrl('U') && (key.shift & platform::kCtrlKey)) {
    s.view.set_filter("");
    s.filter_changed();
  } else if (key.unicode >= 0x20 && key.unicode < 0x7F) {
    // A name holds only the characters 20-7E; it holds ten of them.
    if (s.view.filter().size() < tx81z::kNameLength) {
      s.view.set_filter(s.view.filter() + static_cast<char>(key.unicode));
      s.filter_changed();
    }
  }
}

void LibraryScreen::bind_keys() {
  State* s = state_.get();
  using namespace runtime;
  bind_key(kKeyF1, [s] { s->help(); });
  bind_key(kKeyF2, [s] { s->order_changed(); });
  bind_key(kKeyF5, [s] {
    s->hear_each = !s->hear_each;
    s->draw_find();
    if (s->hear_each) s->hear();
  });
  bind_key(kKeyHome, [s] { s->move_to(0); });
  bind_key(kKeyEnd, [s] { s->move_to(s->view.size()); });
  bind_key(kKeyPageUp, [s] { s->move_cursor(-kListRows); });
  bind_key(kKeyPageDown, [s] { s->move_cursor(kListRows); });
  bind_key(kKeyUp, [s] { s->move_cursor(-1); });
  bind_key(kKeyDown, [s] { s->move_cursor(1); });
  bind_key(kKeyF10, [s] { s->leaving = true; });
  bind_key(kKeyEsc, [s] { s->leaving = true; });
  for (int key : {kKeyF1, kKeyF2, kKeyF5, kKeyF10, kKeyEsc, kKeyHome, kKeyEnd, kKeyPageUp,
                  kKeyPageDown, kKeyUp, kKeyDown}) {
    turn_key_on(key);
  }
}

bool LibraryScreen::leaving() const { return state_->leaving; }

void LibraryScreen::close() {
  state_->player.stop();
  state_->collection.stop_reading();
}

size_t LibraryScreen::rows_shown() const { return state_->view.size(); }

void library_screen(const LibraryScreenOptions& options) {
  runtime::keys_off();
  runtime::flush_keyboard();
  LibraryScreen screen(options);
  screen.open();
  while (!screen.leaving()) {
    screen.bind_keys();
    runtime::wait_point(10000);
    while (!screen.leaving()) {
      std::optional<platform::PcKey> key = runtime::read_keystroke();
      if (!key) break;
      screen.typed(*key);
    }
    screen.take_found();
  }
  screen.close();
  runtime::keys_off();
}

}  // namespace screens
