// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in directory lister that stands in for the command interpreter's
// "dir": the file specification is matched against names here and is never
// handed to a shell, and the listing is made in memory, so that nothing is
// written to the directory being listed.

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/files/dos_files.h"
#include "platform/name_text.h"

namespace platform {

namespace {

// The listing's fixed lines. The directory line's lead-in is 15 characters,
// so the path starts at its 16th, where the directory browser takes it.
constexpr std::string_view kVolumeLine = " Volume has no label";
constexpr std::string_view kDirectoryLeadIn = " Directory of  ";
constexpr std::string_view kNoFiles = "File not found";
constexpr std::string_view kNoPath = "Path not found";
constexpr std::string_view kNoAccess = "Access denied";

// Plain glob, case-insensitive, with DOS's "?" that also stands for the blank
// padding at the end of a name or of the part before its extension.
bool glob_match(std::string_view p, std::string_view n) {
  // next[j]: the pattern from i + 1 on matches the name from j on; here[j]
  // the same from i on. Rows are filled from the end of the pattern.
  std::vector<char> next(n.size() + 1, 0), here(n.size() + 1, 0);
  next[n.size()] = 1;
  for (size_t i = p.size(); i-- > 0;) {
    for (size_t j = n.size() + 1; j-- > 0;) {
      bool at_end = j == n.size();
      bool m = false;
      if (p[i] == '*') {
        m = next[j] || (!at_end && here[j + 1]);
      } else if (p[i] == '?') {
        m = (!at_end && next[j + 1]) || ((at_end || n[j] == '.') && next[j]);
      } else {
        m = !at_end && ascii_lower(p[i]) == ascii_lower(n[j]) && next[j + 1];
      }
      here[j] = m;
    }
    std::swap(next, here);
  }
  return next[0];
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != text.npos; }

struct Entry {
  std::string name;
  bool directory = false;
  int64_t size = 0;
  time_t modified = 0;
};

// "." and ".." first, as DOS lists them, then by name regardless of case.
bool listed_before(const Entry& a, const Entry& b) {
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  std::string fa = a.name, fb = b.name;
  std::transform(fa.begin(), fa.end(), fa.begin(), ascii_lower);
  std::transform(fb.begin(), fb.end(), fb.begin(), ascii_lower);
  return fa != fb ? fa < fb : a.name < b.name;
}

// A UTF-8 name or path as one line of the listing, in the screen's CP437,
// one byte a character: control characters, bytes that are not UTF-8 and
// characters without a CP437 form become "?", and so do the glyphs whose
// CP437 bytes lie below 0x20 (such as the one at the line end's 0x0A).
std::string one_line(const std::string& text) {
  std::string shown = name_on_screen(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return shown;
}

// The name column: an 8.3 name as DOS shows it (name padded to 8, extension
// to 3, counted in characters); any other name whole, so that a long Linux
// name stays readable.
std::string name_column(const std::string& name) {
  std::string shown = one_line(name);  // one entry, one line
  size_t dot = shown.find('.');
  bool dotted_entry = shown == "." || shown == "..";
  std::string base = shown.substr(0, dot);
  std::string ext = dot == shown.npos ? "" : shown.substr(dot + 1);
  bool fits = !dotted_entry && !base.empty() && base.size() <= 8 && ext.size() <= 3 &&
              ext.find('.') == ext.npos && shown.find(' ') == shown.npos && shown.back() != '.';
  if (fits) {
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + " " + ext;
  }
  if (shown.size() < 12) shown.resize(12, ' ');
  return shown;
}

std::string entry_line(const Entry& e) {
  char size[32];
  if (e.directory) {
    std::snprintf(size, sizeof size, "%-9s", "<DIR>");
  } else {
    std::snprintf(size, sizeof size, "%9lld", static_cast<long long>(e.size));
  }
  struct tm t {};
  localtime_r(&e.modified, &t);
  int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  char when[32];
  std::snprintf(when, sizeof when, "%02d-%02d-%02d %2d:%02d%c", (t.tm_mon + 1) % 100,
                t.tm_mday % 100, t.tm_year % 100, hour, t.tm_min % 60, t.tm_hour < 12 ? 'a' : 'p');
  return name_column(e.name) + " " + size + " " + when;
}

std::string failure_line(int errno_value) {
  switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
      return std::string(kNoPath);
    case EACCES:
    case EPERM:
      return std::string(kNoAccess);
    default:
      return std::strerror(errno_value);
  }
}

// The entries of `dir` that match `pattern`, or the errno of a directory
// that cannot be read. Hidden Linux files are left out; "." and ".." are not.
int read_entries(const std::string& dir, const std::string& pattern, std::vector<Entry>& out) {
  if (int e = injected_errno(FileOp::kList, dir); e != 0) return e;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return errno;
  // A directory that has been removed (the working one can be) is gone.
  struct stat self {};
  if (::fstat(::dirfd(d), &self) == 0 && self.st_nlink == 0) {
    ::closedir(d);
    return ENOENT;
  }
  errno = 0;
  while (dirent* item = ::readdir(d)) {
    std::string name = item->d_name;
    bool dotted_entry = name == "." || name == "..";
    if ((name[0] == '.' && !dotted_entry) || !wildcard_match(pattern, name)) continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) continue;
    out.push_back({name, S_ISDIR(st.st_mode), static_cast<int64_t>(st.st_size), st.st_mtime});
    errno = 0;
  }
  int e = errno;
  ::closedir(d);
  return e;
}

}  // namespace

std::string directory_listing_text(const std::string& spec) {
  std::string trimmed = spec;
  trimmed.erase(0, trimmed.find_first_not_of(" \t"));
  trimmed.erase(trimmed.find_last_not_of(" \t") + 1);

  // The directory part ends at the last separator; the rest is the pattern.
  size_t sep = trimmed.find_last_of("/\\");
  std::string dir_part = sep == trimmed.npos ? "" : trimmed.substr(0, sep + 1);
  std::string pattern = sep == trimmed.npos ? trimmed : trimmed.substr(sep + 1);
  std::string dir = dir_part.empty() ? "." : resolve_name(dir_part);
  if (pattern.empty()) pattern = "*";
  if (!has_wildcard(pattern)) {
    std::string named = resolve_name(dir_part + pattern);
    struct stat st {};
    if (::stat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {  // a directory: all of it
      dir = named;
      pattern = "*";
    }
  }

  char real[PATH_MAX];
  std::string shown_dir = ::realpath(dir.c_str(), real) != nullptr ? real : dir;

  std::string text = "\n";
  text += kVolumeLine;
  text += "\n";
  text += kDirectoryLeadIn;
  text += one_line(shown_dir) + "\n\n";

  std::vector<Entry> entries;
  int e = read_entries(dir, pattern, entries);
  if (e != 0) return text + failure_line(e) + "\n";
  if (entries.empty()) return text + std::string(kNoFiles) + "\n";

  std::sort(entries.begin(), entries.end(), listed_before);
  for (const Entry& entry : entries) text += entry_line(entry) + "\n";
  char summary[96];
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) == 0) {
    std::snprintf(summary, sizeof summary, "%9zu File(s) %12llu bytes free\n", entries.size(),
                  static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize);
  } else {
    std::snprintf(summary, sizeof summary, "%9zu File(s)\n", entries.size());
  }
  return text + summary;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
  if (pattern.empty() || glob_match(pattern, name)) return true;
  std::string_view p = pattern;
  if (p.ends_with(".*")) return glob_match(p.substr(0, p.size() - 2), name);
  if (p.ends_with(".") && !p.ends_with("..")) {
    return name.find('.') == name.npos && glob_match(p.substr(0, p.size() - 1), name);
  }
  return false;
}

}  // namespace platform
