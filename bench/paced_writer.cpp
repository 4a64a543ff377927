// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of a paced send: writes a file to a device a slice at a time,
// each slice once its last byte is due at the MIDI wire rate (320 us a
// byte), on absolute deadlines, and nothing else. The transfer bench sets
// the program's CPU against this one's.
//
//   paced_writer DEVICE FILE SLICE_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: paced_writer DEVICE FILE SLICE_BYTES\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  const long slice = std::strtol(argv[3], nullptr, 10);
  const int fd = open(argv[1], O_WRONLY | O_NOCTTY);
  if (fd < 0 || slice <= 0) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr int64_t kByteNs = 320000;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int64_t start_ns = start.tv_sec * 1000000000LL + start.tv_nsec;
  for (size_t sent = 0; sent < bytes.size();) {
    const size_t count = std::min(bytes.size() - sent, static_cast<size_t>(slice));
    // Due once the slice's last byte is due, the first going at once.
    const int64_t due_ns = start_ns + static_cast<int64_t>(sent + count - 1) * kByteNs;
    const timespec due{static_cast<time_t>(due_ns / 1000000000LL),
                       static_cast<long>(due_ns % 1000000000LL)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    if (write(fd, bytes.data() + sent, count) != static_cast<ssize_t>(count)) return 1;
    sent += count;
  }
  close(fd);
  return 0;
}
