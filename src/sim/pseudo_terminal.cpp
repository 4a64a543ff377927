// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/pseudo_terminal.h"

// termios2 (any baud rate) comes from the kernel's headers, which cannot be
// mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/links/serial_link.h"

namespace sim {

namespace {

constexpr size_t kLongestSlavePath = 128;

std::string reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

int set_raw(int fd) { return platform::set_raw_midi(fd); }

bool PseudoTerminal::open(PseudoTerminal& pty, std::string& error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    error = reason("cannot make a pseudo-terminal", errno);
    return false;
  }
  char path[kLongestSlavePath];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, path, sizeof path) != 0) {
    error = reason("cannot make a pseudo-terminal", errno);
    ::close(master);
    return false;
  }
  // The slave is set raw once here; the settings stay with the pair while
  // the master is open, however often the slave is opened and closed.
  int slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = reason(path, errno);
    ::close(master);
    return false;
  }
  int raw_error = set_raw(slave);
  ::close(slave);
  if (raw_error != 0) {
    error = reason(path, raw_error);
    ::close(master);
    return false;
  }
  if (pty.master_fd_ >= 0) ::close(pty.master_fd_);
  pty.master_fd_ = master;
  pty.slave_path_ = path;
  return true;
}

PseudoTerminal::~PseudoTerminal() {
  if (master_fd_ >= 0) ::close(master_fd_);
}

void PseudoTerminal::drop_unread_input() const {
  int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;
  ioctl(slave, TCFLSH, TCIFLUSH);
  ::close(slave);
}

int open_device(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = reason(path.c_str(), errno);
    return -1;
  }
  if (isatty(fd) == 1) {
    if (int raw_error = set_raw(fd); raw_error != 0) {
      error = reason(path.c_str(), raw_error);
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace sim
