/*
 * Decides what follows a disk error: a return to the existence test, a message on the main menu or
 * send screen, or the end of the program. The two screens are reached by throwing
 * ContinueAtMainMenu or ContinueAtSendScreen, which run_with_disk_error_handler catches to choose
 * what runs next. existence_test and disk_error_handler share program.existence_test_mark: while
 * it is set, a file-not-found error is an answer and the handler returns. It must be cleared once
 * the test is over, or a later missing file would be taken for an answer too.
 */
#include "control/disk_errors.h"

#include "control/flow.h"
#include "control/keys.h"
#include "control/program_state.h"
#include "control/startup.h"
#include "midi/mpu401_driver.h"
#include "platform/dos_files.h"
#include "platform/name_text.h"
#include "screen/frame.h"

namespace control {

namespace {

// The file name the send screen takes as a request for the directory.
constexpr const char* kDirectoryWord = "DIR";

// The message, and after it the caller's note when there is one: after a
// sentence's end, or after "...".
std::string with_note(const std::string& message, const char* note) {
  // The empty test must come before back(), which needs at least one character.
  if (note == nullptr || message.empty()) return message;
  const char last = message.back();
  return message + (last == '!' || last == '.' ? " " : "... ") + note;
}

// The message steps: the main menu comes back with `message` on row 25.
[[noreturn]] void show_message_at_main_menu(const char* message, const char* note) {
  program.existence_test_mark = false;
  program.pending_message = with_note(message, note);
  // main_menu_loop, where the throw below leads, turns its keys on again.
  keys_off();
  screen::draw_main_menu();
  screen::show_pending_message();
  throw ContinueAtMainMenu{};
}

[[noreturn]] void file_not_found(const char* note) {
  program.existence_test_mark = false;
  if (program.file_name == kDirectoryWord) {
    program.pending_message = with_note(
        platform::name_on_screen(program.file_specification) + disk_message::kNotFound, note);
    screen::draw_title_screen();
  } else {
    program.pending_message =
        with_note(platform::name_on_screen(program.file_name) + disk_message::kNotFound, note);
  }
  throw ContinueAtSendScreen{};
}

}  // namespace

// Gives null for a code without a message: the handler then ends the program, and
// report_disk_error falls back to the system's text.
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
  if (code == platform::dos_error::kFileNotFound) {
    if (program.existence_test_mark) {
      program.file_exists = false;
      return;
    }
    file_not_found(note);
  }
  if (const char* message = disk_error_message(code)) show_message_at_main_menu(message, note);
  program.existence_test_mark = false;
  close_midi_port();
  // The 0 is a minimum: program_exit raises it to lowest_exit_status, which batch sending sets
  // before rethrowing.
  program_exit(0);
}

// file_exists starts out true and only the handler's not-found answer turns it false. Other disk
// errors are rethrown to the caller.
bool existence_test(const std::string& file_name) {
  program.existence_test_mark = true;
  program.file_exists = true;
  platform::ReadFile file;
  try {
    file = platform::ReadFile(file_name);
  } catch (const platform::DiskError& error) {
    if (error.code != platform::dos_error::kFileNotFound) {
      program.existence_test_mark = false;  // the test is over, whoever handles the error
      throw;
    }
    disk_error_handler(error.code);  // answers "not there" and comes back
  }
  file.close();
  program.existence_test_mark = false;
  return program.file_exists;
}

}  // namespace control
