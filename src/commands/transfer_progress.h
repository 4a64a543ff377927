// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar of a transfer on standard error: what it is doing
// (sending, receiving, verifying), bytes so far of the bytes expected and
// the time left, pauses included, redrawn in place at most ten times a
// second. Shown only when asked for (standard error is a terminal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tx81z/exchange_view.h"

namespace commands {

class TransferProgress final : public tx81z::ExchangeView {
 public:
  // `pauses_us`: the pauses the transfer will take between its bytes.
  TransferProgress(bool shown, std::string_view activity, size_t expected_bytes,
                   int64_t pauses_us = 0);

  void show_status(std::string_view) override {}
  void show_bytes(size_t count) override;
  void add(int64_t bytes);
  // A pause of `us` begins now, one of those counted at the start; the bar
  // is redrawn by redraw() while it lasts.
  void begin_pause(int64_t us);
  void redraw();
  // The bar as it stands, ended by a new line; nothing when none was drawn.
  void finish();

  // The bar's text for `done` of `expected` bytes after `working_us` spent
  // on bytes, with `pauses_left_us` of pauses still to come.
  static std::string bar(std::string_view activity, size_t done, size_t expected,
                         int64_t working_us, int64_t pauses_left_us = 0);

 private:
  void draw(bool now);

  bool shown_;
  std::string activity_;
  size_t expected_;
  size_t done_ = 0;
  int64_t start_us_ = 0;
  int64_t drawn_us_ = -1;
  int64_t pauses_left_us_;                         // of the pauses not begun yet
  int64_t paused_us_ = 0;                          // in the pauses ended
  int64_t pause_start_us_ = 0, pause_end_us_ = 0;  // of the last pause begun
};

}  // namespace commands
