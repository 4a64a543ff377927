// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/transfer_common.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/interface.h"
#include "driver/mpu401_driver.h"
#include "platform/files/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/disk_errors.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"

namespace commands::transfer {

namespace {

// Carries a command's traffic with the synthesizer. with_port brackets the command's body between
// opening and closing the MIDI port; within it send_bytes and ask_dump make the exchanges and
// report their bytes to a TransferProgress. taken_whole judges an answer, and not_answered words a
// failed one. The dump that send_bytes notes at its end sets the busy time that wait_while_busy
// waits out before the next one.
constexpr float kAnswerWaitSeconds = 2.0f;  // for the F0 of a requested dump
constexpr size_t kLargestAnswer = 8192;     // no dump of the unit comes near it

// Opens the MIDI port as start-up does; false, told, when there is no
// interface.
bool open_port() {
  runtime::reset_program_state();
  if (!app::open_interface().present) {
    tell("no MIDI interface (MPU-401 not found!)");
    return false;
  }
  return true;
}

// Tells a TransferProgress the bytes of one answer, counted from 0, as
// steps of its running total.
class AnswerProgress final : public tx81z::ExchangeView {
 public:
  explicit AnswerProgress(TransferProgress& progress) : progress_(progress) {}
  // Takes back what is still counted, so an answer that is not kept leaves the running total as it
  // was: after 300 bytes of a damaged dump the total drops by 300.
  ~AnswerProgress() override { progress_.add(-static_cast<int64_t>(shown_)); }

  void show_status(std::string_view) override {}
  void show_bytes(size_t count) override {
    // `count` is the answer's total so far, while add() takes a step: with 100 shown, a count of
    // 160 adds 60. The signed casts let a smaller count give a negative step.
    progress_.add(static_cast<int64_t>(count) - static_cast<int64_t>(shown_));
    shown_ = count;
  }
  // The answer is kept: its bytes stay counted.
  void keep() { shown_ = 0; }

 private:
  TransferProgress& progress_;
  size_t shown_ = 0;
};

}  // namespace

void tell(const std::string& text) { platform::pc().console_error("patchferry: " + text + "\n"); }

std::string shown(const std::string& name) { return platform::name_on_console(name); }

std::string link_failure() {
  std::string notice = platform::pc().take_link_notice();
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) notice = failure;
  return notice;
}

// The starting status is the one returned when open_port finds no interface. A ProgramExit is
// caught here so that the port is still closed before its status is returned.
int with_port(const std::function<int()>& body) {
  int status = kTransferUsage;
  try {
    if (open_port()) status = body();
  } catch (const runtime::ProgramExit& exit) {
    status = exit.status;
  }
  driver::close_midi_port();
  return status;
}

void wait_while_busy(TransferProgress& progress) {
  const int64_t left = tx81z::synthesizer_free_at_us() - platform::pc().clock().monotonic_us();
  if (left <= 0) return;
  progress.begin_pause(left);
  // The callback redraws the bar so that the time left counts down during the pause; draw() drops
  // calls that come too soon.
  tx81z::hold_for_synthesizer([&] {
    progress.redraw();
    return true;
  });
  progress.redraw();
}

void send_bytes(std::span<const uint8_t> bytes, TransferProgress& progress) {
  wait_while_busy(progress);
  for (uint8_t byte : bytes) {
    driver::send_data_byte(byte);
    progress.add(1);
    runtime::check_point();
  }
  // The busy time runs from the last byte's leaving the interface.
  tx81z::wait_until_sent();
  tx81z::note_last_dump_sent(bytes);
}

const DumpRequest kVoiceBank{tx81z::MessageKind::kVoiceBank, tx81z::kVoiceBankRequest};
const DumpRequest kPerformanceBank{tx81z::MessageKind::kPerformanceBank,
                                   tx81z::kPerformanceBankRequest};

// An answer that is not whole is uncounted when the local view is destroyed on return, so asking
// again starts from the same total.
tx81z::Answer ask_dump(const DumpRequest& wanted, TransferProgress& progress, uint8_t device) {
  AnswerProgress shown(progress);
  tx81z::Answer answer = tx81z::request_answer(wanted.request, device, wanted.kind, 0,
                                               kLargestAnswer, kAnswerWaitSeconds, &shown);
  if (answer.end == tx81z::Answer::End::kDump && answer.damage == tx81z::Damage::kNone) {
    shown.keep();
  }
  return answer;
}

bool taken_whole(const tx81z::Answer& answer) {
  return answer.end == tx81z::Answer::End::kDump && answer.damage == tx81z::Damage::kNone;
}

// A failed link is told first, since it would also explain a missing or damaged dump. Call this
// only for answers that are not taken_whole: a whole one would be worded as damaged.
std::string not_answered(const DumpRequest& wanted, const tx81z::Answer& answer) {
  const std::string failure = link_failure();
  if (!failure.empty()) return failure;
  if (answer.end == tx81z::Answer::End::kDump) {
    return std::string("received a damaged ") + tx81z::kind_names(wanted.kind).name + " (" +
           tx81z::damage_text(answer.damage) + "): cable or interface may be losing bytes";
  }
  return std::string("the TX81Z did not send its ") + tx81z::kind_names(wanted.kind).name +
         " (TX81Z not Responding)";
}

// The first two entries copy constants defined above, which must stay above: objects of one file
// are initialised in the order of their definitions.
const DumpRequest kBackupRequests[] = {
    kVoiceBank,
    kPerformanceBank,
    {tx81z::MessageKind::kSystemSetup, tx81z::kSystemSetupRequest},
    {tx81z::MessageKind::kProgramChangeTable, tx81z::kProgramChangeTableRequest},
    {tx81z::MessageKind::kEffects, tx81z::kEffectsRequest},
    {tx81z::MessageKind::kOctaveMicroTuning, tx81z::kOctaveMicroTuningRequest},
    {tx81z::MessageKind::kFullMicroTuning, tx81z::kFullMicroTuningRequest},
};

std::span<const DumpRequest> backup_requests() { return kBackupRequests; }

bool read_whole_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& why,
                     int64_t largest, const char* too_long) {
  try {
    platform::ReadFile file(name);
    const int64_t length = file.length();
    if (length > largest) {
      why = too_long;
      return false;
    }
    bytes.resize(static_cast<size_t>(length));
    // Shrinks to the count read_at returned, so a short read leaves no zero bytes at the end.
    // After an error `bytes` may already be resized, so callers must go by the return value.
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
  } catch (const platform::DiskError& error) {
    why = screens::disk_error_text(error);
    return false;
  }
  return true;
}

std::optional<std::vector<tx81z::SysExMessage>> bank_file_messages(const std::string& name) {
  // Exactly 16,777,216 bytes still pass, as read_whole_file refuses only a greater length, and
  // does so before it takes memory.
  constexpr int64_t kLargestBankFile = 16 * 1024 * 1024;
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(name, bytes, why, kLargestBankFile,
                       "larger than any bank file (over 16 MiB)")) {
    tell(shown(name) + ": " + why);
    return std::nullopt;
  }
  return tx81z::find_messages(bytes);
}

}  // namespace commands::transfer
