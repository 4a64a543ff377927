// SPDX-License-Identifier: GPL-3.0-or-later
// The voice editor: every parameter of one TX81Z voice on one screen, each
// change sent to the synthesizer's edit buffer as it is made, with undo and
// redo, compare, revert, mutation, operators copied and swapped, and saving
// back into the voice's slot of its bank file or elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "tx81z/formats.h"
#include "tx81z/voice_edit.h"

namespace screens {

// Where the voice came from, and where F2 saves it.
struct VoiceOrigin {
  std::string file;             // the bank file; empty for the synthesizer's edit buffer
  tx81z::VoiceSlot slot;        // which Voice bank of the file, and the voice in it
  std::vector<uint8_t> record;  // the record as the file holds it (128 bytes)
};

// A voice taken from a slot of a bank being built (the library screen's
// bank box): F2 hands the edited voice back to `put_back`, which puts it
// into slot `slot` (1-32).
struct BankSlotOrigin {
  int slot = 1;
  std::function<void(std::span<const uint8_t, tx81z::kVoiceRecordSize>)> put_back;
};

struct VoiceEditorOptions {
  tx81z::VoiceEdit voice;
  std::optional<VoiceOrigin> origin;  // nothing: from the synthesizer, or a bank being built
  std::optional<BankSlotOrigin> bank_slot;
  // Whether a synthesizer answered: without one every key works, nothing is
  // heard, and row 25 says so once.
  bool synthesizer = true;
};

// The voice of `slot` in the bank file `file`, as a TX81Z keeps it (a DX21
// family voice made into one that sounds the same); on failure `why` says
// why.
std::optional<VoiceEditorOptions> open_voice_in_file(const std::string& file,
                                                     const tx81z::VoiceSlot& slot,
                                                     std::string& why);

// The synthesizer's edit buffer, asked for (ACED, then VCED); on failure
// `why` says why.
std::optional<tx81z::VoiceEdit> request_edit_buffer(uint8_t device, std::string& why);

// `bytes`, a bank file, with the record of voice `slot` replaced by `record`
// and its bank's checksum made again; every other byte as it was. Nothing
// when the file holds no such voice whole (or holds it in a Standard MIDI
// File or among real-time bytes, where it cannot be written in place); `why`
// then says why.
std::optional<std::vector<uint8_t>> bank_file_with_voice(const std::vector<uint8_t>& bytes,
                                                         const tx81z::VoiceSlot& slot,
                                                         std::span<const uint8_t> record,
                                                         std::string& why);

// Asks on the prompt row which internal voice of the synthesizer (I01-I32)
// a voice is to be stored into; `draw_bar` draws the screen's bar again
// once the prompt has gone. Nothing for an empty entry, or with no
// synthesizer (`synthesizer` false), or for a text that names no internal
// voice: row 25 then says why.
std::optional<int> ask_internal_voice(bool synthesizer, const std::function<void()>& draw_bar);

// Stores `record` (a 128-byte voice record) into internal voice `slot`
// (1-32) with tx81z::store_voice, each step and the end told on row 25.
void store_in_synthesizer(std::span<const uint8_t, tx81z::kVoiceRecordSize> record, int slot);

// Runs the editor until F10 or Esc (asking first when the voice has changes
// not written).
void voice_editor(const VoiceEditorOptions& options);

// The editor's parts as the tests and the bench drive them, without its
// waiting loop.
class VoiceEditor {
 public:
  explicit VoiceEditor(const VoiceEditorOptions& options);
  ~VoiceEditor();
  VoiceEditor(const VoiceEditor&) = delete;
  VoiceEditor& operator=(const VoiceEditor&) = delete;

  // Draws the whole screen and sends the voice to the edit buffer.
  void open();
  // One key typed.
  void typed(const platform::PcKey& key);
  // Sends what is due (parameter changes waiting, a note to start or end).
  void service();
  // How long the waiting loop may sleep before something falls due.
  int64_t wait_us() const;
  bool leaving() const;
  // Stops what sounds and lets the last changes reach the synthesizer.
  void close();

  // The voice as the screen shows it now.
  const tx81z::VoiceEdit& voice() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace screens
