// SPDX-License-Identifier: GPL-3.0-or-later
// Bank files for tests: complete dumps whose voices and performances carry
// names a test can look for ("VOICE 01  ", "PERF 01   ", ...).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tx81z/formats.h"

namespace test_support {

// A ten-character name: `prefix`, a blank and a two-digit number, padded.
inline std::string bank_name(const std::string& prefix, int number) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d", prefix.c_str(), number);
  std::string name = text;
  name.resize(tx81z::kNameLength, ' ');
  return name;
}

inline void put_text(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) bytes[offset + i] = static_cast<uint8_t>(text[i]);
}

inline void close_dump(std::vector<uint8_t>& dump) {
  dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
  dump.back() = tx81z::kSysExEnd;
}

// A Voice bank dump (4104 bytes), voice i named bank_name(prefix, i).
inline std::vector<uint8_t> voice_bank(const std::string& prefix = "VOICE") {
  std::vector<uint8_t> dump(tx81z::kVoiceDumpSize);
  for (size_t i = 6; i < dump.size(); ++i) dump[i] = static_cast<uint8_t>(i % 100);
  std::copy(tx81z::kVoiceBankHeader.begin(), tx81z::kVoiceBankHeader.end(), dump.begin());
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    put_text(dump, tx81z::voice_name_offset(v), bank_name(prefix, v));
  }
  close_dump(dump);
  return dump;
}

// A Performance bank dump (2450 bytes), performance i (1-32) named
// bank_name(prefix, i).
inline std::vector<uint8_t> performance_bank(const std::string& prefix = "PERF") {
  std::vector<uint8_t> dump(tx81z::kPerformanceDumpSize);
  for (size_t i = 16; i < dump.size(); ++i) dump[i] = static_cast<uint8_t>(i % 90);
  std::copy(tx81z::kPerformanceBankHeader.begin(), tx81z::kPerformanceBankHeader.end(),
            dump.begin());
  for (int p = 1; p <= tx81z::kPerformanceRecordsInDump; ++p) {
    put_text(dump, tx81z::performance_name_offset(p, false), bank_name(prefix, p));
  }
  close_dump(dump);
  return dump;
}

// An All-Data bank (6554 bytes): a Voice bank dump, then a Performance bank
// dump.
inline std::vector<uint8_t> all_data_bank() {
  std::vector<uint8_t> bytes = voice_bank();
  std::vector<uint8_t> performances = performance_bank();
  bytes.insert(bytes.end(), performances.begin(), performances.end());
  return bytes;
}

inline std::vector<uint8_t> resized(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length, 0);
  return bytes;
}

}  // namespace test_support
