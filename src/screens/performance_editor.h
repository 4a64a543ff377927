// SPDX-License-Identifier: GPL-3.0-or-later
// The performance editor: the eight instruments of one TX81Z performance as
// a table and the performance's own values on one screen, each change sent
// to the synthesizer's performance edit buffer as it is made, with undo and
// redo, compare, revert, saving into the performance's slot of its bank
// file, and an instrument's voice opened in the voice editor when the voice
// is at hand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "tx81z/performance_params.h"
#include "tx81z/voice_params.h"

namespace screens {

// Where the performance came from, and where F2 saves it.
struct PerformanceOrigin {
  std::string file;
  tx81z::PerformanceSlot slot;
  std::vector<uint8_t> record;  // as the file holds it (76 bytes)
};

struct PerformanceEditorOptions {
  tx81z::PerformanceEdit performance;
  std::optional<PerformanceOrigin> origin;  // nothing: from the synthesizer
  // The voices I01-I32 the instruments name, when they are at hand: the
  // same file's Voice bank (`voice_file` names it) or the synthesizer's
  // bank, asked for (`voice_file` empty).
  std::vector<tx81z::VoiceRecord> voices;
  std::string voice_file;
  bool synthesizer = true;
};

// Performance `slot` of the bank file `file`, with the voices of the file's
// Voice bank when it holds one; on failure `why` says why.
std::optional<PerformanceEditorOptions> open_performance_in_file(const std::string& file,
                                                                 const tx81z::PerformanceSlot& slot,
                                                                 std::string& why);

// The synthesizer's performance edit buffer, asked for; on failure `why`
// says why.
std::optional<tx81z::PerformanceEdit> request_performance_edit_buffer(uint8_t device,
                                                                      std::string& why);
// The 32 voices of the synthesizer's internal bank, asked for (a Voice
// bank dump); nothing when it does not send them whole.
std::vector<tx81z::VoiceRecord> request_voice_bank(uint8_t device);

// `bytes`, a bank file, with the record of performance `slot` replaced by
// `record` and its bank's checksum made again; every other byte as it was.
// Nothing when the file holds no such performance whole where it can be
// written in place; `why` then says why.
std::optional<std::vector<uint8_t>> bank_file_with_performance(const std::vector<uint8_t>& bytes,
                                                               const tx81z::PerformanceSlot& slot,
                                                               std::span<const uint8_t> record,
                                                               std::string& why);

// Runs the editor until F10 or Esc (asking first when the performance has
// changes not written).
void performance_editor(const PerformanceEditorOptions& options);

// The editor's parts as the tests drive them, without its waiting loop.
class PerformanceEditor {
 public:
  explicit PerformanceEditor(const PerformanceEditorOptions& options);
  ~PerformanceEditor();
  PerformanceEditor(const PerformanceEditor&) = delete;
  PerformanceEditor& operator=(const PerformanceEditor&) = delete;

  // Draws the whole screen and sends the performance to the edit buffer.
  void open();
  void typed(const platform::PcKey& key);
  // Sends the parameter changes whose time has come.
  void service();
  int64_t wait_us() const;
  bool leaving() const;
  // Lets the last changes reach the synthesizer.
  void close();

  const tx81z::PerformanceEdit& performance() const;

  struct State;

 private:
  void typed_here(const platform::PcKey& key);
  std::unique_ptr<State> state_;
};

}  // namespace screens
