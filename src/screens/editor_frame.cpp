// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor_frame.h"

#include <algorithm>
#include <cctype>

#include "platform/name_text.h"
#include "platform/platform.h"
#include "screens/file_prompt.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "tx81z/formats.h"

namespace screens::editor {

namespace {

// Where a bank's records begin, how long each is, and how long the bank.
struct BankLayout {
  const char* name;
  // Counted from the message's own first byte, not from the start of the file.
  size_t first_record;
  size_t record_size;
  size_t dump_size;
};

// Every kind but the Voice bank gets the Performance layout, so callers must pass one of the two
// bank kinds.
BankLayout layout_of(tx81z::MessageKind kind) {
  if (kind == tx81z::MessageKind::kVoiceBank) {
    return {"Voice", 6, tx81z::kVoiceRecordSize, tx81z::kVoiceDumpSize};
  }
  return {"Performance", 16, tx81z::kPerformanceRecordSize, tx81z::kPerformanceDumpSize};
}

}  // namespace

std::string bank_count_text(tx81z::MessageKind kind, int banks) {
  const std::string name = layout_of(kind).name;
  return banks == 0 ? "no " + name + " bank in it"
                    : "it holds only " + std::to_string(banks) + " " + name + " bank" +
                          (banks == 1 ? "" : "s");
}

// Works on a copy and leaves `bytes` as it was. `number` must lie within the bank, and `record`
// must be one record long, as the copy goes by the record's own length.
std::optional<std::vector<uint8_t>> bank_file_with_record(const std::vector<uint8_t>& bytes,
                                                          tx81z::MessageKind kind, int bank,
                                                          int number,
                                                          std::span<const uint8_t> record,
                                                          std::string& why) {
  if (tx81z::is_midi_file(bytes)) {
    why = "a Standard MIDI File is not written into; save into a bank file (F3)";
    return std::nullopt;
  }
  const BankLayout layout = layout_of(kind);
  int banks = 0;
  for (const tx81z::SysExMessage& m : tx81z::scan_sysex(bytes)) {
    // Only messages of the wanted kind raise the count. With bank 2 asked for and Voice,
    // Performance, Voice in the file, the count goes 1, 1, 2 and the third message is taken.
    if (m.kind != kind || ++banks != bank) continue;
    // The message must lie in the file as it was taken: no real-time byte
    // among its bytes, and whole up to its checksum.
    if (m.offset + m.bytes.size() > bytes.size() ||
        !std::equal(m.bytes.begin(), m.bytes.end(), bytes.begin() + static_cast<long>(m.offset)) ||
        m.bytes.size() != layout.dump_size) {
      // The size test stands first in the condition above, so the comparison never reads past the
      // end of the file's bytes.
      why = std::string("its ") + layout.name +
            " bank is not whole there, or has other bytes among its own";
      return std::nullopt;
    }
    std::vector<uint8_t> out = bytes;
    // Record 1 begins right at first_record; record 3 of a Voice bank begins at the message's
    // offset + 6 + 2 record sizes.
    const size_t first =
        m.offset + layout.first_record + static_cast<size_t>(number - 1) * layout.record_size;
    std::copy(record.begin(), record.end(), out.begin() + static_cast<long>(first));
    const auto dump = std::span<uint8_t>(out).subspan(m.offset, layout.dump_size);
    // The checksum is the last byte but one of the dump. It is computed after the record is copied
    // in, so that it covers the new bytes.
    dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
    return out;
  }
  // The loop ran out before the bank asked for, so `banks` is now the number of such banks in the
  // whole file.
  why = bank_count_text(kind, banks);
  return std::nullopt;
}

// Exactly `width` characters come back: with width 4, "ab" gets two blanks and "abcdef" becomes
// "abcd".
std::string padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Text that is too long keeps its left end. The test must come before the subtraction below, which
// is unsigned and would wrap round.
std::string right_aligned(std::string_view text, size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

// The line is `inner` + 2 wide, the same as between_borders makes of a text of `inner` characters.
std::string box_top(int inner) {
  return std::string(1, kDoubleTopLeft) + std::string(inner, kDoubleHorizontal) + kDoubleTopRight;
}

std::string box_bottom(int inner) {
  return std::string(1, kDoubleBottomLeft) + std::string(inner, kDoubleHorizontal) +
         kDoubleBottomRight;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // For a text of blanks only, nothing is left by now and the result is empty.
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  return text.substr(first);
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, so a char above 127 has to pass through unsigned
  // char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void draw_name_box(const std::string& origin_file) {
  box_colour();
  print_at(kTopRow, 1, box_top(kNameBoxInner));
  const std::string tail = "  " + origin_file;
  // The border and " Name: " fill columns 1 to 8, which puts the name at kNameColumn, 9. What is
  // left of the 51 inside, after those 7 characters and the name, is room for the origin.
  const size_t room = kNameBoxInner - (kNameColumn - 2) - tx81z::kNameLength;
  // The name's place stays blank here. An origin that is too long keeps its end: "  ..." takes 5
  // characters and the last `room` - 5 of it follow, filling the room exactly.
  std::string line = " Name: " + std::string(tx81z::kNameLength, ' ') +
                     (tail.size() > room ? "  ..." + tail.substr(tail.size() - room + 5) : tail);
  print_at(kNameRow, 1, between_borders(padded(line, kNameBoxInner)));
  print_at(kTopRow + 2, 1, box_bottom(kNameBoxInner));
  normal_colour();
}

void draw_header(std::string_view title, const std::string& origin, bool comparing, bool changed) {
  // Comparing takes precedence: an edit with changes still reads "Compare" while the stored one is
  // shown.
  const char* state = comparing ? "Compare" : changed ? "Edited" : "Unchanged";
  box_colour();
  print_at(kTopRow, kHeaderBoxColumn, header_box_top());
  print_at(kTopRow + 1, kHeaderBoxColumn,
           between_borders(padded("  " + std::string(title), kHeaderBoxInnerWidth)));
  print_at(kTopRow + 2, kHeaderBoxColumn,
           between_borders(padded("  " + origin + " " + state, kHeaderBoxInnerWidth)));
  print_at(kTopRow + 3, kHeaderBoxColumn, header_box_bottom());
  normal_colour();
}

void show_status(std::string_view text) {
  status_colour();
  // Filling the whole row wipes what a longer message left; an empty text therefore blanks the
  // row.
  print_at(kStatusRow, 1, padded(text, platform::kCols));
  normal_colour();
}

void draw_key_bar(std::string_view bar) {
  bar_colour();
  print_at(kBarRow, 1, padded(bar, platform::kCols));
  normal_colour();
}

void clear_for_editor() {
  platform::pc().enter_full_screen();
  normal_colour();
  platform::pc().screen().cls();
}

// The box takes two rows more than there are lines, and the caller must choose `first_row` so that
// it ends above the prompt row.
void show_help(int first_row, std::span<const std::string_view> lines, std::string_view back_to) {
  runtime::keys_off();
  box_colour();
  const int inner = platform::kCols - 4;
  print_at(first_row, 2, box_top(inner));
  for (size_t i = 0; i < lines.size(); ++i) {
    print_at(first_row + 1 + static_cast<int>(i), 2,
             between_borders(padded("  " + std::string(lines[i]), inner)));
  }
  print_at(first_row + 1 + static_cast<int>(lines.size()), 2, box_bottom(inner));
  normal_colour();
  print_at(kPromptRow, 1,
           padded("Press any key to go back to the " + std::string(back_to), platform::kCols));
  // Without this, a key typed ahead would close the help before it could be read.
  runtime::flush_keyboard();
  runtime::wait_keystroke();
  print_at(kPromptRow, 1, std::string(platform::kCols, ' '));
}

std::string read_prompt(const std::string& text) {
  runtime::keys_off();
  clear_prompt_area();
  print_at(kPromptRow, 1, text);
  // read_entry takes the cursor's column as the start of the entry, so the cursor must stand just
  // after the text.
  platform::pc().screen().locate(kPromptRow, static_cast<int>(text.size()) + 1);
  runtime::flush_keyboard();
  return read_entry();
}

bool ask_to_leave(const std::string& question) {
  // This also wipes the key bar and the status row, which is why EditHistory::leave calls
  // end_prompt afterwards.
  clear_prompt_area();
  return ask_yes_no(question);
}

void clear_prompt_row() {
  normal_colour();
  print_at(kPromptRow, 1, std::string(platform::kCols, ' '));
}

void clear_status_row() { print_at(kStatusRow, 1, std::string(platform::kCols, ' ')); }

// True means the key is used up; on false the caller can still try it as a key of its own.
bool EditorKeys::typed_common_scan(const platform::PcKey& key) {
  using namespace platform::scan;
  switch (key.scan) {
    case kF1:
      help();
      return true;
    case kF1 + 1:  // F2
      save_in_place();
      return true;
    case kF1 + 2:  // F3
      save_into_bank_file();
      return true;
    case kF10:
    case kEsc:
      leave();
      return true;
    case kUp:
      move(-1, 0);
      return true;
    case kDown:
      move(1, 0);
      return true;
    case kLeft:
      move(0, -1);
      return true;
    case kRight:
      move(0, 1);
      return true;
    // Page Up raises the value and Page Down lowers it, both by the editor's own large step.
    case kPageUp:
      step(large_step());
      return true;
    case kPageDown:
      step(-large_step());
      return true;
    default:
      break;
  }
  // Enter counts by scan code or by character, so either one is enough.
  if (key.scan == kEnter || key.ascii == '\r') {
    type_value();
    return true;
  }
  return false;
}

// Letters work in both cases, and each sign has an unambiguous direction: comma goes down with
// minus, equals and full stop go up with plus.
bool EditorKeys::typed_common_character(char c) {
  switch (c) {
    case '-':
    case ',':
      step(-1);
      return true;
    case '+':
    case '=':
    case '.':
      step(1);
      return true;
    case 'u':
    case 'U':
      undo_step();
      return true;
    case 'r':
    case 'R':
      redo_step();
      return true;
    case 'c':
    case 'C':
      compare();
      return true;
    case 'v':
    case 'V':
      revert();
      return true;
    default:
      return false;
  }
}

}  // namespace screens::editor
