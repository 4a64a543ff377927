#include "app/transfer_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/interface.h"
#include "app/transfer_progress.h"
#include "driver/mpu401_driver.h"
#include "platform/files/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/disk_errors.h"
#include "tx81z/bank_reader.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"
#include "tx81z/verify.h"
#include "tx81z/voice_edit.h"

namespace app {

namespace {

constexpr float kAnswerWaitSeconds = 2.0f;  // for the F0 of a requested dump
constexpr size_t kLargestAnswer = 8192;     // no dump of the unit comes near it
constexpr int64_t kLargestRestoreFile = 1024 * 1024;
constexpr int kMostBackupsASecond = 99;  // names tried: without a suffix, then -2 to -99

constexpr int64_t kDrainLimitUs = 2000000;  // longest wait for the interface's buffer
constexpr int64_t kDrainWaitUs = 1000;

// Pauses after a dump, by its length, for the synthesizer to store it.
constexpr size_t kLongDump = 4000;    // a Voice bank
constexpr size_t kMediumDump = 2000;  // a Performance bank
constexpr int64_t kLongDumpPauseUs = 800000;
constexpr int64_t kMediumDumpPauseUs = 400000;
constexpr int64_t kOtherDumpPauseUs = 300000;

// The System set-up's receive channel: 0-15, 16 omni.
constexpr size_t kSetupReceiveChannel = 16 + 1;
constexpr uint8_t kOmni = 16;

void tell(const std::string& text) { platform::pc().console_error("patchferry: " + text + "\n"); }

std::string shown(const std::string& name) { return platform::name_on_console(name); }

// Opens the MIDI port as start-up does; false, told, when there is no
// interface.
bool open_port() {
  runtime::reset_program_state();
  if (!open_interface().present) {
    tell("no MIDI interface (MPU-401 not found!)");
    return false;
  }
  return true;
}

// A link that failed, meanwhile or before; empty when none did.
std::string link_failure() {
  std::string notice = platform::pc().take_link_notice();
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) notice = failure;
  return notice;
}

// Runs a command with the port open; a signal that ends the program ends it
// with the status program exit gives.
template <typename Body>
int with_port(Body body) {
  int status = kTransferUsage;
  try {
    if (open_port()) status = body();
  } catch (const runtime::ProgramExit& exit) {
    status = exit.status;
  }
  driver::close_midi_port();
  return status;
}

void wait_for_output_to_leave() {
  platform::Clock& clock = platform::pc().clock();
  const int64_t limit = clock.monotonic_us() + kDrainLimitUs;
  while (platform::pc().midi_output_pending() && clock.monotonic_us() < limit) {
    runtime::wait_point(kDrainWaitUs);
  }
}

void pause_us(int64_t us) {
  platform::Clock& clock = platform::pc().clock();
  const int64_t start = clock.monotonic_us();
  for (int64_t left = us; left > 0; left = us - (clock.monotonic_us() - start)) {
    runtime::wait_point(std::min<int64_t>(left, 10000));
  }
}

int64_t pause_after(size_t dump_length) {
  if (dump_length > kLongDump) return kLongDumpPauseUs;
  if (dump_length > kMediumDump) return kMediumDumpPauseUs;
  return kOtherDumpPauseUs;
}

void send_bytes(std::span<const uint8_t> bytes, TransferProgress& progress) {
  for (uint8_t byte : bytes) {
    driver::send_data_byte(byte);
    progress.add(1);
    runtime::check_point();
  }
}

// One dump the synthesizer sends on request.
struct DumpRequest {
  tx81z::MessageKind kind;
  const char* what;
  std::span<const uint8_t> request;
  size_t length;
};

const DumpRequest kVoiceBank{tx81z::MessageKind::kVoiceBank, "Voice bank", tx81z::kVoiceBankRequest,
                             tx81z::kVoiceDumpSize};
const DumpRequest kPerformanceBank{tx81z::MessageKind::kPerformanceBank, "Performance bank",
                                   tx81z::kPerformanceBankRequest, tx81z::kPerformanceDumpSize};
const DumpRequest kBackupRequests[] = {
    kVoiceBank,
    kPerformanceBank,
    {tx81z::MessageKind::kSystemSetup, "System set-up", tx81z::kSystemSetupRequest,
     tx81z::kSystemSetupDumpSize},
    {tx81z::MessageKind::kProgramChangeTable, "program change table",
     tx81z::kProgramChangeTableRequest, 274},
    {tx81z::MessageKind::kEffects, "effects", tx81z::kEffectsRequest, 73},
    {tx81z::MessageKind::kOctaveMicroTuning, "octave micro-tuning",
     tx81z::kOctaveMicroTuningRequest, 42},
    {tx81z::MessageKind::kFullMicroTuning, "full micro-tuning", tx81z::kFullMicroTuningRequest,
     274},
};

// Tells a TransferProgress the bytes of one answer, counted from 0, as
// steps of its running total.
class AnswerProgress final : public tx81z::ExchangeView {
 public:
  explicit AnswerProgress(TransferProgress& progress) : progress_(progress) {}
  ~AnswerProgress() override { progress_.add(-static_cast<int64_t>(shown_)); }

  void show_status(std::string_view) override {}
  void show_bytes(size_t count) override {
    progress_.add(static_cast<int64_t>(count) - static_cast<int64_t>(shown_));
    shown_ = count;
  }
  // The answer is kept: its bytes stay counted.
  void keep() { shown_ = 0; }

 private:
  TransferProgress& progress_;
  size_t shown_ = 0;
};

// Asks for one dump and takes its answer whole, F0 to F7, real-time bytes
// left out; other messages (the edit buffer the unit sends when a voice is
// chosen on its panel) are passed over. Nothing when no answer begins
// within two seconds, whatever else arrives, when it breaks off, or when its
// checksum is wrong.
std::optional<tx81z::SysExMessage> request_dump(const DumpRequest& wanted,
                                                TransferProgress& progress,
                                                int device = tx81z::addressing.device) {
  driver::empty_receive_buffer();
  for (uint8_t byte : tx81z::addressed(wanted.request, static_cast<uint8_t>(device)))
    driver::send_data_byte(byte);
  AnswerProgress shown(progress);
  tx81z::Answer answer =
      tx81z::take_answer(wanted.kind, 0, kLargestAnswer, kAnswerWaitSeconds, &shown);
  if (answer.end != tx81z::Answer::End::kDump) return std::nullopt;
  tx81z::SysExMessage dump;
  dump.bytes = std::move(answer.dump);
  tx81z::classify(dump);
  if (dump.checksum != tx81z::Checksum::kRight) return std::nullopt;
  shown.keep();
  return dump;
}

std::string not_answered(const DumpRequest& wanted) {
  const std::string failure = link_failure();
  if (!failure.empty()) return failure;
  return std::string("the TX81Z did not send its ") + wanted.what + " (TX81Z not Responding)";
}

std::string disk_error_text(const platform::DiskError& error) {
  const char* message = screens::disk_error_message(error.code);
  return message != nullptr ? message : std::strerror(error.errno_value);
}

enum class Written { kSaved, kNameTaken, kFailed };

// Writes `bytes` as a new file `name`, never in place of a file of that
// name, whoever makes it meanwhile.
Written write_whole_file(const std::string& name, const std::vector<uint8_t>& bytes,
                         std::string& why) {
  try {
    platform::ReplaceFile file(name, platform::ReplaceFile::OldFile::kKeep);
    file.write(bytes.data(), bytes.size());
    file.commit();
  } catch (const platform::DiskError& error) {
    if (error.errno_value == EEXIST) return Written::kNameTaken;
    why = disk_error_text(error);
    return Written::kFailed;
  }
  return Written::kSaved;
}

bool read_whole_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& why) {
  try {
    platform::ReadFile file(name);
    const int64_t length = file.length();
    if (length > kLargestRestoreFile) {
      why = "too long for a TX81Z backup";
      return false;
    }
    bytes.resize(static_cast<size_t>(length));
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
  } catch (const platform::DiskError& error) {
    why = disk_error_text(error);
    return false;
  }
  return true;
}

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
  std::strftime(stamp, sizeof stamp, "TX81Z-%Y%m%d-%H%M%S", &local);
  return stamp + (serial > 1 ? "-" + std::to_string(serial) : std::string()) + ".syx";
}

// Why no file can be made in the backup directory, or empty when one can.
std::string directory_problem(const std::string& directory) {
  try {
    platform::check_writable_directory(directory);
  } catch (const platform::DiskError& error) {
    if (error.errno_value == ENOENT) return "no such directory";
    if (error.errno_value == ENOTDIR) return "not a directory";
    return disk_error_text(error);
  }
  return {};
}

const char* kind_name(tx81z::MessageKind kind) {
  for (const DumpRequest& r : kBackupRequests) {
    if (r.kind == kind) return r.what;
  }
  switch (kind) {
    case tx81z::MessageKind::kSingleVoice:
      return "voice edit buffer (VCED)";
    case tx81z::MessageKind::kSingleVoiceExtras:
      return "voice edit buffer (ACED)";
    case tx81z::MessageKind::kPerformanceEdit:
      return "performance edit buffer";
    default:
      return "message";
  }
}

// The dumps restore sends: the ones the synthesizer takes and keeps.
bool restorable(const tx81z::SysExMessage& m) {
  if (m.truncated) return false;
  switch (m.kind) {
    case tx81z::MessageKind::kVoiceBank:
    case tx81z::MessageKind::kPerformanceBank:
    case tx81z::MessageKind::kSystemSetup:
    case tx81z::MessageKind::kProgramChangeTable:
    case tx81z::MessageKind::kEffects:
    case tx81z::MessageKind::kOctaveMicroTuning:
    case tx81z::MessageKind::kFullMicroTuning:
    case tx81z::MessageKind::kSingleVoice:
    case tx81z::MessageKind::kSingleVoiceExtras:
    case tx81z::MessageKind::kPerformanceEdit:
      return true;
    default:
      return false;
  }
}

std::string slot_label(char letter, int number) {
  char label[8];
  std::snprintf(label, sizeof label, "%c%02d", letter, number);
  return label;
}

// The slots of bank `sent` that the synthesizer's answer `kept` does not
// hold as it keeps them (tx81z::compare_kept), each with its name.
std::vector<std::string> differing_slots(const tx81z::SysExMessage& sent,
                                         const tx81z::SysExMessage& kept) {
  const bool voices = sent.kind == tx81z::MessageKind::kVoiceBank;
  const tx81z::KeptDifference difference = tx81z::compare_kept(sent.bytes, kept.bytes);
  const std::vector<tx81z::Slot> slots = tx81z::slots_of(sent);
  std::vector<std::string> differ;
  for (int number : voices ? difference.voices : difference.performances) {
    const auto slot = std::find_if(slots.begin(), slots.end(),
                                   [&](const tx81z::Slot& s) { return s.number == number; });
    differ.push_back(slot_label(voices ? 'V' : 'P', number) +
                     (slot != slots.end() ? " " + slot->name : std::string()));
  }
  return differ;
}

// Whether something is there under `name` (a file to be replaced).
bool file_is_there(const std::string& name) {
  try {
    platform::ReadFile file(name);
  } catch (const platform::DiskError& error) {
    return error.code != platform::dos_error::kFileNotFound;
  }
  return true;
}

int receive(tx81z::BankRequest request, const std::string& typed, const TransferOptions& options) {
  std::string name;
  try {
    name = tx81z::with_default_extension(typed);
  } catch (const platform::DiskError& error) {
    tell(shown(typed) + ": " + disk_error_text(error));
    return kTransferUsage;
  }
  // A name that cannot be written (a missing directory, a directory) is
  // told before the transfer.
  try {
    platform::ReplaceFile probe(name);
  } catch (const platform::DiskError& error) {
    tell(shown(name) + ": " + disk_error_text(error) + ": the bank was not saved");
    return kTransferFailed;
  }
  const bool replaces = file_is_there(name);
  tx81z::set_bank_kind(request);
  const size_t expected = request == tx81z::BankRequest::kVoice ? tx81z::kVoiceDumpSize
                          : request == tx81z::BankRequest::kPerformance
                              ? tx81z::kPerformanceDumpSize
                              : tx81z::kAllDataDumpSize;
  TransferProgress progress(options.progress, expected);
  const tx81z::ReceiveResult result = tx81z::receive_bank(&progress);
  progress.finish();
  if (!result.received) {
    std::string failure = result.failure;
    while (!failure.empty() && failure.back() == ' ') failure.pop_back();
    tell(failure);
    return kTransferFailed;
  }
  // A damaged bank never takes the place of a file that is there.
  if (!result.damage.empty() && replaces) {
    tell(shown(name) + ": " + result.damage + ": not saved, the file is left as it was");
    return kTransferFailed;
  }
  try {
    tx81z::save_bank_file(name);
  } catch (const platform::DiskError& error) {
    tell(shown(name) + ": " + disk_error_text(error) + ": the bank was not saved");
    return kTransferFailed;
  }
  if (!result.damage.empty()) {
    tell(shown(name) + ": saved as received, but " + result.damage);
    return kTransferFailed;
  }
  tell(shown(name) + ": saved");
  return kTransferDone;
}

int backup(const std::string& directory, const TransferOptions& options) {
  // A directory that cannot take the file is told before the transfer.
  if (const std::string problem = directory_problem(directory); !problem.empty()) {
    tell(shown(directory.empty() ? "." : directory) + ": " + problem + ": no backup written");
    return kTransferFailed;
  }
  size_t total = 0;
  for (const DumpRequest& r : kBackupRequests) total += r.length;
  TransferProgress progress(options.progress, total);
  std::vector<uint8_t> file;
  for (const DumpRequest& r : kBackupRequests) {
    const std::optional<tx81z::SysExMessage> answer = request_dump(r, progress);
    if (!answer) {
      progress.finish();
      tell(not_answered(r) + ": no backup written");
      return kTransferFailed;
    }
    file.insert(file.end(), answer->bytes.begin(), answer->bytes.end());
  }
  progress.finish();
  const std::time_t now = backup_clock() ? backup_clock()() : std::time(nullptr);
  std::string name;
  for (int serial = 1;; ++serial) {
    if (serial > kMostBackupsASecond) {
      tell(shown(timestamp_name(now, 1)) + ": " + std::to_string(kMostBackupsASecond) +
           " backups of this second are there already: no backup written");
      return kTransferFailed;
    }
    name = timestamp_name(now, serial);
    if (!directory.empty()) name = directory + (directory.back() == '/' ? "" : "/") + name;
    std::string why;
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

// The device number the synthesizer answers on once `sent` is stored: a
// System set-up sent may have changed its receive channel.
int device_after(const std::vector<const tx81z::SysExMessage*>& sent) {
  int device = tx81z::addressing.device;
  for (const tx81z::SysExMessage* m : sent) {
    if (m->kind != tx81z::MessageKind::kSystemSetup) continue;
    const uint8_t channel = m->bytes[kSetupReceiveChannel];
    device = channel < kOmni ? channel : tx81z::addressing.device;
  }
  return device;
}

int verify(const std::vector<const tx81z::SysExMessage*>& sent, const TransferOptions& options) {
  // The last bank of each kind sent is what the synthesizer holds.
  const tx81z::SysExMessage* last_voices = nullptr;
  const tx81z::SysExMessage* last_performances = nullptr;
  for (const tx81z::SysExMessage* m : sent) {
    if (m->kind == tx81z::MessageKind::kVoiceBank) last_voices = m;
    if (m->kind == tx81z::MessageKind::kPerformanceBank) last_performances = m;
  }
  std::vector<std::string> differ;
  int checked = 0;
  for (auto [bank, request] :
       {std::pair{last_voices, &kVoiceBank}, std::pair{last_performances, &kPerformanceBank}}) {
    if (bank == nullptr) continue;
    TransferProgress progress(options.progress, request->length);
    const std::optional<tx81z::SysExMessage> kept =
        request_dump(*request, progress, device_after(sent));
    progress.finish();
    if (!kept) {
      tell(not_answered(*request) + ": not verified");
      return kTransferFailed;
    }
    const std::vector<std::string> d = differing_slots(*bank, *kept);
    differ.insert(differ.end(), d.begin(), d.end());
    ++checked;
  }
  if (checked == 0) {
    tell("verify: no Voice or Performance bank was sent");
    return kTransferDone;
  }
  if (!differ.empty()) {
    tell("verify: the TX81Z does not hold what was sent in " + std::to_string(differ.size()) +
         " slot" + (differ.size() == 1 ? "" : "s") + " (is memory protect on?):");
    for (const std::string& slot : differ) platform::pc().console_error("  " + slot + "\n");
    return kTransferFailed;
  }
  tell("verify: the TX81Z holds the banks as sent");
  return kTransferDone;
}

int restore(const std::string& file_name, bool verify_after, const TransferOptions& options) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(file_name, bytes, why)) {
    tell(shown(file_name) + ": " + why);
    return kTransferFailed;
  }
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(bytes);
  // The System set-up goes last: the receive channel, memory protect and
  // System Exclusive switch it carries would otherwise keep the synthesizer
  // from taking the dumps after it.
  std::vector<const tx81z::SysExMessage*> sent, setups;
  size_t total = 0;
  for (const tx81z::SysExMessage& m : messages) {
    if (restorable(m)) {
      (m.kind == tx81z::MessageKind::kSystemSetup ? setups : sent).push_back(&m);
      total += m.bytes.size();
    } else {
      tell(shown(file_name) + ": the message at offset " + std::to_string(m.offset) +
           " is no whole TX81Z dump: left out");
    }
  }
  sent.insert(sent.end(), setups.begin(), setups.end());
  if (sent.empty()) {
    tell(shown(file_name) + ": no TX81Z dump in it");
    return kTransferFailed;
  }
  TransferProgress progress(options.progress, total);
  driver::empty_receive_buffer();
  for (const tx81z::SysExMessage* m : sent) {
    send_bytes(tx81z::addressed(m->bytes, tx81z::addressing.device), progress);
    wait_for_output_to_leave();
    pause_us(pause_after(m->bytes.size()));
  }
  progress.finish();
  driver::empty_receive_buffer();
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(shown(file_name) + ": " + failure);
    return kTransferFailed;
  }
  std::string kinds;
  for (const tx81z::SysExMessage* m : sent) kinds += std::string(", ") + kind_name(m->kind);
  tell(shown(file_name) + ": sent " + std::to_string(sent.size()) + " dump" +
       (sent.size() == 1 ? "" : "s") + ": " + kinds.substr(2));
  return verify_after ? verify(sent, options) : kTransferDone;
}

int audition(const std::string& file_name, const std::string& slot_text,
             const TransferOptions& options) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(file_name, bytes, why)) {
    tell(shown(file_name) + ": " + why);
    return kTransferFailed;
  }
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(bytes);
  const std::optional<tx81z::VoiceSlot> wanted = tx81z::parse_voice_slot(slot_text);
  int banks = 0;
  const tx81z::SysExMessage* bank = nullptr;
  for (const tx81z::SysExMessage& m : messages) {
    if (wanted && m.kind == tx81z::MessageKind::kVoiceBank && ++banks == wanted->bank) {
      bank = &m;
      break;
    }
  }
  std::optional<tx81z::Slot> voice;
  if (bank != nullptr) {
    for (tx81z::Slot& s : tx81z::slots_of(*bank)) {
      if (s.number == wanted->number) voice = std::move(s);
    }
  }
  if (!voice) {
    tell(shown(file_name) + ": no voice " + shown(slot_text) + " in a whole Voice bank of it");
    return kTransferFailed;
  }
  const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(voice->record.data(),
                                                                 tx81z::kVoiceRecordSize);
  const std::vector<uint8_t> dumps =
      tx81z::edit_buffer_dumps(tx81z::unpack_voice(record), tx81z::addressing.device);
  TransferProgress progress(options.progress, dumps.size());
  driver::empty_receive_buffer();
  send_bytes(dumps, progress);
  wait_for_output_to_leave();
  progress.finish();
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(shown(file_name) + ": " + failure);
    return kTransferFailed;
  }
  const std::string label = (wanted->bank > 1 ? std::to_string(wanted->bank) + ":" : "") +
                            slot_label('V', wanted->number);
  tell(label + " " + voice->name + " of " + shown(file_name) + ": sent to the edit buffer");
  return kTransferDone;
}

}  // namespace

int receive_command(tx81z::BankRequest request, const std::string& file_name,
                    const TransferOptions& options) {
  return with_port([&] { return receive(request, file_name, options); });
}

void set_backup_clock(std::function<std::time_t()> clock) { backup_clock() = std::move(clock); }

int backup_command(const std::string& directory, const TransferOptions& options) {
  return with_port([&] { return backup(directory, options); });
}

int restore_command(const std::string& file_name, bool verify, const TransferOptions& options) {
  return with_port([&] { return restore(file_name, verify, options); });
}

int audition_command(const std::string& file_name, const std::string& slot,
                     const TransferOptions& options) {
  if (!tx81z::parse_voice_slot(slot)) {
    tell(shown(slot) +
         ": a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank "
         "of a file");
    return kTransferUsage;
  }
  return with_port([&] { return audition(file_name, slot, options); });
}

}  // namespace app
