// SPDX-License-Identifier: GPL-3.0-or-later
// The byte streams the simulator program speaks on: a pseudo-terminal pair
// it makes itself (the program under test opens the slave by its path) or a
// device path it is given. Both are set raw, so that every byte passes
// through unchanged.
#pragma once

#include <string>

namespace sim {

class PseudoTerminal {
 public:
  // Makes a new pair with the slave set raw; false on failure, with `error`
  // set.
  static bool open(PseudoTerminal& pty, std::string& error);

  PseudoTerminal() = default;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal();

  int master_fd() const { return master_fd_; }
  const std::string& slave_path() const { return slave_path_; }

  // Throws away what was written to the master and not yet read from the
  // slave. Bytes left there when the slave's last user closes it would
  // otherwise greet the next one who opens it.
  void drop_unread_input() const;

 private:
  int master_fd_ = -1;
  std::string slave_path_;
};

// Opens a device path for reading and writing without waiting; a terminal is
// set raw at 31,250 baud. -1 on failure, with `error` set.
int open_device(const std::string& path, std::string& error);

// Sets the terminal on `fd` raw (8 data bits, no echo, no flow control) at
// 31,250 baud where the driver allows it. Returns an error number, 0 when
// done.
int set_raw(int fd);

}  // namespace sim
