// SPDX-License-Identifier: GPL-3.0-or-later
// The TX81Z's System Exclusive messages and the bank file: dump requests,
// bulk-dump layouts, bank kinds, canonical headers, the bank file test and
// the name positions. Free of I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tx81z {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kYamaha = 0x43;

// Dump requests, as for device number 0 (channel 1); addressed() puts
// another device number in.
constexpr std::array<uint8_t, 5> kVoiceBankRequest{0xF0, 0x43, 0x20, 0x04, 0xF7};
constexpr std::array<uint8_t, 15> kPerformanceBankRequest{
    0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ', '8', '9', '7', '6', 'P', 'M', 0xF7};
constexpr std::array<uint8_t, 15> kSystemSetupRequest{0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                                                      '8',  '9',  '7',  '6',  'S', '0', 0xF7};

// The other dumps a backup asks for: program change table, effects and the
// two micro-tunings.
constexpr std::array<uint8_t, 15> kProgramChangeTableRequest{
    0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ', '8', '9', '7', '6', 'S', '1', 0xF7};
constexpr std::array<uint8_t, 15> kEffectsRequest{0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                                                  '8',  '9',  '7',  '6',  'S', '2', 0xF7};
constexpr std::array<uint8_t, 15> kOctaveMicroTuningRequest{
    0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ', 'M', 'C', 'R', 'T', 'E', '0', 0xF7};
constexpr std::array<uint8_t, 15> kFullMicroTuningRequest{
    0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ', 'M', 'C', 'R', 'T', 'E', '1', 0xF7};

constexpr size_t kVoiceDumpSize = 4104;
constexpr size_t kPerformanceDumpSize = 2450;
constexpr size_t kAllDataDumpSize = kVoiceDumpSize + kPerformanceDumpSize;  // 6554
constexpr size_t kSystemSetupDumpSize = 45;
constexpr size_t kVoiceRecordSize = 128;
constexpr size_t kPerformanceRecordSize = 76;
constexpr int kVoiceCount = 32;
constexpr int kPerformanceCount = 24;
constexpr int kPerformanceRecordsInDump = 32;
constexpr size_t kVoiceNameOffset = 57;        // within a voice record
constexpr size_t kPerformanceNameOffset = 66;  // within a performance record
constexpr size_t kNameLength = 10;

constexpr size_t kDumpBufferSize = 6948;
constexpr size_t kAllDataThreshold = 6000;  // longer files are All-Data banks

constexpr uint16_t kVoiceCheckValue = 0x2004;
constexpr uint16_t kShortVoiceCheckValue = 0x1004;
constexpr uint16_t kPerformanceCheckValue = 0x137E;

constexpr std::array<uint8_t, 6> kVoiceBankHeader{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00};
constexpr std::array<uint8_t, 16> kPerformanceBankHeader{
    0xF0, 0x43, 0x00, 0x7E, 0x13, 0x0A, 'L', 'M', ' ', ' ', '8', '9', '7', '6', 'P', 'M'};

// The current bank kind, as three truth values, and the dumps still expected
// while receiving.
struct BankKindFlags {
  bool voice = false;
  bool performance = false;
  bool all_data = false;
  int dumps_expected = 0;
};

// What the bank exchanges keep between their steps: the current bank kind,
// the one dump buffer of the program, and how far a receive has filled it.
struct ExchangeState {
  BankKindFlags bank_kind;
  std::array<uint8_t, kDumpBufferSize> dump_buffer{};
  size_t store_position = 0;  // where the next received byte goes
  size_t received_count = 0;  // bytes received into the dump buffer
  // Until when (monotonic us) the synthesizer is busy storing the last bank
  // it was sent; the next message waits for it.
  int64_t synthesizer_free_at_us = 0;
};
extern ExchangeState exchange;

// The names the program uses for the exchange's kind and buffer.
extern BankKindFlags& bank_kind;
extern std::array<uint8_t, kDumpBufferSize>& dump_buffer;

enum class BankLayout { kVoice, kPerformance };

struct BankFileTest {
  bool is_bank = false;   // begins F0 43 with a known check value
  bool sysex = false;     // begins F0 43
  bool all_data = false;  // longer than 6000 bytes
  BankLayout layout = BankLayout::kVoice;
  uint16_t check_value = 0;
};

// The bank file test, from the file's length and its first five bytes.
BankFileTest test_bank_file(int64_t length, std::span<const uint8_t, 5> first_bytes);

// 0-based offset of the ten-character name of voice or performance `number`
// (1-based) in a bank file; `in_all_data_bank` selects the
// performances of an All-Data bank, behind a voice dump.
size_t voice_name_offset(int number);
size_t performance_name_offset(int number, bool in_all_data_bank);

// The request for the current kind: the voice flag chooses.
std::span<const uint8_t> request_for(bool voice_flag);

// The one way a message goes out on the synthesizer's channel: `bytes` (a
// request, a parameter change, a bulk dump, or a bank file's dumps) with
// device number `device` in the low half of the third byte of every
// message that begins F0 43.
std::vector<uint8_t> addressed(std::span<const uint8_t> bytes, uint8_t device);

// The parameter change that turns memory protect off (system parameter 8).
std::vector<uint8_t> memory_protect_off_message(uint8_t device);

// The canonical header of a saved bank file for the current kind: the voice
// flag chooses (six bytes for a Voice bank, sixteen for a Performance bank).
std::span<const uint8_t> canonical_header(bool voice_flag);

// The bulk-dump checksum as the synthesizer computes it: the two's
// complement of the 7-bit sum of the data bytes from offset 6 up to the
// checksum byte.
uint8_t bulk_checksum(std::span<const uint8_t> dump);
bool checksum_ok(std::span<const uint8_t> dump);

}  // namespace tx81z
