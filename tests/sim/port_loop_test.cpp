// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/port_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/byte_record.h"
#include "sim/pseudo_terminal.h"
#include "sim/simulated_tx81z.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes kVoiceRequest{0xF0, 0x43, 0x20, 0x04, 0xF7};
const Bytes kSetupRequest{0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                          '8',  '9',  '7',  '6',  'S', '0', 0xF7};
constexpr size_t kVoiceDumpSize = 4104;
// One byte at MIDI's 31250 baud takes ten bits, start and stop included, of 32 us each.
constexpr int64_t kByteTimeUs = 320;
// Taken from a default model, so the read counts below follow its dump if the size changes.
const size_t kSetupDumpSize = SimulatedTx81z().system_setup_dump().size();

// The process id keeps two runs at the same time from sharing a file; within one run, the name has
// to tell the files apart.
std::string temp_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/port_loop_test." +
         std::to_string(getpid()) + "." + name;
}

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The simulator's loop on a fresh pseudo-terminal, served by a thread until
// the test ends.
class ServedPty {
 public:
  // The record is borrowed and has to outlive this object, because the thread may write to it
  // until stop() has joined. A null record is passed on as it is.
  explicit ServedPty(const Options& options, ByteRecord* record = nullptr) : model_(options) {
    std::string error;
    opened_ = PseudoTerminal::open(pty_, error);
    EXPECT_TRUE(opened_) << error;
    EXPECT_EQ(pipe(stop_), 0);
    // Without a terminal there is no loop and no thread: loop() must not be called then, and
    // stop() returns the initial -1.
    if (!opened_) return;
    loop_ = std::make_unique<PortLoop>(pty_, model_, record);
    // Started last, since the thread uses loop_ and the pipe as soon as it runs.
    thread_ = std::thread([this] { result_ = loop_->run(stop_[0]); });
  }
  // The thread is joined before the pipe closes, so the loop does not wait on a closed descriptor,
  // and before thread_ is destroyed, which would end the program if it were still joinable.
  ~ServedPty() {
    EXPECT_EQ(stop(), 0);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  // One byte in the pipe makes run() return. A second call finds nothing to join and gives the
  // same result again, so a test may stop early and the destructor still works.
  int stop() {
    if (thread_.joinable()) {
      const char byte = 0;
      EXPECT_EQ(::write(stop_[1], &byte, 1), 1);
      thread_.join();
    }
    // Read after the join, so the thread's write to it is complete.
    return result_;
  }

  // Opens the slave as the program would.
  int open_slave() const { return ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY); }
  PortLoop& loop() { return *loop_; }

 private:
  // The order of the members matters: they are destroyed from the last to the first, so loop_ goes
  // before the model and the terminal it was built on.
  PseudoTerminal pty_;
  bool opened_ = false;
  SimulatedTx81z model_;
  int stop_[2] = {-1, -1};
  std::unique_ptr<PortLoop> loop_;
  std::thread thread_;
  int result_ = -1;
};

// Reads from `fd` until `count` bytes came or `limit` passed.
Bytes read_bytes(int fd, size_t count, std::chrono::milliseconds limit) {
  Bytes got;
  const auto end = Clock::now() + limit;
  // Polling in slices of 50 ms lets the deadline be checked while nothing arrives. One read may
  // bring more than was still wanted, so the result can be longer than count.
  while (got.size() < count && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    uint8_t buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file or an error, as after the other end has closed, gives back what came so far.
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// The assertion leaves this helper and not the test that called it. The few bytes of a request are
// expected to go out in one write.
void send(int fd, const Bytes& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(PortLoop, AnswersARequestOnThePseudoTerminalAndRecordsWhatArrived) {
  const std::string bytes_path = temp_path("bytes");
  const std::string times_path = temp_path("times");
  {
    // Declared before served, so the loop's thread has ended by the time the record is destroyed.
    ByteRecord record;
    std::string error;
    ASSERT_TRUE(record.open_bytes(bytes_path, error)) << error;
    ASSERT_TRUE(record.open_times(times_path, error)) << error;
    ServedPty served({.fast = true}, &record);
    int slave = served.open_slave();
    ASSERT_GE(slave, 0);
    send(slave, kVoiceRequest);
    Bytes dump = read_bytes(slave, kVoiceDumpSize, std::chrono::seconds(5));
    ASSERT_EQ(dump.size(), kVoiceDumpSize);
    EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 4), (Bytes{0xF0, 0x43, 0x00, 0x04}));
    EXPECT_EQ(dump.back(), 0xF7);
    // The record is written as the bytes arrive, while the loop still runs.
    EXPECT_EQ(file_text(bytes_path), std::string(kVoiceRequest.begin(), kVoiceRequest.end()));
    std::istringstream lines(file_text(times_path));
    std::vector<std::string> bytes_timed;
    int64_t at = 0;
    std::string hex;
    // Each line holds a time and one byte in hex; the times are checked just for not being
    // negative.
    while (lines >> at >> hex) {
      EXPECT_GE(at, 0);
      bytes_timed.push_back(hex);
    }
    EXPECT_EQ(bytes_timed, (std::vector<std::string>{"F0", "43", "20", "04", "F7"}));
    ::close(slave);
  }
  std::remove(bytes_path.c_str());
  std::remove(times_path.c_str());
}

TEST(PortLoop, KeepsTheWireRate) {
  ServedPty served({});
  int slave = served.open_slave();
  ASSERT_GE(slave, 0);
  // Taken before the request is sent, so a delay can lengthen the measured time but not shorten
  // it. The 45 bytes need at least 45 * 320 = 14400 us.
  const auto asked = Clock::now();
  send(slave, kSetupRequest);
  Bytes dump = read_bytes(slave, kSetupDumpSize, std::chrono::seconds(2));
  const auto took_us =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
  ASSERT_EQ(dump.size(), kSetupDumpSize);
  EXPECT_GE(took_us, static_cast<int64_t>(dump.size()) * kByteTimeUs);
  ::close(slave);
}

TEST(PortLoop, WaitsForTheSlaveToComeBackAfterItIsClosed) {
  ServedPty served({.fast = true});
  for (int run = 0; run < 3; ++run) {
    int slave = served.open_slave();
    ASSERT_GE(slave, 0);
    send(slave, kVoiceRequest);
    EXPECT_EQ(read_bytes(slave, kVoiceDumpSize, std::chrono::seconds(5)).size(), kVoiceDumpSize)
        << "run " << run;
    ::close(slave);
    // Gives the loop time to notice that the slave is gone before it is opened again.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(served.loop().bytes_received(), 3 * kVoiceRequest.size());
}

TEST(PortLoop, DropsAnAnswerNobodyIsThereToHear) {
  // At the wire rate the dump lasts about 14 ms, so most of it is still to come when the slave
  // closes after the first read.
  ServedPty served({});
  int slave = served.open_slave();
  ASSERT_GE(slave, 0);
  send(slave, kSetupRequest);
  ASSERT_FALSE(read_bytes(slave, 1, std::chrono::milliseconds(500)).empty());
  ::close(slave);
  // The rest of the dump falls due while the slave is closed and goes nowhere.
  // Waits until the dropping has gone on and then stopped for a while.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  uint64_t dropped = 0;
  int quiet_rounds = 0;
  while (quiet_rounds < 5 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t now_dropped = served.loop().bytes_dropped();
    // A count of 0 does not pass for quiet, because the dropping may not have begun. Five equal
    // rounds of 20 ms mean that it has ended.
    quiet_rounds = (now_dropped > 0 && now_dropped == dropped) ? quiet_rounds + 1 : 0;
    dropped = now_dropped;
  }
  EXPECT_GT(served.loop().bytes_dropped(), 0u);
  slave = served.open_slave();
  ASSERT_GE(slave, 0);
  send(slave, kSetupRequest);
  // Only the new answer arrives: nothing of the old one was kept for it.
  Bytes answer = read_bytes(slave, kSetupDumpSize + 1, std::chrono::milliseconds(1000));
  // The read asks for one byte more than the dump has, so a leftover byte would make the answer
  // differ; without one it waits out its full second.
  EXPECT_EQ(answer, SimulatedTx81z().system_setup_dump());
  ::close(slave);
}

// A device path the simulator is given: set raw, so that dump bytes such as
// 0D and 0A pass unchanged and nothing is echoed back.
TEST(PortLoop, ServesADevicePathSetRaw) {
  PseudoTerminal other_end;  // its slave is the device the simulator opens
  std::string error;
  ASSERT_TRUE(PseudoTerminal::open(other_end, error)) << error;
  // Turns on the translations and the echo first, so that open_device has something to undo. This
  // descriptor stays open until the device is open too.
  int reset = ::open(other_end.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(reset, 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(reset, &cooked), 0);
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ECHO | ICANON;
  ASSERT_EQ(tcsetattr(reset, TCSANOW, &cooked), 0);

  int device = open_device(other_end.slave_path(), error);
  ASSERT_GE(device, 0) << error;
  ::close(reset);
  SimulatedTx81z model({.fast = true});
  PortLoop loop(device, model, nullptr);
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  std::thread serving([&] { EXPECT_EQ(loop.run(stop[0]), 0); });

  send(other_end.master_fd(), kVoiceRequest);
  Bytes dump = read_bytes(other_end.master_fd(), kVoiceDumpSize, std::chrono::seconds(2));
  EXPECT_EQ(dump, SimulatedTx81z().voice_bank_dump());
  // An echo or a second answer would leave further bytes here.
  EXPECT_TRUE(read_bytes(other_end.master_fd(), 1, std::chrono::milliseconds(100)).empty());
  EXPECT_EQ(model.requests_answered(), 1);

  const char byte = 0;
  EXPECT_EQ(::write(stop[1], &byte, 1), 1);
  serving.join();
  ::close(stop[0]);
  ::close(stop[1]);
  ::close(device);
}

}  // namespace
}  // namespace sim
