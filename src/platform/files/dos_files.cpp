// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/ascii.h"

namespace platform {

namespace {

FaultInjector& fault_injector() {
  static FaultInjector injector;
  return injector;
}

std::string describe(int code, int errno_value, const std::string& path) {
  const std::string why = errno_value != 0 ? std::strerror(errno_value) : "not a regular file";
  return "disk error " + std::to_string(code) + " (" + why + "): " + path;
}

[[noreturn]] void raise(int errno_value, const std::string& path) {
  throw DiskError(dos_code_for(errno_value, path), errno_value, path);
}

// A FIFO, a device or a socket where a file was named: no errno says so.
[[noreturn]] void raise_not_regular(const std::string& path) {
  throw DiskError(dos_error::kNotARegularFile, 0, path);
}

// Runs the test hook for `op`; an errno it chooses fails the operation.
void check_fault(FileOp op, const std::string& path) {
  if (int e = injected_errno(op, path); e != 0) raise(e, path);
}

// A directory that has been removed has no links left, though one that is
// still the working directory can be looked at: it is gone all the same.
bool is_live_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink > 0;
}

// The directory a path names its last component in.
std::string directory_part(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// The one entry of `dir` that equals `name` but for case, or empty when there
// is none or more than one.
std::string unique_case_match(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  int matches = 0;
  while (dirent* entry = ::readdir(d)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (same_ignoring_case(candidate, name)) {
      found = candidate;
      ++matches;
    }
  }
  ::closedir(d);
  return matches == 1 ? found : std::string{};
}

// The resolved path of a name the program was given; a name holding a NUL
// cannot be passed to the system and is a bad name.
std::string usable_path(const std::string& dos_name) {
  if (dos_name.find('\0') != std::string::npos) raise(EINVAL, dos_name);
  return resolve_name(dos_name);
}

// Opens `path` for reading. A directory is refused as a directory, anything
// else that is not a regular file as such: a FIFO or a device is not even
// opened, since opening one can wait for a writer or act on the device. The
// open itself never waits, should the name be swapped for one meanwhile.
int open_for_reading(const std::string& path) {
  check_fault(FileOp::kOpenRead, path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    raise_not_regular(path);
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) raise(errno, path);
  int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (e != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (e == 0) raise_not_regular(path);
    raise(e, path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The temporary files of ReplaceFile are named "." NAME kTemporaryMark PID
// "-" SERIAL ".tmp": the mark tells them from other programs' files.
constexpr std::string_view kTemporaryMark = ".patchferry-";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string temporary_file_name(const std::string& base, unsigned serial) {
  return "." + base + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" +
         std::to_string(serial) + std::string(kTemporarySuffix);
}

// The pid in the name of one of our temporary files, or 0 for any other name.
pid_t temporary_file_pid(std::string_view name) {
  if (name.size() < 1 + kTemporarySuffix.size() || name.front() != '.' ||
      !name.ends_with(kTemporarySuffix)) {
    return 0;
  }
  name = name.substr(1, name.size() - 1 - kTemporarySuffix.size());  // NAME MARK PID-SERIAL
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;  // NAME is never empty
  name = name.substr(mark + kTemporaryMark.size());           // PID-SERIAL
  auto all_digits = [](std::string_view digits) {
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return 0;
  const std::string_view digits = name.substr(0, dash);
  if (!all_digits(digits)) return 0;
  long pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid > INT_MAX) {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

// Removes from the directory held by `dir_fd` the temporary files that a
// writer of ours left behind when its process was killed: only our own
// regular files with our mark in their name whose process is gone. A pid
// that is in use again keeps its file; a failure here only leaves a file
// where it was.
void remove_leftover_temporaries(int dir_fd) {
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (dirent* entry = ::readdir(d)) {
    const pid_t pid = temporary_file_pid(entry->d_name);
    if (pid == 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

DiskError::DiskError(int code, int errno_value, const std::string& path)
    : std::runtime_error(describe(code, errno_value, path)),
      code(code),
      errno_value(errno_value),
      path(path) {}

int dos_code_for(int errno_value, const std::string& path) {
  switch (errno_value) {
    case ENOENT:
      return is_live_directory(directory_part(path)) ? dos_error::kFileNotFound
                                                     : dos_error::kPathNotFound;
    case ENOTDIR:
      return dos_error::kPathNotFound;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ELOOP:
      return dos_error::kBadFileName;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskFull;
    case EIO:
      return dos_error::kDeviceIoError;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ETIMEDOUT:
      return dos_error::kDiskNotReady;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return dos_error::kPermissionDenied;
    case EROFS:
      return dos_error::kReadOnlyFileSystem;
    case EISDIR:
      return dos_error::kIsADirectory;
    default:
      return dos_error::kUnclassified;
  }
}

void set_fault_injector(FaultInjector injector) { fault_injector() = std::move(injector); }

int injected_errno(FileOp op, const std::string& path) {
  const FaultInjector& injector = fault_injector();
  return injector ? injector(op, path) : 0;
}

std::string resolve_name(const std::string& dos_name) {
  std::string name = dos_name;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty()) return name;

  std::string result = name[0] == '/' ? "/" : "";
  std::string dir = name[0] == '/' ? "/" : ".";
  bool resolving = true;  // until a component is found neither as written nor by case
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(start, end - start);
    if (!component.empty()) {
      if (resolving && component != "." && component != "..") {
        struct stat st {};
        if (::lstat(join(dir, component).c_str(), &st) != 0) {
          std::string match = errno == ENOENT ? unique_case_match(dir, component) : "";
          if (match.empty()) {
            resolving = false;
          } else {
            component = match;
          }
        }
      }
      result = join(result, component);
      dir = join(dir, component);
    }
    if (end == name.size()) break;
    if (end + 1 == name.size() && !result.empty() && result.back() != '/') {
      result += '/';  // a trailing separator is kept
    }
    start = end + 1;
  }
  return result;
}

std::string resolve_typed_name(const std::string& typed) {
  if (typed.find('\0') != std::string::npos) return typed;  // refused as a bad name on opening
  std::string as_typed = resolve_name(typed);
  struct stat st {};
  if (::lstat(as_typed.c_str(), &st) == 0) return as_typed;
  return resolve_name(ascii_upper(typed));
}

void check_writable_directory(const std::string& dos_name) {
  const std::string path = dos_name.empty() ? "." : usable_path(dos_name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) raise(errno, path);
  if (!S_ISDIR(st.st_mode)) raise(ENOTDIR, path);
  if (st.st_nlink == 0) raise(ENOENT, path);  // removed, though still someone's working directory
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) raise(errno, path);
}

// ---- ReadFile ----

ReadFile::ReadFile(const std::string& dos_name) : path_(usable_path(dos_name)) {
  fd_ = open_for_reading(path_);
}

ReadFile::~ReadFile() { close(); }

ReadFile::ReadFile(ReadFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int64_t ReadFile::length() {
  check_fault(FileOp::kRead, path_);
  struct stat st {};
  if (fd_ < 0) raise(EBADF, path_);
  if (::fstat(fd_, &st) != 0) raise(errno, path_);
  return st.st_size;
}

size_t ReadFile::read_at(int64_t offset, uint8_t* buffer, size_t count) {
  check_fault(FileOp::kRead, path_);
  if (fd_ < 0) raise(EBADF, path_);
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd_, buffer + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      raise(errno, path_);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  std::fill(buffer + got, buffer + count, uint8_t{0});
  return got;
}

void ReadFile::close() {
  if (fd_ >= 0) ::close(fd_);  // nothing was written, so nothing can be lost
  fd_ = -1;
}

// ---- ReplaceFile ----

ReplaceFile::ReplaceFile(const std::string& dos_name, OldFile old_file)
    : keep_old_(old_file == OldFile::kKeep), target_(usable_path(dos_name)) {
  check_fault(FileOp::kCreate, target_);
  struct stat old {};
  if (keep_old_ && ::lstat(target_.c_str(), &old) == 0) {
    raise(S_ISDIR(old.st_mode) ? EISDIR : EEXIST, target_);
  }
  bool replacing = ::stat(target_.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) raise(EISDIR, target_);
  // A FIFO or a device keeps its place; it is never replaced by a file.
  if (replacing && !S_ISREG(old.st_mode)) raise_not_regular(target_);
  // A write-protected file stays as it is, as under DOS.
  if (replacing && ::access(target_.c_str(), W_OK) != 0) raise(errno, target_);

  // The temporary file: hidden, short, unique within the target's directory.
  size_t slash = target_.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 64);
  // The directory is held open so that the temporary file can still be
  // removed when the directory is moved away meanwhile.
  dir_fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) raise(errno, target_);
  remove_leftover_temporaries(dir_fd_);
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp_name = temporary_file_name(base, ++serial);
    int fd = ::openat(dir_fd_, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = dir + temp_name;
      temp_name_ = temp_name;
      if (replacing) ::fchmod(fd_, old.st_mode & 07777);  // keeps the old file's permissions
      return;
    }
    if (errno != EEXIST) break;
  }
  int e = errno == EEXIST || errno == 0 ? EEXIST : errno;
  ::close(dir_fd_);  // no destructor runs for a constructor that throws
  raise(e, target_);
}

ReplaceFile::~ReplaceFile() {
  discard();
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

void ReplaceFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  temp_.clear();
  temp_name_.clear();
}

namespace {

// Writes all of `data` at `offset` (or at the file position when negative).
int write_fully(int fd, int64_t offset, const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = offset < 0
                    ? ::write(fd, data + done, count - done)
                    : ::pwrite(fd, data + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

void ReplaceFile::write(const uint8_t* data, size_t count) {
  int e = fd_ < 0 ? EBADF : injected_errno(FileOp::kWrite, target_);
  if (e == 0) e = write_fully(fd_, -1, data, count);
  if (e != 0) {
    discard();
    raise(e, target_);
  }
}

void ReplaceFile::write_at(int64_t offset, const uint8_t* data, size_t count) {
  int e = fd_ < 0 ? EBADF : injected_errno(FileOp::kWrite, target_);
  if (e == 0 && offset < 0) e = EINVAL;
  if (e == 0) e = write_fully(fd_, offset, data, count);
  if (e != 0) {
    discard();
    raise(e, target_);
  }
}

void ReplaceFile::commit() {
  int e = fd_ < 0 ? EBADF : 0;
  if (e == 0) e = injected_errno(FileOp::kSync, target_);
  if (e == 0 && ::fsync(fd_) != 0) e = errno;
  if (e == 0) e = injected_errno(FileOp::kClose, target_);
  if (e == 0) {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) e = errno;
  }
  if (e == 0) e = injected_errno(FileOp::kRename, target_);
  if (e == 0) {
    if (keep_old_) {
      e = link_without_replacing();
    } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      e = errno;
    }
  }
  if (e != 0) {
    discard();
    raise(e, target_);
  }
  temp_.clear();
  temp_name_.clear();
  // Makes the new name durable too; a file system that cannot sync a
  // directory has still replaced the file.
  int dir = ::open(directory_part(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

int ReplaceFile::link_without_replacing() noexcept {
  const size_t slash = target_.find_last_of('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system without that rename: a second link is made only while the
  // name is free, and the temporary name then goes.
  if (::linkat(dir_fd_, temp_name_.c_str(), dir_fd_, name.c_str(), 0) != 0) return errno;
  ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  return 0;
}

// ---- TextReader ----

TextReader::TextReader(const std::string& dos_name) : path_(usable_path(dos_name)) {
  int fd = open_for_reading(path_);
  file_ = ::fdopen(fd, "r");
  if (file_ == nullptr) {
    int e = errno;
    ::close(fd);
    raise(e, path_);
  }
}

TextReader::~TextReader() { close(); }

bool TextReader::at_end() {
  check_fault(FileOp::kRead, path_);
  if (file_ == nullptr) raise(EBADF, path_);
  int c = std::getc(file_);
  if (c == EOF) {
    if (std::ferror(file_)) raise(errno, path_);
    return true;
  }
  std::ungetc(c, file_);
  return false;
}

std::string TextReader::read_line() {
  check_fault(FileOp::kRead, path_);
  if (file_ == nullptr) raise(EBADF, path_);
  std::string line;
  int c;
  while ((c = std::getc(file_)) != EOF && c != '\n') line += static_cast<char>(c);
  if (c == EOF && std::ferror(file_)) raise(errno, path_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void TextReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// ---- deleting ----

void remove_file(const std::string& dos_name) {
  std::string path = usable_path(dos_name);
  check_fault(FileOp::kRemove, path);
  if (::unlink(path.c_str()) != 0) raise(errno, path);
}

}  // namespace platform
