#include "tx81z/receive.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/mpu401_driver.h"
#include "platform/cp437.h"
#include "platform/files/dos_files.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

constexpr float kStartWaitSeconds = 2.0f;
// Once a dump has begun, this long without a byte means it has broken off.
constexpr float kSilenceWaitSeconds = 2.0f;
// How long one pass of a wait may sleep when nothing has arrived.
constexpr int64_t kPassSleepUs = 10000;
constexpr uint8_t kBlank = 0x20;
constexpr int16_t kRealTimeFirst = 0xF8;  // F8-FF: real-time messages of one byte

constexpr size_t kNameStemLength = 7;
constexpr char kDefaultExtension[] = ".TXZ";
constexpr char kDirectorySeparators[] = "/\\";

constexpr char kNotRespondingMessage[] = "TX81Z not Responding... ";

struct KindFlags {
  bool voice;
  bool performance;
  bool all_data;
  int dumps;
};

constexpr KindFlags kVoiceBankFlags{true, false, false, 1};
constexpr KindFlags kPerformanceBankFlags{false, true, false, 1};
constexpr KindFlags kAllDataBankFlags{true, false, true, 2};

// How a dump being received ended.
enum class DumpEnd { kComplete, kTimedOut, kTooLong };

// Waits for the F0 that begins the answer to a request.
bool wait_for_start(int16_t& last_byte) {
  const Deadline deadline = deadline_after(kStartWaitSeconds);
  bool waiting_for_start = true;
  for (;;) {
    last_byte = driver::take_received_byte();
    if (last_byte == kSysExStart) waiting_for_start = false;
    if (deadline_passed(deadline)) return false;
    if (!waiting_for_start) return true;
    if (last_byte < 0) runtime::wait_point(kPassSleepUs);
  }
}

// Stores a dump from its F0 (in `last_byte`) to its F7 behind what is
// already in the dump buffer. The silence wait starts when the driver first
// has nothing, so a long dump taken without a pause is never cut short.
// Real-time bytes (clock, active sensing) may come between any two bytes of
// the dump: they are neither stored nor taken as a sign of life.
DumpEnd store_dump(int16_t last_byte, ExchangeView* view) {
  Deadline silence;
  bool silent = false;
  for (;;) {
    if (last_byte < 0 || last_byte >= kRealTimeFirst) {
      if (!silent) {
        silence = deadline_after(kSilenceWaitSeconds);
        silent = true;
      } else if (deadline_passed(silence)) {
        return DumpEnd::kTimedOut;
      } else if (last_byte < 0) {
        runtime::wait_point(kPassSleepUs);
      }
      last_byte = driver::take_received_byte();
      continue;
    }
    silent = false;
    if (exchange.store_position >= dump_buffer.size()) return DumpEnd::kTooLong;
    dump_buffer[exchange.store_position++] = static_cast<uint8_t>(last_byte);
    ++exchange.received_count;
    if (view != nullptr) view->show_bytes(exchange.received_count);
    if (last_byte == kSysExEnd) return DumpEnd::kComplete;
    last_byte = driver::take_received_byte();
  }
}

// Why nothing was saved when a dump overran the dump buffer.
std::string too_long_message() {
  return "TX81Z sent more than " + std::to_string(kDumpBufferSize) + " bytes... Not saved ";
}

// Why nothing was saved when the first dump was too short to take its
// canonical header: written over it, the header would leave a file that
// looks like a bank but holds no whole message.
constexpr char kTooShortMessage[] = "TX81Z sent a dump too short for a bank... Not saved ";

// Nothing can be saved: what is still arriving is thrown away.
ReceiveResult failed(const std::string& message) {
  driver::empty_receive_buffer();
  // A MIDI link that failed, meanwhile or before, is the better reason to
  // give, on every receive over it.
  std::string reason = platform::pc().take_link_notice();
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) reason = failure;
  if (reason.empty()) reason = message;
  return ReceiveResult{false, reason, {}};
}

// What a dump is called in a message: the kind of its request.
const char* dump_name(bool voice_flag) { return voice_flag ? "Voice" : "Performance"; }

std::string broke_off_message(bool voice_flag) {
  return std::string(dump_name(voice_flag)) + " dump broke off: bytes lost on the cable? ";
}

// Whether a dump that arrived whole (F0 to F7) has the length and the
// checksum of the dump its request asks for.
bool dump_checks_out(std::span<const uint8_t> dump, bool voice_flag) {
  const size_t expected = voice_flag ? kVoiceDumpSize : kPerformanceDumpSize;
  return dump.size() == expected && checksum_ok(dump);
}

std::string damage_message(const std::string& damaged) {
  return damaged + " damaged: cable or interface may be losing bytes";
}

}  // namespace

void set_bank_kind(BankRequest request) {
  const KindFlags& kind = request == BankRequest::kVoice         ? kVoiceBankFlags
                          : request == BankRequest::kPerformance ? kPerformanceBankFlags
                                                                 : kAllDataBankFlags;
  bank_kind.voice = kind.voice;
  bank_kind.performance = kind.performance;
  bank_kind.all_data = kind.all_data;
  bank_kind.dumps_expected = kind.dumps;
}

ReceiveResult receive_bank(ExchangeView* view) {
  dump_buffer.fill(kBlank);
  exchange.store_position = 0;
  exchange.received_count = 0;
  size_t first_dump_length = 0;
  std::string damaged;  // the dumps that failed their check
  for (;;) {
    const size_t dump_start = exchange.store_position;
    driver::empty_receive_buffer();
    for (uint8_t byte : addressed(request_for(bank_kind.voice), addressing.device)) {
      driver::send_data_byte(byte);
    }
    int16_t last_byte = -1;
    if (!wait_for_start(last_byte)) return failed(kNotRespondingMessage);
    const DumpEnd end = store_dump(last_byte, view);
    if (end == DumpEnd::kTimedOut) return failed(broke_off_message(bank_kind.voice));
    if (end == DumpEnd::kTooLong) return failed(too_long_message());
    if (first_dump_length == 0) first_dump_length = exchange.store_position;
    const std::span<const uint8_t> dump(dump_buffer.data() + dump_start,
                                        exchange.store_position - dump_start);
    if (!dump_checks_out(dump, bank_kind.voice)) {
      damaged = damaged.empty() ? std::string(dump_name(bank_kind.voice)) + " bank dump"
                                : "Voice and Performance dumps";
    }
    if (--bank_kind.dumps_expected > 0) {
      bank_kind.performance = true;
      bank_kind.voice = false;
      continue;
    }
    break;
  }
  // The header plus at least the F7 that ends the message.
  const bool voice_header = bank_kind.voice || bank_kind.all_data;
  if (first_dump_length < canonical_header(voice_header).size() + 1) {
    return failed(kTooShortMessage);
  }
  return ReceiveResult{true, {}, damaged.empty() ? std::string() : damage_message(damaged)};
}

void save_bank_file(const std::string& file_name) {
  if (bank_kind.all_data) bank_kind.voice = true;
  platform::ReplaceFile file(file_name);
  file.write(dump_buffer.data(), exchange.received_count);
  std::span<const uint8_t> header = canonical_header(bank_kind.voice);
  file.write_at(0, header.data(), header.size());
  file.commit();
}

std::string with_default_extension(const std::string& typed) {
  const size_t last_start = typed.find_last_of(kDirectorySeparators) + 1;  // npos + 1 is 0
  const std::string_view last = std::string_view(typed).substr(last_start);
  if (last.empty()) {
    throw platform::DiskError(platform::dos_error::kBadFileName, EINVAL, typed);
  }
  if (last.find('.') != std::string_view::npos) return typed;
  // The cut counts characters, so that it never splits one in two.
  size_t stem_end = 0;
  for (size_t characters = 0; stem_end < last.size() && characters < kNameStemLength;
       ++characters) {
    platform::take_utf8_character(last, stem_end);
  }
  return typed.substr(0, last_start) + std::string(last.substr(0, stem_end)) + kDefaultExtension;
}

}  // namespace tx81z
