// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/restore_plan.h"

namespace tx81z {

namespace {

bool taken_kind(MessageKind kind) {
  switch (kind) {
    case MessageKind::kVoiceBank:
    case MessageKind::kPerformanceBank:
    case MessageKind::kSystemSetup:
    case MessageKind::kProgramChangeTable:
    case MessageKind::kEffects:
    case MessageKind::kOctaveMicroTuning:
    case MessageKind::kFullMicroTuning:
    case MessageKind::kSingleVoice:
    case MessageKind::kSingleVoiceExtras:
    case MessageKind::kPerformanceEdit:
      return true;
    default:
      return false;
  }
}

// Why a message is not a whole dump the synthesizer takes; nothing when it is.
std::optional<LeftOutWhy> not_whole(const SysExMessage& m) {
  if (!taken_kind(m.kind)) return LeftOutWhy::kNotADump;
  if (m.truncated) return LeftOutWhy::kCut;
  if (m.declared_count != m.expected_count || m.data_count != m.expected_count) {
    return LeftOutWhy::kWrongLength;
  }
  if (m.checksum != Checksum::kRight) return LeftOutWhy::kWrongChecksum;
  return std::nullopt;
}

// The three settings of `to` that would lock the program out, as changes
// from `from` (every one of them when `from` is unknown).
std::vector<SetupChange> lockout_changes(const std::optional<SystemSetup>& from,
                                         const SystemSetup& to) {
  struct Field {
    SetupField field;
    int before, after;
  };
  const Field fields[] = {
      {SetupField::kReceiveChannel, from ? from->receive_channel : -1, to.receive_channel},
      {SetupField::kExclusive, from ? int{from->exclusive} : -1, int{to.exclusive}},
      {SetupField::kMemoryProtect, from ? int{from->memory_protect} : -1, int{to.memory_protect}},
  };
  std::vector<SetupChange> changes;
  for (const Field& f : fields) {
    if (!from) {
      changes.push_back({f.field, std::nullopt, f.after});
    } else if (f.before != f.after) {
      changes.push_back({f.field, f.before, f.after});
    }
  }
  return changes;
}

// Why a set-up dump is not one the synthesizer of `current` takes whole:
// the 45-byte dump of firmware 1.1 and later, or the 44-byte dump of
// firmware 1.0 (no aftertouch byte, under the same byte count), each only
// by a unit of its firmware; the 45-byte one when the firmware is unknown.
std::optional<LeftOutWhy> setup_not_whole(const SysExMessage& m,
                                          const std::optional<SystemSetup>& current) {
  if (m.truncated) return LeftOutWhy::kCut;
  const bool unit_1_0 = current && current->firmware_1_0;
  const bool form_1_0 = m.bytes.size() == kFirmware10SetupDumpSize;
  if (unit_1_0 != form_1_0 || m.declared_count != m.expected_count || !read_system_setup(m.bytes)) {
    return LeftOutWhy::kWrongLength;
  }
  if (m.checksum != Checksum::kRight) return LeftOutWhy::kWrongChecksum;
  return std::nullopt;
}

}  // namespace

RestorePlan plan_restore(std::span<const SysExMessage> messages,
                         const std::optional<SystemSetup>& current, bool send_setups, int device) {
  RestorePlan plan;
  plan.device_after = device;
  std::vector<size_t> setups_sent;
  std::optional<SystemSetup> state = current;  // as each set-up sent leaves it
  for (size_t i = 0; i < messages.size(); ++i) {
    const SysExMessage& m = messages[i];
    const bool is_setup = m.kind == MessageKind::kSystemSetup;
    const std::optional<LeftOutWhy> why = is_setup ? setup_not_whole(m, current) : not_whole(m);
    const std::optional<SystemSetup> setup =
        is_setup && !why ? read_system_setup(m.bytes) : std::nullopt;
    if (why) {
      plan.left_out.push_back({i, *why});
      continue;
    }
    if (!setup) {
      plan.sent.push_back(i);
      continue;
    }
    PlannedSetup planned{i, lockout_changes(state, *setup), false};
    planned.sent = send_setups || (state && planned.changes.empty());
    if (planned.sent) {
      setups_sent.push_back(i);
      state = setup;
      plan.device_after = setup->receive_channel < kOmniChannel ? setup->receive_channel : device;
    } else {
      plan.left_out.push_back({i, state ? LeftOutWhy::kSetupChanges : LeftOutWhy::kSetupUnchecked});
    }
    plan.setups.push_back(std::move(planned));
  }
  plan.sent.insert(plan.sent.end(), setups_sent.begin(), setups_sent.end());
  return plan;
}

}  // namespace tx81z
