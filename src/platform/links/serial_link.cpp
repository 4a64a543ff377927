#include "platform/links/serial_link.h"

// termios2 (any baud rate) comes from the kernel's headers, which cannot be
// mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
  if (fstat(fd, &info) == 0 && !S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
    reason = "not a serial port or MIDI device";
    ::close(fd);
    return nullptr;
  }
  bool terminal = isatty(fd) == 1;
  if (terminal) {
    if (int error = set_up_terminal(fd, path, warning); error != 0) {
      reason = std::strerror(error);
      ::close(fd);
      return nullptr;
    }
  }
  return std::unique_ptr<SerialLink>(new SerialLink(path, fd, terminal));
}

SerialLink::SerialLink(std::string path, int fd, bool terminal)
    : path_(std::move(path)), fd_(fd), terminal_(terminal), state_(path_) {}

SerialLink::~SerialLink() { ::close(fd_); }

void SerialLink::fail_with(int error) {
  if (disconnected(error)) {
    state_.fail(std::string("disconnected (") + std::strerror(error) + ")");
  } else {
    state_.fail(std::strerror(error));
  }
}

void SerialLink::write(uint8_t byte) {
  if (state_.failed()) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) {
      state_.output_moving();
      return;
    }
    if (n < 0 && !transient(errno)) {
      fail_with(errno);
      return;
    }
    if (attempt > 0 || state_.output_stalled()) break;
    pollfd fd{fd_, POLLOUT, 0};
    if (!wait_for_ready(&fd, 1, kOutputWaitMs)) break;
  }
  state_.count_lost_byte();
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
