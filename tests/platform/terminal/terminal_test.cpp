// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal platform on a pseudo-terminal: what it sends, how it reads
// keys, and that every way out gives the terminal back as it was.
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/keyboard.h"
#include "platform/links/midi_link.h"

namespace platform {
namespace {

// Runs the terminal platform on a pseudo-terminal and watches it from the other end. The test
// holds the master, where it types keys, sets the size and collects what was sent; the platform
// gets the slave as both input and output, and the terminal modes are read from there. Collecting
// output also removes it, so each check sees just what came since the last one, and tests drain it
// between steps. The slave is not the test's controlling terminal, so a resize brings no signal by
// itself and tests raise SIGWINCH after it. Endings and job control are tried in forked children.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the pair from becoming the test's controlling terminal. If a step fails,
    // slave_ stays -1 and ok() reports it.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    // Kept open for the object's whole life, so the modes can still be read after a child has
    // ended.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    resize(25, 80);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    close_master();
  }
  int slave() const { return slave_; }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }

  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void type(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
  }
  // Everything the program sent so far.
  std::string output() {
    std::string out;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    // Stops after 50 ms of silence, so an empty result means that nothing arrived for that long,
    // and each call costs at least that wait unless the terminal has hung up.
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  void close_master() {
    if (master_ >= 0) close(master_);
    // Marks it closed, so that the destructor does not close the descriptor a second time after a
    // test has hung up.
    master_ = -1;
  }
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Compares the flags and control characters one by one; a comparison of the raw structures could
// also trip over padding bytes.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Waits (really) until the platform has a key, for at most two seconds.
std::optional<PcKey> wait_key(TerminalPlatform& terminal) {
  for (int i = 0; i < 200; ++i) {
    // Looks before it waits, so a key that is already there comes back without delay.
    if (auto key = terminal.poll_key()) return key;
    terminal.idle(10000);
  }
  return std::nullopt;
}

class TerminalPlatformTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on invalid descriptors.
  void SetUp() override { ASSERT_TRUE(pty.ok()); }
  PseudoTerminal pty;
};

TEST_F(TerminalPlatformTest, TakesTheTerminalOverAndGivesItBackAsItWas) {
  const termios before = pty.modes();
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  terminal.console_write("batch line\n");
  // The CR is added by the terminal's own output processing, which is still on; through a pipe the
  // same call writes a bare newline.
  EXPECT_EQ(pty.output(), "batch line\r\n") << "before full screen: plain lines";
  EXPECT_TRUE(same_modes(pty.modes(), before)) << "batch mode leaves the modes alone";

  terminal.enter_full_screen();
  EXPECT_TRUE(terminal.full_screen());
  // Without ICANON keys arrive before Enter is pressed, and without ECHO typed keys do not turn up
  // in output().
  EXPECT_EQ(pty.modes().c_lflag & (ICANON | ECHO), 0u);
  terminal.screen().print_at(2, 3, "\xC9\xCD\xBB");
  terminal.screen().locate(24, 1);
  terminal.present();
  std::string drawn = pty.output();
  EXPECT_TRUE(contains(drawn, "\x1b[2J"));
  EXPECT_TRUE(contains(drawn, "╔═╗"));
  EXPECT_FALSE(contains(drawn, "\x1b[?1049h") || contains(drawn, "\x1b[?47h") ||
               contains(drawn, "\x1b[?1047h"))
      << "no alternate screen";

  terminal.shutdown();
  EXPECT_FALSE(terminal.full_screen());
  EXPECT_TRUE(same_modes(pty.modes(), before));
  std::string last = pty.output();
  EXPECT_EQ(last, "\x1b[0m\x1b[?25h") << "attributes reset, cursor shown, screen left standing";
  terminal.shutdown();
  // A second shutdown sends nothing, so calling it again, or destroying the platform later, does
  // no harm to the screen.
  EXPECT_EQ(pty.output(), "");
}

TEST_F(TerminalPlatformTest, KeysAreReadFromTheTerminal) {
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  terminal.enter_full_screen();
  EXPECT_EQ(terminal.poll_key(), std::nullopt) << "reads never wait";

  // Ctrl+F1 as xterm sends it, where modifier 5 is Ctrl, followed by é as two UTF-8 bytes. Both go
  // in one write, so the second key must be ready as soon as the first is taken.
  pty.type("\x1b[1;5P\xc3\xa9");
  EXPECT_EQ(wait_key(terminal), function_key(1, kCtrlKey));
  EXPECT_EQ(terminal.poll_key(), (PcKey{scan::kCharacter, 0x82, kShiftNone, U'é'}));

  EXPECT_FALSE(terminal.keys_undecided());
  pty.type("\x1b");
  bool undecided = false;
  for (int look = 0; look < 100 && !undecided; ++look) {
    // No poll_key comes between, so keys_undecided has to notice the new byte itself; the loop
    // allows for the time the byte takes to arrive.
    undecided = terminal.keys_undecided();
    if (!undecided) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(undecided) << "a lone ESC may still begin a longer key";
  EXPECT_EQ(wait_key(terminal), kEscKey) << "a lone ESC is the Esc key after its time-out";
  EXPECT_FALSE(terminal.keys_undecided());
}

TEST_F(TerminalPlatformTest, StopSignalIsRecordedAndWakesTheWait) {
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  EXPECT_EQ(terminal.stop_requested(), 0);
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sent to the whole process, so either thread may run the handler. The wake must therefore not
    // depend on the signal interrupting the waiting thread's own system call.
    kill(getpid(), SIGTERM);
  });
  auto start = std::chrono::steady_clock::now();
  // The wait is in microseconds: 20 seconds, against a signal due after about 20 ms.
  terminal.idle(20 * 1000000);
  auto waited = std::chrono::steady_clock::now() - start;
  sender.join();
  EXPECT_EQ(terminal.stop_requested(), SIGTERM);
  EXPECT_LT(waited, std::chrono::seconds(20)) << "the signal ended the wait";
  terminal.idle(20 * 1000000);  // returns at once while a stop is asked
}

TEST_F(TerminalPlatformTest, MidiInputAfterSilenceWakesTheWait) {
  auto link = std::make_unique<ScriptedLink>();
  // Fed before the MIDI thread starts: a scripted link cannot wake it.
  link->feed({0xF0}, RealClock().monotonic_us() + 20000);
  // The platform takes the link over here, with its first byte due 20 ms after it was fed.
  TerminalPlatform terminal(std::move(link), pty.slave(), pty.slave());
  auto start = std::chrono::steady_clock::now();
  terminal.idle(10 * 1000000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
      << "the answer's first byte ended the wait";
}

TEST_F(TerminalPlatformTest, HangupOfTheTerminalAsksToStop) {
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  terminal.enter_full_screen();
  // The kernel sends no SIGHUP for this terminal, as it controls no session of the test. The
  // SIGHUP reported below must come from the platform noticing the hang-up on its descriptor.
  pty.close_master();
  terminal.idle(2 * 1000000);
  EXPECT_EQ(terminal.poll_key(), std::nullopt);
  EXPECT_EQ(terminal.stop_requested(), SIGHUP);
}

// The program's check points until the terminal has been sent something (or
// two seconds): what it was sent.
std::string present_until_output(TerminalPlatform& terminal, PseudoTerminal& pty) {
  std::string out;
  for (int i = 0; i < 200 && out.empty(); ++i) {
    // Called again and again because the notice comes due by the passing of time, not by an event.
    // The output is taken from the terminal here, so callers must check the returned string.
    terminal.present();
    out = pty.output();
    if (out.empty()) terminal.idle(10000);
  }
  return out;
}

// The xterm request to resize the text area, rows before columns, while the notice names columns
// first.
constexpr char kGrowRequest[] = "\x1b[8;25;80t";

TEST_F(TerminalPlatformTest, SmallTerminalShowsANoticeUntilItIsLargeAgain) {
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  terminal.enter_full_screen();
  terminal.screen().print_at(1, 1, "Main Menu");
  terminal.present();
  pty.output();

  pty.resize(20, 70);
  // raise returns after the handler has run, so the next present already knows of the new size.
  raise(SIGWINCH);
  terminal.present();
  EXPECT_EQ(pty.output(), kGrowRequest) << "asked to grow; nothing drawn yet";
  std::string notice = present_until_output(terminal, pty);
  EXPECT_TRUE(contains(notice, "80 x 25"));
  EXPECT_FALSE(contains(notice, "Main Menu"));
  EXPECT_FALSE(contains(notice, kGrowRequest)) << "asked once";

  pty.resize(30, 100);
  raise(SIGWINCH);
  // A terminal large enough again is drawn at this first present, with no wait.
  terminal.present();
  std::string redrawn = pty.output();
  EXPECT_TRUE(contains(redrawn, "\x1b[2J"));
  EXPECT_TRUE(contains(redrawn, "Main Menu"));
}

TEST_F(TerminalPlatformTest, TooSmallAtTheStartTheNoticeWaitsForTheTerminalToGrow) {
  pty.resize(24, 80);
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  terminal.console_write("line\n");
  EXPECT_EQ(pty.output(), "line\r\n") << "batch mode never asks";

  terminal.enter_full_screen();
  terminal.screen().print_at(1, 1, "Main Menu");
  terminal.present();
  EXPECT_EQ(pty.output(), kGrowRequest) << "neither the notice nor the screen yet";

  // No answer: a long wait wakes when the notice is due.
  auto start = std::chrono::steady_clock::now();
  // Asks for 60 seconds, but the platform has to cut the sleep short at the request's deadline, or
  // the notice would come far too late.
  terminal.idle(60 * 1000000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  std::string notice = present_until_output(terminal, pty);
  EXPECT_TRUE(contains(notice, "needs a terminal of 80 x 25"));
  EXPECT_TRUE(contains(notice, "This one is 80 x 24."));
  EXPECT_FALSE(contains(notice, "Main Menu"));

  pty.resize(23, 80);  // still too small: not asked again
  raise(SIGWINCH);
  std::string again = present_until_output(terminal, pty);
  EXPECT_FALSE(contains(again, kGrowRequest));
  EXPECT_TRUE(contains(again, "This one is 80 x 23."));
}

TEST_F(TerminalPlatformTest, ATerminalThatGrowsWithinTheWaitShowsTheScreen) {
  pty.resize(24, 80);
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  terminal.enter_full_screen();
  terminal.screen().print_at(1, 1, "Main Menu");
  terminal.present();
  EXPECT_EQ(pty.output(), kGrowRequest);

  pty.resize(25, 80);  // as a terminal honouring the request does
  raise(SIGWINCH);
  // The signal came before this call, so the wake must be remembered until the wait begins, not
  // lost.
  terminal.idle(60 * 1000000);  // the resize wakes it
  terminal.present();
  std::string drawn = pty.output();
  EXPECT_TRUE(contains(drawn, "Main Menu"));
  EXPECT_FALSE(contains(drawn, "80 x 25"));
}

TEST_F(TerminalPlatformTest, ResizeInBatchModeWakesTheWaitOnlyOnce) {
  TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
  raise(SIGWINCH);
  // Uses up the wake of the resize. No present follows in batch mode, so the wait itself has to
  // clear it.
  terminal.idle(20 * 1000000);
  auto start = std::chrono::steady_clock::now();
  terminal.idle(30000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30))
      << "the wait sleeps again instead of spinning";
}

TEST(TerminalPlatformWithoutTerminal, RefusesFullScreenAndWritesConsoleLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    // A pipe is not a terminal. The inner scope destroys the platform before the read, so whatever
    // its destructor wrote would show up there as well.
    TerminalPlatform terminal(nullptr, fds[0], fds[1]);
    EXPECT_THROW(terminal.enter_full_screen(), TerminalUnavailable);
    terminal.console_write("sent\n");
  }
  char buffer[16] = {};
  // Five bytes are the line alone: no CR, and no escape sequences from the refused full screen or
  // the destructor.
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "sent\n");
  close(fds[0]);
  close(fds[1]);
}

// Whether reads of the terminal return at once: the flag is the open file's,
// which the shell (here the test) shares with the program.
bool reads_never_wait(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// Waits for the child to stop (or to have ended); false after two seconds.
bool wait_stopped(pid_t child) {
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    // WUNTRACED reports a stopped child as well as an ended one. An ended child is reaped here and
    // gives false.
    pid_t got = waitpid(child, &status, WNOHANG | WUNTRACED);
    if (got == child) return WIFSTOPPED(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Stopped from outside and continued, as a shell's job control does it, the
// program gives the terminal back while it is stopped, and afterwards has it
// raw again, draws the whole screen anew and still answers its keys.
TEST_F(TerminalPlatformTest, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  const termios before = pty.modes();
  const bool waited_before = reads_never_wait(pty.slave());
  // SIGTSTP can be caught, so the program can tidy up before it stops. SIGSTOP cannot, so there it
  // has to recover after the continue alone.
  for (int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(stop);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Built after the fork, since threads of the parent do not exist in the child.
      TerminalPlatform terminal(std::make_unique<ScriptedLink>(), pty.slave(), pty.slave());
      terminal.enter_full_screen();
      terminal.screen().print_at(4, 55, "Main Menu");
      for (;;) {  // the program's check points, until F10 or a stop signal
        auto key = terminal.poll_key();
        if (key == function_key(10) || terminal.stop_requested() != 0) break;
        terminal.present();
        terminal.idle(1000000);
      }
      terminal.shutdown();
      // _exit skips the test framework's exit handlers, which belong to the parent. Code 0 means
      // F10 was read, 5 that a stop signal ended the loop.
      _exit(terminal.stop_requested() == 0 ? 0 : 5);
    }
    std::string drawn;
    // Pieces are added up because the text may be split between two reads.
    for (int i = 0; i < 100 && !contains(drawn, "Main Menu"); ++i) drawn += pty.output();
    ASSERT_TRUE(contains(drawn, "Main Menu"));
    ASSERT_FALSE(same_modes(pty.modes(), before));

    kill(child, stop);
    ASSERT_TRUE(wait_stopped(child));
    if (stop == SIGTSTP) {
      EXPECT_TRUE(same_modes(pty.modes(), before)) << "stopped with the terminal given back";
      EXPECT_EQ(reads_never_wait(pty.slave()), waited_before);
      EXPECT_TRUE(contains(pty.output(), "\x1b[0m\x1b[?25h"));
    } else {
      // Stopped without a word: the shell puts its own modes back.
      tcsetattr(pty.slave(), TCSANOW, &before);
      // The flag belongs to the open file shared across the fork, so clearing it here clears it
      // for the child too, which must set it again.
      fcntl(pty.slave(), F_SETFL, fcntl(pty.slave(), F_GETFL) & ~O_NONBLOCK);
      pty.output();
    }
    kill(child, SIGCONT);
    std::string redrawn;
    for (int i = 0; i < 100 && !contains(redrawn, "Main Menu"); ++i) redrawn += pty.output();
    EXPECT_TRUE(contains(redrawn, "\x1b[2J")) << "the whole screen drawn anew";
    EXPECT_TRUE(contains(redrawn, "Main Menu"));
    EXPECT_EQ(pty.modes().c_lflag & (ICANON | ECHO), 0u) << "raw again";
    EXPECT_TRUE(reads_never_wait(pty.slave()));

    pty.type("\x1b[21~");  // F10
    // A status of -1 does not count as exited (its low seven bits are not 0), so a child still
    // running after the loop is killed and reaped below.
    int status = -1;
    for (int i = 0; i < 200 && waitpid(child, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "F10 did not end the program";
    }
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_TRUE(same_modes(pty.modes(), before));
    EXPECT_EQ(reads_never_wait(pty.slave()), waited_before);
    // Emptied so that an old "Main Menu" cannot satisfy the next round's search.
    pty.output();
  }
}

// A program that ends without shutdown (a crash, exit() from anywhere) still
// leaves the terminal's modes as they were.
TEST_F(TerminalPlatformTest, EveryWayOutRestoresTheModes) {
  enum class Ending { kExit, kAbort, kFault };
  const termios before = pty.modes();
  for (Ending ending : {Ending::kExit, Ending::kAbort, Ending::kFault}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TerminalPlatform terminal(nullptr, pty.slave(), pty.slave());
      terminal.enter_full_screen();
      // exit does not destroy local objects, so the modes must come back without the platform's
      // destructor. abort skips exit handlers as well, which leaves the signal's own handling.
      if (ending == Ending::kExit) std::exit(3);
      if (ending == Ending::kAbort) std::abort();
      raise(SIGILL);
      _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(same_modes(pty.modes(), before)) << "ending " << static_cast<int>(ending);
    if (ending == Ending::kAbort) {
      // The child must still die of SIGABRT: restoring the modes may not swallow the signal or
      // replace it with an exit code.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    } else if (ending == Ending::kExit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    }
    pty.output();
  }
}

}  // namespace
}  // namespace platform
