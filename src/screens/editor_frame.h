// SPDX-License-Identifier: GPL-3.0-or-later
// What the voice editor and the performance editor share: the edit
// history (undo and redo without limit, compare with the stored one,
// revert), the header box and the name box, the help box, the prompts and
// the question on leaving, the cursor's moves between values, the keys
// both take, and the loop that runs an editor until it is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "runtime/keys.h"
#include "tx81z/bank_reader.h"

namespace screens::editor {

// Why a file has no `wanted`-th bank of `kind` (a Voice or a Performance
// bank) when it holds `banks` of them: "no Voice bank in it", "it holds
// only 1 Voice bank".
std::string bank_count_text(tx81z::MessageKind kind, int banks);
// The bytes of a bank file with `record` in place of record `number` (from
// 1) of its `bank`-th Voice or Performance bank (`kind`) and that bank's
// checksum made right, every other byte as it was; nothing, with `why`,
// when the bank is not there whole, in place and free of other bytes, or
// the file is a Standard MIDI File.
std::optional<std::vector<uint8_t>> bank_file_with_record(const std::vector<uint8_t>& bytes,
                                                          tx81z::MessageKind kind, int bank,
                                                          int number,
                                                          std::span<const uint8_t> record,
                                                          std::string& why);

std::string padded(std::string_view text, size_t width);
std::string right_aligned(std::string_view text, size_t width);
std::string box_top(int inner);
std::string box_bottom(int inner);
std::string trimmed(std::string text);  // blanks off both ends
std::string lower(std::string text);

// Rows 1-4 as both editors draw them: the box of the name (its value
// drawn by the editor at `name_column` of row 2) telling where the edit
// comes from, and the header box: `title`, then `origin` and whether the
// edit is compared, edited or unchanged.
constexpr int kTopRow = 1;
constexpr int kNameBoxInner = 51;
constexpr int kNameRow = 2;
constexpr int kNameColumn = 9;
void draw_name_box(const std::string& origin_file);
void draw_header(std::string_view title, const std::string& origin, bool comparing, bool changed);

// A message on row 25.
void show_status(std::string_view text);
// The bar of keys on row 24.
void draw_key_bar(std::string_view bar);
// The screen cleared for an editor.
void clear_for_editor();

// The help box from `first_row` down, until a key is typed; `back_to`
// names what the key goes back to. The caller draws its screen again.
void show_help(int first_row, std::span<const std::string_view> lines, std::string_view back_to);

// What is typed after `text` on the prompt row (keys off first).
std::string read_prompt(const std::string& text);
// The yes-or-no question on the prompt row.
bool ask_to_leave(const std::string& question);
void clear_prompt_row();
void clear_status_row();

// The closest value from cell `from` in the direction asked: up and down
// within a column, left and right to the nearest value on the next column.
template <typename Cell>
std::optional<size_t> next_cell(const std::vector<Cell>& cells, size_t from, int drow, int dcol) {
  const Cell& at = cells[from];
  std::optional<size_t> best;
  int best_score = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    int score = 0;
    if (drow != 0) {
      const int rows = (c.row - at.row) * drow;
      if (rows <= 0) continue;
      score = rows * 100 + (c.col > at.col ? c.col - at.col : at.col - c.col);
    } else {
      const int cols = (c.col - at.col) * dcol;
      if (cols <= 0) continue;
      score = (c.row > at.row ? c.row - at.row : at.row - c.row) * 1000 + cols;
    }
    if (!best || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

// The editors' own part of what the shared keys and the history do.
class EditorKeys {
 public:
  virtual ~EditorKeys() = default;

  // F1, F2, F3, F10 and Esc, the arrows, PgUp and PgDn, Enter; false for
  // any other key.
  bool typed_common_scan(const platform::PcKey& key);
  // - , + = . step, U undo, R redo, C compare, V revert; false for any
  // other character.
  bool typed_common_character(char c);

  virtual void help() = 0;
  virtual void save_in_place() = 0;
  virtual void save_into_bank_file() = 0;
  virtual void leave() = 0;
  virtual void move(int drow, int dcol) = 0;
  virtual void step(int by) = 0;
  virtual int large_step() const = 0;
  virtual void type_value() = 0;
  virtual void undo_step() = 0;
  virtual void redo_step() = 0;
  virtual void compare() = 0;
  virtual void revert() = 0;
};

// The edit, as stored and as opened, and its history. `noun` ("voice",
// "performance") goes into the messages, `bar` is the bar of keys.
template <typename Edit>
class EditHistory : public EditorKeys {
 public:
  EditHistory(const Edit& start, std::string_view noun, std::string_view bar)
      : edited(start), stored(start), opened(start), noun_(noun), bar_(bar) {}

  Edit edited;
  Edit stored;  // as its file holds it (or the synthesizer gave it), or as last saved
  Edit opened;  // as opened, which saving unchanged leaves as the file has it
  std::vector<Edit> undo;
  std::vector<Edit> redo;
  bool comparing = false;
  bool leaving = false;
  bool told_no_synthesizer = false;

  bool changed() const { return !same(edited, stored); }
  const Edit& shown() const { return comparing ? stored : edited; }

  // The edit is now in its file as it is.
  void saved() {
    stored = edited;
    opened = edited;
  }

  bool refuse_while_comparing() {
    if (!comparing) return false;
    show_message("Comparing: the stored " + noun_ + " is shown; C goes back to the edited one");
    return true;
  }

  // One undo step: the edit becomes `next`, its changes go out.
  void change_to(const Edit& next) {
    if (same(next, edited)) return;
    undo.push_back(edited);
    redo.clear();
    go_to(next);
  }

  void undo_step() override { back_or_forth(undo, redo, "Nothing to undo"); }
  void redo_step() override { back_or_forth(redo, undo, "Nothing to redo"); }

  // The stored one and the edited one, each sent whole as it is shown.
  void compare() override {
    comparing = !comparing;
    send_shown();
    draw_values();
    show_message(comparing ? "Comparing: the " + noun_ + " stored; C again for the edited one"
                           : "");
  }

  void revert() override {
    if (refuse_while_comparing()) return;
    if (!changed()) return show_message("The " + noun_ + " is as stored");
    change_to(stored);
    show_message("Back to the " + noun_ + " stored (U takes it back)");
  }

  // F10 and Esc: asks first when the edit has changes not saved.
  void leave() override {
    if (changed()) {
      runtime::keys_off();
      const bool go =
          ask_to_leave("The " + noun_ + " has changes not saved. Leave without saving? (Y/N) ");
      end_prompt();
      if (!go) return;
    }
    leaving = true;
  }

  // The prompt row cleared, the bar drawn again, row 25 cleared.
  void end_prompt() {
    clear_prompt_row();
    draw_bar();
    clear_status_row();
  }

  // What is typed after `text` on the prompt row; the prompt then ends.
  std::string prompt(const std::string& text) {
    const std::string typed = read_prompt(text);
    end_prompt();
    return typed;
  }

  // "... Voice not saved", "... Performance not saved".
  std::string not_saved() const {
    std::string noun = noun_;
    if (!noun.empty()) noun[0] = static_cast<char>(noun[0] - 'a' + 'A');
    return "... " + noun + " not saved";
  }

  void draw_all() {
    clear_for_editor();
    draw_name();
    draw_values();
    draw_bar();
  }
  void draw_bar() { draw_key_bar(bar_); }

  // Without a synthesizer every key works and nothing is heard: row 25
  // says so once.
  void tell_no_synthesizer() {
    if (told_no_synthesizer) return;
    show_message("No TX81Z answers: every key works but nothing is heard");
    told_no_synthesizer = true;
  }

  virtual bool same(const Edit& a, const Edit& b) const = 0;
  virtual void send_changes(const Edit& before, const Edit& after) = 0;
  virtual void send_shown() = 0;  // the edit shown, whole
  virtual void draw_name() = 0;
  virtual void draw_values() = 0;
  virtual void show_message(std::string_view text) { show_status(text); }

 private:
  void go_to(const Edit& next) {
    const Edit before = edited;
    edited = next;
    send_changes(before, edited);
    draw_values();
  }

  void back_or_forth(std::vector<Edit>& from, std::vector<Edit>& to, const char* nothing) {
    if (refuse_while_comparing()) return;
    if (from.empty()) return show_message(nothing);
    to.push_back(edited);
    const Edit next = from.back();
    from.pop_back();
    go_to(next);
  }

  std::string noun_;
  std::string_view bar_;
};

// Runs an editor (open, service, typed, wait_us, leaving, close) until it
// is left, sleeping while nothing is due.
template <typename Editor>
void run_editor(Editor& editor) {
  runtime::keys_off();
  editor.open();
  while (!editor.leaving()) {
    runtime::keys_off();  // a prompt may have left keys on
    editor.service();
    runtime::wait_point(editor.wait_us());
    while (!editor.leaving()) {
      std::optional<platform::PcKey> key = runtime::read_keystroke();
      if (!key) break;
      editor.typed(*key);
      editor.service();
    }
  }
  editor.close();
  runtime::keys_off();
}

}  // namespace screens::editor
