// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/send_screen.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "tx81z/bank_reader.h"
#include "tx81z/formats.h"
#include "tx81z/read_back.h"
#include "tx81z/transmit.h"

namespace screens {

namespace {

constexpr int kEntryColumn = 30;  // over the prompt's trailing blank
constexpr int kNameRows = kListBoxBottomRow - kListBoxFirstRow;
// The bank tab of an All-Data bank hangs from the list box's bottom border,
// over the box's shading.
constexpr int kTabColumn = 32;
constexpr int kTabInnerWidth = 18;
constexpr int kTabTopRow = kListBoxBottomRow;
constexpr int kTabLabelRow = kListBoxBottomRow + 1;
constexpr int kTabBottomRow = kListBoxBottomRow + 2;
constexpr size_t kShownNameLength = 12;  // of the file name in the file box

// Record reads: how much of a record is fetched and where its name lies.
constexpr size_t kVoiceRecordRead = 73;
constexpr int64_t kVoiceFirstRecordPosition = 7;
constexpr int64_t kPerformanceFirstRecordPosition = 17;
constexpr int64_t kAllDataPerformanceGap = 18;  // from the end of the first records
constexpr int kAllDataFirstEntry = 33;
// The last name read, that of an All-Data bank's last performance, lies
// within the dump buffer.
static_assert(kVoiceFirstRecordPosition - 1 + tx81z::kVoiceCount * tx81z::kVoiceRecordSize +
                  kAllDataPerformanceGap +
                  tx81z::kPerformanceCount * tx81z::kPerformanceRecordSize <=
              tx81z::kDumpBufferSize);
constexpr int kNameEntries = 56;

using Name = std::array<char, tx81z::kNameLength>;

// Which names of an All-Data bank the list box shows.
enum class BankView { kVoices, kPerformances };

struct SendScreen {
  // The bank file's length; its bytes are in the dump buffer, read once when
  // the file was tested, and they are what F3 sends.
  int64_t length = 0;
  tx81z::BankLayout layout = tx81z::BankLayout::kVoice;
  tx81z::BankKind kind = tx81z::BankKind::kVoice;  // the file box names it
  BankView view_state = BankView::kVoices;
  // Entries 1-56 as stored in the file; entries a file does not fill keep
  // what an earlier file put there.
  std::array<Name, kNameEntries + 1> names{};
};

SendScreen state;

// A name as shown: its ten bytes, with zero bytes (read past the end of a
// short file) shown as blanks.
std::string shown(const Name& name) {
  std::string text(name.begin(), name.end());
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Rows 8-15 in the voice layout: four columns of eight names from `first`.
void draw_voice_names(int first) {
  for (int r = 1; r <= kNameRows; ++r) {
    const int e = first + r - 1;
    std::string line = blanks(2) + shown(state.names[e]) + blanks(5) + shown(state.names[e + 8]) +
                       blanks(5) + shown(state.names[e + 16]) + blanks(5) +
                       shown(state.names[e + 24]) + blanks(2);
    draw_list_box_row(kListBoxFirstRow + r - 1, line);
  }
}

// Rows 8-15 in the performance layout: three columns of eight names from
// `first`.
void draw_performance_names(int first) {
  for (int r = 1; r <= kNameRows; ++r) {
    const int e = first + r - 1;
    std::string line = blanks(6) + shown(state.names[e]) + blanks(9) + shown(state.names[e + 8]) +
                       blanks(9) + shown(state.names[e + 16]) + blanks(5);
    draw_list_box_row(kListBoxFirstRow + r - 1, line);
  }
}

void draw_bank_tab(std::string_view label) {
  const std::string line(kTabInnerWidth, kDoubleHorizontal);
  print_at(kTabTopRow, kTabColumn, kDoubleTeeDown + line + kDoubleTeeDown);
  print_at(kTabLabelRow, kTabColumn, between_borders(label));
  print_at(kTabBottomRow, kTabColumn, kDoubleBottomLeft + line + kDoubleBottomRight);
}

constexpr std::string_view kVoiceTab = "    Voice Bank    ";
constexpr std::string_view kPerformanceTab = " Performance Bank ";
static_assert(kVoiceTab.size() == kTabInnerWidth && kPerformanceTab.size() == kTabInnerWidth);

void draw_file_box() {
  const std::string name = platform::name_on_screen(runtime::program.file_name);
  std::string field =
      name.size() > kShownNameLength ? name.substr(name.size() - kShownNameLength) : name;
  field.resize(kShownNameLength, ' ');
  std::string kind_line;
  switch (state.kind) {
    case tx81z::BankKind::kVoice:
      kind_line = between_borders("  Voice Bank        ");
      break;
    case tx81z::BankKind::kPerformance:
      kind_line = between_borders("  Performance Bank  ");
      break;
    case tx81z::BankKind::kAllData:
      // "All-Data Bank" ends there: the "s    ║" of "Patch Banks" stays behind it.
      kind_line = kDoubleVertical + std::string("  All-Data Bank");
      break;
  }
  draw_header_box(between_borders("  File: " + field), kind_line);
}

// Takes the name of the record at 1-based file `position` from the bank as
// loaded: `record_read` bytes, the name at `name_offset` of them. Every name
// position lies within the dump buffer; past the end of a short file it
// holds zeros.
void read_name(int entry, int64_t position, size_t record_read, size_t name_offset) {
  const size_t start = static_cast<size_t>(position - 1);
  std::array<uint8_t, tx81z::kPerformanceRecordSize> record{};
  std::copy_n(tx81z::dump_buffer.begin() + static_cast<std::ptrdiff_t>(start), record_read,
              record.begin());
  for (size_t i = 0; i < tx81z::kNameLength; ++i) {
    state.names[entry][i] = static_cast<char>(record[name_offset + i]);
  }
}

void read_names(bool all_data) {
  int64_t position;
  if (state.layout == tx81z::BankLayout::kVoice) {
    position = kVoiceFirstRecordPosition;
    for (int i = 1; i <= tx81z::kVoiceCount; ++i) {
      read_name(i, position, kVoiceRecordRead, tx81z::kVoiceNameOffset);
      position += tx81z::kVoiceRecordSize;
    }
  } else {
    position = kPerformanceFirstRecordPosition;
    for (int j = 1; j <= tx81z::kPerformanceCount; ++j) {
      read_name(j, position, tx81z::kPerformanceRecordSize, tx81z::kPerformanceNameOffset);
      position += tx81z::kPerformanceRecordSize;
    }
  }
  if (!all_data) return;
  position += kAllDataPerformanceGap;
  for (int k = 0; k < tx81z::kPerformanceCount; ++k) {
    read_name(kAllDataFirstEntry + k, position, tx81z::kPerformanceRecordSize,
              tx81z::kPerformanceNameOffset);
    position += tx81z::kPerformanceRecordSize;
  }
}

void draw_list_box(bool all_data) {
  box_colour();
  print_at(kListBoxTopRow, kListBoxColumn, list_box_top());
  if (state.layout == tx81z::BankLayout::kVoice) {
    draw_voice_names(1);
  } else {
    draw_performance_names(1);
  }
  print_at(kListBoxBottomRow, kListBoxColumn, list_box_bottom());
  shading_colour();
  const std::string shading(kListBoxWidth, kLightShade);
  print_at(kListBoxBottomRow + 1, kListBoxColumn, shading);
  print_at(kListBoxBottomRow + 2, kListBoxColumn, shading);
  if (all_data) {
    box_colour();
    state.view_state = BankView::kVoices;
    draw_bank_tab(kVoiceTab);
  }
  normal_colour();
}

// F1: an All-Data bank switches between its voices and its performances.
void view_toggle() {
  if (!tx81z::bank_kind.all_data) return;
  box_colour();
  if (state.view_state == BankView::kPerformances) {
    draw_bank_tab(kVoiceTab);
    draw_voice_names(1);
    state.view_state = BankView::kVoices;
  } else {
    draw_bank_tab(kPerformanceTab);
    draw_performance_names(kAllDataFirstEntry);
    state.view_state = BankView::kPerformances;
  }
  normal_colour();
}

void send_bank() {
  // One send ends the screen; row 25 tells how it went.
  runtime::program.screen_loop = false;
  send_loaded_bank(state.length);
}

void bind_send_keys() {
  runtime::bind_key(runtime::kKeyF1, view_toggle);
  runtime::bind_key(runtime::kKeyF3, send_bank);
  runtime::bind_key(runtime::kKeyF10, runtime::leave);
  runtime::bind_key(runtime::kKeyEsc, runtime::leave);
  for (int key : {runtime::kKeyEsc, runtime::kKeyF1, runtime::kKeyF3, runtime::kKeyF10}) {
    runtime::turn_key_on(key);
  }
}

void draw_send_bar() {
  switch (state.kind) {
    case tx81z::BankKind::kVoice:
      draw_voice_send_bar();
      break;
    case tx81z::BankKind::kPerformance:
      draw_performance_send_bar();
      break;
    case tx81z::BankKind::kAllData:
      draw_all_data_send_bar();
      break;
  }
}

// A file that is no TX81Z bank: say so and go back to the main menu.
void refuse_file() {
  runtime::program.pending_message = platform::name_on_screen(runtime::program.file_name) +
                                     " is Not a TX81Z System Exclusive File";
  draw_main_menu();
  show_pending_message();
}

}  // namespace

void open_send_screen() {
  runtime::keys_off();
  clear_prompt_area();
  draw_header_box(between_borders("     Send           "), between_borders("     Patch Banks    "));
  print_at(kPromptRow, 1, "Enter TX81Z SYSEX File Name : " + blanks(47));
  show_pending_message();
  platform::pc().screen().locate(kPromptRow, kEntryColumn);
  runtime::flush_keyboard();
  const std::string typed = read_entry();
  runtime::program.file_name = platform::ascii_upper(typed);
  if (runtime::program.file_name.empty()) {
    draw_main_menu();
    return;
  }
  print_at(kStatusRow, 1, runtime::program.blank_row_text);

  // The file of the name as typed, when there is one; else the DOS name's.
  const std::string path = platform::resolve_typed_name(typed);
  { platform::ReadFile trial(path); }
  {
    // Read once: the bytes tested and shown here are the ones F3 sends, even
    // when the file is rewritten meanwhile.
    platform::ReadFile bank_file(path);
    state.length = tx81z::load_bank_file(bank_file);
  }
  const int64_t length = state.length;
  tx81z::bank_kind.all_data = length > static_cast<int64_t>(tx81z::kAllDataThreshold);
  std::span<const uint8_t, 5> first(tx81z::dump_buffer.data(), 5);
  const tx81z::BankFileTest test = tx81z::test_bank_file(length, first);
  if (!test.is_bank) {
    refuse_file();
    return;
  }
  state.layout = test.layout;
  if (test.layout == tx81z::BankLayout::kVoice) {
    tx81z::bank_kind.voice = true;
    tx81z::bank_kind.performance = false;
    state.kind = tx81z::bank_kind.all_data ? tx81z::BankKind::kAllData : tx81z::BankKind::kVoice;
  } else {
    tx81z::bank_kind.voice = false;
    tx81z::bank_kind.performance = true;
    state.kind = tx81z::BankKind::kPerformance;
  }
  const bool all_data = tx81z::bank_kind.all_data;
  draw_file_box();
  read_names(all_data);
  draw_list_box(all_data);

  if (!tx81z::fits_dump_buffer(length)) {
    // Shown, but never sent: the dump buffer cannot hold it.
    runtime::program.pending_message =
        tx81z::too_long_to_send_message(platform::name_on_screen(runtime::program.file_name));
  } else if (runtime::program.mpu_present) {
    draw_send_bar();
    runtime::screen_waiting_loop(bind_send_keys);
  }
  show_pending_message();
  draw_main_menu();
}

void reset_send_screen() { state = {}; }

void send_loaded_bank(int64_t length) {
  PromptRowView view;
  const std::string notice =
      tx81z::transmit_bank_file(length, runtime::program.settings.device, view);
  if (!notice.empty()) {
    runtime::program.pending_message = notice;
  } else if (runtime::program.settings.verify && runtime::program.pending_message.empty()) {
    // A send that went out is read back when asked.
    runtime::program.pending_message =
        tx81z::read_back_sent_bank(length, runtime::program.settings.device, view).message;
  }
}

}  // namespace screens
