// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/bank_in_place.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/files/dos_files.h"

namespace commands {
namespace {

constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr size_t kVoiceDataOffset = 6;

// The bytes a MIDI receiver would be handed from a Standard MIDI File, each
// with its place: an F0 event as its status byte and its data, an F7 event
// as its data alone; channel and meta events passed over. Reading a track
// stops at its end or at the first thing a track cannot hold.
using Feed = std::function<void(uint8_t byte, size_t place)>;

bool read_varlen(std::span<const uint8_t> file, size_t& pos, size_t end, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= end) return false;
    const uint8_t b = file[pos++];
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

size_t skip(size_t pos, size_t end, uint32_t length) {
  return pos + std::min<size_t>(length, end - pos);
}

void feed_track(std::span<const uint8_t> file, size_t pos, size_t end, const Feed& feed) {
  uint8_t running_status = 0;
  while (pos < end) {
    uint32_t delta = 0;
    if (!read_varlen(file, pos, end, delta) || pos >= end) return;
    const size_t status_place = pos;
    uint8_t status = file[pos];
    if (status >= 0x80) {
      ++pos;
    } else if (running_status != 0) {
      status = running_status;
    } else {
      return;
    }
    uint32_t length = 0;
    if (status == tx81z::kSysExStart || status == tx81z::kSysExEnd) {
      running_status = 0;
      if (!read_varlen(file, pos, end, length)) return;
      if (status == tx81z::kSysExStart) feed(tx81z::kSysExStart, status_place);
      const size_t data_end = skip(pos, end, length);
      for (; pos < data_end; ++pos) feed(file[pos], pos);
    } else if (status == kMetaEvent) {
      running_status = 0;
      if (pos >= end) return;
      const uint8_t type = file[pos++];
      if (!read_varlen(file, pos, end, length)) return;
      if (type == kEndOfTrack) return;
      pos = skip(pos, end, length);
    } else if (status >= 0xF0) {
      return;
    } else {
      running_status = status;
      const uint8_t high = status & 0xF0;
      pos = skip(pos, end, (high == 0xC0 || high == 0xD0) ? 1 : 2);
    }
  }
}

uint32_t read_be32(std::span<const uint8_t> file, size_t pos) {
  return (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
         (uint32_t{file[pos + 2]} << 8) | uint32_t{file[pos + 3]};
}

void feed_midi_file(std::span<const uint8_t> file, const Feed& feed) {
  size_t pos = 0;
  while (file.size() - pos >= 8) {
    const bool track = std::memcmp(file.data() + pos, "MTrk", 4) == 0;
    const size_t begin = pos + 8;
    const size_t end = skip(begin, file.size(), read_be32(file, pos + 4));
    if (track) feed_track(file, begin, end, feed);
    pos = end;
  }
}

}  // namespace

std::optional<std::vector<size_t>> message_places(std::span<const uint8_t> file,
                                                  const tx81z::SysExMessage& message) {
  const std::vector<uint8_t>& bytes = message.bytes;
  if (bytes.empty()) return std::nullopt;
  std::vector<size_t> places;
  places.reserve(bytes.size());
  bool started = false;
  bool failed = false;
  // The message's bytes are those taken from its F0 on, real-time bytes
  // passed over.
  const Feed take = [&](uint8_t byte, size_t place) {
    if (failed || places.size() == bytes.size()) return;
    if (!started) {
      if (place != message.offset || byte != tx81z::kSysExStart) return;
      started = true;
    } else if (byte >= kFirstRealTime) {
      return;
    }
    if (byte != bytes[places.size()]) {
      failed = true;
      return;
    }
    places.push_back(place);
  };
  if (message.in_midi_file) {
    feed_midi_file(file, take);
  } else {
    for (size_t i = message.offset; i < file.size() && places.size() < bytes.size(); ++i) {
      take(file[i], i);
    }
  }
  if (failed || places.size() != bytes.size()) return std::nullopt;
  return places;
}

VoiceBanksInFile voice_banks_in_place(const library::LibraryFile& file) {
  VoiceBanksInFile found;
  int occurrence = 0;
  for (size_t i = 0; i < file.messages.size(); ++i) {
    const tx81z::SysExMessage& m = file.messages[i];
    if (m.kind != tx81z::MessageKind::kVoiceBank || tx81z::slots_of(m).empty()) continue;
    const int bank = ++occurrence;  // as the labels count the banks
    if (m.truncated) {
      found.refused.emplace_back(bank, "it is cut before its end");
      continue;
    }
    if (m.data_count != m.expected_count ||
        m.bytes.size() != tx81z::whole_dump_size(tx81z::MessageKind::kVoiceBank)) {
      found.refused.emplace_back(bank, "it does not hold 32 whole voices");
      continue;
    }
    std::optional<std::vector<size_t>> places = message_places(file.bytes, m);
    if (!places) {
      found.refused.emplace_back(bank, "its place in the file cannot be found");
      continue;
    }
    VoiceBankInFile in_place;
    in_place.message = i;
    in_place.bank = bank;
    in_place.places = std::move(*places);
    for (size_t k = 0; k < tx81z::kVoiceCount; ++k) {
      const auto first =
          m.bytes.begin() + static_cast<ptrdiff_t>(kVoiceDataOffset + k * tx81z::kVoiceRecordSize);
      in_place.records.emplace_back(first, first + tx81z::kVoiceRecordSize);
    }
    found.banks.push_back(std::move(in_place));
  }
  return found;
}

bool put_records(std::vector<uint8_t>& bytes, const library::LibraryFile& file,
                 const VoiceBankInFile& bank, const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> message = file.messages[bank.message].bytes;
  const bool checksum_was_right = tx81z::checksum_ok(message);
  for (size_t k = 0; k < records.size() && k < tx81z::kVoiceCount; ++k) {
    std::copy(
        records[k].begin(), records[k].end(),
        message.begin() + static_cast<ptrdiff_t>(kVoiceDataOffset + k * tx81z::kVoiceRecordSize));
  }
  message[message.size() - 2] = tx81z::bulk_checksum(message);
  for (size_t k = 0; k < message.size(); ++k) bytes[bank.places[k]] = message[k];
  return checksum_was_right;
}

std::optional<std::string> rewrite_target(const std::string& name, std::string& why) {
  if (name == library::kStandardStream) {
    why = "standard input cannot be rewritten in place; name a file";
    return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(platform::resolve_name(name), ec);
  if (ec) {
    why = ec.message();
    return std::nullopt;
  }
  return target.string();
}

}  // namespace commands
