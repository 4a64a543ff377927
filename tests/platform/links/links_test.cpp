// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/links/alsa_link.h"
#include "platform/links/link_factory.h"
#include "platform/links/serial_link.h"

namespace platform {
namespace {

// The master side of a pseudo-terminal; the link opens the slave by path, as
// the program opens the simulator's.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char path[128];
    if (ptsname_r(master_, path, sizeof path) == 0) slave_path_ = path;
  }
  ~PseudoTerminal() { close_master(); }

  const std::string& slave_path() const { return slave_path_; }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the link wrote, until `count` bytes came or a second passed.
  std::vector<uint8_t> receive(size_t count) {
    std::vector<uint8_t> got;
    while (got.size() < count) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 1000) <= 0) break;
      uint8_t buffer[4096];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  void drain() {
    uint8_t buffer[4096];
    while (::read(master_, buffer, sizeof buffer) > 0) {
    }
  }
  // Reads everything the link wrote until nothing more comes for 100 ms;
  // how many bytes that was.
  size_t drain_all() {
    size_t count = 0;
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, 100) > 0) {
      uint8_t buffer[4096];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      count += static_cast<size_t>(n);
    }
    return count;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

// Reads what the link has, waiting on its descriptor as the MIDI thread does,
// until `count` bytes came or nothing more arrives for a second.
std::vector<uint8_t> read_link(MidiLink& link, size_t count) {
  std::vector<uint8_t> got;
  while (got.size() < count && link.poll_fd() >= 0) {
    pollfd fd{link.poll_fd(), POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) break;
    uint8_t buffer[4096];
    size_t n = link.read(buffer, sizeof buffer, 0);
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

std::vector<uint8_t> every_byte_value() {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

TEST(AlsaPorts, ListsTheNoPortLineWhereThereIsNoSoundCard) {
  std::vector<PortInfo> ports = list_rawmidi_ports();
  if (!ports.empty()) GTEST_SKIP() << "this machine has raw MIDI ports";
  EXPECT_EQ(format_port_list(ports), "No MIDI ports found.\n");
}

TEST(AlsaPorts, FormatsPortsInTheColumnsOfAmidi) {
  std::vector<PortInfo> ports = {
      {true, true, "hw:1,0,0", "UM-ONE MIDI 1"},
      {false, true, "hw:2,0", "Virtual Raw MIDI (16 subdevices)"},
      {true, false, "hw:10,0,1", "Port 2"},
      {true, true, "hw:10,0", "Virtual Raw MIDI"},
      {true, true, "hw:10,12", "Virtual Raw MIDI"},
  };
  EXPECT_EQ(format_port_list(ports),
            "Dir Device    Name\n"
            "IO  hw:1,0,0  UM-ONE MIDI 1\n"
            " O  hw:2,0    Virtual Raw MIDI (16 subdevices)\n"
            "I   hw:10,0,1  Port 2\n"
            "IO  hw:10,0    Virtual Raw MIDI\n"
            "IO  hw:10,12    Virtual Raw MIDI\n");
}

// What "none" is: no link, and nothing wrong.
bool is_none(const LinkChoice& choice) { return !choice.link && choice.error.empty(); }

TEST(LinkFactory, NoneIsNoLinkAndNoError) {
  LinkChoice choice = open_named_link("none");
  EXPECT_TRUE(is_none(choice));
  EXPECT_EQ(choice.link, nullptr);
  EXPECT_EQ(choice.error, "");
}

TEST(LinkFactory, NamesThatCannotBeOpenedGiveOneLineNamingLinkAndReason) {
  char regular[] = "/tmp/links_test_XXXXXX";
  int fd = mkstemp(regular);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"hw:9,0", "patchferry: cannot open MIDI link hw:9,0: No such device"},
      {"hw:9,0,1", "patchferry: cannot open MIDI link hw:9,0,1: No such device"},
      {"hw:CARD=NoSuchCard,DEV=0",
       "patchferry: cannot open MIDI link hw:CARD=NoSuchCard,DEV=0: No such device"},
      {"/dev/no-such-midi",
       "patchferry: cannot open MIDI link /dev/no-such-midi: No such file or "
       "directory"},
      {regular, std::string("patchferry: cannot open MIDI link ") + regular +
                    ": not a serial port or MIDI device"},
      {"/tmp", "patchferry: cannot open MIDI link /tmp: Is a directory"},
      {"midiport", "patchferry: unknown MIDI link midiport"},
      {"", "patchferry: unknown MIDI link "},
  };
  for (const Case& c : cases) {
    LinkChoice choice = open_named_link(c.name);
    EXPECT_EQ(choice.error, c.error) << c.name;
    EXPECT_EQ(choice.link, nullptr) << c.name;
    EXPECT_FALSE(is_none(choice)) << c.name;
  }
  ::unlink(regular);
}

TEST(LinkFactory, DefaultIsNoneWhenThereIsNoPort) {
  if (!list_rawmidi_ports().empty()) GTEST_SKIP() << "this machine has raw MIDI ports";
  LinkChoice choice = open_default_link();
  EXPECT_TRUE(is_none(choice));
  EXPECT_EQ(choice.link, nullptr);
  EXPECT_EQ(choice.error, "");
}

TEST(SerialLink, PseudoTerminalCarriesEveryByteValueBothWaysUnchanged) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.slave_path().empty());
  LinkChoice choice = open_named_link(pty.slave_path());
  ASSERT_EQ(choice.error, "");
  ASSERT_NE(choice.link, nullptr);
  EXPECT_EQ(choice.warning, "");  // a pseudo-terminal takes any rate
  MidiLink& link = *choice.link;
  EXPECT_EQ(link.name(), pty.slave_path());
  ASSERT_GE(link.poll_fd(), 0);

  // Raw mode: no CR/LF translation, no XON/XOFF, no signal characters, 8 bits.
  const std::vector<uint8_t> bytes = every_byte_value();
  for (uint8_t byte : bytes) link.write(byte);
  EXPECT_EQ(pty.receive(bytes.size()), bytes);
  link.write_bytes(bytes.data(), bytes.size());
  EXPECT_EQ(pty.receive(bytes.size()), bytes);

  uint8_t buffer[16];
  EXPECT_EQ(link.read(buffer, sizeof buffer, 0), 0u);  // nothing waiting: no wait, no failure
  pty.send(bytes);
  EXPECT_EQ(read_link(link, bytes.size()), bytes);
  EXPECT_EQ(link.failure(), "");
  EXPECT_EQ(link.take_notice(), "");
}

TEST(SerialLink, OtherEndClosingFailsTheLinkAndBytesThenGoNowhere) {
  PseudoTerminal pty;
  LinkChoice choice = open_named_link(pty.slave_path());
  ASSERT_NE(choice.link, nullptr);
  MidiLink& link = *choice.link;
  pty.send({0xF0, 0x43});
  pty.close_master();

  std::vector<uint8_t> got = read_link(link, 100);  // ends when the link fails
  EXPECT_LE(got.size(), 2u);
  EXPECT_EQ(link.failure().rfind("MIDI link " + pty.slave_path() + ": disconnected", 0), 0u)
      << link.failure();
  EXPECT_EQ(link.poll_fd(), -1);
  link.write(0xF7);
  uint8_t buffer[16];
  EXPECT_EQ(link.read(buffer, sizeof buffer, 0), 0u);
}

TEST(SerialLink, FullOutputLosesBytesWithoutBlockingAndRecovers) {
  PseudoTerminal pty;
  std::string reason, warning;
  std::unique_ptr<SerialLink> link = SerialLink::open(pty.slave_path(), reason, warning);
  ASSERT_NE(link, nullptr) << reason;

  // Nobody reads the other end: its buffers fill, then bytes are dropped.
  for (int i = 0; i < 200000 && link->bytes_lost() < 1000; ++i) link->write(0x55);
  EXPECT_GE(link->bytes_lost(), 1000u);
  EXPECT_EQ(link->failure(), "");
  EXPECT_NE(link->take_notice(), "");
  EXPECT_EQ(link->take_notice(), "");  // told once

  // Once the other end reads again, bytes get through.
  bool through = false;
  for (int i = 0; i < 100 && !through; ++i) {
    pty.drain();
    uint64_t lost = link->bytes_lost();
    link->write(0x55);
    through = link->bytes_lost() == lost;
    if (!through) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(through);
}

// A write of more than the device takes: what it took arrives, only the rest
// is lost, and the write does not block.
TEST(SerialLink, ManyBytesTheOutputCannotTakeAllOfLoseOnlyTheRest) {
  PseudoTerminal pty;
  std::string reason, warning;
  std::unique_ptr<SerialLink> link = SerialLink::open(pty.slave_path(), reason, warning);
  ASSERT_NE(link, nullptr) << reason;
  const std::vector<uint8_t> bytes(1 << 20, 0x55);
  link->write_bytes(bytes.data(), bytes.size());
  const uint64_t lost = link->bytes_lost();
  EXPECT_GT(lost, 0u);
  EXPECT_LT(lost, bytes.size());
  EXPECT_EQ(pty.drain_all() + lost, bytes.size());
  EXPECT_EQ(link->failure(), "");
}

// The pump hands a link that paces itself bytes ahead of their time; a
// pseudo-terminal or a pipe would pass them on early, a device node (a serial
// port, a raw MIDI port) has a wire of its own.
TEST(SerialLink, OnlyADeviceNodeOtherThanAPseudoTerminalPacesItself) {
  PseudoTerminal pty;
  char fifo[] = "/tmp/links_test_fifo_XXXXXX";
  int fd = mkstemp(fifo);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::unlink(fifo);
  ASSERT_EQ(mkfifo(fifo, 0600), 0);
  const std::vector<std::pair<std::string, bool>> cases = {
      {pty.slave_path(), false}, {fifo, false}, {"/dev/null", true}};
  for (const auto& [path, paces_itself] : cases) {
    std::string reason, warning;
    std::unique_ptr<SerialLink> link = SerialLink::open(path, reason, warning);
    ASSERT_NE(link, nullptr) << path << ": " << reason;
    EXPECT_EQ(link->paces_itself(), paces_itself) << path;
  }
  ::unlink(fifo);
}

}  // namespace
}  // namespace platform
