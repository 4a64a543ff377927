// SPDX-License-Identifier: GPL-3.0-or-later
// The lenient bank reader on any file, raw or as a Standard MIDI File:
// every message found begins F0 and holds data bytes only (then F7 when
// whole), or is a run of short ones counted; raw messages are the file's
// own bytes less the real-time ones, names are ten printable characters, a
// bank never differs from itself, and a converted bank is one the send
// screen takes, its dumps whole and clean and carrying the source's records
// unchanged.

#include "tx81z/bank_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using fuzz_support::require;
using namespace tx81z;

void check_message(const SysExMessage& m, std::span<const uint8_t> file, bool raw) {
  if (m.counted != 0) {  // a run of messages counted, not kept
    require(m.bytes.empty() && m.truncated && m.kind == MessageKind::kNotYamaha,
            "a counted run holds bytes");
    require(m.offset <= m.last_offset && m.last_offset < file.size(), "a run lies past the file");
    require(m.longest >= 1 && m.longest < kShortMessage, "a long message counted");
    return;
  }
  const std::vector<uint8_t>& b = m.bytes;
  require(m.offset < file.size(), "a message lies past the file");
  require(!b.empty() && b[0] == kSysExStart, "a message does not begin F0");
  const size_t body = m.truncated ? b.size() : b.size() - 1;
  require(m.truncated || (b.size() >= 2 && b.back() == kSysExEnd), "a whole message lacks F7");
  for (size_t i = 1; i < body; ++i) require(b[i] < 0x80, "a status byte inside a message");
  if (raw) {
    size_t at = m.offset;
    for (uint8_t x : b) {
      while (at < file.size() && file[at] >= 0xF8) ++at;
      require(at < file.size() && file[at] == x, "a message is not the file's bytes");
      ++at;
    }
  }
  SysExMessage again = m;
  classify(again);
  require(again.kind == m.kind && again.checksum == m.checksum, "classifying is not stable");
  if (m.checksum == Checksum::kRight) require(checksum_ok(b), "a wrong checksum called right");
  if (m.is_clean()) require(b.size() == m.expected_count + 8, "a clean dump of odd length");

  int number = 0;
  for (const Slot& s : slots_of(m)) {
    require(s.name.size() == kNameLength, "a name is not ten characters");
    for (char c : s.name) require(c >= 0x20 && c <= 0x7E, "a name shows a non-printable byte");
    require(s.number == 0 || s.number == ++number, "slots out of order");
    require(s.sound.has_value() == (m.kind == MessageKind::kVoiceBank), "a sound key misplaced");
  }
  if (const auto d = diff_banks(m, m)) require(d->empty(), "a bank differs from itself");
}

void check_conversion(std::span<const SysExMessage> messages) {
  const Conversion c = convert_to_bank(messages);
  if (!c.ok()) {
    require(c.bank.empty() && c.used.empty(), "a failed conversion made a bank");
    return;
  }
  require(send_screen_take(c.bank).takes(), "the send screen refuses a converted bank");
  const std::vector<SysExMessage> dumps = scan_sysex(c.bank);
  require(dumps.size() == c.used.size(), "a converted bank holds other dumps than it says");
  for (size_t i = 0; i < dumps.size(); ++i) {
    require(dumps[i].is_clean() && dumps[i].device == 0, "a converted dump is not clean");
    require(dumps[i].kind == c.used[i].kind, "a converted dump changed its kind");
    const SysExMessage* source = nullptr;
    for (const SysExMessage& m : messages) {
      if (m.offset == c.used[i].offset && m.kind == c.used[i].kind) source = &m;
    }
    require(source != nullptr, "a converted dump has no source");
    const std::vector<Slot> before = slots_of(*source);
    const std::vector<Slot> after = slots_of(dumps[i]);
    require(before.size() == after.size(), "a converted dump lost slots");
    for (size_t k = 0; k < before.size(); ++k) {
      require(before[k].record == after[k].record, "a converted dump changed a record");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const std::vector<SysExMessage> raw = scan_sysex(file);
  for (size_t i = 0; i < raw.size(); ++i) {
    check_message(raw[i], file, true);
    require(i == 0 || raw[i].offset > raw[i - 1].offset, "raw messages out of order");
  }
  const std::vector<SysExMessage> midi = scan_midi_file(file);
  for (const SysExMessage& m : midi) check_message(m, file, false);

  const std::vector<SysExMessage>& found = is_midi_file(file) ? midi : raw;
  check_conversion(found);

  std::vector<SoundKey> keys;
  for (const SysExMessage& m : found) {
    for (const Slot& s : slots_of(m)) {
      if (s.sound) keys.push_back(*s.sound);
    }
  }
  std::vector<bool> seen(keys.size());
  for (const auto& group : same_sound_groups(keys)) {
    require(group.size() >= 2, "a group of one");
    for (size_t i : group) {
      require(i < keys.size() && !seen[i] && keys[i] == keys[group[0]], "a wrong group");
      seen[i] = true;
    }
  }
  return 0;
}
