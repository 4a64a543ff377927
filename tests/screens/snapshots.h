// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of the screen taken while the program waits: for each of the given
// times, the screen as it stood at the last idle wait that began before it,
// so a test can look at a screen that a later key replaces.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/text_screen.h"

namespace test_support {

class Snapshots {
 public:
  Snapshots(platform::HeadlessPlatform& pc, std::vector<int64_t> at_us)
      : times_(std::move(at_us)), screens_(times_.size()), taken_(times_.size(), false) {
    pc.on_idle = [this, &pc] {
      const int64_t now = pc.clock().monotonic_us();
      for (size_t i = 0; i < times_.size(); ++i) {
        if (now < times_[i]) {
          screens_[i] = pc.screen();
          taken_[i] = true;
        }
      }
    };
  }

  bool taken(size_t i) const { return taken_[i]; }
  const platform::TextScreen& operator[](size_t i) const { return screens_[i]; }
  std::string row(size_t i, int r, int first = 1, int last = platform::kCols) const {
    return screens_[i].text(r, first, last);
  }

 private:
  std::vector<int64_t> times_;
  std::vector<platform::TextScreen> screens_;
  std::vector<bool> taken_;
};

}  // namespace test_support
