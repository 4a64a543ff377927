// SPDX-License-Identifier: GPL-3.0-or-later
// The receive on any byte stream from the synthesizer's side: the bytes come
// through the scripted link, the emulated card and the driver's ring, at the
// wire rate or as fast as the link gives them, in chunks the input spaces
// out, and the link may end part-way. Whatever arrives, the program ends on
// its keys, a saved bank holds its dumps from F0 to F7 with the kind's
// header and the kind's length, an old bank is either replaced
// whole or left as it was, and no temporary file stays behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/links/midi_link.h"
#include "screens/receive_screen.h"
#include "support/harness.h"
#include "tx81z/formats.h"

namespace {

using fuzz_support::kMs;
using fuzz_support::kSecond;
using fuzz_support::require;

constexpr const char* kBankFile = "bank.TXZ";  // as the typed "bank" becomes
constexpr size_t kChunk = 256;
constexpr int64_t kFirstChunkUs = kSecond;  // after the request has gone

// Mode bits of the first input byte.
constexpr uint8_t kKindBits = 0x03;     // 0 Voice, 1 Performance, 2 and 3 All-Data
constexpr uint8_t kPacedBit = 0x04;     // input at the wire rate
constexpr uint8_t kOldBankBit = 0x08;   // a bank of that name exists; the answer is Y
constexpr uint8_t kLinkEndsBit = 0x10;  // the link ends after some bytes

const std::vector<uint8_t> kOldBank{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00, 0x11, 0x22, 0xF7};

platform::HeadlessPlatform* platform_under_test = nullptr;
platform::ScriptedLink* link_under_test = nullptr;
uint64_t end_link_after = 0;

void maybe_end_link() {
  if (end_link_after > 0 && platform_under_test->pump()->bytes_in() >= end_link_after) {
    link_under_test->fail("cable pulled");
    end_link_after = 0;
  }
}

// The saved bank is the dump buffer's received bytes with the kind's header
// written over their first bytes (a first message too short to take it is
// never saved); those bytes run from the first dump's F0 to the last dump's
// F7.
void check_saved_bank(const std::vector<uint8_t>& saved, int dumps, bool voice_first) {
  require(saved.size() <= tx81z::kDumpBufferSize, "a bank longer than the dump buffer");
  const auto header = tx81z::canonical_header(voice_first);
  require(saved.size() >= header.size() && std::equal(header.begin(), header.end(), saved.begin()),
          "a bank without its header");
  const auto& buffer = tx81z::dump_buffer;
  require(buffer[0] == tx81z::kSysExStart, "a bank that does not begin with its F0");
  require(saved.size() > header.size(), "a bank made of a message shorter than its header");
  require(std::equal(saved.begin() + header.size(), saved.end(), buffer.begin() + header.size()),
          "a bank that is not what was received");
  const auto received = buffer.begin() + saved.size();
  require(received[-1] == tx81z::kSysExEnd, "a bank that does not end F7");
  require(std::count(buffer.begin(), received, tx81z::kSysExEnd) == dumps,
          "a bank whose dumps do not end at their first F7");
  if (dumps == 2) {
    const auto first_end = std::find(buffer.begin(), received, tx81z::kSysExEnd);
    require(first_end[1] == tx81z::kSysExStart, "the second dump does not follow the first");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const int kind = mode & kKindBits;
  const int64_t gap_us = data[1] * kMs;
  const std::vector<uint8_t> stream(data + 2, data + size);

  fuzz_support::enter_scratch_directory();
  if (mode & kOldBankBit) fuzz_support::write_file(kBankFile, kOldBank.data(), kOldBank.size());

  auto scripted = std::make_unique<platform::ScriptedLink>();
  scripted->set_paced(mode & kPacedBit);
  link_under_test = scripted.get();
  fuzz_support::Session session(std::move(scripted));
  platform_under_test = &session.pc();
  session.open_port();
  end_link_after = (mode & kLinkEndsBit) ? 1 + data[1] * 16u : 0;
  session.pc().on_idle = maybe_end_link;

  for (size_t at = 0; at < stream.size(); at += kChunk) {
    const size_t end = std::min(stream.size(), at + kChunk);
    link_under_test->feed(std::vector<uint8_t>(stream.begin() + at, stream.begin() + end),
                          kFirstChunkUs + static_cast<int64_t>(at / kChunk) * gap_us);
  }
  session.press(platform::function_key(kind == 0 ? 3 : kind == 1 ? 4 : 5), 100 * kMs);
  session.type("bank", 200 * kMs);
  if (mode & kOldBankBit) session.type("Y", 300 * kMs);
  // A message that waits for a key gets one; the Receive screen gets Esc.
  for (int64_t at = 200 * kSecond; at <= 400 * kSecond; at += 100 * kSecond) {
    session.press(platform::character_key('x'), at);
    session.press(platform::kEscKey, at + kSecond);
  }
  const int status = session.run_guarded(screens::open_receive_screen);
  require(status == 0, "the receive ended the program with status " + std::to_string(status));

  const std::vector<std::string> names = fuzz_support::directory_names();
  // Saved: the file is there, and not the old bank left as it was (a stream
  // can hold the old bank's very bytes).
  const bool old_bank = mode & kOldBankBit;
  const bool saved = fuzz_support::file_exists(kBankFile) &&
                     (!old_bank || fuzz_support::read_file(kBankFile) != kOldBank);
  std::string listed;
  for (const std::string& name : names) listed += " " + name;
  require(names.size() == (old_bank || saved ? 1u : 0u), "files left beside the bank:" + listed);
  if (std::getenv("PATCHFERRY_FUZZ_VERBOSE") != nullptr) {  // when replaying one input
    std::fprintf(stderr, "saved %zu bytes; row 25: %s\n",
                 saved ? fuzz_support::read_file(kBankFile).size() : size_t{0},
                 session.pc().screen().text(25).c_str());
  }
  if (saved) {
    const std::vector<uint8_t> bank = fuzz_support::read_file(kBankFile);
    check_saved_bank(bank, kind >= 2 ? 2 : 1, kind != 1);
    // Only dumps of the kind and length asked for are saved.
    const size_t length = kind == 0   ? tx81z::kVoiceDumpSize
                          : kind == 1 ? tx81z::kPerformanceDumpSize
                                      : tx81z::kAllDataDumpSize;
    require(bank.size() == length, "a bank of " + std::to_string(bank.size()) + " bytes saved");
  }
  platform_under_test = nullptr;
  link_under_test = nullptr;
  return 0;
}
