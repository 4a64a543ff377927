// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/describe.h"

#include <cstdio>

#include "tx81z/formats.h"

namespace commands {
namespace {

using tx81z::MessageKind;

// A dump's bytes around its counted data: F0 43 0n ff hi lo ... cs F7.
constexpr size_t kDumpFrame = 8;

// An expected count of zero marks a message with no known dump size, for which message_text gives
// the plain length and no count or checksum.
bool is_dump(const tx81z::SysExMessage& m) { return m.expected_count != 0; }

}  // namespace

// The mask keeps the text to two digits, so 0x15A gives "5A" and the four-byte buffer is enough.
std::string hex_byte(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string kind_text(MessageKind kind, tx81z::VoiceBankModel model) {
  if (kind == MessageKind::kVoiceBank && model == tx81z::VoiceBankModel::kDX21Family) {
    return "Voice bank from a DX21, DX27 or DX100";
  }
  return tx81z::kind_names(kind).title;
}

const char* kind_id(MessageKind kind) { return tx81z::kind_names(kind).id; }

std::string where_text(const tx81z::SysExMessage& m) {
  return "offset " + std::to_string(m.offset) + (m.in_midi_file ? " (MIDI file)" : "");
}

uint8_t right_checksum(const tx81z::SysExMessage& m) {
  // Anything shorter than the frame has no complete set of header, checksum and end bytes to work
  // from, so it gets 0.
  return m.bytes.size() >= kDumpFrame ? tx81z::bulk_checksum(m.bytes) : 0;
}

std::string message_text(const tx81z::SysExMessage& m) {
  // A run of counted messages stands for many at once, so it is described by its number and
  // longest length, and the fields of a single message are not looked at.
  if (m.counted != 0) {
    return std::to_string(m.counted) + " message" + (m.counted == 1 ? "" : "s") +
           " too short to hold a dump (at most " + std::to_string(m.longest) + " byte" +
           (m.longest == 1 ? "" : "s") + " each), counted up to offset " +
           std::to_string(m.last_offset);
  }
  std::string text = kind_text(m.kind, m.model);
  // The ID is shown only when the second byte is a data byte, below 0x80. In an empty message, F0
  // F7, that byte is the end mark.
  if (m.kind == MessageKind::kNotYamaha && m.bytes.size() >= 2 && m.bytes[1] < 0x80) {
    text += " (ID " + hex_byte(m.bytes[1]) + ")";
  }
  // A negative device means the message has none; device 0 is a real number and is shown.
  if (m.device >= 0) text += ", device " + std::to_string(m.device);
  const size_t length = m.bytes.size();
  if (!is_dump(m)) {
    text += m.truncated ? ", cut after " + std::to_string(length) + " bytes"
                        : ", " + std::to_string(length) + " bytes";
    return text;
  }
  // The expected count covers the data alone, so 4096 counted bytes make a whole dump of 4104.
  const size_t whole = m.expected_count + kDumpFrame;
  if (m.truncated) {
    text += ", cut after " + std::to_string(length) + " of " + std::to_string(whole) + " bytes";
  } else {
    text += ", " + std::to_string(length) + " bytes";
    if (m.data_count != m.expected_count)
      text += " (a whole one has " + std::to_string(whole) + ")";
  }
  // The count declared in the header can be wrong even when the length is right, so it is compared
  // on its own.
  if (m.declared_count && *m.declared_count != m.expected_count) {
    text += ", byte count " + std::to_string(*m.declared_count) + " (should be " +
            std::to_string(m.expected_count) + ")";
  }
  if (m.checksum == tx81z::Checksum::kRight) {
    text += ", checksum right";
  } else if (m.checksum == tx81z::Checksum::kWrong) {
    // The checksum is the last byte but one, just before F7.
    text += ", checksum wrong (" + hex_byte(m.bytes[length - 2]) + ", should be " +
            hex_byte(right_checksum(m)) + ")";
  }
  return text;
}

std::string send_screen_text(const tx81z::SendScreenTake& take) {
  if (!take.test.is_bank) {
    return "refuses it: it does not begin with a Voice or Performance bank dump";
  }
  if (!take.fits_dump_buffer) {
    return "shows its names but does not send it: longer than " +
           std::to_string(tx81z::kDumpBufferSize) + " bytes";
  }
  // The layout is tested before `all_data`, which only tells apart the banks that are not
  // Performance banks.
  if (take.test.layout == tx81z::BankLayout::kPerformance) return "takes it as a Performance bank";
  return take.test.all_data ? "takes it as an All-Data bank" : "takes it as a Voice bank";
}

}  // namespace commands
