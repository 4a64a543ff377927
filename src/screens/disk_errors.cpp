// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/disk_errors.h"

#include <cstring>
#include <string>

#include "driver/mpu401_driver.h"
#include "platform/files/dos_files.h"
#include "platform/name_text.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_exit.h"
#include "runtime/program_state.h"
#include "screens/frame.h"

namespace screens {

namespace {

// The file name the send screen takes as a request for the directory.
constexpr const char* kDirectoryWord = "DIR";

// The message, and after it the caller's note when there is one: after a
// sentence's end, or after "...".
std::string with_note(const std::string& message, const char* note) {
  // An empty message stays empty, so a note is never shown without a message before it.
  if (note == nullptr || message.empty()) return message;
  const char last = message.back();
  // "Disk Full... No More Space!" already ends a sentence, so one blank joins the note; "Disk Not
  // Ready" becomes "Disk Not Ready... " and then the note.
  return message + (last == '!' || last == '.' ? " " : "... ") + note;
}

// The message steps: the main menu comes back with `message` on row 25.
[[noreturn]] void show_message_at_main_menu(const char* message, const char* note) {
  // The exception below skips the rest of the caller, so the mark is cleared here; left set, it
  // would make a later file-not-found pass as a test's answer.
  runtime::program.existence_test_mark = false;
  runtime::program.pending_message = with_note(message, note);
  runtime::keys_off();
  draw_main_menu();
  show_pending_message();
  throw runtime::ContinueAtMainMenu{};
}

[[noreturn]] void file_not_found(const char* note) {
  runtime::program.existence_test_mark = false;
  // The match is exact: "dir" in small letters takes the other branch and is reported as a file's
  // name.
  if (runtime::program.file_name == kDirectoryWord) {
    runtime::program.pending_message = with_note(
        platform::name_on_screen(runtime::program.file_specification) + disk_message::kNotFound,
        note);
    draw_title_screen();
  } else {
    runtime::program.pending_message = with_note(
        platform::name_on_screen(runtime::program.file_name) + disk_message::kNotFound, note);
  }
  throw runtime::ContinueAtSendScreen{};
}

}  // namespace

const char* disk_error_message(int code) {
  namespace e = platform::dos_error;
  namespace m = disk_message;
  switch (code) {
    case e::kBadFileNameOrNumber:
    case e::kBadFileName:
      return m::kBadFileName;
    case e::kDeviceIoError:
      return m::kDeviceIoError;
    case e::kDiskFull:
      return m::kDiskFull;
    case e::kDiskNotReady:
      return m::kDiskNotReady;
    case e::kDiskMediaError:
      return m::kDiskMediaFailure;
    case e::kPathNotFound:
      return m::kPathNotFound;
    case e::kPermissionDenied:
      return m::kPermissionDenied;
    case e::kReadOnlyFileSystem:
      return m::kReadOnlyFileSystem;
    case e::kIsADirectory:
      return m::kIsADirectory;
    case e::kNotARegularFile:
      return m::kNotARegularFile;
    default:
      return nullptr;
  }
}

void disk_error_handler(int code, const char* note) {
  // File-not-found is sorted out first because disk_error_message gives nullptr for it, and the
  // code would fall through to the program exit below.
  if (code == platform::dos_error::kFileNotFound) {
    if (runtime::program.existence_test_mark) {
      // The mark stays set on this return; only the answer changes.
      runtime::program.file_exists = false;
      return;
    }
    file_not_found(note);
  }
  // show_message_at_main_menu never returns, so the lines below run only for codes without a
  // message.
  if (const char* message = disk_error_message(code)) show_message_at_main_menu(message, note);
  runtime::program.existence_test_mark = false;
  driver::close_midi_port();
  runtime::program_exit(0);
}

std::string disk_error_text(const platform::DiskError& error) {
  // File-not-found has no message here either, so it gets the system's text.
  const char* message = disk_error_message(error.code);
  return message != nullptr ? message : std::strerror(error.errno_value);
}

}  // namespace screens
