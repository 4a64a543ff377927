// SPDX-License-Identifier: GPL-3.0-or-later
// DOS file services on POSIX files. Every failure is thrown as a DiskError
// carrying a DOS-style error code from one errno table. Names are resolved
// the DOS way: case-insensitively where the name as typed does not exist, and
// with "\" accepted as a directory separator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

namespace dos_error {
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIoError = 57;
constexpr int kDiskFull = 61;
constexpr int kBadFileName = 64;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kReadOnlyFileSystem = 73;
constexpr int kNotARegularFile = 74;  // a FIFO, a device, a socket
constexpr int kIsADirectory = 75;
constexpr int kPathNotFound = 76;
constexpr int kFileAlreadyOpen = 55;
constexpr int kUnclassified = 0;
}  // namespace dos_error

struct DiskError : std::runtime_error {
  DiskError(int code, int errno_value, const std::string& path);
  int code;
  int errno_value;
  std::string path;
};

enum class FileOp { kOpenRead, kCreate, kRead, kWrite, kSync, kRename, kRemove, kList, kClose };

// The DOS code for an errno met on `path`. ENOENT is told apart by whether
// the directory part of `path` exists and has not been removed (53 or 76);
// an errno without a class gives kUnclassified.
int dos_code_for(int errno_value, const std::string& path);

// Test hook: when set, it is asked before each operation (with the resolved
// path; for ReplaceFile always the target's) and returns an errno to fail it
// with, or 0 to let it run. An empty injector removes the hook.
using FaultInjector = std::function<int(FileOp op, const std::string& path)>;
void set_fault_injector(FaultInjector injector);
// The errno the hook chooses for `op` on `path`, or 0.
int injected_errno(FileOp op, const std::string& path);

// The name as Linux should open it: "\" becomes "/", and each component that
// does not exist as written is replaced by its one case-insensitive match in
// that directory, when there is exactly one. Otherwise the rest of the name
// is left as written.
std::string resolve_name(const std::string& dos_name);

// The name to open for a name the user typed and the program keeps
// upper-cased, as DOS did: the typed name, resolved, when it names an
// existing file; otherwise the upper-cased name, resolved.
std::string resolve_typed_name(const std::string& typed);

// Whether files can be made in directory `dos_name` (empty: the current
// one). Throws a DiskError when they cannot, with errno ENOENT when there is
// no such directory, ENOTDIR when it is not a directory, and the errno of the
// access check (EACCES, EROFS) when it may not be written.
void check_writable_directory(const std::string& dos_name);

// A file opened for reading its bytes at any position. Only a regular file
// is opened: anything else (a FIFO, a device) is refused without being
// opened, with kNotARegularFile.
class ReadFile {
 public:
  ReadFile() = default;
  explicit ReadFile(const std::string& dos_name);  // throws DiskError
  ~ReadFile();
  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&& other) noexcept;

  bool is_open() const { return fd_ >= 0; }
  int64_t length();
  // Reads `count` bytes from 0-based `offset`; bytes past the end read as 0.
  // Returns how many bytes came from the file.
  size_t read_at(int64_t offset, uint8_t* buffer, size_t count);
  void close();  // closing a file that is not open does nothing

 private:
  int fd_ = -1;
  std::string path_;
};

// A file being written in place of `dos_name`: the bytes go to a temporary
// file in the same directory, which commit() flushes and renames over the
// name; until then the old file is untouched, and a writer destroyed without
// commit() removes its temporary file. A failed write, flush or rename
// removes the temporary file before it throws. Only a regular file is
// replaced: a FIFO or a device under that name is refused with
// kNotARegularFile. With OldFile::kKeep no file is ever replaced: a name
// already taken is refused with EEXIST, by the constructor or, when another
// writer takes it meanwhile, by commit(), which gives the new file its name
// only while no other file has it. The temporary files carry this program's
// mark in their names; such files left in the directory by a writer whose
// process no longer runs (one that was killed) are removed first, and no
// others.
class ReplaceFile {
 public:
  enum class OldFile { kReplace, kKeep };
  explicit ReplaceFile(const std::string& dos_name,
                       OldFile old_file = OldFile::kReplace);  // throws DiskError
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  void write(const uint8_t* data, size_t count);
  void write_at(int64_t offset, const uint8_t* data, size_t count);
  void commit();
  const std::string& target() const { return target_; }

 private:
  void discard() noexcept;
  // Gives the committed temporary file the target's name, never taking it
  // from another file; returns the errno of a failure.
  int link_without_replacing() noexcept;
  int fd_ = -1;
  int dir_fd_ = -1;  // the target's directory, however it is renamed meanwhile
  bool keep_old_ = false;
  std::string target_;
  std::string temp_;
  std::string temp_name_;  // within that directory
};

// A text file read line by line (lines end at LF; a CR before it is dropped).
class TextReader {
 public:
  explicit TextReader(const std::string& dos_name);  // throws DiskError
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  bool at_end();
  std::string read_line();  // empty text at the end
  void close();

 private:
  FILE* file_ = nullptr;
  std::string path_;
};

void remove_file(const std::string& dos_name);  // throws DiskError

// The built-in "dir": the listing of the files that match `spec` (DOS
// wildcards * and ?, an optional directory part, case-insensitive; empty
// means every file of the current directory; a directory alone means all of
// its files), as text with a line end after each line, in the layout the
// directory browser reads: two lines, the directory line with the path from
// its 16th character, one more line, then one entry a line, sorted by name,
// and a closing line. The file specification is only ever matched against names,
// never run. The listing is made in memory and nothing is written to disk. A
// directory that cannot be read gives a line saying so, as "dir" did.
std::string directory_listing_text(const std::string& spec);

// Whether a DOS wildcard pattern matches a name, case-insensitively: "*" any
// run of characters, "?" one character (or none at the end of the name or
// before a "."). "*.*" and a pattern ending ".*" also match names without an
// extension; a pattern ending in "." matches only names without one.
bool wildcard_match(const std::string& pattern, const std::string& name);

}  // namespace platform
