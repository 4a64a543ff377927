// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <unordered_set>
#include <utility>

#include "platform/files/dos_files.h"
#include "platform/name_text.h"

namespace library {
namespace {

const std::string kLargestFileText = "larger than any bank file (over 16 MiB)";

// Reads the open file `fd` to its end into `bytes` (its capacity reused),
// `size_hint` bytes expected.
bool read_open_file(int fd, int64_t size_hint, std::vector<uint8_t>& bytes, std::string& why) {
  constexpr size_t kMost = static_cast<size_t>(kLargestFile);
  size_t room = std::min(static_cast<size_t>(std::max<int64_t>(size_hint, 0)), kMost) + 1;
  room = std::max<size_t>(room, 4096);
  bytes.resize(room);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > kMost) {
        why = kLargestFileText;  // it grew while being read
        return false;
      }
      bytes.resize(std::min(used * 2, kMost + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return true;
}

// Opens what `st` (from stat) says is a regular file, checks again on the
// open file that it is one and of a bank file's size, and reads it whole.
// `at` is the directory `path` is relative to, or AT_FDCWD. `st` ends as the
// open file's.
bool read_regular_file(int at, const char* path, struct stat& st, std::vector<uint8_t>& bytes,
                       std::string& why) {
  const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  } else if (st.st_size > kLargestFile) {
    why = kLargestFileText;
  } else {
    ok = read_open_file(fd, st.st_size, bytes, why);
  }
  ::close(fd);
  return ok;
}

// Reads the regular file at `path` (as it is written) whole. A FIFO or a
// device is not even opened, since opening one can wait or act on it.
// `known`, when given, is what stat has just said of it.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why,
                     const struct stat* known = nullptr) {
  struct stat st {};
  if (known != nullptr) {
    st = *known;
  } else if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  return read_regular_file(AT_FDCWD, path.c_str(), st, bytes, why);
}

// Standard input read to its end, as much as a file may hold.
bool read_standard_input(std::vector<uint8_t>& bytes, std::string& why) {
  return read_open_file(STDIN_FILENO, 0, bytes, why);
}

// The path of a name written on the command line: the name itself when it
// exists as written (what matching would give, without its look at each
// folder of the way), else the name matched without regard to case; and
// what stat says of it, when it exists.
struct NamedPath {
  std::string path;
  bool exists = false;
  struct stat st {};
};

NamedPath named_path(const std::string& name) {
  NamedPath named;
  if (name.find('\\') == std::string::npos && ::stat(name.c_str(), &named.st) == 0) {
    named.path = name;
    named.exists = true;
    return named;
  }
  named.path = platform::resolve_name(name);
  named.exists = ::stat(named.path.c_str(), &named.st) == 0;
  if (!named.exists) named.st = {};
  return named;
}

// A file named on the command line, read whole: "-" is standard input.
bool read_named(const std::string& name, LibraryFile& file, std::string& why,
                const NamedPath* named = nullptr) {
  file.path = name;
  file.opened.clear();
  if (name == kStandardStream) return read_standard_input(file.bytes, why);
  const NamedPath own = named != nullptr ? NamedPath{} : named_path(name);
  if (named == nullptr) named = &own;
  file.opened = named->path;
  return read_whole_file(named->path, file.bytes, why, named->exists ? &named->st : nullptr);
}

std::optional<LibraryFile> load(const std::string& name, std::ostream& err,
                                const NamedPath* named = nullptr) {
  LibraryFile file;
  std::string why;
  if (!read_named(name, file, why, named)) {
    complain(err, name, why);
    return std::nullopt;
  }
  file.messages = tx81z::find_messages(file.bytes);
  return file;
}

// "DIR/NAME", as a path of the directory's joins it.
std::string joined(const std::string& dir, const char* name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

class LibraryWalk {
 public:
  LibraryWalk(std::ostream& err, const std::function<void(const LibraryFile&)>& visit)
      : err_(err), visit_(visit) {}

  void named(const std::string& name) {
    if (name == kStandardStream) {
      if (standard_input_read_) return;  // it has nothing more to give
      standard_input_read_ = true;
      std::string why;
      file_.path = name;
      file_.opened.clear();
      if (!read_standard_input(file_.bytes, why)) {
        complain(err_, name, why);
        ok_ = false;
        return;
      }
      visit_loaded();
      return;
    }
    const NamedPath named = named_path(name);
    const std::string& path = named.path;
    const struct stat& st = named.st;
    if (S_ISDIR(st.st_mode)) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        complain(err_, path, std::strerror(errno));
        ok_ = false;
        return;
      }
      directory(fd, path);
      return;
    }
    if (st.st_ino != 0 && !visited_.insert({st.st_dev, st.st_ino}).second) return;
    std::optional<LibraryFile> loaded = load(name, err_, &named);
    if (!loaded) {
      ok_ = false;
      return;
    }
    file_ = std::move(*loaded);
    visit_(file_);
  }

  bool ok() const { return ok_; }

 private:
  struct Entry {
    std::string name;
    unsigned char type;  // DT_REG, DT_DIR...; DT_UNKNOWN when the directory did not say
  };

  // Walks the directory open as `fd` (closed here) at `dir`.
  void directory(int fd, const std::string& dir) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      complain(err_, dir, std::strerror(errno));
      ok_ = false;
      ::close(fd);
      return;
    }
    std::vector<Entry> entries;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (e == nullptr) {
        if (errno != 0) {
          complain(err_, dir, std::strerror(errno));
          ok_ = false;
        }
        break;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      entries.push_back({e->d_name, e->d_type});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    const int at = ::dirfd(d);
    for (const Entry& entry : entries) {
      unsigned char type = entry.type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(at, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          complain(err_, joined(dir, entry.name.c_str()), std::strerror(errno));
          ok_ = false;
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        const int sub =
            ::openat(at, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const std::string path = joined(dir, entry.name.c_str());
        if (sub < 0) {
          complain(err_, path, std::strerror(errno));
          ok_ = false;
          continue;
        }
        directory(sub, path);
      } else if (type == DT_REG) {
        found_file(at, dir, entry.name);
      }
    }
    ::closedir(d);
  }

  // A regular file found in a directory: read once (a second link to it is
  // passed over), and passed over when larger than any bank file.
  void found_file(int at, const std::string& dir, const std::string& name) {
    file_.path = joined(dir, name.c_str());
    file_.opened = file_.path;
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    std::string why;
    if (fd < 0) {
      why = std::strerror(errno);
    } else if (::fstat(fd, &st) != 0) {
      why = std::strerror(errno);
    } else if (!visited_.insert({st.st_dev, st.st_ino}).second ||
               (S_ISREG(st.st_mode) && st.st_size > kLargestFile)) {
      ::close(fd);
      return;
    } else if (!S_ISREG(st.st_mode)) {
      why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    } else if (read_open_file(fd, st.st_size, file_.bytes, why)) {
      ::close(fd);
      visit_loaded();
      return;
    }
    if (fd >= 0) ::close(fd);
    complain(err_, file_.path, why);
    ok_ = false;
  }

  void visit_loaded() {
    file_.messages = tx81z::find_messages(file_.bytes);
    visit_(file_);
  }

  std::ostream& err_;
  const std::function<void(const LibraryFile&)>& visit_;
  struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    size_t operator()(const FileId& id) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(id.ino) * 31 +
                                   static_cast<uint64_t>(id.dev));
    }
  };
  std::unordered_set<FileId, FileIdHash> visited_;
  LibraryFile file_;  // the one being visited, its buffers used again for the next
  bool standard_input_read_ = false;
  bool ok_ = true;
};

// The letter of a slot's label and how its number is written.
struct LabelForm {
  const char* letter;
  bool numbered;
  int order;  // 0-3, one for each kind
};

std::optional<LabelForm> label_form(tx81z::MessageKind kind) {
  switch (kind) {
    case tx81z::MessageKind::kVoiceBank:
      return LabelForm{"V", true, 0};
    case tx81z::MessageKind::kPerformanceBank:
      return LabelForm{"P", true, 1};
    case tx81z::MessageKind::kSingleVoice:
      return LabelForm{"VE", false, 2};
    case tx81z::MessageKind::kPerformanceEdit:
      return LabelForm{"PE", false, 3};
    default:
      return std::nullopt;
  }
}

}  // namespace

void complain(std::ostream& err, std::string_view name, std::string_view why) {
  err << "patchferry: " << shown_path(name) << ": " << why << "\n";
}

std::optional<LibraryFile> read_library_file(const std::string& name, std::string& why) {
  LibraryFile file;
  if (!read_named(name, file, why)) return std::nullopt;
  file.messages = tx81z::find_messages(file.bytes);
  return file;
}

std::optional<LibraryFile> read_library_file(const std::string& name, std::ostream& err) {
  return load(name, err);
}

bool read_again(LibraryFile& file, std::string& why) {
  if (file.opened.empty()) {
    why = "standard input cannot be read again";
    return false;
  }
  if (!read_whole_file(file.opened, file.bytes, why)) return false;
  file.messages = tx81z::find_messages(file.bytes);
  return true;
}

bool write_library_file(const std::string& name, const std::vector<uint8_t>& bytes,
                        std::ostream& out, std::string& why) {
  if (name == kStandardStream) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return true;  // how the writing went is told when the program ends
  }
  try {
    platform::ReplaceFile file(name);
    file.write(bytes.data(), bytes.size());
    file.commit();
    return true;
  } catch (const platform::DiskError& e) {
    why = e.errno_value != 0 ? std::strerror(e.errno_value) : "not a regular file";
    return false;
  }
}

bool walk_library(const std::vector<std::string>& paths, std::ostream& err,
                  const std::function<void(const LibraryFile&)>& visit) {
  LibraryWalk walk(err, visit);
  for (const std::string& path : paths) walk.named(path);
  return walk.ok();
}

bool same_file(const std::string& name_a, const std::string& name_b) {
  if (name_a == kStandardStream || name_b == kStandardStream) return false;
  struct stat a {
  }, b{};
  return ::stat(platform::resolve_name(name_a).c_str(), &a) == 0 &&
         ::stat(platform::resolve_name(name_b).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void slots_in_place(const std::vector<tx81z::SysExMessage>& messages,
                    std::vector<SlotInPlace>& slots) {
  slots.clear();
  std::vector<tx81z::SlotView> views;
  int occurrences[4] = {};  // of each kind with slots, in label_form's order
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::optional<LabelForm> form = label_form(messages[i].kind);
    if (!form) continue;
    views.clear();
    tx81z::add_slot_views(messages[i], views);
    if (views.empty()) continue;
    const int occurrence = ++occurrences[form->order];
    for (const tx81z::SlotView& view : views) {
      SlotInPlace entry;
      entry.letter = form->letter;
      entry.bank = occurrence;
      entry.message = i;
      entry.slot = view;
      if (!form->numbered) entry.slot.number = 0;
      slots.push_back(entry);
    }
  }
}

void append_label(std::string& text, const SlotInPlace& slot) {
  if (slot.bank > 1) {
    text += std::to_string(slot.bank);
    text += ':';
  }
  text += slot.letter;
  if (slot.slot.number > 0) {
    text += static_cast<char>('0' + slot.slot.number / 10 % 10);
    text += static_cast<char>('0' + slot.slot.number % 10);
  }
}

void append_shown_name(std::string& text, std::span<const uint8_t> raw_name) {
  size_t end = raw_name.size();
  while (end > 0 && raw_name[end - 1] == ' ') --end;
  for (size_t i = 0; i < end; ++i) {
    const uint8_t b = raw_name[i];
    text += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '?';
  }
}

void append_slot_line(std::string& text, std::string_view shown_file, const SlotInPlace& slot) {
  text += shown_file;
  text += "  ";
  append_label(text, slot);
  text += "  ";
  append_shown_name(text, slot.slot.raw_name);
  text += '\n';
}

std::vector<LabelledSlot> labelled_slots(const std::vector<tx81z::SysExMessage>& messages) {
  std::vector<LabelledSlot> labelled;
  std::map<tx81z::MessageKind, int> occurrences;
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::optional<LabelForm> form = label_form(messages[i].kind);
    if (!form) continue;
    std::vector<tx81z::Slot> slots = tx81z::slots_of(messages[i]);
    if (slots.empty()) continue;
    const int occurrence = ++occurrences[messages[i].kind];
    for (tx81z::Slot& slot : slots) {
      LabelledSlot entry;
      entry.label = tx81z::slot_label(form->letter, form->numbered ? slot.number : 0, occurrence);
      entry.message = i;
      entry.slot = std::move(slot);
      labelled.push_back(std::move(entry));
    }
  }
  return labelled;
}

std::string shown_path(std::string_view path) {
  // Printable ASCII stands as it is; anything else as the console shows it.
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  return plain ? std::string(path) : platform::name_on_console(path);
}

std::string shown_name(const tx81z::Slot& slot) {
  std::string name = slot.name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string slot_line(std::string_view path, const LabelledSlot& slot) {
  return shown_path(path) + "  " + slot.label + "  " + shown_name(slot.slot);
}

}  // namespace library
