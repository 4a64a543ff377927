// SPDX-License-Identifier: GPL-3.0-or-later
// The library screen: every voice of a collection on one screen, filtered
// by name as one types, sorted by name, file or sameness, heard with one key,
// and put into a bank of one's own in the bank box beside the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace screens {

struct LibraryScreenOptions {
  std::vector<std::string> paths;  // files and directories; none: the current directory
  std::string bank_file;           // the bank to start from (--bank), or empty
  // Reading on a thread of its own while the screen takes keys; the tests
  // read first, so that what they see does not depend on the thread.
  bool read_in_background = true;
  // Whether a synthesizer can answer: without one every key but the sound
  // works, and row 25 says so once.
  bool synthesizer = true;
  // When given, asks the synthesizer whether it is there once the screen
  // is drawn and reading has begun (the answer can take seconds).
  std::function<bool()> ask_synthesizer;
};

// Runs the screen until F10 or Esc (asking first when the bank has
// changes not written).
void library_screen(const LibraryScreenOptions& options);

// The screen's parts as the bench drives them, without its waiting loop.
class LibraryScreen {
 public:
  explicit LibraryScreen(const LibraryScreenOptions& options);
  ~LibraryScreen();
  LibraryScreen(const LibraryScreen&) = delete;
  LibraryScreen& operator=(const LibraryScreen&) = delete;

  // Starts reading and draws the whole screen.
  void open();
  // Takes in what reading found since the last call and draws what changed;
  // true while reading goes on.
  bool take_found();
  // One key typed: every key of the screen, in the order typed.
  void typed(const platform::PcKey& key);
  // How long the waiting loop may sleep before the screen has something to
  // do (progress to draw, a note to start or end).
  int64_t wait_us() const;
  bool leaving() const;
  // Stops what sounds and reading.
  void close();
  // Whether a synthesizer answers, learnt after the screen opened.
  void set_synthesizer(bool answers);
  // Puts the terminal's cursor in the find box, after the filter.
  void place_cursor();
  // The rows the list shows now (for the bench's figures).
  size_t rows_shown() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace screens
