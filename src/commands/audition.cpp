// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry audition: one voice of a bank played in the TX81Z's edit buffer,
// heard through a test note.

#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/registry.h"
#include "commands/transfer_common.h"
#include "driver/mpu401_driver.h"
#include "platform/terminal/terminal_modes.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"
#include "tx81z/note_names.h"
#include "tx81z/test_note.h"
#include "tx81z/voice_edit.h"

namespace commands {

namespace {

using namespace transfer;

constexpr const char* kBadNote =
    ": a note is named C-2 to G8 (C3 = 60, C#3, Db3) or numbered 0-127";
constexpr const char* kBadVelocity = ": a velocity is 1-127";
constexpr const char* kBadLength = ": a length is more than 0 and up to 60 seconds";

// The test note the command line asks for; false, told, when it asks for
// none that can be played.
bool parse_test_note(const AuditionNote& given, tx81z::TestNote& note) {
  // The fields are checked in turn and the first bad one is told, so note may be partly filled
  // when this returns false.
  const std::optional<int> number = tx81z::parse_note(given.note);
  if (!number) {
    tell("--note " + shown(given.note) + kBadNote);
    return false;
  }
  note.note = *number;
  char* end = nullptr;
  const long velocity = std::strtol(given.velocity.c_str(), &end, 10);
  // Text such as 90x leaves end on the x and is refused. Empty text leaves it on the terminator,
  // so it has a check of its own. A number too big for a long comes back as the largest long and
  // fails the range test, before the cast to int below.
  if (given.velocity.empty() || *end != '\0' || velocity < tx81z::kLowestVelocity ||
      velocity > tx81z::kHighestVelocity) {
    tell("--velocity " + shown(given.velocity) + kBadVelocity);
    return false;
  }
  note.velocity = static_cast<int>(velocity);
  const double seconds = std::strtod(given.length.c_str(), &end);
  const double us = seconds * 1e6;
  // strtod also reads "inf" and "nan". A NaN makes both comparisons false, so only isfinite()
  // stops it. The shortest length taken is one microsecond.
  if (given.length.empty() || *end != '\0' || !std::isfinite(seconds) || us < 1 ||
      us > static_cast<double>(tx81z::kLongestNoteUs)) {
    tell("--length " + shown(given.length) + kBadLength);
    return false;
  }
  // Rounded and not cut, since the product can fall just under a whole microsecond; 0.5 becomes
  // 500000.
  note.length_us = std::llround(us);
  note.chord = given.chord;
  // Asked last, when all the fields are set, so that it can judge them together. Its text is
  // joined straight to the dashes, so it has to begin with an option's name.
  if (const std::string problem = tx81z::test_note_problem(note); !problem.empty()) {
    tell("--" + problem);
    return false;
  }
  return true;
}

// Keys typed on the terminal of standard input while the note sounds. The
// terminal is raw meanwhile (Ctrl+C still ends the program) and given back
// on every way out; keys typed before the note do not count.
class TerminalKeys {
 public:
  // Static, so that audition() can say whether a key stops the note before the terminal is made
  // raw.
  static bool available(bool wanted) { return wanted && ::isatty(STDIN_FILENO) == 1; }

  explicit TerminalKeys(bool wanted) {
    if (!available(wanted)) return;
    // Standard error is preferred as the output side; when it is redirected, the terminal of
    // standard input serves for both.
    const int out = ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : STDIN_FILENO;
    raw_ = platform::terminal_modes::enter_raw(STDIN_FILENO, out);
    // Keys already waiting would make the first typed() true and stop the note at once.
    if (raw_) ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  ~TerminalKeys() {
    if (raw_) platform::terminal_modes::leave_raw();
  }
  // A copy's destructor would call leave_raw() while the other object still counts on raw mode.
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool active() const { return raw_; }
  // Takes up to 64 bytes in one go, so a key that sends several, such as an arrow, normally counts
  // once. End of input and a read error count as no key. Without raw mode the read is not tried,
  // so redirected input is left unread.
  bool typed() const {
    char bytes[64];
    return raw_ && ::read(STDIN_FILENO, bytes, sizeof bytes) > 0;
  }

 private:
  bool raw_ = false;
};

// %g drops zeros at the end: 1000000 gives "1" and 1500000 gives "1.5".
std::string seconds_text(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(us) / 1e6);
  return text;
}

// The names with a blank between them: a chord on 60 gives "C3 E3 G3".
std::string notes_text(const tx81z::TestNote& note) {
  std::string text;
  for (int n : tx81z::notes_of(note)) text += (text.empty() ? "" : " ") + tx81z::note_name(n);
  return text;
}

// Finds the voice, sends it to the edit buffer and only then plays the note, so that the note
// sounds with that voice. A voice that is not found returns before anything is sent.
int audition(const std::string& file_name, const std::string& slot_text,
             const TransferOptions& options, const tx81z::TestNote& note, bool terminal_keys) {
  const std::optional<std::vector<tx81z::SysExMessage>> read = bank_file_messages(file_name);
  if (!read) return kTransferFailed;
  const std::vector<tx81z::SysExMessage>& messages = *read;
  // If the text names no slot, the loop below finds no bank and the function returns at the
  // missing voice, so wanted is not read while empty.
  const std::optional<tx81z::VoiceSlot> wanted = tx81z::parse_voice_slot(slot_text);
  int banks = 0;
  const tx81z::SysExMessage* bank = nullptr;
  for (const tx81z::SysExMessage& m : messages) {
    // The count goes up only for Voice banks, as && stops at other messages. For 2:V01 the first
    // Voice bank makes it 1 and is passed over, and the second makes it 2 and is taken.
    if (wanted && m.kind == tx81z::MessageKind::kVoiceBank && ++banks == wanted->bank) {
      bank = &m;
      break;
    }
  }
  std::optional<tx81z::Slot> voice;
  if (bank != nullptr) {
    for (tx81z::Slot& s : tx81z::slots_of(*bank)) {
      if (s.number == wanted->number) voice = std::move(s);
    }
  }
  if (!voice) {
    tell(shown(file_name) + ": no voice " + shown(slot_text) + " in a whole Voice bank of it");
    return kTransferFailed;
  }
  // The span is made from a bare pointer and tests no length, so the record has to hold at least
  // kVoiceRecordSize bytes.
  const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(voice->record.data(),
                                                                 tx81z::kVoiceRecordSize);
  const std::vector<uint8_t> dumps =
      tx81z::edit_buffer_dumps(tx81z::unpack_voice(record), options.device);
  // The total is the size of the very bytes sent below, so the progress can end exactly full.
  TransferProgress progress(options.progress, "sending", dumps.size());
  driver::empty_receive_buffer();
  send_bytes(dumps, progress);
  // Called before the link is asked for a failure, so the progress is closed on the failing way
  // out too.
  progress.finish();
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(shown(file_name) + ": " + failure);
    return kTransferFailed;
  }
  const std::string label = tx81z::slot_label("V", wanted->number, wanted->bank);
  tell(label + " " + voice->name + " of " + shown(file_name) + ": sent to the edit buffer");

  // Told before the terminal is raw, which would print the line's end
  // without its return.
  const bool keys_stop_it = TerminalKeys::available(terminal_keys);
  // The device number counts from 0 and the channel told from 1: device 0 is channel 1.
  tell("playing " + std::string(note.chord ? "the triad " : "") + notes_text(note) +
       " at velocity " + std::to_string(note.velocity) + " for " + seconds_text(note.length_us) +
       " s on channel " + std::to_string(options.device + 1) +
       (keys_stop_it ? " (a key stops it)" : ""));
  tx81z::NotePlayer::Ending ending;
  {
    // Declared before keys and so destroyed after it: if an exception leaves the block, the
    // terminal is given back first.
    tx81z::NotePlayer player(options.device);
    // If raw mode cannot be entered, typed() stays false and the note plays its full length.
    TerminalKeys keys(keys_stop_it);
    player.start_note(note);
    // The callback returns true to go on; a key makes it false and ends the wait.
    ending = player.wait([&] { return !keys.typed(); });
    player.stop();  // All Notes Off on the way out
    // Waited for here so that link_failure() below is asked after the stop has gone out, not while
    // it is still on its way.
    tx81z::wait_until_sent();
  }  // the terminal given back before anything more is told
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(shown(file_name) + ": " + failure);
    return kTransferFailed;
  }
  // A note cut short by a key still counts as done: the voice was sent and heard.
  if (ending != tx81z::NotePlayer::Ending::kPlayed) tell("the note was stopped by a key");
  return kTransferDone;
}

}  // namespace

// The slot and the note are checked before with_port() is called, so a bad command line returns
// kTransferUsage without opening the port.
int audition_command(const std::string& file_name, const std::string& slot,
                     const TransferOptions& options, const AuditionNote& given) {
  if (!tx81z::parse_voice_slot(slot)) {
    tell(shown(slot) +
         ": a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank "
         "of a file");
    return kTransferUsage;
  }
  tx81z::TestNote note;
  if (!parse_test_note(given, note)) return kTransferUsage;
  // The lambda holds references to this function's variables, so it must not be kept after
  // with_port() returns.
  return with_port([&] { return audition(file_name, slot, options, note, given.terminal_keys); });
}

Command audition_entry() {
  return {"audition",
          "play one voice of a bank on the TX81Z",
          "Usage: patchferry [--midi LINK] [--channel N] audition FILE SLOT [--note NOTE]\n"
          "                  [--velocity N] [--length SECONDS] [--chord]",
          "Sends voice SLOT (1-32, V01-V32, or 2:V01 for a file's second Voice\n"
          "bank) of FILE to the synthesizer's edit buffer, ACED then VCED, and\n"
          "plays a test note with it on the channel: note-on, the length, note-off.\n"
          "No bank of the synthesizer is written. A key (when standard input is a\n"
          "terminal) or Ctrl+C stops the note early; its note-off is sent whatever\n"
          "ends the audition, and All Notes Off on the way out.",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string file, slot;
              AuditionNote note;
            };
            // The options write into these fields when the command line is parsed, after this
            // function has returned. The run callback shares ownership, which keeps them alive
            // until then. Options that are not given leave the values AuditionNote starts with.
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->file, "a file that holds a Voice bank")
                ->required()
                ->type_name("");
            command.add_option("SLOT", args->slot, "the voice")->required()->type_name("");
            command
                .add_option("--note", args->note.note,
                            "the note: C-2 to G8 (C3 = 60, C#3, Db3) or 0-127;\n"
                            "C3 when not given")
                ->type_name("NOTE");
            command.add_option("--velocity", args->note.velocity, "1-127; 100 when not given")
                ->type_name("N");
            command
                .add_option("--length", args->note.length,
                            "how long the note sounds, up to 60; 1 when not\n"
                            "given")
                ->type_name("SECONDS");
            command.add_flag("--chord", args->note.chord,
                             "a major triad on the note (the note, a third and\n"
                             "a fifth above)");
            return [args](const Invocation& run) {
              AuditionNote note = args->note;
              // Only allows keys to stop the note; whether standard input is a terminal is tested
              // later, in TerminalKeys::available().
              note.terminal_keys = true;
              return audition_command(args->file, args->slot, {run.progress, run.settings.device},
                                      note);
            };
          }};
}

}  // namespace commands
