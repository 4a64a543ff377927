#include "sim/simulated_tx81z.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tx81z/formats.h"

namespace sim {

namespace {

constexpr int64_t kByteTimeUs = 320;      // 10 bits at 31,250 bit/s
constexpr size_t kLongestMessage = 8192;  // longer SysEx is dropped unread
constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kActiveSensing = 0xFE;
constexpr uint8_t kRealTimeFirst = 0xF8;  // F8-FF may come between any two bytes

constexpr uint8_t kBulkDump = 0x0;  // high nibble of the third byte
constexpr uint8_t kDumpRequest = 0x2;
constexpr uint8_t kFormatVoiceBank = 0x04;
constexpr uint8_t kFormatText = 0x7E;  // formats named by a ten-character text

constexpr char kPerformanceText[] = "LM  8976PM";
constexpr char kSystemSetupText[] = "LM  8976S0";
constexpr size_t kTextLength = 10;

bool has_text(const std::vector<uint8_t>& m, size_t at, const char* text) {
  return m.size() >= at + kTextLength && std::memcmp(m.data() + at, text, kTextLength) == 0;
}

std::span<const uint8_t> text_bytes(const char* text) {
  return {reinterpret_cast<const uint8_t*>(text), kTextLength};
}

}  // namespace

SimulatedTx81z::SimulatedTx81z(const Options& options)
    : options_(options),
      voices_(initial_voices()),
      performances_(initial_performances()),
      setup_(initial_system_setup(options.device, options.protect)) {}

void SimulatedTx81z::receive(std::span<const uint8_t> bytes, int64_t at_us) {
  for (uint8_t b : bytes) receive(b, at_us);
}

void SimulatedTx81z::receive(uint8_t byte, int64_t at_us) {
  // The record keeps the latest bytes only, so a long session stays small.
  if (received_.size() >= kReceivedRecordLimit) {
    received_.erase(received_.begin(), received_.begin() + kReceivedRecordLimit / 2);
  }
  received_.push_back({at_us, byte});
  if (byte >= kRealTimeFirst) return;  // real-time bytes never interrupt a message
  if (byte == tx81z::kSysExStart) {
    message_.assign(1, byte);
    in_message_ = true;
    return;
  }
  if (!in_message_) return;  // channel messages and stray data: not our business here
  if (byte == tx81z::kSysExEnd) {
    message_.push_back(byte);
    in_message_ = false;
    take_message(at_us);
    message_.clear();
    return;
  }
  if ((byte & 0x80) != 0 || message_.size() >= kLongestMessage) {
    // Another status byte cuts the message off; so does running past any
    // message the synthesizer knows.
    in_message_ = false;
    message_.clear();
    return;
  }
  message_.push_back(byte);
}

void SimulatedTx81z::set_omni(bool on) {
  setup_[setup::kReceiveChannel] = on ? setup::kOmni : static_cast<uint8_t>(options_.device);
}

bool SimulatedTx81z::addressed_to_me(uint8_t device_number) const {
  return setup_[setup::kReceiveChannel] == setup::kOmni ||
         device_number == static_cast<uint8_t>(options_.device);
}

void SimulatedTx81z::take_message(int64_t at_us) {
  const std::vector<uint8_t>& m = message_;
  if (m.size() < 5 || m[1] != tx81z::kYamaha) return;
  if (setup_[setup::kSystemExclusive] == 0) return;
  const uint8_t kind = m[2] >> 4;
  if (!addressed_to_me(m[2] & 0x0F)) return;

  if (kind == kDumpRequest) {
    if (options_.silent) return;
    if (m.size() == 5 && m[3] == kFormatVoiceBank) {
      answer(voice_bank_dump(), at_us);
    } else if (m.size() == 15 && m[3] == kFormatText && has_text(m, 4, kPerformanceText)) {
      answer(performance_bank_dump(), at_us);
    } else if (m.size() == 15 && m[3] == kFormatText && has_text(m, 4, kSystemSetupText)) {
      answer(system_setup_dump(), at_us);
    }
    return;
  }
  if (kind == kBulkDump) store_bulk_dump(m);
}

void SimulatedTx81z::store_bulk_dump(const std::vector<uint8_t>& m) {
  const bool voice_bank =
      m.size() == tx81z::kVoiceDumpSize && m[3] == kFormatVoiceBank && m[4] == 0x20 && m[5] == 0x00;
  const bool performance_bank = m.size() == tx81z::kPerformanceDumpSize && m[3] == kFormatText &&
                                m[4] == 0x13 && m[5] == 0x0A && has_text(m, 6, kPerformanceText);
  if (!voice_bank && !performance_bank) return;
  if (memory_protect() || !tx81z::checksum_ok(m)) {
    ++dumps_refused_;
    return;
  }
  if (voice_bank) {
    std::copy_n(m.begin() + 6, voices_.size(), voices_.begin());
  } else {
    std::copy_n(m.begin() + 16, performances_.size(), performances_.begin());
  }
  ++banks_stored_;
}

void SimulatedTx81z::answer(std::vector<uint8_t> dump, int64_t request_end_us) {
  ++requests_answered_;
  if (options_.break_after >= 0 && static_cast<size_t>(options_.break_after) < dump.size()) {
    dump.resize(static_cast<size_t>(options_.break_after));
  }
  if (options_.realtime) {
    dump.insert(dump.begin(), {kTimingClock, kActiveSensing, kTimingClock});
  }
  const int64_t late_us = std::llround(options_.late_seconds * 1e6);
  int64_t t = std::max(request_end_us + late_us, line_free_us_);
  for (uint8_t b : dump) {
    if (!options_.fast) t += kByteTimeUs;
    output_.push_back({t, b});
  }
  line_free_us_ = t;
}

std::vector<uint8_t> SimulatedTx81z::make_dump(uint8_t format, uint8_t count_high,
                                               uint8_t count_low,
                                               std::span<const uint8_t> header_text,
                                               std::span<const uint8_t> data) const {
  std::vector<uint8_t> d{tx81z::kSysExStart,
                         tx81z::kYamaha,
                         static_cast<uint8_t>((kBulkDump << 4) | (options_.device & 0x0F)),
                         format,
                         count_high,
                         count_low};
  d.insert(d.end(), header_text.begin(), header_text.end());
  d.insert(d.end(), data.begin(), data.end());
  d.push_back(0);  // checksum, below
  d.push_back(tx81z::kSysExEnd);
  uint8_t sum = tx81z::bulk_checksum(d);
  if (options_.badsum) sum = static_cast<uint8_t>((sum + 1) & 0x7F);
  d[d.size() - 2] = sum;
  return d;
}

std::vector<uint8_t> SimulatedTx81z::voice_bank_dump() const {
  return make_dump(kFormatVoiceBank, 0x20, 0x00, {}, voices_);
}

std::vector<uint8_t> SimulatedTx81z::performance_bank_dump() const {
  return make_dump(kFormatText, 0x13, 0x0A, text_bytes(kPerformanceText), performances_);
}

std::vector<uint8_t> SimulatedTx81z::system_setup_dump() const {
  return make_dump(kFormatText, 0x00, 0x25, text_bytes(kSystemSetupText), setup_);
}

size_t SimulatedTx81z::transmit(uint8_t* buffer, size_t max, int64_t now_us) {
  size_t n = 0;
  while (n < max && !output_.empty() && output_.front().at_us <= now_us) {
    buffer[n++] = output_.front().byte;
    output_.pop_front();
  }
  return n;
}

std::vector<TimedByte> SimulatedTx81z::take_all_output() {
  std::vector<TimedByte> all(output_.begin(), output_.end());
  output_.clear();
  return all;
}

int64_t SimulatedTx81z::next_output_us() const {
  return output_.empty() ? -1 : output_.front().at_us;
}

std::string SimulatedTx81z::voice_name(int number) const {
  const uint8_t* at = voices_.data() + static_cast<size_t>(number - 1) * tx81z::kVoiceRecordSize +
                      tx81z::kVoiceNameOffset;
  return {reinterpret_cast<const char*>(at), tx81z::kNameLength};
}

std::string SimulatedTx81z::performance_name(int number) const {
  const uint8_t* at = performances_.data() +
                      static_cast<size_t>(number - 1) * tx81z::kPerformanceRecordSize +
                      tx81z::kPerformanceNameOffset;
  return {reinterpret_cast<const char*>(at), tx81z::kNameLength};
}

std::vector<uint8_t> SimulatedTx81z::received_bytes() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(received_.size());
  for (const auto& r : received_) bytes.push_back(r.byte);
  return bytes;
}

}  // namespace sim
