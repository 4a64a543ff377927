// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Every test runs in a fresh temporary directory, with no fault injected.
class DosFilesTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X's, so the pattern has to be a writable array. The
  // names in the tests are relative, hence the change of working directory; that belongs to the
  // whole process, and TearDown has to put it back.
  void SetUp() override {
    char pattern[] = "/tmp/patchferry-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  // The injector is process-wide too and must not outlast the test. The directory is left before
  // it is deleted, and the error code keeps a failed clean-up from throwing.
  void TearDown() override {
    set_fault_injector(nullptr);
    fs::current_path(old_dir_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Uses a plain stream and not the code under test, so injected faults do not touch it. The
  // temporary stream closes the file at the end of the statement.
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in the current directory, sorted.
  static std::vector<std::string> names(const std::string& where = ".") {
    // Hidden names are listed as well, so a temporary file left behind would be noticed. Sorting
    // is needed because the iterator promises no order.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(where)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The code of the DiskError that `action` throws, or -1.
  template <typename F>
  static int code_of(F action) {
    // Nothing thrown has to be -1, since 0 is a code that a DiskError can carry. Any other
    // exception passes through and fails the test.
    try {
      action();
    } catch (const DiskError& error) {
      return error.code;
    }
    return -1;
  }
  // The injector returns the errno an operation is to fail with, or 0 to let it go ahead. It
  // captures by value because it is called long after this function has returned.
  static void fail_on(FileOp failing, int errno_value) {
    set_fault_injector(
        [=](FileOp op, const std::string&) { return op == failing ? errno_value : 0; });
  }

  std::string dir_;
  fs::path old_dir_;
};

// ---- the errno table ----

TEST_F(DosFilesTest, EveryErrnoHasItsDosCode) {
  // Gives sub/missing.txz a directory that exists, in contrast to nodir/missing.txz.
  fs::create_directory("sub");
  struct Case {
    int errno_value;
    const char* path;
    int code;
  };
  // ENOENT is the errno here whose code depends on the path: 53 when the directory is there and
  // only the name is missing, 76 when the directory is missing. The last three have no DOS code of
  // their own and give 0.
  const Case cases[] = {
      {ENOENT, "sub/missing.txz", 53},
      {ENOENT, "missing.txz", 53},
      {ENOENT, "nodir/missing.txz", 76},
      {ENOTDIR, "sub/x", 76},
      {ENAMETOOLONG, "x", 64},
      {EINVAL, "x", 64},
      {EILSEQ, "x", 64},
      {ELOOP, "x", 64},
      {ENOSPC, "x", 61},
      {EDQUOT, "x", 61},
      {EFBIG, "x", 61},
      {EIO, "x", 57},
      {ENOMEDIUM, "x", 71},
      {ENXIO, "x", 71},
      {ENODEV, "x", 71},
      {ESTALE, "x", 71},
      {ETIMEDOUT, "x", 71},
      {EACCES, "x", 70},
      {EPERM, "x", 70},
      {ETXTBSY, "x", 70},
      {EROFS, "x", 73},
      {EISDIR, "x", 75},
      {EBUSY, "x", 0},
      {EMFILE, "x", 0},
      {EBADF, "x", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_code_for(c.errno_value, c.path), c.code)
        << std::strerror(c.errno_value) << " on " << c.path;
  }
}

TEST_F(DosFilesTest, RealFailuresAreClassified) {
  write("plain", "x");
  fs::create_directory("sub");
  EXPECT_EQ(code_of([] { ReadFile("MISSING.TXZ"); }), 53);
  EXPECT_EQ(code_of([] { ReadFile("NODIR\\BANK.TXZ"); }), 76);
  // A regular file used as a directory fails with ENOTDIR, which counts as a missing path just
  // like NODIR above.
  EXPECT_EQ(code_of([] { ReadFile("plain/BANK.TXZ"); }), 76);
  // 300 characters are more than the 255 that Linux file systems usually allow for one name.
  EXPECT_EQ(code_of([] { ReadFile(std::string(300, 'A')); }), 64);
  // The length is given because the literal would otherwise end at its zero byte. A C call would
  // open BA instead, so the name has to be refused as a whole.
  EXPECT_EQ(code_of([] { ReadFile(std::string("BA\0NK", 5)); }), 64);
  EXPECT_EQ(code_of([] { ReadFile("sub"); }), 75);
  // SUB is first matched to the directory sub; otherwise this would be a missing file, 53.
  EXPECT_EQ(code_of([] { TextReader("SUB"); }), 75);
  EXPECT_EQ(code_of([] { ReplaceFile("sub"); }), 75);
  EXPECT_EQ(code_of([] { remove_file("sub"); }), 75);
  EXPECT_EQ(code_of([] { remove_file("GONE.TXZ"); }), 53);
}

// A working directory that has been removed can still be looked at, but
// nothing can be made in it: a missing name there is a missing path.
TEST_F(DosFilesTest, AMissingNameInARemovedWorkingDirectoryIsAMissingPath) {
  fs::create_directory("gone");
  fs::current_path("gone");
  // Removed by its absolute path while it is still the working directory, which Linux allows.
  fs::remove(dir_ + "/gone");
  EXPECT_EQ(dos_code_for(ENOENT, "BANK.TXZ"), 76);
  EXPECT_EQ(code_of([] { ReadFile("BANK.TXZ"); }), 76);
  EXPECT_EQ(code_of([] { ReplaceFile("BANK.TXZ"); }), 76);
  fs::current_path(dir_);
}

// ---- DOS names ----

TEST_F(DosFilesTest, NamesResolveIgnoringCaseWhenUnambiguous) {
  fs::create_directories("Banks/old");
  write("Banks/old/voice1.txz", "v");
  write("exact.txz", "lower");
  write("EXACT.TXZ", "upper");
  // Neither twin is spelled TWIN.TXZ, so two files match equally well and none is chosen; opening
  // that name then fails with 53. These pairs need a file system that tells upper case from lower.
  write("twin.txz", "1");
  write("Twin.txz", "2");
  struct Case {
    const char* typed;
    const char* resolved;
  };
  // Backslashes become slashes and the parts are matched one after the other. In BANKS\NEW\X.TXZ
  // the first part is found as Banks; NEW matches nothing, so it and all that follows stay as
  // typed.
  const Case cases[] = {
      {"BANKS\\OLD\\VOICE1.TXZ", "Banks/old/voice1.txz"},
      {"banks/OLD/Voice1.TXZ", "Banks/old/voice1.txz"},
      {"EXACT.TXZ", "EXACT.TXZ"},  // the name as typed wins
      {"exact.txz", "exact.txz"},
      {"TWIN.TXZ", "TWIN.TXZ"},                  // two candidates: left as typed
      {"BANKS\\NEW\\X.TXZ", "Banks/NEW/X.TXZ"},  // resolved as far as it exists
      {"BANKS\\", "Banks/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_name(c.typed), c.resolved) << c.typed;

  EXPECT_EQ(resolve_name(dir_ + "/BANKS/OLD"), dir_ + "/Banks/old");
  EXPECT_EQ(code_of([] { ReadFile("TWIN.TXZ"); }), 53);
  uint8_t byte = 0;
  ReadFile("banks\\old\\VOICE1.TXZ").read_at(0, &byte, 1);
  EXPECT_EQ(byte, 'v');
}

// A typed name that a file has is that file, even where the upper-cased DOS
// name is another file's; the DOS name is opened only when no file has the
// name as typed.
TEST_F(DosFilesTest, TypedNamesOpenTheFileOfThatNameFirst) {
  write("bank.syx", "lower");
  write("BANK.SYX", "upper");
  write("voice.syx", "v");
  fs::create_directories("Banks");
  write("Banks/x.syx", "x");
  write("Banks/X.SYX", "X");
  struct Case {
    const char* typed;
    const char* resolved;
  };
  // The order of choice is the name as typed, then its upper-cased form, then a single match
  // ignoring case. Voice.SYX gets to the third step, because neither Voice.SYX nor VOICE.SYX
  // exists. When nothing matches, as with missing.syx, the upper-cased name is the result.
  const Case cases[] = {
      {"bank.syx", "bank.syx"},        {"BANK.SYX", "BANK.SYX"},
      {"Bank.syx", "BANK.SYX"},    // neither as typed: the DOS name
      {"Voice.SYX", "voice.syx"},  // the one match ignoring case
      {"banks\\x.syx", "Banks/x.syx"}, {"banks/X.syx", "Banks/X.SYX"},
      {"missing.syx", "MISSING.SYX"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_typed_name(c.typed), c.resolved) << c.typed;
}

TEST_F(DosFilesTest, ADirectoryIsCheckedForWritingFilesInIt) {
  fs::create_directories("Backups");
  write("file.txt", "");
  // Returns the errno itself instead of the DOS code, with 0 meaning that the check passed.
  const auto errno_of = [](const std::string& name) {
    try {
      check_writable_directory(name);
    } catch (const DiskError& error) {
      return error.errno_value;
    }
    return 0;
  };
  // An empty name stands for the current directory.
  EXPECT_EQ(errno_of(""), 0);
  EXPECT_EQ(errno_of("backups"), 0);
  EXPECT_EQ(errno_of("BACKUPS\\"), 0);
  EXPECT_EQ(errno_of("missing"), ENOENT);
  EXPECT_EQ(errno_of("missing/deeper"), ENOENT);
  EXPECT_EQ(errno_of("file.txt"), ENOTDIR);
  EXPECT_EQ(errno_of("file.txt/sub"), ENOTDIR);
  // Permission bits do not stop root, so EACCES can only be expected for other users.
  if (geteuid() != 0) {
    fs::permissions("Backups", fs::perms(0555));
    EXPECT_EQ(errno_of("backups"), EACCES);
    fs::permissions("Backups", fs::perms(0755));
  }
}

// ---- reading ----

TEST_F(DosFilesTest, ReadAtZeroFillsPastTheEnd) {
  // The length is given so that the zero byte at the end is written too.
  write("bank.txz", std::string("\xF0\x43\x00", 3));
  ReadFile file("BANK.TXZ");
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.length(), 3);
  // Filled with 9, so that any zero found later was put there by read_at. Reading 5 bytes from
  // offset 1 of a 3-byte file yields 0x43 and 0x00, a count of 2, and three cells filled with
  // zero.
  uint8_t buffer[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(file.read_at(1, buffer, 5), 2u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{0x43, 0, 0, 0, 0}));
  EXPECT_EQ(file.read_at(100, buffer, 2), 0u);
  EXPECT_EQ(buffer[0], 0);
  file.close();
  file.close();  // closing twice does nothing
  EXPECT_FALSE(file.is_open());
  // A read after closing does throw: the 0 is the code in the DiskError, and -1 would mean that
  // nothing was thrown.
  EXPECT_EQ(code_of([&] { file.read_at(0, buffer, 1); }), 0);
}

TEST_F(DosFilesTest, TextReaderReadsLinesOfEitherEnding) {
  // Both line endings, an empty line and a last line without an ending. That makes four lines, and
  // no empty fifth one after the last.
  write("list.txt", "one\r\ntwo\n\nlast");
  TextReader reader("LIST.TXT");
  std::vector<std::string> lines;
  while (!reader.at_end()) lines.push_back(reader.read_line());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
  // Reading on past the end gives an empty line and does not throw.
  EXPECT_EQ(reader.read_line(), "");
}

TEST_F(DosFilesTest, InjectedFaultsFailReadingOperations) {
  write("bank.txz", "data");
  fail_on(FileOp::kOpenRead, EIO);
  EXPECT_EQ(code_of([] { ReadFile("BANK.TXZ"); }), 57);
  EXPECT_EQ(code_of([] { TextReader("BANK.TXZ"); }), 57);
  // Replaces the fault on opening, so both files below open normally and the error comes only from
  // the calls that read. Asking for the length counts as reading too.
  fail_on(FileOp::kRead, ENXIO);
  ReadFile file("bank.txz");
  uint8_t byte;
  EXPECT_EQ(code_of([&] { file.read_at(0, &byte, 1); }), 71);
  EXPECT_EQ(code_of([&] { file.length(); }), 71);
  TextReader reader("bank.txz");
  EXPECT_EQ(code_of([&] { reader.read_line(); }), 71);
  fail_on(FileOp::kRemove, EROFS);
  EXPECT_EQ(code_of([] { remove_file("BANK.TXZ"); }), 73);
  set_fault_injector(nullptr);
  remove_file("BANK.TXZ");
  EXPECT_TRUE(names().empty());
}

// ---- replacing ----

TEST_F(DosFilesTest, ReplaceFileReplacesTheMatchingFileOnCommit) {
  write("bank.txz", "old contents");
  // A mode unlike the usual default for new files, so the check at the end shows that it was taken
  // over from the old file.
  fs::permissions("bank.txz", fs::perms(0640));
  {
    // The inner block makes sure the destructor has run before the directory is listed.
    ReplaceFile out("BANK.TXZ");
    EXPECT_EQ(out.target(), "bank.txz");
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    out.write(bytes, 5);
    const uint8_t header[] = {0xF0, 0x43};
    // Overwrites the first two of the five bytes already written, which leaves F0 43 03 04 05; the
    // file does not get longer.
    out.write_at(0, header, 2);
    EXPECT_EQ(contents("bank.txz"), "old contents");  // untouched until commit
    out.commit();
  }
  EXPECT_EQ(contents("bank.txz"), std::string("\xF0\x43\x03\x04\x05", 5));
  EXPECT_EQ(names(), std::vector<std::string>{"bank.txz"});
  EXPECT_EQ(fs::status("bank.txz").permissions() & fs::perms::all, fs::perms(0640));
}

TEST_F(DosFilesTest, ReplaceFileCreatesANewFileUnderTheNameAsTyped) {
  fs::create_directory("banks");
  {
    // BANKS matches the existing directory, but NEW.TXZ matches no file, so the new file keeps the
    // capitals that were typed.
    ReplaceFile out("BANKS\\NEW.TXZ");
    const uint8_t byte = 0xF0;
    out.write(&byte, 1);
    out.commit();
  }
  EXPECT_EQ(names("banks"), std::vector<std::string>{"NEW.TXZ"});
  EXPECT_EQ(code_of([] { ReplaceFile("NODIR\\NEW.TXZ"); }), 76);
}

TEST_F(DosFilesTest, ReplaceFileWithoutCommitLeavesTheOldFile) {
  write("bank.txz", "old");
  {
    // Goes out of scope without a commit, so its destructor has to delete the temporary file.
    ReplaceFile out("bank.txz");
    const uint8_t bytes[] = {1, 2, 3};
    out.write(bytes, 3);
  }
  EXPECT_EQ(contents("bank.txz"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"bank.txz"});
}

TEST_F(DosFilesTest, ReplaceFileFailingAtAnyStepKeepsTheOldFileAndNoTemporary) {
  struct Case {
    FileOp op;
    int errno_value;
    int code;
  };
  // The steps of a save in the order they happen, each failing with a different errno so that the
  // code also tells which fault came through.
  const Case cases[] = {
      {FileOp::kCreate, EACCES, 70}, {FileOp::kWrite, ENOSPC, 61}, {FileOp::kSync, EIO, 57},
      {FileOp::kClose, EDQUOT, 61},  {FileOp::kRename, EROFS, 73},
  };
  for (const Case& c : cases) {
    // Writes the old file afresh in each round. The injector of the round before is still set
    // here, but this helper does not go through it.
    write("bank.txz", "old");
    fail_on(c.op, c.errno_value);
    // The object lives inside the lambda, so the exception has already destroyed it and its
    // temporary file when the checks below run.
    int code = code_of([] {
      ReplaceFile out("BANK.TXZ");
      const uint8_t bytes[] = {1, 2, 3};
      out.write(bytes, 3);
      out.write_at(0, bytes, 1);
      out.commit();
    });
    EXPECT_EQ(code, c.code) << static_cast<int>(c.op);
    EXPECT_EQ(contents("bank.txz"), "old") << static_cast<int>(c.op);
    EXPECT_EQ(names(), std::vector<std::string>{"bank.txz"}) << static_cast<int>(c.op);
  }
}

// Kept old files: the name is taken only while no file has it, also when
// another writer takes it between the start and the commit.
TEST_F(DosFilesTest, AFileWrittenKeepingOldFilesNeverReplacesOne) {
  using OldFile = ReplaceFile::OldFile;
  const uint8_t bytes[] = {0xF0, 0xF7};
  const auto errno_of = [](auto action) {
    try {
      action();
    } catch (const DiskError& error) {
      return error.errno_value;
    }
    return 0;
  };
  write("old.syx", "old");
  // The link points to nothing, so a test for existence that follows links would call the name
  // free. The name is taken all the same.
  fs::create_symlink("nowhere.syx", "link.syx");
  // OLD.SYX has to be matched to old.syx before the check, or a second file differing only in case
  // would be made.
  for (const char* name : {"old.syx", "OLD.SYX", "link.syx"}) {
    EXPECT_EQ(errno_of([&] { ReplaceFile out(name, OldFile::kKeep); }), EEXIST) << name;
  }
  EXPECT_EQ(contents("old.syx"), "old");

  {
    // Both start while the name is still free, so the check at the start cannot tell them apart.
    // The commit itself has to refuse a name that is taken by then.
    ReplaceFile first("new.syx", OldFile::kKeep);
    ReplaceFile second("new.syx", OldFile::kKeep);
    first.write(bytes, 2);
    second.write(bytes, 1);
    first.commit();
    EXPECT_EQ(errno_of([&] { second.commit(); }), EEXIST);
  }
  EXPECT_EQ(contents("new.syx"), "\xF0\xF7");
  {
    ReplaceFile out("late.syx", OldFile::kKeep);
    out.write(bytes, 2);
    // The same race, with a writer that does not use ReplaceFile at all.
    write("late.syx", "another program's");
    EXPECT_EQ(errno_of([&] { out.commit(); }), EEXIST);
  }
  EXPECT_EQ(contents("late.syx"), "another program's");
  EXPECT_EQ(names(), (std::vector<std::string>{"late.syx", "link.syx", "new.syx", "old.syx"}));
}

TEST_F(DosFilesTest, ReplaceFileRefusesAWriteProtectedFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  write("bank.txz", "old");
  fs::permissions("bank.txz", fs::perms(0444));
  // Renaming over a file needs write permission only for its directory, so a replacement would go
  // through if the permission of the file itself were not checked.
  EXPECT_EQ(code_of([] { ReplaceFile("BANK.TXZ"); }), 70);
  EXPECT_EQ(contents("bank.txz"), "old");
}

// ---- files that are not regular files ----

// A FIFO or a device is never opened for reading (opening a FIFO could wait
// for a writer, reading one fails) and never replaced by a regular file.
TEST_F(DosFilesTest, AFifoOrADeviceIsNeitherReadNorReplaced) {
  ASSERT_EQ(::mkfifo("fifo.txz", 0666), 0);
  // A link to a device, so the kind of file has to be judged by what the link leads to.
  fs::create_symlink("/dev/null", "mynull.txz");
  for (const std::string name : {"FIFO.TXZ", "MYNULL.TXZ", "/dev/null"}) {
    // The object needs a name of its own: ReadFile(name); would declare a new variable called name
    // and open nothing.
    EXPECT_EQ(code_of([&] { ReadFile file(name); }), dos_error::kNotARegularFile) << name;
    EXPECT_EQ(code_of([&] { TextReader reader(name); }), dos_error::kNotARegularFile) << name;
  }
  // /dev/null itself is not tried here, since a replacement that went through while running as
  // root would hit the system's own device.
  for (const std::string name : {"FIFO.TXZ", "MYNULL.TXZ"}) {
    EXPECT_EQ(code_of([&] {
                ReplaceFile out(name);
                const uint8_t bytes[] = {1, 2, 3};
                out.write(bytes, 3);
                out.commit();
              }),
              dos_error::kNotARegularFile)
        << name;
  }
  EXPECT_TRUE(fs::is_fifo("fifo.txz"));
  // The link has to be still a link: a rename onto its name would have put a regular file in its
  // place.
  EXPECT_TRUE(fs::is_symlink("mynull.txz"));
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo.txz", "mynull.txz"}));
}

// ---- temporary files left by a killed writer ----

// The pid of a process that has ended.
pid_t ended_pid() {
  // The child leaves through _exit, which skips the exit handlers and the stream buffers copied
  // from the test. It has to be waited for, because a process that has ended but was not collected
  // still holds its pid.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(DosFilesTest, ASaveRemovesTemporaryFilesWhoseWriterNoLongerRuns) {
  const std::string gone = std::to_string(ended_pid());
  // The parent of the test serves as a process that is surely not this one and is taken to be
  // still running.
  const std::string running = std::to_string(::getppid());
  const std::string ours = std::to_string(::getpid());
  // A temporary name is a dot, the name of the target, .patchferry-, the pid of the writer, a
  // dash, a number and .tmp. In the third one the target has a dash and dots itself, so the name
  // cannot be split at the first of either.
  const std::vector<std::string> leftovers = {
      ".BANK.TXZ.patchferry-" + gone + "-1.tmp",
      ".OTHER.TXZ.patchferry-" + gone + "-12.tmp",  // another file's, in the same directory
      ".MY-BANK.1.patchferry-" + gone + "-3.tmp",
  };
  // The last two have a fitting name and a pid that has ended; only the kind of file saves them.
  // They must stay last, because the loop below counts on it.
  const std::vector<std::string> kept = {
      ".BANK.TXZ.patchferry-" + running + "-1.tmp",  // its writer may still be at work
      ".BANK.TXZ.patchferry-" + ours + "-9.tmp",
      // Other programs' files, without our mark, whatever their pattern.
      ".thesis." + gone + "-1.tmp", ".BANK.TXZ." + gone + "-1.tmp",
      "BANK.TXZ.patchferry-" + gone + "-1.tmp",  // not hidden
      ".patchferry-" + gone + "-1.tmp",          // no name before the mark
      ".BANK.TXZ.patchferry-" + gone + ".tmp", ".BANK.TXZ.patchferry-" + gone + "-1.tmp.bak",
      ".BANK.TXZ.patchferry-" + gone + "-x.tmp", ".BANK.TXZ.patchferry-x" + gone + "-1.tmp",
      ".LINK.TXZ.patchferry-" + gone + "-1.tmp",  // a symbolic link, not a file of ours
      ".DIR.TXZ.patchferry-" + gone + "-1.tmp",   // a directory
  };
  for (const std::string& name : leftovers) write(name, "half a bank");
  // Leaves out the last two names, which are made as a link and a directory just below.
  for (size_t i = 0; i + 2 < kept.size(); ++i) write(kept[i], "x");
  fs::create_symlink("bank.txz", kept[kept.size() - 2]);
  fs::create_directory(kept.back());
  fs::create_directory("sub");
  // A save clears only the directory of its target, so the same name in sub has to survive.
  write("sub/" + leftovers[0], "another directory's");

  ReplaceFile out("BANK.TXZ");
  const uint8_t bytes[] = {0xF0, 0xF7};
  out.write(bytes, 2);
  out.commit();

  std::vector<std::string> expected = kept;
  expected.push_back("BANK.TXZ");
  expected.push_back("sub");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(names("sub"), std::vector<std::string>{leftovers[0]});
}

// ---- wildcards ----

TEST(WildcardMatch, DosPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "bank.txz", true},
      {"*.*", "readme", true},
      {"*", "readme", true},
      {"*", "bank.txz", true},
      {"", "anything.at.all", true},
      {"*.", "readme", true},
      {"*.", "bank.txz", false},
      {"*.TXZ", "bank.txz", true},
      {"*.txz", "BANK.TXZ", true},
      {"*.txz", "bank.txz.bak", false},
      {"*.txz", "my.long.bank.txz", true},
      {"BANK?.TXZ", "bank1.txz", true},
      {"BANK?.TXZ", "bank12.txz", false},
      {"BANK????.TXZ", "bank.txz", true},
      {"BANK*", "bank1.txz", true},
      {"BANK.*", "bank", true},
      {"BANK.*", "banks", false},
      {"?", "a", true},
      {"??", "a", true},
      {"B*N", "bank", false},
      {"B*K", "book", true},
      {"*; rm -rf ~", "bank.txz", false},
      {"bank.txz", "BANK.TXZ", true},
      {"bank.txz", "bank.txz2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(WildcardMatch, ManyStarsOnALongNameAnswerQuickly) {
  // The x occurs nowhere in the name. A matcher that tried every way of dividing 250 letters among
  // 40 stars would practically never finish.
  EXPECT_FALSE(wildcard_match(std::string(40, '*') + "x", std::string(250, 'a')));
}

// ---- the directory lister ----

class DirectoryListingTest : public DosFilesTest {
 protected:
  // Months count from 0, so 2 is March. The time is local, and -1 lets mktime find out about
  // daylight saving, so the listing shows 2:05p in any time zone.
  static void stamp(const std::string& name) {
    struct tm t {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  }
  static std::vector<std::string> listing(const std::string& spec) {
    std::istringstream in(directory_listing_text(spec));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The entry lines: after the four header lines, without the closing line.
  static std::vector<std::string> entries(const std::vector<std::string>& lines) {
    // Five lines are the four of the header and one message such as "File not found", so there are
    // no entries.
    if (lines.size() <= 5) return {};
    return {lines.begin() + 4, lines.end() - 1};
  }
  // The temporary directory may be reached through a symbolic link, whereas the listing shows the
  // resolved path.
  std::string real_dir() const {
    char real[PATH_MAX];
    return realpath(dir_.c_str(), real);
  }
};

TEST_F(DirectoryListingTest, LayoutTheBrowserReads) {
  write("bank1.txz", std::string(4104, 'x'));
  write("a_rather_long_linux_name.syx", "12");
  fs::create_directory("banks");
  for (const char* name : {"bank1.txz", "a_rather_long_linux_name.syx", "banks"}) stamp(name);

  std::vector<std::string> lines = listing("");
  ASSERT_GE(lines.size(), 5u);
  // The path begins after 15 characters of label.
  EXPECT_EQ(lines[2].substr(15), real_dir());
  EXPECT_EQ(lines[3], "");
  std::vector<std::string> shown = entries(lines);
  ASSERT_EQ(shown.size(), 5u);
  // Only the first 18 characters are compared, because . and .. were not stamped and their times
  // vary.
  EXPECT_EQ(shown[0].substr(0, 18), ".            <DIR>");
  EXPECT_EQ(shown[1].substr(0, 18), "..           <DIR>");
  // A name too long for the DOS columns is written whole with its dot, while bank1.txz below is
  // split: the name padded to eight characters, a space, then the extension.
  EXPECT_EQ(shown[2], "a_rather_long_linux_name.syx         2 03-15-24  2:05p");
  EXPECT_EQ(shown[3], "bank1    txz      4104 03-15-24  2:05p");
  EXPECT_EQ(shown[4], "banks        <DIR>     03-15-24  2:05p");
  EXPECT_NE(lines.back().find("5 File(s)"), std::string::npos);
}

TEST_F(DirectoryListingTest, SpecificationSelectsDirectoryAndNames) {
  fs::create_directories("Banks/sub");
  for (const char* name : {"Banks/voice.txz", "Banks/perf.TXZ", "Banks/notes.txt", "Banks/zz"}) {
    write(name, "x");
  }
  // Cuts each line at its first space. The extension has a column of its own, so voice.txz comes
  // out as voice.
  auto names_in = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : entries(lines)) out.push_back(line.substr(0, line.find(' ')));
    return out;
  };

  std::vector<std::string> lines = listing("BANKS\\*.TXZ");
  EXPECT_EQ(lines[2].substr(15), real_dir() + "/Banks");
  EXPECT_EQ(names_in(lines), (std::vector<std::string>{"perf", "voice"}));
  // Names without an extension: the two dot entries, the directory sub and the file zz.
  EXPECT_EQ(names_in(listing("banks/*.")), (std::vector<std::string>{".", "..", "sub", "zz"}));
  // The seven are . and .., sub and the four files.
  EXPECT_EQ(names_in(listing("banks")).size(), 7u);  // a directory alone: all of it
  EXPECT_EQ(names_in(listing("  banks/  ")).size(), 7u);
}

TEST_F(DirectoryListingTest, NothingToListSaysSo) {
  fs::create_directory("locked");
  struct Case {
    const char* spec;
    const char* line;
  };
  const Case cases[] = {
      {"*.TXZ", "File not found"},
      {"NODIR\\*.*", "Path not found"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = listing(c.spec);
    // Four header lines and then the message, at index 4; no closing line with a count follows.
    ASSERT_EQ(lines.size(), 5u) << c.spec;
    EXPECT_EQ(lines[4], c.line) << c.spec;
  }
  // Injected, because permission bits would not keep root out. The path is compared with a slash,
  // although the specification is typed with a backslash.
  set_fault_injector([](FileOp op, const std::string& path) {
    return op == FileOp::kList && path == "locked/" ? EACCES : 0;
  });
  EXPECT_EQ(listing("locked\\").back(), "Access denied");
}

TEST_F(DirectoryListingTest, ListingWritesNothing) {
  write("bank.txz", "x");
  // Every file operation but reading the directory would fail.
  set_fault_injector([](FileOp op, const std::string&) { return op == FileOp::kList ? 0 : EROFS; });
  std::vector<std::string> shown = entries(listing(""));
  // The two dot entries and the file.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].substr(0, 12), "bank     txz");
  EXPECT_EQ(names(), std::vector<std::string>{"bank.txz"});
}

TEST_F(DirectoryListingTest, HostileSpecificationsListNothingAndRunNothing) {
  // A sandbox home, so that nothing outside the test directory is at stake.
  fs::create_directory("home");
  write("home/keep", "k");
  write("bank.txz", "x");
  const char* old_home = getenv("HOME");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  std::string saved_home = old_home ? old_home : "";
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  // If the text ever reached a shell, most of these would create pwned. Taken as plain wildcards
  // they match no file here, so the listing has no entries.
  for (const char* spec : {"*; rm -rf ~", "*.txz; touch pwned", "`touch pwned`", "$(touch pwned)",
                           "* | touch pwned", "* && touch pwned", "*.txz > pwned"}) {
    std::vector<std::string> lines = listing(spec);
    EXPECT_TRUE(entries(lines).empty()) << spec;
    EXPECT_FALSE(fs::exists("pwned")) << spec;
  }
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  EXPECT_TRUE(fs::exists("home/keep"));
  EXPECT_TRUE(fs::exists("bank.txz"));
}

}  // namespace
}  // namespace platform
