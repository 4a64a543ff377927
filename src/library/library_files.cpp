#include "library/library_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <utility>

#include "platform/files/dos_files.h"
#include "platform/name_text.h"

namespace library {
namespace {

namespace fs = std::filesystem;

const std::string kLargestFileText = "larger than any bank file (over 16 MiB)";

// Reads the regular file at `path` (as it is written) whole. A FIFO or a
// device is not even opened, since opening one can wait or act on it.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file";
    ::close(fd);
    return false;
  }
  if (st.st_size > kLargestFile) {
    why = kLargestFileText;
    ::close(fd);
    return false;
  }
  bytes.clear();
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(kLargestFile)) {
      why = kLargestFileText;  // it grew while being read
      ::close(fd);
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return true;
}

// Standard input read to its end, as much as a file may hold.
bool read_standard_input(std::vector<uint8_t>& bytes, std::string& why) {
  bytes.clear();
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(kLargestFile)) {
      why = kLargestFileText;
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

// A file named on the command line: "-" is standard input.
bool read_named(const std::string& name, const std::string& path, std::vector<uint8_t>& bytes,
                std::string& why) {
  if (name == kStandardStream) return read_standard_input(bytes, why);
  return read_whole_file(path, bytes, why);
}

std::optional<LibraryFile> load(const std::string& shown, const std::string& path,
                                std::ostream& err) {
  LibraryFile file;
  file.path = shown;
  std::string why;
  if (!read_named(shown, path, file.bytes, why)) {
    complain(err, shown, why);
    return std::nullopt;
  }
  file.messages = tx81z::find_messages(file.bytes);
  return file;
}

class LibraryWalk {
 public:
  LibraryWalk(std::ostream& err, const std::function<void(const LibraryFile&)>& visit)
      : err_(err), visit_(visit) {}

  void named(const std::string& name) {
    if (name == kStandardStream) {
      if (standard_input_read_) return;  // it has nothing more to give
      standard_input_read_ = true;
      file(name, name, true);
      return;
    }
    const std::string path = platform::resolve_name(name);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      directory(path);
    } else {
      file(name, path, true);
    }
  }

  bool ok() const { return ok_; }

 private:
  void directory(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    std::vector<fs::directory_entry> entries;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    if (ec) {
      complain(err_, dir.string(), ec.message());
      ok_ = false;
      if (entries.empty()) return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                return a.path().filename() < b.path().filename();
              });
    for (const fs::directory_entry& entry : entries) {
      const fs::file_status status = entry.symlink_status(ec);
      if (ec) {
        complain(err_, entry.path().string(), ec.message());
        ok_ = false;
      } else if (fs::is_directory(status)) {
        directory(entry.path());
      } else if (fs::is_regular_file(status)) {
        file(entry.path().string(), entry.path().string(), false);
      }
    }
  }

  void file(const std::string& shown, const std::string& path, bool named) {
    struct stat st {};
    if (shown != kStandardStream && ::stat(path.c_str(), &st) == 0) {
      if (!visited_.insert({st.st_dev, st.st_ino}).second) return;
      if (!named && S_ISREG(st.st_mode) && st.st_size > kLargestFile) return;
    }
    std::optional<LibraryFile> loaded = load(shown, path, err_);
    if (!loaded) {
      ok_ = false;
      return;
    }
    visit_(*loaded);
  }

  std::ostream& err_;
  const std::function<void(const LibraryFile&)>& visit_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  bool standard_input_read_ = false;
  bool ok_ = true;
};

// The letter of a slot's label and how its number is written.
struct LabelForm {
  const char* letter;
  bool numbered;
};

std::optional<LabelForm> label_form(tx81z::MessageKind kind) {
  switch (kind) {
    case tx81z::MessageKind::kVoiceBank:
      return LabelForm{"V", true};
    case tx81z::MessageKind::kPerformanceBank:
      return LabelForm{"P", true};
    case tx81z::MessageKind::kSingleVoice:
      return LabelForm{"VE", false};
    case tx81z::MessageKind::kPerformanceEdit:
      return LabelForm{"PE", false};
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
  file.path = name;
  if (!read_named(name, platform::resolve_name(name), file.bytes, why)) return std::nullopt;
  file.messages = tx81z::find_messages(file.bytes);
  return file;
}

std::optional<LibraryFile> read_library_file(const std::string& name, std::ostream& err) {
  return load(name, platform::resolve_name(name), err);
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

std::string shown_path(std::string_view path) { return platform::name_on_console(path); }

std::string shown_name(const tx81z::Slot& slot) {
  std::string name = slot.name;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string slot_line(std::string_view path, const LabelledSlot& slot) {
  return shown_path(path) + "  " + slot.label + "  " + shown_name(slot.slot);
}

}  // namespace library
