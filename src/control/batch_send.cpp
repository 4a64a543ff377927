#include "control/batch_send.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "control/disk_errors.h"
#include "control/program_state.h"
#include "control/startup.h"
#include "platform/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "tx81z/formats.h"
#include "tx81z/transmit.h"

namespace control {

namespace {

constexpr const char* kNotFoundLine = " Not Found";
constexpr const char* kNotSysExLine = " is Not a System Exclusive File!";
constexpr const char* kOnlyEightSent =
    "patchferry: more than eight files named: only the first eight are sent\n";

// Exit statuses of batch send mode.
constexpr int kAllSent = 0;
constexpr int kSomeNotSent = 1;

bool ends_text(char c) { return c == '\r' || c == '\0'; }
bool separates_words(char c) { return c == ' ' || c == '\t'; }
char upper_case(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void console_line(const std::string& text) { platform::pc().console_write(text + "\n"); }

// A disk error without a terminal to show the disk-error handler's screen:
// the file's name and the handler's message (or the system's, for errors
// the handler has none for) on standard error.
void report_disk_error(const std::string& word, const platform::DiskError& error) {
  const char* message = disk_error_message(error.code);
  platform::pc().console_error("patchferry: " + platform::name_on_console(word) + ": " +
                               (message != nullptr ? message : std::strerror(error.errno_value)) +
                               "\n");
}

// Sends one named file; false when it could not be sent.
bool send_file(const std::string& word) {
  const std::string shown = platform::name_on_console(word);
  program.file_name = word;
  if (!existence_test(program.file_name)) {
    console_line(shown + kNotFoundLine);
    return false;
  }
  platform::ReadFile file(program.file_name);
  uint8_t first_bytes[2];
  file.read_at(0, first_bytes, sizeof first_bytes);  // past the end reads as 0
  bool sent = false;
  if (first_bytes[0] != tx81z::kSysExStart) {
    console_line(shown + kNotSysExLine);
  } else if (!tx81z::fits_dump_buffer(file.length())) {
    console_line(tx81z::too_long_to_send_message(shown));
  } else {
    tx81z::transmit_bank_file(file);
    sent = true;
  }
  file.close();
  return sent;
}

}  // namespace

CommandLineWords batch_words;

CommandLineWords split_command_line(std::string_view text, int maximum_word_count) {
  const int maximum = std::clamp(maximum_word_count, 0, kMaxCommandLineWords);
  CommandLineWords words;
  bool in_word = false;
  for (char c : text) {
    if (ends_text(c)) break;
    if (separates_words(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      if (words.count == maximum) {
        words.more_words = true;
        break;
      }
      ++words.count;
      in_word = true;
    }
    words.word[words.count] += upper_case(c);
  }
  return words;
}

void batch_send_mode() {
  int status = kAllSent;
  if (batch_words.more_words) {
    platform::pc().console_error(kOnlyEightSent);
    status = kSomeNotSent;
  }
  for (int i = 2; i <= batch_words.count; ++i) {
    try {
      if (!send_file(batch_words.word[i])) status = kSomeNotSent;
    } catch (const platform::DiskError& error) {
      if (platform::pc().screen_available()) {
        program.lowest_exit_status = kSomeNotSent;
        throw;  // on to the disk-error handler and the main menu
      }
      program.existence_test_mark = false;
      report_disk_error(batch_words.word[i], error);
      status = kSomeNotSent;
    }
  }
  program_exit(status);
}

}  // namespace control
