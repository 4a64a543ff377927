// SPDX-License-Identifier: GPL-3.0-or-later
// The bank file test, the name reading and the sending on any file: the send
// screen opens it (without an MPU-401 it only shows the names; with one, F1
// toggles the view and F3 sends it), or batch send mode sends it. A bank
// file the screen accepts goes out byte for byte as it is on disk, but for
// the channel nibble of each Yamaha message (F0 43 0n of a bulk dump), which
// carries the channel (1 here, device 0); the file itself is never changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/links/midi_link.h"
#include "screens/send_screen.h"
#include "support/harness.h"
#include "tx81z/formats.h"

namespace {

using fuzz_support::kMs;
using fuzz_support::kSecond;
using fuzz_support::require;

enum class Mode { kNamesOnly, kSendScreen, kBatchSend };

constexpr const char* kBankFile = "BANK.TXZ";

// What the send screen does with the file: whether it is a bank it may send.
bool sendable_bank(const std::vector<uint8_t>& file) {
  std::array<uint8_t, 5> first{};
  for (size_t i = 0; i < first.size() && i < file.size(); ++i) first[i] = file[i];
  const int64_t length = static_cast<int64_t>(file.size());
  return tx81z::test_bank_file(length, first).is_bank && file.size() <= tx81z::kDumpBufferSize;
}

// The file as it goes out on channel 1: the channel nibble of each Yamaha
// message's third byte 0 (a bulk dump's device byte 00, a parameter change's
// 10), its other nibble kept.
std::vector<uint8_t> addressed(std::vector<uint8_t> bytes) {
  for (size_t i = 2; i < bytes.size(); ++i) {
    if (bytes[i - 2] == tx81z::kSysExStart && bytes[i - 1] == tx81z::kYamaha && bytes[i] < 0x80) {
      bytes[i] &= 0xF0;
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Mode mode = static_cast<Mode>(data[0] % 3);
  const std::vector<uint8_t> file(data + 1, data + size);

  fuzz_support::enter_scratch_directory();
  fuzz_support::write_file(kBankFile, file.data(), file.size());
  auto scripted = std::make_unique<platform::ScriptedLink>();
  platform::ScriptedLink* link = mode == Mode::kNamesOnly ? nullptr : scripted.get();
  fuzz_support::Session session(mode == Mode::kNamesOnly ? nullptr : std::move(scripted));

  int status = 0;
  if (mode == Mode::kBatchSend) {
    status = session.run_program("S bank.txz");
    require(status == 0 || status == 1, "batch send ended with " + std::to_string(status));
    const bool sent =
        !file.empty() && file[0] == tx81z::kSysExStart && file.size() <= tx81z::kDumpBufferSize;
    std::vector<uint8_t> expected(tx81z::kSystemSetupRequest.begin(),
                                  tx81z::kSystemSetupRequest.end());
    const std::vector<uint8_t> out = addressed(file);
    if (sent) expected.insert(expected.end(), out.begin(), out.end());
    require(link->sent() == expected, "batch send did not send the file as it is");
    require(status == (sent ? 0 : 1), "the exit status does not say whether the file went");
  } else {
    if (mode == Mode::kSendScreen) session.open_port();
    session.type("bank.txz", 100 * kMs);
    session.press(platform::function_key(1), kSecond);
    session.press(platform::function_key(1), kSecond + 10 * kMs);
    session.press(platform::function_key(3), kSecond + 20 * kMs);
    // A refused or missing file brings a prompt back; an empty entry ends it.
    session.type("", 100 * kSecond);
    status = session.run_guarded(screens::open_send_screen);
    require(status == 0, "the send screen ended the program");
    if (link != nullptr) {
      const std::vector<uint8_t> expected =
          sendable_bank(file) ? addressed(file) : std::vector<uint8_t>{};
      require(link->sent() == expected, "the send screen did not send the file as it is");
    }
  }
  require(fuzz_support::read_file(kBankFile) == file, "the bank file changed");
  return 0;
}
