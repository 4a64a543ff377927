// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/links/serial_link.h"

// termios2 (any baud rate) comes from the kernel's headers, which cannot be
// mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Raw bytes, 8 data bits, no parity, one stop bit, no flow control, modem
// lines ignored. VMIN 1 makes a read with nothing waiting fail with EAGAIN,
// so that a read of 0 bytes means the other end hung up.
void make_raw(termios2& tio) {
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = kMidiBaud;
  tio.c_ospeed = kMidiBaud;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

std::string with_commas(unsigned number) {
  std::string digits = std::to_string(number);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

// Sets the terminal raw at the MIDI rate. Returns an error number, 0 when
// done; `warning` tells of a rate the driver could not match exactly.
int set_up_terminal(int fd, const std::string& path, std::string& warning) {
  if (int error = set_raw_midi(fd); error != 0) return error;
  termios2 now{};
  if (ioctl(fd, TCGETS2, &now) < 0) return errno;
  if (now.c_ospeed != kMidiBaud || now.c_ispeed != kMidiBaud) {
    warning = "patchferry: warning: " + path + " cannot run at 31,250 baud exactly; it runs at " +
              with_commas(now.c_ospeed) + " baud";
  }
  return 0;
}

bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The slave side of a pseudo-terminal (Unix 98 ptys, majors 136-143): it
// carries bytes as fast as they are written.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;

bool pseudo_terminal_slave(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) >= kFirstPtySlaveMajor &&
         major(info.st_rdev) < kFirstPtySlaveMajor + kPtySlaveMajors;
}

bool disconnected(int error) { return error == EIO || error == ENODEV || error == ENXIO; }

}  // namespace

int set_raw_midi(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) < 0) return errno;
  make_raw(tio);
  if (ioctl(fd, TCSETS2, &tio) < 0) return errno;
  return 0;
}

std::unique_ptr<SerialLink> SerialLink::open(const std::string& path, std::string& reason,
                                             std::string& warning) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  if (known && !S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    reason = "not a serial port or MIDI device";
    ::close(fd);
    return nullptr;
  }
  // A serial port or a raw MIDI device node has a wire of its own behind it.
  const bool paces_itself = known && S_ISCHR(info.st_mode) && !pseudo_terminal_slave(info);
  bool terminal = isatty(fd) == 1;
  if (terminal) {
    if (int error = set_up_terminal(fd, path, warning); error != 0) {
      reason = std::strerror(error);
      ::close(fd);
      return nullptr;
    }
  }
  return std::unique_ptr<SerialLink>(new SerialLink(path, fd, terminal, paces_itself));
}

SerialLink::SerialLink(std::string path, int fd, bool terminal, bool paces_itself)
    : path_(std::move(path)),
      fd_(fd),
      terminal_(terminal),
      paces_itself_(paces_itself),
      state_(path_) {}

SerialLink::~SerialLink() { ::close(fd_); }

void SerialLink::fail_with(int error) {
  if (disconnected(error)) {
    state_.fail(std::string("disconnected (") + std::strerror(error) + ")");
  } else {
    state_.fail(std::strerror(error));
  }
}

void SerialLink::write(uint8_t byte) { write_bytes(&byte, 1); }

// Output the device cannot take is waited for once, kOutputWaitMs at most,
// each time it has taken something; what it still cannot take is lost.
void SerialLink::write_bytes(const uint8_t* bytes, size_t count) {
  bool waited = false;
  while (count > 0 && !state_.failed()) {
    ssize_t n = ::write(fd_, bytes, count);
    if (n > 0) {
      state_.output_moving();
      bytes += n;
      count -= static_cast<size_t>(n);
      waited = false;
      continue;
    }
    if (n < 0 && !transient(errno)) {
      fail_with(errno);
      return;
    }
    if (waited || state_.output_stalled()) break;
    waited = true;
    pollfd fd{fd_, POLLOUT, 0};
    if (!wait_for_ready(&fd, 1, kOutputWaitMs)) break;
  }
  if (state_.failed()) return;
  for (; count > 0; --count) state_.count_lost_byte();
}

size_t SerialLink::read(uint8_t* buffer, size_t max, int64_t /*now_us*/) {
  if (state_.failed() || max == 0) return 0;
  ssize_t n = ::read(fd_, buffer, max);
  if (n > 0) return static_cast<size_t>(n);
  if (n == 0) {
    state_.fail("disconnected");
  } else if (!transient(errno)) {
    fail_with(errno);
  }
  return 0;
}

}  // namespace platform
