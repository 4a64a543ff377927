/*
 * Moves dumps between files and a synthesizer on the MIDI port for four commands, and turns each
 * outcome into a console line and an exit status. The commands hand their work to with_port, which
 * opens the port, runs the body and closes the port afterwards. What the unit sends is held in
 * memory until it can be judged, then written to a file; what a file holds is split into messages,
 * chosen by a plan or a slot name, and sent byte by byte. Senders empty the driver's receive
 * buffer first and ask for a link failure once the last byte is out, because the sending calls
 * themselves report none.
 */
#include "app/transfer_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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
#include "tx81z/busy_time.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"
#include "tx81z/restore_plan.h"
#include "tx81z/setup_request.h"
#include "tx81z/system_setup.h"
#include "tx81z/verify.h"
#include "tx81z/voice_edit.h"

namespace app {

namespace {

constexpr float kAnswerWaitSeconds = 2.0f;  // for the F0 of a requested dump
constexpr size_t kLargestAnswer = 8192;     // no dump of the unit comes near it
constexpr int64_t kLargestRestoreFile = 1024 * 1024;
constexpr int kMostBackupsASecond = 99;  // names tried: without a suffix, then -2 to -99
constexpr const char* kRestoreFileTooLong = "too long for a TX81Z backup (over 1 MiB)";
// Audition takes any file of banks, as the library commands do.
constexpr int64_t kLargestBankFile = 16 * 1024 * 1024;
constexpr const char* kBankFileTooLong = "larger than any bank file (over 16 MiB)";
constexpr float kSetupAnswerSeconds = 2.0f;  // for the set-up read before a restore
constexpr size_t kLeftOutListed = 20;        // told one by one, the rest counted

// Adds the program's prefix and the line end, so texts passed in carry neither. Successes such as
// "saved" come this way too, not just failures.
void tell(const std::string& text) { platform::pc().console_error("patchferry: " + text + "\n"); }

// For names inside messages; file calls keep using the name as it was typed or built.
std::string shown(const std::string& name) { return platform::name_on_console(name); }

// Opens the MIDI port as start-up does; false, told, when there is no
// interface.
bool open_port() {
  // The state is reset before the interface is opened, as in program_start, so the reset cannot
  // wipe anything that opening records.
  runtime::reset_program_state();
  if (!open_interface().present) {
    tell("no MIDI interface (MPU-401 not found!)");
    return false;
  }
  return true;
}

// A link that failed, meanwhile or before; empty when none did.
std::string link_failure() {
  // A failure takes precedence over a notice when both are there; a notice alone is returned as it
  // is.
  std::string notice = platform::pc().take_link_notice();
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) notice = failure;
  return notice;
}

// Runs a command with the port open; a signal that ends the program ends it
// with the status program exit gives.
template <typename Body>
int with_port(Body body) {
  // This value stands when open_port fails, which has told the reason by then; otherwise the
  // body's result or the exit's status replaces it.
  int status = kTransferUsage;
  try {
    if (open_port()) status = body();
  } catch (const runtime::ProgramExit& exit) {
    status = exit.status;
  }
  // Reached after a normal return, a port that did not open and a ProgramExit, but not after other
  // exceptions. That is why the bodies catch DiskError themselves and turn it into a told line and
  // a status.
  driver::close_midi_port();
  return status;
}

// Waits for the unit to work off a dump while keeping the display moving. The length is announced
// to the progress first, since restore counted its pauses into the progress it set up.
void pause_us(int64_t us, TransferProgress& progress) {
  progress.begin_pause(us);
  tx81z::wait_busy(us, [&] {
    progress.redraw();
    return true;
  });
  progress.redraw();
}

// The check point after each byte lets a signal end a long dump midway by throwing ProgramExit. A
// return means the bytes were handed to the driver, so callers still need wait_until_sent before
// they time anything from the end of the dump.
void send_bytes(std::span<const uint8_t> bytes, TransferProgress& progress) {
  for (uint8_t byte : bytes) {
    driver::send_data_byte(byte);
    progress.add(1);
    runtime::check_point();
  }
}

// One dump the synthesizer sends on request.
struct DumpRequest {
  // Decides which answer ask_dump accepts, and is also the key for the dump's expected size and
  // its name in kind_name.
  tx81z::MessageKind kind;
  // Put into sentences such as "did not send its ...", and returned by kind_name, so it must point
  // to text that lives as long as the program.
  const char* what;
  // A view that owns nothing: the request bytes must outlive the entry.
  std::span<const uint8_t> request;
};

// This and the performance request have names of their own because verify asks for just these two.
// They stand before the table below, which copies them.
const DumpRequest kVoiceBank{tx81z::MessageKind::kVoiceBank, "Voice bank",
                             tx81z::kVoiceBankRequest};
const DumpRequest kPerformanceBank{tx81z::MessageKind::kPerformanceBank, "Performance bank",
                                   tx81z::kPerformanceBankRequest};
// The order here is the order of the requests and of the dumps in a backup file. A new entry is
// picked up by the progress total, the file and kind_name, but the "saved" line in backup lists
// its contents by hand.
const DumpRequest kBackupRequests[] = {
    kVoiceBank,
    kPerformanceBank,
    {tx81z::MessageKind::kSystemSetup, "System set-up", tx81z::kSystemSetupRequest},
    {tx81z::MessageKind::kProgramChangeTable, "program change table",
     tx81z::kProgramChangeTableRequest},
    {tx81z::MessageKind::kEffects, "effects", tx81z::kEffectsRequest},
    {tx81z::MessageKind::kOctaveMicroTuning, "octave micro-tuning",
     tx81z::kOctaveMicroTuningRequest},
    {tx81z::MessageKind::kFullMicroTuning, "full micro-tuning", tx81z::kFullMicroTuningRequest},
};

// Tells a TransferProgress the bytes of one answer, counted from 0, as
// steps of its running total.
class AnswerProgress final : public tx81z::ExchangeView {
 public:
  explicit AnswerProgress(TransferProgress& progress) : progress_(progress) {}
  // Takes back whatever is still counted, so an answer that failed leaves the running total where
  // it was before the request. After keep() the amount is 0 and the bytes stay.
  ~AnswerProgress() override { progress_.add(-static_cast<int64_t>(shown_)); }

  void show_status(std::string_view) override {}
  // Counts are absolute, so the difference is added. Counts of 100 and then 250 add 100 and 150;
  // if a passed-over message ends and the next one starts at 10, -240 is added and the total
  // follows it down.
  void show_bytes(size_t count) override {
    progress_.add(static_cast<int64_t>(count) - static_cast<int64_t>(shown_));
    shown_ = count;
  }
  // The answer is kept: its bytes stay counted.
  void keep() { shown_ = 0; }

 private:
  TransferProgress& progress_;
  // The part of the running total that belongs to the current answer and may still be taken back.
  size_t shown_ = 0;
};

// Asks for one dump on `device` and takes its answer whole; other messages
// (the edit buffer the unit sends when a voice is chosen on its panel) are
// passed over. The progress keeps the bytes of a dump that came whole.
tx81z::Answer ask_dump(const DumpRequest& wanted, TransferProgress& progress, uint8_t device) {
  // Inside this function the name hides the shown() that formats names. Its destructor settles the
  // progress on return, after the decision below.
  AnswerProgress shown(progress);
  tx81z::Answer answer = tx81z::request_answer(wanted.request, device, wanted.kind, 0,
                                               kLargestAnswer, kAnswerWaitSeconds, &shown);
  // The same test as taken_whole, so that the bytes kept in the progress are those of the dumps
  // the callers accept. Change both together.
  if (answer.end == tx81z::Answer::End::kDump && answer.damage == tx81z::Damage::kNone) {
    shown.keep();
  }
  return answer;
}

// Both parts are needed: an answer can end as a dump and still be damaged.
bool taken_whole(const tx81z::Answer& answer) {
  return answer.end == tx81z::Answer::End::kDump && answer.damage == tx81z::Damage::kNone;
}

// Why a dump asked for is not there: a link that failed, a dump that came
// damaged, or none.
std::string not_answered(const DumpRequest& wanted, const tx81z::Answer& answer) {
  // The link is asked first because a broken link also shows itself as a missing or damaged dump,
  // and it is the more useful reason to tell.
  const std::string failure = link_failure();
  if (!failure.empty()) return failure;
  if (answer.end == tx81z::Answer::End::kDump) {
    return std::string("received a damaged ") + wanted.what + " (" +
           tx81z::damage_text(answer.damage) + "): cable or interface may be losing bytes";
  }
  return std::string("the TX81Z did not send its ") + wanted.what + " (TX81Z not Responding)";
}

// A taken name is kept apart from a failure because backup answers it by trying the next name,
// while a failure ends the command.
enum class Written { kSaved, kNameTaken, kFailed };

// Writes `bytes` as a new file `name`, never in place of a file of that
// name, whoever makes it meanwhile.
Written write_whole_file(const std::string& name, const std::vector<uint8_t>& bytes,
                         std::string& why) {
  // EEXIST counts as a taken name whether opening, writing or committing reports it. There is no
  // separate look beforehand, which would leave a gap for another program to make the file. `why`
  // is set for kFailed alone.
  try {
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

bool read_whole_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& why,
                     int64_t largest, const char* too_long) {
  try {
    platform::ReadFile file(name);
    const int64_t length = file.length();
    // Checked before the buffer is sized, so an oversized file costs no memory. The limit itself
    // is allowed: with 1 MiB, 1048576 bytes pass and 1048577 do not.
    if (length > largest) {
      why = too_long;
      return false;
    }
    bytes.resize(static_cast<size_t>(length));
    // The second resize trims the buffer to what was really read, in case the file became shorter
    // after its length was taken.
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
  } catch (const platform::DiskError& error) {
    why = screens::disk_error_text(error);
    return false;
  }
  return true;
}

// One clock shared by set_backup_clock and backup, made on first use. It starts empty, and backup
// then takes the system time.
std::function<std::time_t()>& backup_clock() {
  static std::function<std::time_t()> clock;
  return clock;
}

// The name of a backup made at `now`: TX81Z-YYYYMMDD-HHMMSS.syx, and for
// the `serial`-th of that second -2, -3 ... before the extension.
std::string timestamp_name(std::time_t now, int serial) {
  std::tm local{};
  // Local time can repeat a second when clocks are set back; the name is then simply taken and the
  // serial moves on.
  localtime_r(&now, &local);
  // With a four-digit year the stamp takes 21 characters and its terminating zero, which fits.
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
    return screens::disk_error_text(error);
  }
  return {};
}

// Kinds found in the backup table get its wording, so the messages agree between commands. The
// switch adds edit buffers, which a file may hold though backup does not ask for them. The results
// are literals and are not to be freed.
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

// Pads to two digits: 'V' and 5 give V05, 'P' and 24 give P24.
std::string slot_label(char letter, int number) {
  char label[8];
  std::snprintf(label, sizeof label, "%c%02d", letter, number);
  return label;
}

// Whether something is there under `name` (a file to be replaced).
bool file_is_there(const std::string& name) {
  try {
    platform::ReadFile file(name);
  } catch (const platform::DiskError& error) {
    // Any error other than "not found" counts as something being there, so a file that cannot be
    // opened is still protected from a damaged bank.
    return error.code != platform::dos_error::kFileNotFound;
  }
  return true;
}

int receive(tx81z::BankRequest request, const std::string& typed, const TransferOptions& options) {
  std::string name;
  try {
    name = tx81z::with_default_extension(typed);
  } catch (const platform::DiskError& error) {
    tell(shown(typed) + ": " + screens::disk_error_text(error));
    return kTransferUsage;
  }
  // A name that cannot be written (a missing directory, a directory) is
  // told before the transfer.
  try {
    // Never committed: the object is destroyed at the end of this block, and the check counts on
    // that leaving a file of this name as it was. The real save comes later through
    // save_bank_file.
    platform::ReplaceFile probe(name);
  } catch (const platform::DiskError& error) {
    tell(shown(name) + ": " + screens::disk_error_text(error) + ": the bank was not saved");
    return kTransferFailed;
  }
  // Asked before the transfer and used after it, to decide what may happen to a damaged bank.
  const bool replaces = file_is_there(name);
  // receive_bank is not given the kind, and save_bank_file is given nothing but a name: the kind
  // and the bank pass between these calls through state kept in tx81z. They must stay in this
  // order.
  tx81z::set_bank_kind(request);
  // Serves the progress display alone; it is not passed to receive_bank and does not limit what is
  // taken.
  const size_t expected = request == tx81z::BankRequest::kVoice ? tx81z::kVoiceDumpSize
                          : request == tx81z::BankRequest::kPerformance
                              ? tx81z::kPerformanceDumpSize
                              : tx81z::kAllDataDumpSize;
  TransferProgress progress(options.progress, "receiving", expected);
  const tx81z::ReceiveResult result = tx81z::receive_bank(options.device, &progress);
  progress.finish();
  if (!result.received) {
    // The text may end in spaces, which are stripped for the console line. A text of nothing but
    // spaces becomes empty, and the test for empty stops the loop.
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
    tell(shown(name) + ": " + screens::disk_error_text(error) + ": the bank was not saved");
    return kTransferFailed;
  }
  // Reached with damage only when no file was there before. The bytes are kept for the user, but
  // the status is still a failure so that a script does not take the file for a good backup.
  if (!result.damage.empty()) {
    tell(shown(name) + ": saved as received, but " + result.damage);
    return kTransferFailed;
  }
  tell(shown(name) + ": saved");
  return kTransferDone;
}

// All answers are gathered in memory before a name is chosen, so a request that fails midway
// leaves no partial file behind.
int backup(const std::string& directory, const TransferOptions& options) {
  // A directory that cannot take the file is told before the transfer.
  if (const std::string problem = directory_problem(directory); !problem.empty()) {
    tell(shown(directory.empty() ? "." : directory) + ": " + problem + ": no backup written");
    return kTransferFailed;
  }
  // One total over all the dumps gives a single progress run; ask_dump takes back the bytes of an
  // answer that did not come whole.
  size_t total = 0;
  for (const DumpRequest& r : kBackupRequests) total += tx81z::whole_dump_size(r.kind);
  TransferProgress progress(options.progress, "receiving", total);
  std::vector<uint8_t> file;
  for (const DumpRequest& r : kBackupRequests) {
    const tx81z::Answer answer = ask_dump(r, progress, options.device);
    if (!taken_whole(answer)) {
      progress.finish();
      tell(not_answered(r, answer) + ": no backup written");
      return kTransferFailed;
    }
    file.insert(file.end(), answer.dump.begin(), answer.dump.end());
  }
  progress.finish();
  // Read once, after the transfer, so every name tried below carries the same stamp and differs in
  // its suffix alone.
  const std::time_t now = backup_clock() ? backup_clock()() : std::time(nullptr);
  std::string name;
  for (int serial = 1;; ++serial) {
    // Serial 1 has no suffix and 2 to 99 have one, so 99 names are tried and serial 100 ends the
    // command. A name already taken falls through both tests below into the next pass.
    if (serial > kMostBackupsASecond) {
      tell(shown(timestamp_name(now, 1)) + ": " + std::to_string(kMostBackupsASecond) +
           " backups of this second are there already: no backup written");
      return kTransferFailed;
    }
    name = timestamp_name(now, serial);
    // "out" and "out/" both give "out/" before the name; an empty directory leaves the bare name,
    // which means the current directory.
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

// The synthesizer's System set-up, read on the program's channel before a
// restore; nothing, with the reason, when it did not come whole.
struct SynthesizerSetup {
  std::optional<tx81z::SystemSetup> setup;
  // Empty when the set-up was read, and also when restore had no reason to ask for it.
  std::string unread;
};

SynthesizerSetup read_synthesizer_setup(uint8_t device) {
  const std::vector<uint8_t> dump = tx81z::ask_system_setup(device, kSetupAnswerSeconds);
  if (dump.empty()) return {std::nullopt, "the TX81Z did not send its System set-up"};
  std::optional<tx81z::SystemSetup> setup = tx81z::read_system_setup(dump);
  // Both tests must pass: a set-up that can be parsed but has a wrong checksum is not used as a
  // basis for comparison.
  if (!setup || !tx81z::checksum_ok(dump)) {
    return {std::nullopt, "the TX81Z's System set-up arrived damaged (" +
                              std::to_string(dump.size()) + " bytes)"};
  }
  return {setup, ""};
}

std::string setting_text(tx81z::SetupField field, int value) {
  // Channels count from 0 in the data and from 1 for the user, so 9 is told as "10". The other
  // fields are switches, where any value but 0 is "on".
  if (field != tx81z::SetupField::kReceiveChannel) return value != 0 ? "on" : "off";
  return value == tx81z::kOmniChannel ? std::string("omni") : std::to_string(value + 1);
}

// "receive channel 1 -> 10, Exclusive on -> off"; without what they were,
// "receive channel 10, ...".
std::string changes_text(const std::vector<tx81z::SetupChange>& changes) {
  std::string text;
  for (const tx81z::SetupChange& c : changes) {
    // A field that is neither of the first two is told as memory protect, so a new SetupField
    // needs a branch of its own here.
    const char* name = c.field == tx81z::SetupField::kReceiveChannel ? "receive channel"
                       : c.field == tx81z::SetupField::kExclusive    ? "Exclusive"
                                                                     : "memory protect";
    text += std::string(text.empty() ? "" : ", ") + name + " ";
    if (c.from) text += setting_text(c.field, *c.from) + " -> ";
    text += setting_text(c.field, c.to);
  }
  return text;
}

// `index` is the message's position in the list given to plan_restore. The pointer goes into
// `plan` and lasts as long as it does; null means the plan has no set-up entry for that message.
const tx81z::PlannedSetup* planned_setup(const tx81z::RestorePlan& plan, size_t index) {
  for (const tx81z::PlannedSetup& s : plan.setups) {
    if (s.index == index) return &s;
  }
  return nullptr;
}

// What a message left out is and why, as "the Voice bank at offset 0 has a
// wrong checksum".
std::string left_out_text(const tx81z::SysExMessage& m, const tx81z::LeftOutMessage& left,
                          const tx81z::RestorePlan& plan, const SynthesizerSetup& unit) {
  const std::string at = " at offset " + std::to_string(m.offset);
  const std::string dump = std::string("the ") + kind_name(m.kind) + at;
  const tx81z::PlannedSetup* setup = planned_setup(plan, left.index);
  const std::string changes = setup != nullptr ? changes_text(setup->changes) : std::string();
  switch (left.why) {
    case tx81z::LeftOutWhy::kNotADump:
      return "the message" + at + " is no TX81Z dump";
    case tx81z::LeftOutWhy::kCut:
      return dump + " is cut before its end";
    case tx81z::LeftOutWhy::kWrongLength: {
      // A firmware 1.0 unit takes the set-up without its aftertouch byte.
      const bool unit_1_0 =
          m.kind == tx81z::MessageKind::kSystemSetup && unit.setup && unit.setup->firmware_1_0;
      // The expected count covers the data alone, and a whole message is 8 bytes longer: a count
      // of 100 makes a message of 108. A set-up for a firmware 1.0 unit has a fixed size of its
      // own instead.
      const size_t whole = unit_1_0 ? tx81z::kFirmware10SetupDumpSize : m.expected_count + 8;
      // The message has the right length and was still refused for its length, so what disagrees
      // is the count in its header.
      if (m.bytes.size() == whole) return dump + " has a wrong byte count in its header";
      return dump + " has " + std::to_string(m.bytes.size()) + " bytes, not the " +
             std::to_string(whole) + " of a whole one" +
             (unit_1_0 ? " for the TX81Z's firmware 1.0" : "");
    }
    case tx81z::LeftOutWhy::kWrongChecksum:
      return dump + " has a wrong checksum";
    case tx81z::LeftOutWhy::kSetupChanges:
      return dump + " would change " + changes + "; --setup sends it";
    case tx81z::LeftOutWhy::kSetupUnchecked:
      return dump + " sets " + changes + " and cannot be checked: " + unit.unread +
             "; --setup sends it";
  }
  return dump;
}

// The slots of bank `sent` that the synthesizer does not hold as it keeps
// them, each with its name.
std::vector<std::string> differing_slots(const tx81z::SysExMessage& sent,
                                         const tx81z::KeptDifference& difference) {
  const bool voices = sent.kind == tx81z::MessageKind::kVoiceBank;
  const std::vector<tx81z::Slot> slots = tx81z::slots_of(sent);
  std::vector<std::string> differ;
  for (int number : voices ? difference.voices : difference.performances) {
    // A number without a matching slot in the bank sent is still reported, by its label alone.
    const auto slot = std::find_if(slots.begin(), slots.end(),
                                   [&](const tx81z::Slot& s) { return s.number == number; });
    differ.push_back(slot_label(voices ? 'V' : 'P', number) +
                     (slot != slots.end() ? " " + slot->name : std::string()));
  }
  return differ;
}

// Asks for the banks sent (the last of each kind is what the synthesizer
// holds) on the device it answers on now, and compares what it keeps: all
// 32 voices and 24 performances of each, or not verified. `before` is the
// set-up read before the restore, for the hints.
int verify(const std::vector<const tx81z::SysExMessage*>& sent, int device,
           const std::optional<tx81z::SystemSetup>& before, const TransferOptions& options) {
  // Later banks overwrite earlier ones, so the last of each kind remains. The pointers lead into
  // restore's message list.
  const tx81z::SysExMessage* last_voices = nullptr;
  const tx81z::SysExMessage* last_performances = nullptr;
  for (const tx81z::SysExMessage* m : sent) {
    if (m->kind == tx81z::MessageKind::kVoiceBank) last_voices = m;
    if (m->kind == tx81z::MessageKind::kPerformanceBank) last_performances = m;
  }
  if (last_voices == nullptr && last_performances == nullptr) {
    tell("verify: no Voice or Performance bank was sent: not verified");
    return kTransferFailed;
  }
  std::vector<std::string> differ;
  for (auto [bank, request] :
       {std::pair{last_voices, &kVoiceBank}, std::pair{last_performances, &kPerformanceBank}}) {
    if (bank == nullptr) continue;
    TransferProgress progress(options.progress, "verifying", tx81z::whole_dump_size(request->kind));
    const tx81z::Answer kept = ask_dump(*request, progress, static_cast<uint8_t>(device));
    progress.finish();
    if (!taken_whole(kept)) {
      // The busy hint needs both signs: the unit answered before the restore, and now it sent no
      // dump. A damaged dump shows that it does answer, so the hint is left out.
      tell(not_answered(*request, kept) +
           (before && kept.end != tx81z::Answer::End::kDump
                ? ": it answered before the dumps, it may still be busy storing them"
                : "") +
           ": not verified");
      return kTransferFailed;
    }
    const tx81z::KeptDifference difference = tx81z::compare_kept(bank->bytes, kept.dump);
    const bool voices = bank == last_voices;
    const int compared = voices ? difference.voices_compared : difference.performances_compared;
    const int whole = voices ? tx81z::kVoiceCount : tx81z::kPerformanceCount;
    // A partial comparison is no proof: 31 voices that match out of 32 still end as not verified.
    if (compared != whole) {
      tell("verify: " + std::to_string(compared) + " of the " + std::to_string(whole) +
           (voices ? " voices" : " performances") + " of the " + request->what +
           " sent could be compared: not verified");
      return kTransferFailed;
    }
    // Differences from both banks are collected before anything is told, so a faulty Voice bank
    // does not hide one in the Performance bank.
    const std::vector<std::string> d = differing_slots(*bank, difference);
    differ.insert(differ.end(), d.begin(), d.end());
  }
  if (!differ.empty()) {
    // Without a set-up read beforehand the state of memory protect is unknown, so the user is
    // asked to look; with one, it is either named as the cause or ruled out.
    const char* hint = !before                  ? "is memory protect on? patchferry doctor tells"
                       : before->memory_protect ? "memory protect is on"
                                                : "the TX81Z may have been busy: restore again";
    tell("verify: the TX81Z does not hold what was sent in " + std::to_string(differ.size()) +
         " slot" + (differ.size() == 1 ? "" : "s") + " (" + hint + "):");
    for (const std::string& slot : differ) platform::pc().console_error("  " + slot + "\n");
    return kTransferFailed;
  }
  tell("verify: the TX81Z holds the banks as sent");
  return kTransferDone;
}

// The plan refers to messages by index and the send list by pointer, so `messages` must stay
// unchanged until verify is done. Messages left out make the status a failure even when the rest
// was sent.
int restore(const std::string& file_name, bool verify_after, bool send_setups,
            const TransferOptions& options) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(file_name, bytes, why, kLargestRestoreFile, kRestoreFileTooLong)) {
    tell(shown(file_name) + ": " + why);
    return kTransferFailed;
  }
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(bytes);
  // The synthesizer is asked for its set-up only when the file has a dump
  // that may go: a whole one, or a set-up (whose whole form depends on the
  // unit's firmware).
  const bool any_whole =
      !tx81z::plan_restore(messages, std::nullopt, true, options.device).sent.empty() ||
      std::any_of(messages.begin(), messages.end(), [](const tx81z::SysExMessage& m) {
        return m.kind == tx81z::MessageKind::kSystemSetup && !m.truncated;
      });
  // When nothing in the file could go, the unit is not asked, which spares the user the wait for
  // an answer. The empty value then means "not asked", with no reason in it.
  const SynthesizerSetup before =
      any_whole ? read_synthesizer_setup(options.device) : SynthesizerSetup{};
  // The first plan was a trial with no set-up known and set-ups allowed. This one, made with what
  // the unit reported and what the user allowed, decides what is sent.
  const tx81z::RestorePlan plan =
      tx81z::plan_restore(messages, before.setup, send_setups, options.device);

  const std::string file = shown(file_name) + ": ";
  for (size_t i = 0; i < plan.left_out.size() && i < kLeftOutListed; ++i) {
    const tx81z::LeftOutMessage& left = plan.left_out[i];
    tell(file + left_out_text(messages[left.index], left, plan, before) + ": left out");
  }
  // With 23 messages left out, 20 are told one by one and this line adds "and 3 more messages left
  // out".
  if (plan.left_out.size() > kLeftOutListed) {
    tell(file + "and " + std::to_string(plan.left_out.size() - kLeftOutListed) +
         " more messages left out");
  }
  // Returning here also guarantees that the list of dumps below is not empty, which the message
  // built after sending relies on.
  if (plan.sent.empty()) {
    tell(file + (plan.left_out.empty() ? "no TX81Z dump in it" : "no whole TX81Z dump in it"));
    return kTransferFailed;
  }
  for (const tx81z::PlannedSetup& s : plan.setups) {
    if (s.sent && !s.changes.empty()) {
      tell(file + "the System set-up at offset " + std::to_string(messages[s.index].offset) +
           (s.changes.front().from ? " changes " : " sets ") + changes_text(s.changes));
    }
  }
  // A warning only: the dumps are sent all the same.
  if (before.setup && before.setup->memory_protect) {
    tell(
        "the TX81Z's memory protect is on: it ignores the banks and set-ups sent "
        "(patchferry doctor --fix turns it off)");
  }

  std::vector<const tx81z::SysExMessage*> sent;
  size_t total = 0;
  // The waits are summed beforehand so that the progress can count them along with the bytes.
  int64_t pauses = 0;
  for (size_t i : plan.sent) {
    sent.push_back(&messages[i]);
    total += messages[i].bytes.size();
    pauses += tx81z::busy_us_after(messages[i].kind);
  }
  TransferProgress progress(options.progress, "sending", total, pauses);
  driver::empty_receive_buffer();
  for (const tx81z::SysExMessage* m : sent) {
    // The bytes go out in the form addressed() gives them for this device, while the file's copy
    // in `messages` stays unchanged for verify to compare.
    send_bytes(tx81z::addressed(m->bytes, options.device), progress);
    // The pause has to start after the last byte has left. Started while bytes were still queued,
    // it would overlap the transmission and leave the unit less time before the next dump.
    tx81z::wait_until_sent();
    pause_us(tx81z::busy_us_after(m->kind), progress);
  }
  progress.finish();
  // Emptied again so that anything the unit sent meanwhile is not read as part of the answer to
  // verify's first request.
  driver::empty_receive_buffer();
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(file + failure);
    return kTransferFailed;
  }
  std::string kinds;
  for (const tx81z::SysExMessage* m : sent) kinds += std::string(", ") + kind_name(m->kind);
  // substr(2) drops the ", " in front of the first kind.
  tell(file + "sent " + std::to_string(sent.size()) + " dump" + (sent.size() == 1 ? "" : "s") +
       ": " + kinds.substr(2));
  int status = kTransferDone;
  if (!plan.left_out.empty()) {
    tell(file + std::to_string(plan.left_out.size()) + " message" +
         (plan.left_out.size() == 1 ? "" : "s") + " left out");
    status = kTransferFailed;
  }
  if (!verify_after) return status;
  // A set-up sent with Exclusive off leaves the synthesizer deaf to requests.
  std::optional<tx81z::SystemSetup> after = before.setup;
  // The last set-up sent wins, since it is the one in force after the restore. With none sent, the
  // set-up read beforehand still holds.
  for (const tx81z::PlannedSetup& s : plan.setups) {
    if (s.sent) after = tx81z::read_system_setup(messages[s.index].bytes);
  }
  if (after && !after->exclusive) {
    tell(
        "verify: the set-up sent turned Exclusive off, so the TX81Z answers no request: not "
        "verified");
    return kTransferFailed;
  }
  // Verification can lower the result but not raise it: with messages left out, banks that match
  // still end in failure. It asks on plan.device_after because a set-up sent may have moved the
  // unit to another channel.
  return verify(sent, plan.device_after, before.setup, options) == kTransferDone ? status
                                                                                 : kTransferFailed;
}

int audition(const std::string& file_name, const std::string& slot_text,
             const TransferOptions& options) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(file_name, bytes, why, kLargestBankFile, kBankFileTooLong)) {
    tell(shown(file_name) + ": " + why);
    return kTransferFailed;
  }
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(bytes);
  const std::optional<tx81z::VoiceSlot> wanted = tx81z::parse_voice_slot(slot_text);
  int banks = 0;
  const tx81z::SysExMessage* bank = nullptr;
  for (const tx81z::SysExMessage& m : messages) {
    // The count rises for Voice banks alone. For 2:V01 the first bank gives 1 and is passed over,
    // and the second gives 2 and is taken.
    if (wanted && m.kind == tx81z::MessageKind::kVoiceBank && ++banks == wanted->bank) {
      bank = &m;
      break;
    }
  }
  std::optional<tx81z::Slot> voice;
  if (bank != nullptr) {
    // The slots are a temporary list that lasts for the loop, so the match is moved out of it into
    // `voice`.
    for (tx81z::Slot& s : tx81z::slots_of(*bank)) {
      if (s.number == wanted->number) voice = std::move(s);
    }
  }
  // Covers a bank number beyond those in the file as well as a bank without that slot.
  if (!voice) {
    tell(shown(file_name) + ": no voice " + shown(slot_text) + " in a whole Voice bank of it");
    return kTransferFailed;
  }
  // A view into `voice`, which must stay alive and unchanged until the voice is unpacked.
  const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(voice->record.data(),
                                                                 tx81z::kVoiceRecordSize);
  const std::vector<uint8_t> dumps =
      tx81z::edit_buffer_dumps(tx81z::unpack_voice(record), options.device);
  TransferProgress progress(options.progress, "sending", dumps.size());
  driver::empty_receive_buffer();
  send_bytes(dumps, progress);
  tx81z::wait_until_sent();
  progress.finish();
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(shown(file_name) + ": " + failure);
    return kTransferFailed;
  }
  // The bank number is shown from the second bank on: V05 for the first, 2:V05 for the second.
  const std::string label = (wanted->bank > 1 ? std::to_string(wanted->bank) + ":" : "") +
                            slot_label('V', wanted->number);
  tell(label + " " + voice->name + " of " + shown(file_name) + ": sent to the edit buffer");
  return kTransferDone;
}

}  // namespace

int receive_command(tx81z::BankRequest request, const std::string& file_name,
                    const TransferOptions& options) {
  // Capturing by reference is enough because with_port runs the body before it returns.
  return with_port([&] { return receive(request, file_name, options); });
}

// An empty function brings back the system time.
void set_backup_clock(std::function<std::time_t()> clock) { backup_clock() = std::move(clock); }

int backup_command(const std::string& directory, const TransferOptions& options) {
  return with_port([&] { return backup(directory, options); });
}

int restore_command(const std::string& file_name, bool verify, const TransferOptions& options,
                    bool send_setups) {
  return with_port([&] { return restore(file_name, verify, send_setups, options); });
}

int audition_command(const std::string& file_name, const std::string& slot,
                     const TransferOptions& options) {
  // Checked before the port is opened, so a mistyped voice name is told without touching the
  // interface. The body parses the text again for its values.
  if (!tx81z::parse_voice_slot(slot)) {
    tell(shown(slot) +
         ": a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank "
         "of a file");
    return kTransferUsage;
  }
  return with_port([&] { return audition(file_name, slot, options); });
}

}  // namespace app
