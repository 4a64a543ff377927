// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/bank_box.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "library/library_files.h"
#include "platform/files/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/disk_errors.h"
#include "screens/file_prompt.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "screens/send_screen.h"
#include "tx81z/formats.h"

namespace screens {

namespace {

using tx81z::BankBuilder;

constexpr int kColumnSlots = 16;         // two columns of 16 slots
constexpr int kSlotWidth = 13;           // "05", a mark, the 10-character name
// Slot text starts two columns inside the box's left edge. With 13 characters each, the first
// column covers left+2 to left+14 and the second left+18 to left+30, just short of the right
// border of a 32-wide box. Widening a slot means checking this offset and kBankBoxWidth too.
constexpr int kSecondColumnOffset = 16;  // inside the borders
constexpr size_t kShownFileName = 14;    // the end of a long file name in the title
constexpr char kPickMark = '\x10';       // CP437 right-pointing triangle
constexpr char kFreeName[] = "\xFA\xFA free \xFA\xFA";

constexpr char kBankLabel[] = "Voice Bank";
constexpr char kNoInterfaceMessage[] = "MPU-401 not found!";
constexpr char kLeaveQuestion[] =
    "The bank has changes not written... Leave without writing it? (Y/N) ";
constexpr char kStartQuestion[] = "The bank has changes not written... Throw them away? (Y/N) ";

platform::TextScreen& text_screen() { return platform::pc().screen(); }

std::string two_digits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Cuts as well as pads: text longer than `width` loses its end, so the field never runs into the
// next column.
std::string fitted(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A voice name in a sentence: without the blanks that pad it.
std::string in_sentence(std::string name) {
  // For a name of blanks only, find_last_not_of gives npos; adding 1 wraps to 0 and the whole name
  // is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// `message`, then `note` after a sentence's end or after "...".
std::string with_note(const std::string& message, const char* note) {
  // "Disk full" becomes "Disk full... " plus the note, and "Disk full!" gets one blank. An empty
  // message counts as a finished sentence, which also keeps back() off an empty string.
  const char last = message.empty() ? '.' : message.back();
  return message + (last == '!' || last == '.' ? " " : "... ") + note;
}

}  // namespace

void BankBox::draw() const {
  const BoxArea& a = area_;
  if (a.width < kBankBoxWidth || a.height < kBankBoxHeight) return;
  const int inner = a.width - 2;
  platform::TextScreen& s = text_screen();

  // The top border names the bank, marks changes not written and counts
  // the slots filled.
  std::string label = " New bank ";
  if (!file_name_.empty()) {
    std::string shown = platform::name_on_screen(file_name_);
    // The cut name still takes 14 columns: the mark and the last 13 characters. A 20-character
    // name is cut from index 7.
    if (shown.size() > kShownFileName)
      shown = "\xAF" + shown.substr(shown.size() - kShownFileName + 1);
    label = " " + shown + " ";
  }
  if (bank_.changed()) label += "* ";
  const std::string count = " " + two_digits(bank_.filled_count()) + "/32 ";
  // Both replacements swap equal lengths, so the border keeps its width. At the minimum inner
  // width of 30, the longest label (18) fills 1 to 18 and the 7-character count starts at 22, so
  // they can't overlap.
  std::string top(static_cast<size_t>(inner), kDoubleHorizontal);
  top.replace(1, label.size(), label);
  top.replace(top.size() - count.size() - 1, count.size(), count);
  box_colour();
  print_at(a.top, a.left, kDoubleTopLeft + top + kDoubleTopRight);
  const std::string side(1, kDoubleVertical);
  for (int r = 1; r <= a.height - 2; ++r) {
    print_at(a.top + r, a.left, side + std::string(static_cast<size_t>(inner), ' ') + side);
  }
  print_at(a.top + a.height - 1, a.left,
           kDoubleBottomLeft + std::string(static_cast<size_t>(inner), kDoubleHorizontal) +
               kDoubleBottomRight);

  for (int slot = 1; slot <= BankBuilder::kSlots; ++slot) {
    // Slots run down the first column and then the second: slot 16 is on the 16th row at left+2,
    // slot 17 back on the first row at left+18.
    const int row = a.top + 1 + (slot - 1) % kColumnSlots;
    const int col = a.left + 2 + ((slot - 1) / kColumnSlots) * kSecondColumnOffset;
    const bool filled = bank_.filled(slot);
    // picked_ keeps its old number after a pick ends, so pick_ must be tested as well or a stale
    // mark would stay on the screen.
    const char mark = (pick_ != Pick::kNone && slot == picked_) ? kPickMark : ' ';
    const std::string text = two_digits(slot) + mark + (filled ? bank_.name(slot) : kFreeName);
    // The cursor's colour wins over the filled and free colours.
    if (slot == cursor_) {
      bar_colour();
    } else if (filled) {
      box_colour();
    } else {
      s.color(platform::kLightGrey, platform::kBlue);
    }
    print_at(row, col, fitted(text, kSlotWidth));
  }
  normal_colour();
}

void BankBox::set_cursor(int slot) {
  // The clamp makes the ends stop instead of wrapping: up from slot 1 stays at 1, down from 32
  // stays at 32, while down from 16 goes on to 17.
  cursor_ = std::clamp(slot, 1, BankBuilder::kSlots);
  draw();
}

void BankBox::cursor_up() { set_cursor(cursor_ - 1); }
void BankBox::cursor_down() { set_cursor(cursor_ + 1); }
void BankBox::cursor_left() {
  // Slot 20 goes to slot 4; in the first column the key does nothing.
  if (cursor_ > kColumnSlots) set_cursor(cursor_ - kColumnSlots);
}
void BankBox::cursor_right() {
  if (cursor_ <= kColumnSlots) set_cursor(cursor_ + kColumnSlots);
}

void BankBox::tell(const std::string& message) {
  normal_colour();
  // Blanking the row first removes the tail of a longer earlier message, and lets tell("") simply
  // clear it.
  print_at(kStatusRow, 1, runtime::program.blank_row_text);
  runtime::program.pending_message = message;
  show_pending_message();
}

void BankBox::end_prompt() {
  // Callers tell their result after this, since clearing the prompt area would wipe row 25.
  clear_prompt_area();
  runtime::flush_keyboard();
  if (draw_bar_) draw_bar_();
}

void BankBox::put(int slot, std::span<const uint8_t, tx81z::kVoiceRecordSize> record,
                  tx81z::VoiceBankModel model) {
  bank_.put(slot, record, model);
  // Moved before the redraw, so one draw shows both the new voice and the cursor on it.
  cursor_ = slot;
  draw();
  tell(in_sentence(bank_.name(slot)) + " into slot " + two_digits(slot));
}

void BankBox::put_in_next_free(std::span<const uint8_t, tx81z::kVoiceRecordSize> record,
                               tx81z::VoiceBankModel model) {
  const std::optional<int> slot = bank_.next_free();
  if (!slot) {
    tell("The bank is full: put the voice into a slot of your choice, or clear one");
    return;
  }
  put(*slot, record, model);
}

void BankBox::put_at_cursor(std::span<const uint8_t, tx81z::kVoiceRecordSize> record,
                            tx81z::VoiceBankModel model) {
  put(cursor_, record, model);
}

void BankBox::pick(Pick kind) {
  // The same kind again places the voice. The other kind while a pick is open only changes what
  // will be done: move picked at slot 5, then swap pressed at slot 9, still has slot 5 picked and
  // waits for its place.
  if (pick_ == kind) return place_pick();
  if (pick_ == Pick::kNone) picked_ = cursor_;
  pick_ = kind;
  draw();
  tell((kind == Pick::kMove ? "Moving slot " : "Swapping slot ") + two_digits(picked_) +
       ": choose its new place");
}

void BankBox::pick_to_move() { pick(Pick::kMove); }
void BankBox::pick_to_swap() { pick(Pick::kSwap); }

void BankBox::place_pick() {
  if (pick_ == Pick::kNone) return;
  const Pick kind = pick_;
  // Ended before the redraw, so the mark disappears with it; `kind` keeps the choice for the steps
  // below.
  pick_ = Pick::kNone;
  if (kind == Pick::kMove) {
    bank_.move(picked_, cursor_);
  } else {
    bank_.swap(picked_, cursor_);
  }
  draw();
  tell(picked_ == cursor_
           ? std::string("Slot ") + two_digits(cursor_) + " stays where it was"
           : (kind == Pick::kMove
                  ? "Slot " + two_digits(picked_) + " moved to " + two_digits(cursor_)
                  : "Slots " + two_digits(picked_) + " and " + two_digits(cursor_) + " swapped"));
}

void BankBox::cancel_pick() {
  if (pick_ == Pick::kNone) return;
  pick_ = Pick::kNone;
  draw();
  tell("");
}

void BankBox::rename() {
  // With the traps off, keys such as Home or Esc come to the entry as ordinary keystrokes and
  // start no handler in the middle of it.
  runtime::keys_off();
  clear_prompt_area();
  const std::string prompt = "Enter New Name for Voice " + two_digits(cursor_) + " :";
  print_at(kPromptRow, 1, prompt);
  // The entry begins right after the prompt: 29 characters here, so column 30.
  text_screen().locate(kPromptRow, static_cast<int>(prompt.size()) + 1);
  runtime::flush_keyboard();
  const std::string typed = read_entry();
  end_prompt();
  if (typed.empty()) return;
  // A returned text is the reason for a refusal; no value means the name was taken.
  if (const auto refusal = bank_.rename(cursor_, typed)) {
    tell("Not renamed: " + *refusal);
    return;
  }
  draw();
  tell("Slot " + two_digits(cursor_) + " renamed " + in_sentence(bank_.name(cursor_)));
}

void BankBox::clear() {
  bank_.clear(cursor_);
  draw();
  tell("Slot " + two_digits(cursor_) + " cleared");
}

bool BankBox::load(const std::string& name, std::string& why) {
  if (name == library::kStandardStream) {
    why = "not a bank file";
    return false;
  }
  const std::optional<library::LibraryFile> file = library::read_library_file(name, why);
  if (!file) return false;
  for (const tx81z::SysExMessage& m : file->messages) {
    if (m.kind != tx81z::MessageKind::kVoiceBank) continue;
    // A Voice bank message that yields no bank is passed over and the next one tried. Members
    // change only once a bank is in hand, so every failure leaves the box as it was.
    if (auto bank = BankBuilder::from_voice_bank(m.bytes)) {
      bank_ = *bank;
      file_name_ = name;
      // The old cursor and any open pick belonged to the bank just replaced.
      cursor_ = 1;
      pick_ = Pick::kNone;
      draw();
      return true;
    }
  }
  why = "holds no whole Voice bank";
  return false;
}

void BankBox::start_from_file() {
  runtime::keys_off();
  clear_prompt_area();
  if (bank_.changed() && !ask_yes_no(kStartQuestion)) return end_prompt();
  // Takes the question off the row before the file name prompt is printed there.
  clear_prompt_area();
  const std::string prompt = "Enter Bank File Name to Start From :";
  print_at(kPromptRow, 1, prompt);
  text_screen().locate(kPromptRow, static_cast<int>(prompt.size()) + 1);
  runtime::flush_keyboard();
  const std::string typed = read_entry();
  end_prompt();
  if (typed.empty()) return;
  std::string why;
  if (!load(typed, why)) {
    tell(platform::name_on_screen(typed) + ": " + why);
    return;
  }
  tell("Started from " + platform::name_on_screen(typed));
}

void BankBox::write() {
  // The file name question leaves its answer in the shared file name, so the old one is put back
  // when the user gives up.
  const std::string old_name = runtime::program.file_name;
  try {
    if (!ask_bank_file_name(kBankLabel)) {
      runtime::program.file_name = old_name;
      return end_prompt();
    }
    const std::string name = runtime::program.file_name;
    const std::vector<uint8_t> dump = bank_.voice_bank_dump();
    platform::ReplaceFile file(name);
    file.write(dump.data(), dump.size());
    file.commit();
    // Reached only after the commit. If a disk error is thrown earlier, the bank still counts as
    // changed, keeps its former file name, and may_leave() still asks.
    bank_.mark_written();
    file_name_ = name;
    end_prompt();
    draw();
    tell("Bank written to " + platform::name_on_screen(name));
  } catch (const platform::DiskError& error) {
    // The bank stays, changes and all, to be written elsewhere.
    end_prompt();
    tell(with_note(disk_error_text(error), "Bank not written"));
  }
}

void BankBox::send() {
  if (!runtime::program.mpu_present) {
    tell(kNoInterfaceMessage);
    return;
  }
  const std::vector<uint8_t> dump = bank_.voice_bank_dump();
  // Clears the whole shared buffer, so nothing of an earlier, longer dump remains behind this one.
  std::fill(tx81z::dump_buffer.begin(), tx81z::dump_buffer.end(), 0);
  std::copy(dump.begin(), dump.end(), tx81z::dump_buffer.begin());
  tx81z::bank_kind.voice = true;
  tx81z::bank_kind.performance = false;
  tx81z::bank_kind.all_data = false;
  // No key of the screen runs while the bank goes out.
  runtime::keys_off();
  // Emptied first, so that any text found after the send comes from it; none means the bank went
  // out. Sending doesn't mark the bank as written, so the title keeps its star.
  runtime::program.pending_message.clear();
  send_loaded_bank(static_cast<int64_t>(dump.size()));
  const std::string message = runtime::program.pending_message;
  end_prompt();
  tell(message.empty() ? std::string("Bank sent") : message);
}

bool BankBox::may_leave() {
  // With nothing unwritten, the keys and the prompt rows are left untouched.
  if (!bank_.changed()) return true;
  runtime::keys_off();
  clear_prompt_area();
  const bool leave = ask_yes_no(kLeaveQuestion);
  end_prompt();
  return leave;
}

}  // namespace screens
