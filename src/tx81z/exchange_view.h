// SPDX-License-Identifier: GPL-3.0-or-later
// What an exchange with the synthesizer tells the user while it runs. The
// exchanges know nothing of screens: the screen or mode above that starts one
// passes the view that shows it (the send screen on its prompt row, batch
// send on a console line).
#pragma once

#include <cstddef>
#include <string_view>

namespace tx81z {

class ExchangeView {
 public:
  virtual ~ExchangeView() = default;
  // What is under way ("Sending Data ...").
  virtual void show_status(std::string_view text) = 0;
  // How many bytes of the exchange have come or gone so far.
  virtual void show_bytes(size_t count) { (void)count; }
};

}  // namespace tx81z
