// SPDX-License-Identifier: GPL-3.0-or-later
// The box that shows the bank being built (tx81z::BankBuilder) on a
// screen: its 32 slots in two columns of 16, the slot under the box's own
// cursor, free slots told apart, and the operations a screen binds to its
// keys: putting a voice in, moving and swapping slots, renaming and
// clearing one, starting from a bank file, writing the bank and sending it.
// Prompts and questions go on the prompt row (23), what happened on row 25.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tx81z/bank_builder.h"
#include "tx81z/bank_reader.h"

namespace screens {

// Where the box is drawn: its top row and left column (1-based), and its
// size, borders included. The box needs at least kBankBoxWidth columns and
// kBankBoxHeight rows; more are left blank inside it.
struct BoxArea {
  int top = 1;
  int left = 1;
  int width = 32;
  int height = 18;
};
constexpr int kBankBoxWidth = 32;
constexpr int kBankBoxHeight = 18;

class BankBox {
 public:
  enum class Pick { kNone, kMove, kSwap };

  BankBox() = default;

  void place(const BoxArea& area) { area_ = area; }
  const BoxArea& area() const { return area_; }
  // Called after a prompt has cleared rows 23-25, before row 25 tells what
  // happened: the screen draws its bar (row 24) again.
  void on_prompt_end(std::function<void()> draw_bar) { draw_bar_ = std::move(draw_bar); }

  // The box as it stands, in its area. Draws nothing when the area is too
  // small to hold it.
  void draw() const;

  const tx81z::BankBuilder& bank() const { return bank_; }
  // The file the bank was started from or last written to; empty for a new
  // bank.
  const std::string& file_name() const { return file_name_; }

  // The cursor: a slot, 1-32. Up and down move within a column and on
  // into the other; left and right go to the other column's slot.
  int cursor() const { return cursor_; }
  void set_cursor(int slot);
  void cursor_up();
  void cursor_down();
  void cursor_left();
  void cursor_right();
  void cursor_home() { set_cursor(1); }
  void cursor_end() { set_cursor(tx81z::BankBuilder::kSlots); }

  // Puts a voice record (of a Voice bank of the kind `model`) into the
  // next free slot, or into the slot under the cursor (replacing what it
  // held); the cursor goes to the slot. A full bank is told on row 25.
  void put_in_next_free(std::span<const uint8_t, tx81z::kVoiceRecordSize> record,
                        tx81z::VoiceBankModel model = tx81z::VoiceBankModel::kTX81Z);
  void put_at_cursor(std::span<const uint8_t, tx81z::kVoiceRecordSize> record,
                     tx81z::VoiceBankModel model = tx81z::VoiceBankModel::kTX81Z);

  // Moving and swapping: the first call picks the slot under the cursor,
  // then the cursor goes to the new place and place_pick() (or the same
  // call again) moves the voice there (the slots between close up) or
  // swaps the two. cancel_pick() leaves everything where it was.
  void pick_to_move();
  void pick_to_swap();
  void place_pick();
  void cancel_pick();
  Pick picking() const { return pick_; }
  int picked_slot() const { return picked_; }

  // Asks on the prompt row for a new name of the voice under the cursor (10
  // characters, those a TX81Z can show; an empty entry keeps the name). A
  // name refused is told on row 25 with the reason.
  void rename();
  // The slot under the cursor back to the initialised voice, free.
  void clear();

  // Asks for a bank file to start from (after asking whether to throw away
  // changes not written) and loads its first Voice bank.
  void start_from_file();
  // Starts from the first Voice bank of `name`, as --bank does: true when
  // loaded; else nothing changes and `why` says why.
  bool load(const std::string& name, std::string& why);

  // Asks for a file name by the Receive screen's rules (default .TXZ, the
  // overwrite question) and writes the bank there atomically. A failure is
  // told on row 25 and the bank stays as it was, changes and all.
  void write();

  // Sends the bank as the send screen sends a bank file, read back and
  // compared with --verify; with no MIDI interface row 25 says so.
  void send();

  // Before leaving: true when there is nothing unwritten, or when the user
  // answers Y to leaving without writing.
  bool may_leave();

 private:
  void tell(const std::string& message);
  void end_prompt();
  void put(int slot, std::span<const uint8_t, tx81z::kVoiceRecordSize> record,
           tx81z::VoiceBankModel model);
  void pick(Pick kind);

  tx81z::BankBuilder bank_;
  BoxArea area_;
  int cursor_ = 1;
  Pick pick_ = Pick::kNone;
  int picked_ = 0;
  std::string file_name_;
  std::function<void()> draw_bar_;
};

}  // namespace screens
