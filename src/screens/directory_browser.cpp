// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/directory_browser.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "platform/files/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/frame.h"
#include "screens/layout.h"

namespace screens {

namespace {

constexpr int kTableSize = 256;
constexpr size_t kDirectoryTextStart = 15;  // the path follows a 15-character lead-in
constexpr size_t kHeaderField = 12;
constexpr int kPageLines = 10;
// The page after the first, where paging starts.
constexpr int kSecondPageStart = kPageLines + 1;
// The first page fills the list box from a 10-column indent; the later pages
// show the entries' first 40 characters from its 11th column on.
constexpr size_t kFirstPageIndent = 10;
constexpr size_t kFirstPageWidth = static_cast<size_t>(kListBoxInnerWidth) - kFirstPageIndent;
constexpr size_t kFirstPagePadding = 57;
constexpr int kPageColumn = kListBoxColumn + 1 + static_cast<int>(kFirstPageIndent);
constexpr size_t kPageWidth = 40;

struct Listing {
  // Entries 1-256 (0 unused); they stay after the browser is left, since its
  // paging keys stay on at the main menu.
  std::array<std::string, kTableSize + 1> entries;
  int line_count = 0;
  int page_start = 1;
  bool paging = false;
};

Listing listing;

// The test hook's stand-in for the lister, when one is set.
ListingSource& listing_source() {
  static ListingSource source;
  return source;
}

// The listing text read line by line, as a text file is: lines end at LF,
// and a CR before it is dropped.
class ListingLines {
 public:
  explicit ListingLines(std::string text) : text_(std::move(text)) {}
  bool at_end() const { return next_ >= text_.size(); }
  std::string read_line() {
    size_t end = std::min(text_.find('\n', next_), text_.size());
    std::string line = text_.substr(next_, end - next_);
    next_ = std::min(end + 1, text_.size());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  std::string text_;
  size_t next_ = 0;
};

// The next line, or empty text once the listing has ended: nothing is ever
// read past its end.
std::string next_line(ListingLines& reader) {
  return reader.at_end() ? std::string() : reader.read_line();
}

bool hidden(const std::string& line) {
  return line.starts_with("TXFILES") || line.starts_with(".");
}

// Reads the listing into the table. Lines beyond the 256th entry are not
// read; a hidden last line leaves no entry behind.
std::string read_listing(ListingLines& reader) {
  next_line(reader);
  next_line(reader);
  std::string directory_line = next_line(reader);
  next_line(reader);
  std::string directory =
      directory_line.size() > kDirectoryTextStart ? directory_line.substr(kDirectoryTextStart) : "";
  listing.entries.fill(std::string());
  listing.line_count = 0;
  while (!reader.at_end() && listing.line_count < kTableSize) {
    std::string entry = reader.read_line();
    while (hidden(entry) && !reader.at_end()) entry = reader.read_line();
    if (hidden(entry)) break;
    listing.entries[++listing.line_count] = entry;
  }
  return directory;
}

std::string header_line(const char* label, const std::string& value) {
  std::string field = value;
  if (field.size() < kHeaderField) field.resize(kHeaderField, ' ');
  return between_borders("  " + std::string(label) + field);
}

void draw_first_page() {
  box_colour();
  print_at(kListBoxTopRow, kListBoxColumn, list_box_top());
  for (int r = 1; r <= kPageLines; ++r) {
    std::string& entry = listing.entries[r];
    if (entry.size() < kFirstPagePadding) entry += std::string(kFirstPagePadding, ' ');
    draw_list_box_row(kListBoxFirstRow + r - 1,
                      std::string(kFirstPageIndent, ' ') + entry.substr(0, kFirstPageWidth));
  }
  print_at(kTallListBoxBottomRow, kListBoxColumn, list_box_bottom());
  normal_colour();
}

void show_page(int p) {
  if (!listing.paging) return;
  box_colour();
  for (int k = 0; k < kPageLines; ++k) {
    const int e = p + k;
    std::string beyond_table;
    std::string& entry = e <= kTableSize ? listing.entries[e] : beyond_table;
    if (entry.size() < 2) entry = std::string(kPageWidth, ' ');
    print_at(kListBoxFirstRow + k, kPageColumn, (entry + "  ").substr(0, kPageWidth));
  }
  listing.page_start = p + kPageLines;
  if (listing.line_count < listing.page_start) listing.page_start = 1;
  normal_colour();
}

// Each scrolling key sets the page start from the one before it, never below
// 1, and shows the page there.
void scroll_to(int start) { show_page(std::max(1, start)); }
void page_down() { scroll_to(listing.page_start); }
void home() { scroll_to(1); }
// The page start is where the next page begins, one page past the page shown.
void end() { scroll_to(listing.line_count - kPageLines); }
void page_up() { scroll_to(listing.page_start - 2 * kPageLines); }
void line_down() { scroll_to(listing.page_start - kPageLines + 1); }
void line_up() { scroll_to(listing.page_start - kPageLines - 1); }

void bind_directory_keys() {
  runtime::bind_key(runtime::kKeyHome, home);
  runtime::bind_key(runtime::kKeyEnd, end);
  runtime::bind_key(runtime::kKeyPageUp, page_up);
  runtime::bind_key(runtime::kKeyPageDown, page_down);
  runtime::bind_key(runtime::kKeyDown, line_down);
  runtime::bind_key(runtime::kKeyUp, line_up);
  runtime::bind_key(runtime::kKeyF10, runtime::leave);
  runtime::bind_key(runtime::kKeyEsc, runtime::leave);
  for (int key : {runtime::kKeyEsc, runtime::kKeyHome, runtime::kKeyEnd, runtime::kKeyPageUp,
                  runtime::kKeyPageDown, runtime::kKeyDown, runtime::kKeyUp, runtime::kKeyF10}) {
    runtime::turn_key_on(key);
  }
}

}  // namespace

void set_listing_source(ListingSource source) { listing_source() = std::move(source); }

void open_directory_browser() {
  runtime::keys_off();
  clear_prompt_area();
  std::string& spec = runtime::program.file_specification;
  spec.clear();
  print_at(kPromptRow, 1, "Enter Filespec : ");
  runtime::flush_keyboard();
  spec = read_entry();
  print_at(kPromptRow, 1, "Reading Directory..." + std::string(60, ' '));

  const ListingSource& source = listing_source();
  ListingLines lines(source ? source(spec) : platform::directory_listing_text(spec));
  std::string directory = read_listing(lines);
  if (spec.empty()) spec = "*.*";

  draw_header_box(header_line("Dir : ", directory),
                  header_line("Spec: ", platform::name_on_screen(spec)));
  draw_first_page();
  listing.page_start = kSecondPageStart;
  listing.paging = listing.line_count > kSecondPageStart;
  draw_directory_bar();

  runtime::screen_waiting_loop(bind_directory_keys);
  print_at(kPromptRow, 1, std::string(79, ' '));
  draw_main_menu();
}

void reset_directory_listing() { listing = {}; }

}  // namespace screens
