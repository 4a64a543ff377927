// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry backup: everything the TX81Z holds, in one time-stamped file.

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/registry.h"
#include "commands/transfer_common.h"
#include "platform/files/dos_files.h"
#include "screens/disk_errors.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"

namespace commands {

namespace {

using namespace transfer;

constexpr int kMostBackupsASecond = 99;  // names tried: without a suffix, then -2 to -99

// A taken name is kept apart from a failure because backup() answers it by trying the next name.
// The reason text is set only for kFailed.
enum class Written { kSaved, kNameTaken, kFailed };

// Writes `bytes` as a new file `name`, never in place of a file of that
// name, whoever makes it meanwhile.
Written write_whole_file(const std::string& name, const std::vector<uint8_t>& bytes,
                         std::string& why) {
  try {
    // The name is not tested beforehand. Whichever step finds it taken reports EEXIST, so no gap
    // is left between a test and the write.
    platform::ReplaceFile file(name, platform::ReplaceFile::OldFile::kKeep);
    file.write(bytes.data(), bytes.size());
    file.commit();
  } catch (const platform::DiskError& error) {
    if (error.errno_value == EEXIST) return Written::kNameTaken;
    why = screens::disk_error_text(error);
    return Written::kFailed;
  }
  return Written::kSaved;
}

// One clock for the whole program, empty until set_backup_clock() fills it; backup() uses the
// system time while it is empty. The reference returned serves both for reading and for setting.
std::function<std::time_t()>& backup_clock() {
  static std::function<std::time_t()> clock;
  return clock;
}

// The name of a backup made at `now`: TX81Z-YYYYMMDD-HHMMSS.syx, and for
// the `serial`-th of that second -2, -3 ... before the extension.
std::string timestamp_name(std::time_t now, int serial) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // With a four-digit year this is 5 + 1 + 8 + 1 + 6 = 21 characters and a terminator, which fits
  // the 32 bytes. The time is local, not UTC.
  std::strftime(stamp, sizeof stamp, "TX81Z-%Y%m%d-%H%M%S", &local);
  return stamp + (serial > 1 ? "-" + std::to_string(serial) : std::string()) + ".syx";
}

// Why no file can be made in the backup directory, or empty when one can.
std::string directory_problem(const std::string& directory) {
  // The two likeliest mistakes in a typed directory get short texts of their own; other errors are
  // worded by disk_error_text().
  try {
    platform::check_writable_directory(directory);
  } catch (const platform::DiskError& error) {
    if (error.errno_value == ENOENT) return "no such directory";
    if (error.errno_value == ENOTDIR) return "not a directory";
    return screens::disk_error_text(error);
  }
  return {};
}

// All dumps are gathered in memory and the file is written once at the end, so a transfer that
// breaks off leaves nothing on the disk.
int backup(const std::string& directory, const TransferOptions& options) {
  // A directory that cannot take the file is told before the transfer.
  if (const std::string problem = directory_problem(directory); !problem.empty()) {
    tell(shown(directory.empty() ? "." : directory) + ": " + problem + ": no backup written");
    return kTransferFailed;
  }
  // Summed over the same list that the loop below asks for, so one bar covers all the dumps. A
  // request added to backup_requests() is counted here by itself.
  size_t total = 0;
  for (const DumpRequest& r : backup_requests()) total += tx81z::whole_dump_size(r.kind);
  TransferProgress progress(options.progress, "receiving", total);
  std::vector<uint8_t> file;
  for (const DumpRequest& r : backup_requests()) {
    const tx81z::Answer answer = ask_dump(r, progress, options.device);
    // The first dump that is missing or not whole ends the backup; the ones already taken are
    // dropped.
    if (!taken_whole(answer)) {
      progress.finish();
      tell(not_answered(r, answer) + ": no backup written");
      return kTransferFailed;
    }
    // Dumps are joined in the order of the requests with nothing between them.
    file.insert(file.end(), answer.dump.begin(), answer.dump.end());
  }
  progress.finish();
  // Read once, after the transfer. All names tried below share this time, so the suffixes count
  // within one second even if the clock moves on meanwhile.
  const std::time_t now = backup_clock() ? backup_clock()() : std::time(nullptr);
  std::string name;
  for (int serial = 1;; ++serial) {
    // Serials 1 to 99 are tried and 100 gives up, which keeps the loop finite. The message shows
    // the name without a suffix.
    if (serial > kMostBackupsASecond) {
      tell(shown(timestamp_name(now, 1)) + ": " + std::to_string(kMostBackupsASecond) +
           " backups of this second are there already: no backup written");
      return kTransferFailed;
    }
    name = timestamp_name(now, serial);
    // A directory given with its slash gets no second one. An empty directory leaves the bare
    // name, which means the current directory.
    if (!directory.empty()) name = directory + (directory.back() == '/' ? "" : "/") + name;
    std::string why;
    // A taken name matches neither test below, so the loop goes round with the next serial.
    const Written written = write_whole_file(name, file, why);
    if (written == Written::kSaved) break;
    if (written == Written::kFailed) {
      tell(shown(name) + ": " + why + ": no backup written");
      return kTransferFailed;
    }
  }
  tell(shown(name) +
       ": saved: Voice bank, Performance bank, System set-up, program change "
       "table, effects, octave and full micro-tuning (" +
       std::to_string(file.size()) + " bytes)");
  return kTransferDone;
}

}  // namespace

// Setting an empty function brings the system time back.
void set_backup_clock(std::function<std::time_t()> clock) { backup_clock() = std::move(clock); }

int backup_command(const std::string& directory, const TransferOptions& options) {
  return with_port([&] { return backup(directory, options); });
}

Command backup_entry() {
  return {"backup",
          "everything the TX81Z holds, in one time-stamped file",
          "Usage: patchferry [--midi LINK] backup [DIR]",
          "Asks the synthesizer for its Voice bank, Performance bank, System set-up,\n"
          "program change table, effects and octave and full micro-tuning, and writes\n"
          "them all to DIR/TX81Z-YYYYMMDD-HHMMSS.syx (DIR: the current directory when\n"
          "not given). Nothing is written unless every dump came whole. A backup\n"
          "never replaces a file: a name already taken gets -2, -3 ...",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            // Stays empty when DIR is not given, which backup() takes as the current directory. It
            // is shared with the run callback because parsing fills it after this function
            // returns.
            auto directory = std::make_shared<std::string>();
            command.add_option("DIR", *directory, "the directory to write the backup in")
                ->type_name("");
            return [directory](const Invocation& run) {
              return backup_command(*directory, {run.progress, run.settings.device});
            };
          }};
}

}  // namespace commands
