// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line batch send: "S" followed by up to eight bank file names sends
// each file that exists and begins with a System Exclusive status byte, then
// ends the program without drawing a screen.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace app {

constexpr int kMaxCommandLineWords = 9;  // the mode word and eight file names

// The words of the command line, upper-cased, numbered from 1 (word[0] is
// not used), the same words as typed (the files opened are theirs when they
// exist), how many there are, and whether words beyond the maximum were
// left out.
struct CommandLineWords {
  std::array<std::string, kMaxCommandLineWords + 1> word;
  std::array<std::string, kMaxCommandLineWords + 1> typed;
  int count = 0;
  bool more_words = false;
};

// Splits the command-line text into at most `maximum_word_count` words
// (never more than kMaxCommandLineWords): words are separated by spaces and
// tabs, the text ends at a carriage return or NUL, and a-z become A-Z in
// word (typed keeps them as they were).
CommandLineWords split_command_line(std::string_view text,
                                    int maximum_word_count = kMaxCommandLineWords);

// What batch send mode keeps while it runs.
struct BatchSend {
  CommandLineWords words;    // the words it works on, set by start-up
  bool sent_before = false;  // a file of this batch has been sent: the next
                             // one waits while the synthesizer stores it
};
extern BatchSend batch_send;

// Sends the files named by words 2 to count of batch_send, in order, printing a
// console line for each file that is missing or not a System Exclusive file,
// and ends in program exit: status 0 when every named file was sent, 1 when
// any was not. Names in console lines never hold control characters. Words
// beyond the eighth name are told on standard error. Any other disk error
// goes to the disk-error handler when there is a terminal for its screen
// (the batch is abandoned, and the program's exit status is 1 from then on);
// without one, its message and the file's name go to standard error, and the
// batch goes on with the next file.
[[noreturn]] void batch_send_mode();

}  // namespace app
