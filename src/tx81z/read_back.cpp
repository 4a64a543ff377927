// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/read_back.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/mpu401_driver.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"
#include "tx81z/system_setup.h"
#include "tx81z/verify.h"

namespace tx81z {

namespace {

constexpr const char* kVerifyingStatus = "Verifying ...";
constexpr const char* kVerified = "Verified: the TX81Z holds this bank";
constexpr const char* kNotVerified = "Not verified: ";
constexpr const char* kProtectHint = "memory protect on? try patchferry doctor --fix";
constexpr const char* kBusyHint = "the TX81Z may have been busy: send again";
constexpr const char* kLateHint = "no answer in time: the TX81Z may have been busy: send again";
// How long the synthesizer may take to answer the set-up request behind a
// late answer to the read-back, and the most a set-up answer holds.
constexpr float kBusyCheckSeconds = 3.0f;
constexpr size_t kLongestSetupAnswer = 64;
constexpr size_t kStatusRowWidth = 80;

// What the synthesizer's System set-up tells of a read-back that failed.
enum class Cause {
  kProtect,  // memory protect is on
  kBusy,     // it answers on its channel, with memory protect off
  kSilent,   // it does not answer on its channel
};

// Asks for the System set-up, giving the synthesizer time to finish what it
// may have been busy with (a late answer to the read-back is passed over).
Cause ask_why(uint8_t device) {
  const Answer answer = request_answer(kSystemSetupRequest, device, MessageKind::kSystemSetup, 0,
                                       kLongestSetupAnswer, kBusyCheckSeconds);
  driver::empty_receive_buffer();
  const std::optional<SystemSetup> setup =
      answer.end == Answer::End::kDump ? read_system_setup(answer.dump) : std::nullopt;
  if (!setup) return Cause::kSilent;
  return setup->memory_protect ? Cause::kProtect : Cause::kBusy;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "Not verified: <which> differ: <hint>", with a count for a list too long
// for the status row.
std::string differ_message(const KeptDifference& difference, const std::string& hint) {
  const std::string tail = " differ: " + hint;
  std::string message = kNotVerified + differing_text(difference) + tail;
  if (message.size() <= kStatusRowWidth) return message;
  const size_t differing = difference.voices.size() + difference.performances.size();
  const int compared = difference.voices_compared + difference.performances_compared;
  const std::string count = difference.all()
                                ? "all " + std::to_string(compared)
                                : std::to_string(differing) + " of " + std::to_string(compared);
  return kNotVerified + count + tail;
}

}  // namespace

ReadBack read_back_sent_bank(int64_t byte_count, uint8_t device, ExchangeView& view) {
  const size_t length =
      std::min(static_cast<size_t>(std::max<int64_t>(byte_count, 0)), dump_buffer.size());
  const std::span<const uint8_t, 5> first(dump_buffer.data(), 5);
  const BankFileTest test = test_bank_file(byte_count, first);
  if (!test.is_bank) return {false, std::string(kNotVerified) + "not a TX81Z bank"};

  const std::vector<uint8_t> sent(dump_buffer.begin(),
                                  dump_buffer.begin() + static_cast<std::ptrdiff_t>(length));
  // Only a bank whose every voice and performance can be compared can be
  // verified.
  if (const std::string incomplete = incomplete_text(compare_kept(sent, sent));
      !incomplete.empty()) {
    return {false, kNotVerified + incomplete};
  }
  // The synthesizer's time to store the last dump, counted from when it had
  // all left the interface.
  wait_until_sent();
  hold_for_synthesizer();
  view.show_status(kVerifyingStatus);

  std::vector<uint8_t> received;
  const ReceiveResult result =
      receive_into(test.all_data                       ? BankRequest::kAllData
                   : test.layout == BankLayout::kVoice ? BankRequest::kVoice
                                                       : BankRequest::kPerformance,
                   device, received);

  if (!result.received) {
    if (!result.answered && platform::pc().link_failure().empty()) {
      if (ask_why(device) != Cause::kSilent) return {false, std::string(kNotVerified) + kLateHint};
      return {false, std::string(kNotVerified) + "no answer: is the TX81Z on channel " +
                         std::to_string(device + 1) + "? try patchferry doctor"};
    }
    return {false, kNotVerified + trimmed(result.failure)};
  }
  const KeptDifference difference = compare_kept(sent, received);
  // An answer that failed its checks verifies nothing, however it compares.
  if (!difference.any() && difference.complete()) {
    if (!result.damage.empty()) return {false, kNotVerified + result.damage};
    return {true, kVerified};
  }
  // Memory protect keeps the whole bank out; so may a synthesizer still
  // busy with what came before: its set-up tells them apart.
  std::string hint = result.damage;
  if (hint.empty()) {
    hint = difference.all() && ask_why(device) != Cause::kBusy ? kProtectHint : kBusyHint;
  }
  return {false, differ_message(difference, hint)};
}

}  // namespace tx81z
