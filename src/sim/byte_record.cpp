// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/byte_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Mirrors received bytes into up to two files, one raw and one as timestamped text. Each file is
// optional: a descriptor of -1 means it is not open, and writing skips it. Opening can report an
// error, but a failed write later is dropped without a word to the caller.
int create_file(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) error = path + ": " + std::strerror(errno);
  return fd;
}

// Writes all of `text`; a record that cannot be written is given up quietly,
// for the simulator itself must go on answering.
void write_all(int fd, const char* text, size_t count) {
  // A write may take only part of the text, so the loop advances by what was accepted.
  while (count > 0) {
    ssize_t n = ::write(fd, text, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    count -= static_cast<size_t>(n);
  }
}

}  // namespace

ByteRecord::~ByteRecord() {
  if (bytes_fd_ >= 0) ::close(bytes_fd_);
  if (times_fd_ >= 0) ::close(times_fd_);
}

bool ByteRecord::open_bytes(const std::string& path, std::string& error) {
  int fd = create_file(path, error);
  if (fd < 0) return false;
  // Closed only once the new file is open, so a failed open leaves the current record running.
  if (bytes_fd_ >= 0) ::close(bytes_fd_);
  bytes_fd_ = fd;
  return true;
}

bool ByteRecord::open_times(const std::string& path, std::string& error) {
  int fd = create_file(path, error);
  if (fd < 0) return false;
  if (times_fd_ >= 0) ::close(times_fd_);
  times_fd_ = fd;
  return true;
}

void ByteRecord::write(const uint8_t* bytes, size_t count, int64_t at_us) {
  if (bytes_fd_ >= 0) write_all(bytes_fd_, reinterpret_cast<const char*>(bytes), count);
  if (times_fd_ < 0) return;
  std::string lines;
  char line[40];
  for (size_t i = 0; i < count; ++i) {
    // The longest line is 24 characters (a 20-character time, a space, two digits, a newline), so
    // it fits and n is its true length.
    int n = std::snprintf(line, sizeof line, "%" PRId64 " %02X\n", at_us, bytes[i]);
    lines.append(line, static_cast<size_t>(n));
  }
  write_all(times_fd_, lines.data(), lines.size());
}

}  // namespace sim
