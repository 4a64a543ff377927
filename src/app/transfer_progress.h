// The progress bar of a transfer on standard error: bytes so far of the
// bytes expected and the time left, redrawn in place at most ten times a
// second. Shown only when asked for (standard error is a terminal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tx81z/exchange_view.h"

namespace app {

class TransferProgress final : public tx81z::ExchangeView {
 public:
  TransferProgress(bool shown, size_t expected_bytes);

  void show_status(std::string_view) override {}
  void show_bytes(size_t count) override;
  void add(int64_t bytes);
  // The bar as it stands, ended by a new line; nothing when none was drawn.
  void finish();

  // The bar's text for `done` of `expected` bytes after `elapsed_us`.
  static std::string bar(size_t done, size_t expected, int64_t elapsed_us);

 private:
  void draw(bool now);

  bool shown_;
  size_t expected_;
  size_t done_ = 0;
  int64_t start_us_ = 0;
  int64_t drawn_us_ = -1;
};

}  // namespace app
