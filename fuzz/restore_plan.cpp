// SPDX-License-Identifier: GPL-3.0-or-later
// Restore's plan on any file and any set-up the synthesizer may report:
// every message is either sent or left out, once; only whole dumps of the
// kinds the synthesizer takes are sent (a set-up in the form of the unit's
// firmware), the other dumps in file order and the System set-ups behind
// them; a set-up goes without --setup only when the synthesizer's set-up is
// known and it changes none of the receive channel, Exclusive and memory
// protect (a set-up sent makes the next one's check against it); the
// channel asked on afterwards is a channel.
//
// The first input byte chooses: bit 0 --setup, bit 1 the synthesizer's
// set-up known, bit 2 its firmware 1.0, the high half the device; the next
// three give its receive channel (0-16), Exclusive and memory protect. The
// rest is the file.

#include "tx81z/restore_plan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/harness.h"
#include "tx81z/bank_reader.h"
#include "tx81z/system_setup.h"

namespace {

using fuzz_support::require;
using namespace tx81z;

constexpr size_t kModeBytes = 4;
constexpr uint8_t kSetupBit = 0x01;
constexpr uint8_t kKnownBit = 0x02;
constexpr uint8_t kFirmware10Bit = 0x04;

void check_sent(const SysExMessage& m, const std::optional<SystemSetup>& current) {
  if (m.kind == MessageKind::kSystemSetup) {
    const std::optional<SystemSetup> setup = read_system_setup(m.bytes);
    require(setup.has_value(), "a set-up sent that is no set-up");
    require(setup->firmware_1_0 == (current && current->firmware_1_0),
            "a set-up sent in the form of another firmware");
    require(m.declared_count == m.expected_count && m.checksum == Checksum::kRight,
            "a set-up sent that is not whole");
  } else {
    require(m.is_clean(), "a dump sent that is not whole");
  }
  require(m.kind != MessageKind::kNotYamaha && m.kind != MessageKind::kOtherYamaha &&
              m.kind != MessageKind::kDumpRequest && m.kind != MessageKind::kParameterChange,
          "a message sent that is no dump");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kModeBytes) return 0;
  const bool send_setups = (data[0] & kSetupBit) != 0;
  std::optional<SystemSetup> current;
  if ((data[0] & kKnownBit) != 0) {
    current = SystemSetup{};
    current->receive_channel = data[1] % (kOmniChannel + 1);
    current->exclusive = (data[2] & 1) != 0;
    current->memory_protect = (data[3] & 1) != 0;
    current->firmware_1_0 = (data[0] & kFirmware10Bit) != 0;
  }
  const int device = data[0] >> 4;
  const std::vector<SysExMessage> messages =
      find_messages(std::span<const uint8_t>(data + kModeBytes, size - kModeBytes));
  const RestorePlan plan = plan_restore(messages, current, send_setups, device);

  std::vector<int> seen(messages.size(), 0);
  bool setups_begun = false;
  size_t next_other = 0, next_setup = 0;  // the least index the next one may have
  for (size_t i : plan.sent) {
    require(i < messages.size(), "a message sent that is not in the file");
    ++seen[i];
    check_sent(messages[i], current);
    const bool setup = messages[i].kind == MessageKind::kSystemSetup;
    require(!setups_begun || setup, "a dump sent after a set-up");
    if (setup) {
      require(i >= next_setup, "set-ups sent out of order");
      next_setup = i + 1;
      setups_begun = true;
    } else {
      require(i >= next_other, "dumps sent out of order");
      next_other = i + 1;
    }
  }
  size_t next_left_out = 0;
  for (const LeftOutMessage& left : plan.left_out) {
    require(left.index < messages.size(), "a message left out that is not in the file");
    require(left.index >= next_left_out, "left out out of order");
    next_left_out = left.index + 1;
    ++seen[left.index];
    const bool setup_reason =
        left.why == LeftOutWhy::kSetupChanges || left.why == LeftOutWhy::kSetupUnchecked;
    require(
        !setup_reason || (!send_setups && messages[left.index].kind == MessageKind::kSystemSetup),
        "a message held back as a set-up");
  }
  for (int count : seen) require(count == 1, "a message neither sent nor left out, or twice");

  for (const PlannedSetup& s : plan.setups) {
    require(s.index < messages.size() && messages[s.index].kind == MessageKind::kSystemSetup,
            "a planned set-up that is none");
    if (s.sent && !send_setups) {
      require(current.has_value() && s.changes.empty(), "a set-up sent unasked that changes");
    }
    // Unchecked (nothing known before it): all three settings, as they are set.
    size_t unchecked = 0;
    for (const SetupChange& c : s.changes) unchecked += c.from.has_value() ? 0 : 1;
    require(unchecked == 0 || unchecked == 3, "an unchecked set-up without all its settings");
    if (!current && &s == &plan.setups.front()) {
      require(unchecked == 3, "the first set-up checked against nothing known");
    }
  }
  require(plan.device_after >= 0 && plan.device_after < 16, "asked on no channel");
  return 0;
}
