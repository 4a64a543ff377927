// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/frame.h"

#include <algorithm>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"

namespace screens {

namespace {

constexpr std::string_view kProgramName = "Patchferry";
constexpr std::string_view kVersionLine = "Version " PATCHFERRY_VERSION " for Linux";
// The box is 29 wide inside and two blanks lead each line, which leaves 27.
constexpr int kTitleTextWidth = 27;   // between the two leading blanks and the right border
constexpr int kCreditTextWidth = 30;  // between the credit box's borders
constexpr std::string_view kCreditNotice[3] = {
    "TX81Z Patch Librarian",
    "Free software",
    "Made for the FM faithful",
};
// padded would cut a longer version line without a word, so the build stops instead.
static_assert(kVersionLine.size() <= kTitleTextWidth);
// A line longer than the box would make the unsigned subtraction that centres it in
// draw_credit_box wrap round.
static_assert(kCreditNotice[0].size() <= kCreditTextWidth &&
              kCreditNotice[1].size() <= kCreditTextWidth &&
              kCreditNotice[2].size() <= kCreditTextWidth);

constexpr std::string_view kMainMenuBar =
    " F1 - Help      F2 - Directory      F3 - Send      F4 - Receive      F10 - Exit ";
constexpr std::string_view kReceiveBar =
    "   F3 - Voice Bank     F4 - Performance Bank     F5  - All-Data     F10 - Exit ";
constexpr std::string_view kVoiceSendBar =
    "                F3 - Send Voice Bank                  F10 - Exit                ";
constexpr std::string_view kPerformanceSendBar =
    "             F3 - Send Performance Bank                  F10 - Exit             ";
constexpr std::string_view kAllDataSendBar =
    "            F1 - View            F3 - Send Data           F10 - Exit            ";
constexpr std::string_view kDirectoryBar =
    "          Home       End      Page Up       Page Down       F10 - Exit          ";
// A bar of exactly 80 characters covers all of row 24, so nothing of the bar before it shows
// through.
static_assert(kMainMenuBar.size() == 80 && kVoiceSendBar.size() == 80 &&
              kPerformanceSendBar.size() == 80 && kAllDataSendBar.size() == 80 &&
              kDirectoryBar.size() == 80);
static_assert(kReceiveBar.size() == 79);  // column 80 of row 24 keeps what was there

constexpr uint8_t kBackspaceCharacter = 0x08;
constexpr uint8_t kEnterCharacter = 0x0D;
constexpr char32_t kDeleteCharacter = 0x7F;
constexpr char32_t kNoBreakSpace = 0xA0;

platform::TextScreen& text_screen() { return platform::pc().screen(); }

// Cuts or fills to exactly `width`, so that a right border printed after it always falls in the
// same column.
std::string padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string box_line(char left, char fill, char right, int inner) {
  return std::string(1, left) + std::string(inner, fill) + std::string(1, right);
}

// Blank row 23, then a function-key bar on row 24.
void draw_send_style_bar(std::string_view bar) {
  // The blank row is printed before bar_colour, or row 23 would take on the bar's colours.
  print_at(kPromptRow, 1, runtime::program.blank_row_text);
  bar_colour();
  print_at(kBarRow, 1, bar);
  normal_colour();
}

bool is_enter(const platform::PcKey& key) {
  return key.scan == platform::scan::kEnter || key.ascii == kEnterCharacter;
}

bool is_backspace(const platform::PcKey& key) {
  return key.scan == platform::scan::kBackspace || key.ascii == kBackspaceCharacter;
}

// Whether a key types a character the entry takes: no control character,
// and no no-break space (which would look like a blank that is none).
bool is_printable(const platform::PcKey& key) {
  // A key that types no character and has 0 here fails the first test. The range 0x80 to 0x9F is
  // Unicode's second block of control characters.
  const char32_t c = key.unicode;
  return c >= 0x20 && c != kDeleteCharacter && !(c >= 0x80 && c <= 0x9F) && c != kNoBreakSpace;
}

// Takes the last character off UTF-8 `text`.
void drop_last_character(std::string& text) {
  while (!text.empty() && (static_cast<uint8_t>(text.back()) & 0xC0) == 0x80) text.pop_back();
  // The loop above has taken off the continuation bytes, so this removes the first byte of the
  // character. For "é", C3 A9, the loop drops A9 and this line drops C3.
  if (!text.empty()) text.pop_back();
}

}  // namespace

// A colour stays in force until the next one is set, so most drawing functions here end by calling
// this one.
void normal_colour() { text_screen().color(platform::kLightGrey, platform::kBlack); }
void box_colour() { text_screen().color(platform::kBrightWhite, platform::kBlue); }
void bar_colour() { text_screen().color(platform::kBlack, platform::kLightGrey); }
void status_colour() { text_screen().color(platform::kRed, platform::kBlack); }
void title_background_colour() { text_screen().color(platform::kRed, platform::kLightGrey); }
void shading_colour() { text_screen().color(platform::kBlack, platform::kCyan); }

void print_at(int row, int col, std::string_view text) { text_screen().print_at(row, col, text); }

std::string header_box_top() {
  return box_line(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, kHeaderBoxInnerWidth);
}
std::string header_box_bottom() {
  return box_line(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight, kHeaderBoxInnerWidth);
}
std::string list_box_top() {
  return box_line(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, kListBoxInnerWidth);
}
std::string list_box_bottom() {
  return box_line(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight, kListBoxInnerWidth);
}

// Nothing is cut or filled here: `inner` must already have the box's inside width, or the right
// border falls out of line.
std::string between_borders(std::string_view inner) {
  std::string row(1, kDoubleVertical);
  row += inner;
  row += kDoubleVertical;
  return row;
}

void draw_list_box_row(int row, std::string_view inner) {
  print_at(row, kListBoxColumn, between_borders(inner));
}

// Both lines must come with their borders on, as between_borders gives them; only the top and
// bottom are made here.
void draw_header_box(std::string_view line3, std::string_view line4) {
  box_colour();
  print_at(kHeaderBoxTopRow, kHeaderBoxColumn, header_box_top());
  print_at(kHeaderBoxFirstLineRow, kHeaderBoxColumn, line3);
  print_at(kHeaderBoxSecondLineRow, kHeaderBoxColumn, line4);
  print_at(kHeaderBoxBottomRow, kHeaderBoxColumn, header_box_bottom());
  normal_colour();
}

void show_pending_message() {
  // A reference, so clearing it below empties the program's own pending message and the message is
  // shown only once.
  std::string& message = runtime::program.pending_message;
  // A MIDI link that failed since the last message is told when nothing else is.
  if (message.empty()) message = platform::pc().take_link_notice();
  // Nothing to tell leaves row 25 and the colours as they were.
  if (message.empty()) return;
  // A message longer than the row is cut off at column 80.
  status_colour();
  print_at(kStatusRow, 1, message);
  message.clear();
  normal_colour();
}

// Rows 23 to 25 are all cleared, the key bar on row 24 included; a caller that still needs the bar
// draws it again. The cursor ends at the top left, so a prompt must place it before reading an
// entry.
void clear_prompt_area() {
  normal_colour();
  text_screen().clear_rows(kPromptRow, kStatusRow);
  text_screen().locate(1, 1);
}

void PromptRowView::show_status(std::string_view text) {
  clear_prompt_area();
  print_at(kPromptRow, 1, text);
  // Outside full screen the text also goes to the console, as a line of its own.
  if (!platform::pc().full_screen()) platform::pc().console_write(std::string(text) + "\n");
}

// The layers go from back to front, each printed over the one before: the background on rows 1 to
// 22, the shading on rows 4 to 20, then the title box. The box colours are still in force on
// return.
void draw_title_screen() {
  platform::pc().enter_full_screen();
  platform::TextScreen& s = text_screen();
  s.cls();
  title_background_colour();
  for (int row = 1; row <= 22; ++row) print_at(row, 1, std::string(80, kLowerHalfBlock));
  shading_colour();
  // 67 characters from column 8 reach column 74, which leaves the background visible as a frame on
  // both sides.
  for (int row = 4; row <= 20; ++row) print_at(row, 8, std::string(67, kLightShade));
  box_colour();
  const std::string side(1, kDoubleVertical);
  // With its two borders the box is 31 wide and covers columns 3 to 33; the text rows add up to
  // the same: 1 + 2 + 27 + 1.
  print_at(2, 3, box_line(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, 29));
  print_at(3, 3, side + "  " + padded(kProgramName, kTitleTextWidth) + side);
  print_at(4, 3, side + "  " + padded(kVersionLine, kTitleTextWidth) + side);
  print_at(5, 3, box_line(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight, 29));
}

void draw_credit_box() {
  box_colour();
  const std::string side(1, kDoubleVertical);
  // The two blanks right of the box begin one row below its top, which sets the shadow off
  // downwards as well as to the right.
  const std::string shadow = "  ";
  print_at(10, 37, box_line(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight, kCreditTextWidth));
  print_at(11, 37, side + std::string(kCreditTextWidth, ' ') + side + shadow);
  for (int i = 0; i < 3; ++i) {
    // Each line stands centred in the box.
    std::string_view line = kCreditNotice[i];
    // An odd blank goes to the right: the first line has 21 characters, so (30 - 21) / 2 gives 4
    // blanks before it and padded adds 5 after it.
    std::string text((kCreditTextWidth - line.size()) / 2, ' ');
    text += line;
    print_at(12 + i, 37, side + padded(text, kCreditTextWidth) + side + shadow);
  }
  print_at(15, 37, side + std::string(kCreditTextWidth, ' ') + side + shadow);
  print_at(16, 37,
           box_line(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight, kCreditTextWidth) +
               shadow);
  // The box and its side shadow end at column 70, and so does this row: 32 blanks from column 39,
  // two columns in from the box's left edge.
  print_at(17, 39, std::string(32, ' '));
}

// The screen is not cleared here and row 25 is not written, so a message for it is shown after
// this call, as the disk-error handler does.
void draw_main_menu() {
  platform::pc().enter_full_screen();
  draw_header_box(between_borders("     Library        "), between_borders("     Main Menu      "));
  print_at(kPromptRow, 1, runtime::program.blank_row_text);
  bar_colour();
  print_at(kBarRow, 1, kMainMenuBar);
  normal_colour();
}

// Draws only the header box and the bar; unlike the main menu, it neither enters full screen nor
// blanks row 23.
void draw_receive_screen() {
  draw_header_box(between_borders("     Receive        "), between_borders("     Patch Banks    "));
  bar_colour();
  print_at(kBarRow, 1, kReceiveBar);
  normal_colour();
}

void draw_voice_send_bar() { draw_send_style_bar(kVoiceSendBar); }
void draw_performance_send_bar() { draw_send_style_bar(kPerformanceSendBar); }
void draw_all_data_send_bar() { draw_send_style_bar(kAllDataSendBar); }
void draw_directory_bar() { draw_send_style_bar(kDirectoryBar); }

// Reads from where the cursor stands until Enter. The caller must have placed the cursor, and
// flushes the keyboard first if keys typed ahead are not to count.
std::string read_entry() {
  platform::TextScreen& s = text_screen();
  const int start_col = s.cursor_col();
  // The entry may run up to the last column: from column 30 of 80 that is 51 characters. The lower
  // bound of 0 keeps a cursor past the row's end from becoming a huge unsigned number.
  const size_t longest = static_cast<size_t>(std::max(0, platform::kCols + 1 - start_col));
  std::string entry;  // UTF-8, as typed
  // Counted apart from entry.size(), since a character such as "é" takes two bytes of UTF-8 but
  // one column on the screen.
  size_t characters = 0;
  for (;;) {
    platform::PcKey key = runtime::wait_keystroke();
    if (is_enter(key)) break;
    if (is_backspace(key)) {
      // With nothing typed, Backspace does nothing, so it can't eat into the prompt.
      if (characters == 0) continue;
      drop_last_character(entry);
      --characters;
      // The column follows from the count: with "abc" typed from column 30, two characters remain
      // and column 32, where the "c" stood, is blanked.
      const int col = start_col + static_cast<int>(characters);
      print_at(s.cursor_row(), col, " ");
      // The cursor goes back onto the blanked place, so that the next character lands there.
      s.locate(s.cursor_row(), col);
    } else if (is_printable(key) && characters < longest) {
      // The entry keeps the character itself, so one that can only be echoed as "?" still comes
      // back as it was typed.
      platform::append_utf8(entry, key.unicode);
      ++characters;
      // The echo is the character's CP437 form, "?" where it has none.
      s.print(std::string(1, key.ascii != 0 ? static_cast<char>(key.ascii) : '?'));
    }
  }
  const size_t first = entry.find_first_not_of(' ');
  // An empty entry and one of blanks only both come back empty, which ask_bank_file_name takes as
  // giving up.
  if (first == std::string::npos) return {};
  // Blanks inside stay: " a b " has its first character at 1 and its last at 3, so three
  // characters, "a b", are returned.
  return entry.substr(first, entry.find_last_not_of(' ') - first + 1);
}

}  // namespace screens
