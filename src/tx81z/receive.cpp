// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/receive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/mpu401_driver.h"
#include "platform/cp437.h"
#include "platform/files/dos_files.h"
#include "platform/links/midi_link.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "tx81z/busy_time.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

constexpr float kStartWaitSeconds = 2.0f;
// How long one pass of a wait may sleep when nothing has arrived: while a
// dump flows, its bytes wait in the receive buffer meanwhile, and its F7
// ends the sleep.
constexpr int64_t kPassSleepUs = 50000;
// A wait for the last bytes of an answer of known length ends this long
// after the last of them is due on the wire.
constexpr int64_t kLastByteMarginUs = 500;
constexpr uint8_t kBlank = 0x20;
constexpr int16_t kRealTimeFirst = 0xF8;  // F8-FF: real-time messages of one byte

constexpr size_t kNameStemLength = 7;
constexpr char kDefaultExtension[] = ".TXZ";
constexpr char kDirectorySeparators[] = "/\\";

constexpr char kNotRespondingMessage[] = "TX81Z not Responding... ";

// A dump's whole time from its F0: the silence that breaks it off plus a
// millisecond a byte, three times what MIDI takes for it.
constexpr double kWholeDumpMsPerByte = 1.0;

// The longest a message's first bytes must be to tell its kind: the header
// with a ten-letter tag.
constexpr size_t kKindPrefix = 16;

// Whether a message that begins with `prefix` may still be of `kind`.
bool may_be(MessageKind kind, const std::vector<uint8_t>& prefix) {
  SysExMessage m;
  m.bytes = prefix;
  m.truncated = true;
  classify(m);
  if (m.kind == kind) return true;
  if (prefix.size() >= kKindPrefix) return false;
  return m.kind == MessageKind::kOtherYamaha ||
         (m.kind == MessageKind::kNotYamaha && prefix.size() < 2);
}

const char* kind_text(MessageKind kind) { return kind_names(kind).with_article; }

// What a dump taken whole fails of its checks. A System set-up's length
// depends on the unit's firmware, so only its checksum is checked.
Damage damage_of(const std::vector<uint8_t>& dump) {
  SysExMessage m;
  m.bytes = dump;
  classify(m);
  if (m.kind != MessageKind::kSystemSetup && m.expected_count != 0 &&
      (m.declared_count != m.expected_count || m.data_count != m.expected_count)) {
    return Damage::kByteCount;
  }
  return checksum_ok(dump) ? Damage::kNone : Damage::kChecksum;
}

// Gathers the answer to a request from the bytes taken, one message at a
// time: the one that may be the answer whole, any other only as far as its
// kind shows, with its length.
class AnswerTaker {
 public:
  AnswerTaker(MessageKind kind, size_t length, size_t longest, ExchangeView* view,
              size_t shown_before, float silence_seconds)
      : kind_(kind),
        length_(length),
        longest_(longest),
        view_(view),
        shown_before_(shown_before),
        silence_seconds_(silence_seconds) {}

  Answer take(float start_seconds) {
    const Deadline start = deadline_after(start_seconds);
    for (;;) {
      const int16_t byte = driver::take_received_byte();
      if (byte < 0 || byte >= kRealTimeFirst) {
        if (candidate_) {
          if (!silent_) {
            silence_ = deadline_after(silence_seconds_);
            silent_ = true;
          } else if (deadline_passed(silence_)) {
            return end(Answer::End::kBrokeOff);
          }
          if (deadline_passed(whole_)) return end(Answer::End::kBrokeOff);
        } else if (deadline_passed(start)) {
          return end(Answer::End::kNone);
        }
        if (byte < 0) runtime::wait_point(pass_sleep_us());
        continue;
      }
      silent_ = false;
      if (byte == kSysExStart) {
        pass_over();
        if (deadline_passed(start)) return end(Answer::End::kNone);
        begin();
        continue;
      }
      if (!in_message_) continue;  // bytes outside messages
      ++length_so_far_;
      if (candidate_) {
        if (message_.size() >= longest_) return end(Answer::End::kTooLong);
        message_.push_back(static_cast<uint8_t>(byte));
        if (view_ != nullptr) view_->show_bytes(shown_before_ + message_.size());
        if (byte == kSysExEnd) {
          if (is_answer()) {
            answer_.dump = std::move(message_);
            return end(Answer::End::kDump);
          }
          pass_over();
        } else if (!confirmed_) {
          confirmed_ = message_.size() >= kKindPrefix;
          if (!may_be(kind_, message_)) drop_candidate();
        }
        if (candidate_ && deadline_passed(whole_)) return end(Answer::End::kBrokeOff);
      } else {
        if (message_.size() < kKindPrefix) message_.push_back(static_cast<uint8_t>(byte));
        if (byte == kSysExEnd) pass_over();
      }
      if (!candidate_ && deadline_passed(start)) return end(Answer::End::kNone);
    }
  }

 private:
  // A pass sleeps until the last byte of an answer of known length is due,
  // when that comes before a whole pass, so that its end is taken as it
  // arrives. Once such a wait found nothing new (the dump is late), passes
  // are whole again and the F7 ends the sleep when it comes.
  int64_t pass_sleep_us() {
    if (!candidate_ || length_ == 0 || message_.size() >= length_) return kPassSleepUs;
    if (message_.size() == size_at_end_wait_) return kPassSleepUs;
    const int64_t rest =
        static_cast<int64_t>(length_ - message_.size()) * platform::kWireByteUs + kLastByteMarginUs;
    if (rest >= kPassSleepUs) return kPassSleepUs;
    size_at_end_wait_ = message_.size();
    return rest;
  }

  void begin() {
    in_message_ = true;
    candidate_ = true;
    confirmed_ = false;
    message_.assign(1, kSysExStart);
    length_so_far_ = 1;
    whole_ = deadline_after(
        static_cast<float>(silence_seconds_ + kWholeDumpMsPerByte * longest_ / 1000.0));
    if (view_ != nullptr) view_->show_bytes(shown_before_ + 1);
  }

  bool is_answer() const {
    SysExMessage m;
    m.bytes = message_;
    classify(m);
    return m.kind == kind_ && (length_ == 0 || message_.size() == length_);
  }

  // Not the answer: the view goes back to what it showed before.
  void drop_candidate() {
    candidate_ = false;
    if (message_.size() > kKindPrefix) message_.resize(kKindPrefix);
    if (view_ != nullptr) view_->show_bytes(shown_before_);
  }

  // The message under way, if any, is counted as one passed over.
  void pass_over() {
    if (!in_message_) return;
    if (candidate_) drop_candidate();
    if (answer_.others++ == 0) {
      SysExMessage m;
      m.bytes = message_;
      m.truncated = true;
      classify(m);
      answer_.first_other =
          std::string(kind_text(m.kind)) + " (" + std::to_string(length_so_far_) + " bytes)";
    }
    in_message_ = false;
    message_.clear();
  }

  Answer end(Answer::End how) {
    if (how == Answer::End::kNone) pass_over();
    if ((how == Answer::End::kBrokeOff || how == Answer::End::kTooLong) && candidate_) {
      answer_.dump = std::move(message_);
    }
    if (how == Answer::End::kDump) answer_.damage = damage_of(answer_.dump);
    answer_.end = how;
    return std::move(answer_);
  }

  const MessageKind kind_;
  const size_t length_;
  const size_t longest_;
  ExchangeView* const view_;
  const size_t shown_before_;
  const float silence_seconds_;
  Answer answer_;
  std::vector<uint8_t> message_;  // the candidate whole; another message's first bytes
  size_t length_so_far_ = 0;      // of the message under way, real-time bytes left out
  bool in_message_ = false;
  bool candidate_ = false;  // the message under way may be the answer
  bool confirmed_ = false;  // its kind is known to be the answer's
  bool silent_ = false;
  size_t size_at_end_wait_ = 0;  // the candidate's bytes when a pass last waited for its end
  Deadline silence_;
  Deadline whole_;
};

// Why nothing was saved when a dump overran the dump buffer.
std::string too_long_message() {
  return "TX81Z sent more than " + std::to_string(kDumpBufferSize) + " bytes... Not saved ";
}

// Why nothing was saved when only other messages came.
std::string not_the_bank_message(const Answer& answer) {
  return "Not the bank: " + others_text(answer) + " ";
}

// Nothing can be saved: what is still arriving is thrown away.
ReceiveResult failed(const std::string& message, bool answered) {
  driver::empty_receive_buffer();
  // A MIDI link that failed, meanwhile or before, is the better reason to
  // give, on every receive over it.
  std::string reason = platform::pc().take_link_notice();
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) reason = failure;
  if (reason.empty()) reason = message;
  return ReceiveResult{false, reason, {}, answered};
}

// What a dump is called in a message: the kind of its request.
const char* dump_name(bool voice_flag) { return voice_flag ? "Voice" : "Performance"; }

std::string broke_off_message(bool voice_flag) {
  return std::string(dump_name(voice_flag)) + " dump broke off: bytes lost on the cable? ";
}

std::string damage_message(const std::string& damaged) {
  return damaged + " damaged: cable or interface may be losing bytes";
}

}  // namespace

void set_bank_kind(BankRequest request) {
  bank_kind.voice = request != BankRequest::kPerformance;
  bank_kind.performance = request == BankRequest::kPerformance;
  bank_kind.all_data = request == BankRequest::kAllData;
  bank_kind.dumps_expected = request == BankRequest::kAllData ? 2 : 1;
}

ReceiveResult receive_into(BankRequest request, uint8_t device, std::vector<uint8_t>& bank,
                           ExchangeView* view) {
  bank.clear();
  std::string damaged;  // the dumps that failed their checks
  const bool all_data = request == BankRequest::kAllData;
  for (int dump = 0; dump < (all_data ? 2 : 1); ++dump) {
    const bool voice = dump == 0 && request != BankRequest::kPerformance;
    const MessageKind kind = voice ? MessageKind::kVoiceBank : MessageKind::kPerformanceBank;
    const size_t length = voice ? kVoiceDumpSize : kPerformanceDumpSize;
    Answer answer =
        request_answer(request_for(voice), device, kind, length, kDumpBufferSize - bank.size(),
                       kStartWaitSeconds, view, bank.size());
    switch (answer.end) {
      case Answer::End::kDump:
        break;
      case Answer::End::kNone:
        return failed(
            answer.others == 0 ? std::string(kNotRespondingMessage) : not_the_bank_message(answer),
            !bank.empty());
      case Answer::End::kBrokeOff:
        return failed(broke_off_message(voice), true);
      case Answer::End::kTooLong:
        return failed(too_long_message(), true);
    }
    bank.insert(bank.end(), answer.dump.begin(), answer.dump.end());
    if (answer.damage != Damage::kNone) {
      damaged = damaged.empty() ? std::string(dump_name(voice)) + " bank dump"
                                : "Voice and Performance dumps";
    }
  }
  return ReceiveResult{true, {}, damaged.empty() ? std::string() : damage_message(damaged), true};
}

ReceiveResult receive_bank(uint8_t device, ExchangeView* view) {
  dump_buffer.fill(kBlank);
  exchange.store_position = 0;
  exchange.received_count = 0;
  const BankRequest request = bank_kind.all_data ? BankRequest::kAllData
                              : bank_kind.voice  ? BankRequest::kVoice
                                                 : BankRequest::kPerformance;
  std::vector<uint8_t> bank;
  const ReceiveResult result = receive_into(request, device, bank, view);
  std::copy(bank.begin(), bank.end(), dump_buffer.begin());
  exchange.store_position = bank.size();
  exchange.received_count = bank.size();
  // Received, the bank kind names the last dump taken, as the save expects.
  if (result.received) {
    bank_kind.dumps_expected = 0;
    if (bank_kind.all_data) {
      bank_kind.voice = false;
      bank_kind.performance = true;
    }
  }
  return result;
}

Answer take_answer(MessageKind kind, size_t length, size_t longest, float start_seconds,
                   ExchangeView* view, size_t shown_before, float silence_seconds) {
  // Its waits take an answer of known length themselves, at every pass and
  // as its last byte is due: the MIDI side need not wake beside them.
  struct WaitsTakeInput {
    explicit WaitsTakeInput(bool take) : take(take) {
      if (take) platform::pc().waits_take_input(true);
    }
    ~WaitsTakeInput() {
      if (take) platform::pc().waits_take_input(false);
    }
    WaitsTakeInput(const WaitsTakeInput&) = delete;
    WaitsTakeInput& operator=(const WaitsTakeInput&) = delete;
    bool take;
  } waits(length > 0);
  return AnswerTaker(kind, length, longest, view, shown_before, silence_seconds)
      .take(start_seconds);
}

Answer request_answer(std::span<const uint8_t> request, uint8_t device, MessageKind kind,
                      size_t length, size_t longest, float start_seconds, ExchangeView* view,
                      size_t shown_before, float silence_seconds) {
  // A synthesizer still storing a bank would not answer.
  hold_for_synthesizer();
  driver::empty_receive_buffer();
  for (uint8_t byte : addressed(request, device)) driver::send_data_byte(byte);
  return take_answer(kind, length, longest, start_seconds, view, shown_before, silence_seconds);
}

const char* damage_text(Damage damage) {
  switch (damage) {
    case Damage::kNone:
      break;
    case Damage::kByteCount:
      return "wrong byte count";
    case Damage::kChecksum:
      return "wrong checksum";
  }
  return "";
}

std::string others_text(const Answer& answer) {
  if (answer.others == 0) return {};
  if (answer.others == 1) return answer.first_other;
  return std::to_string(answer.others) + " messages of other kinds";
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
