// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batch_send.h"

#include <algorithm>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/files/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/existence_test.h"
#include "runtime/program_exit.h"
#include "runtime/program_state.h"
#include "screens/disk_errors.h"
#include "tx81z/formats.h"
#include "tx81z/read_back.h"
#include "tx81z/transmit.h"

namespace app {

namespace {

constexpr const char* kNotFoundLine = " Not Found";
constexpr const char* kNotSysExLine = " is Not a System Exclusive File!";
constexpr const char* kNotRegularLine = " is Not a Regular File";
constexpr const char* kOnlyEightSent =
    "patchferry: more than eight files named: only the first eight are sent\n";

// Exit statuses of batch send mode.
constexpr int kAllSent = 0;
constexpr int kSomeNotSent = 1;

bool ends_text(char c) { return c == '\r' || c == '\0'; }
bool separates_words(char c) { return c == ' ' || c == '\t'; }

void console_line(const std::string& text) { platform::pc().console_write(text + "\n"); }

// Without a screen, what a send has under way goes to a console line.
class ConsoleView final : public tx81z::ExchangeView {
 public:
  void show_status(std::string_view text) override { console_line(std::string(text)); }
};

// A disk error without a terminal to show the disk-error handler's screen:
// the file's name and the handler's message (or the system's, for errors
// the handler has none for) on standard error.
void report_disk_error(const std::string& word, const platform::DiskError& error) {
  platform::pc().console_error("patchferry: " + platform::name_on_console(word) + ": " +
                               screens::disk_error_text(error) + "\n");
}

// Sends one named file, opened by `path`; false when it could not be sent.
bool send_named_file(const std::string& word, const std::string& path) {
  const std::string shown = platform::name_on_console(word);
  if (!runtime::existence_test(path)) {
    console_line(shown + kNotFoundLine);
    return false;
  }
  platform::ReadFile file(path);
  const int64_t length = tx81z::load_bank_file(file);  // past the end reads as 0
  file.close();
  if (tx81z::dump_buffer[0] != tx81z::kSysExStart) {
    console_line(shown + kNotSysExLine);
    return false;
  }
  if (!tx81z::fits_dump_buffer(length)) {
    console_line(tx81z::too_long_to_send_message(shown));
    return false;
  }
  // A bank dump that another follows gets the synthesizer's time to store
  // it: the two of an All-Data bank, as the send screen tells it by its
  // length, and the last of one file before the next.
  tx81z::bank_kind.all_data = length > static_cast<int64_t>(tx81z::kAllDataThreshold);
  if (batch_send.sent_before) tx81z::pause_between_dumps();
  batch_send.sent_before = true;
  ConsoleView view;
  if (const std::string notice =
          tx81z::transmit_bank_file(length, runtime::program.settings.device, view);
      !notice.empty()) {
    runtime::program.pending_message = notice;
  }
  // Bytes sent to a link that has failed went nowhere.
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) {
    platform::pc().console_error("patchferry: " + shown + ": " + failure + "\n");
    return false;
  }
  if (runtime::program.settings.verify) {
    const tx81z::ReadBack back =
        tx81z::read_back_sent_bank(length, runtime::program.settings.device, view);
    if (!back.verified) {
      platform::pc().console_error("patchferry: " + shown + ": " + back.message + "\n");
      return false;
    }
    console_line(back.message);
  }
  return true;
}

// A FIFO or a device named on the command line is refused, and the batch
// goes on with the next word.
bool send_file(const std::string& word, const std::string& typed) {
  runtime::program.file_name = word;
  try {
    // The file of the name as typed, when there is one; else the DOS name's.
    return send_named_file(word, platform::resolve_typed_name(typed));
  } catch (const platform::DiskError& error) {
    if (error.code != platform::dos_error::kNotARegularFile) throw;
    console_line(platform::name_on_console(word) + kNotRegularLine);
    return false;
  }
}

}  // namespace

BatchSend batch_send;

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
    words.word[words.count] += platform::ascii_upper(c);
    words.typed[words.count] += c;
  }
  return words;
}

void batch_send_mode() {
  int status = kAllSent;
  batch_send.sent_before = false;
  if (batch_send.words.more_words) {
    platform::pc().console_error(kOnlyEightSent);
    status = kSomeNotSent;
  }
  for (int i = 2; i <= batch_send.words.count; ++i) {
    try {
      if (!send_file(batch_send.words.word[i], batch_send.words.typed[i])) status = kSomeNotSent;
    } catch (const platform::DiskError& error) {
      if (platform::pc().screen_available()) {
        runtime::program.lowest_exit_status = kSomeNotSent;
        throw;  // on to the disk-error handler and the main menu
      }
      runtime::program.existence_test_mark = false;
      report_disk_error(batch_send.words.word[i], error);
      status = kSomeNotSent;
    }
  }
  runtime::program_exit(status);
}

}  // namespace app
