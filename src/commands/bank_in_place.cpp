// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/bank_in_place.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "commands/commands.h"
#include "platform/files/dos_files.h"

namespace commands {
namespace {

// MIDI allows the bytes F8 to FF in the middle of a SysEx message; they are not part of its data.
constexpr uint8_t kFirstRealTime = 0xF8;
// Voice k, counted from 0, starts at 6 + k * kVoiceRecordSize in the message.
constexpr size_t kVoiceDataOffset = 6;

}  // namespace

// Walks the file and matches it byte for byte with the message. For a message F0 43 00 stored at
// offset 0 as F0 43 F8 00, the places are 0, 1 and 3.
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
  const auto take = [&](uint8_t byte, size_t place) {
    // The MIDI file reader may go on feeding after the message is complete or a byte has differed;
    // the rest is ignored.
    if (failed || places.size() == bytes.size()) return;
    if (!started) {
      // Matching begins at the recorded offset only. If no F0 stands there, it does not begin and
      // the result is nothing.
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
    tx81z::feed_midi_file(file, take);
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
    // These sizes keep the record copies below, and the checksum position in put_records(), inside
    // the message.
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

// The bytes must have the layout of the file the bank was found in, since its places are used as
// indexes into them.
bool put_records(std::vector<uint8_t>& bytes, const library::LibraryFile& file,
                 const VoiceBankInFile& bank, const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> message = file.messages[bank.message].bytes;
  // Tested before the records change, while the old checksum still stands beside the data it was
  // made for.
  const bool checksum_was_right = tx81z::checksum_ok(message);
  // Fewer records leave the remaining voices as they were, and extra ones are ignored. A record
  // longer than kVoiceRecordSize would run into the next.
  for (size_t k = 0; k < records.size() && k < tx81z::kVoiceCount; ++k) {
    std::copy(
        records[k].begin(), records[k].end(),
        message.begin() + static_cast<ptrdiff_t>(kVoiceDataOffset + k * tx81z::kVoiceRecordSize));
  }
  // The checksum is the byte before the closing F7 and covers the records, so it is made after
  // they are all in.
  message[message.size() - 2] = tx81z::bulk_checksum(message);
  // Each byte goes back to its own place, so real-time bytes and MIDI events in between are not
  // touched.
  for (size_t k = 0; k < message.size(); ++k) bytes[bank.places[k]] = message[k];
  return checksum_was_right;
}

std::optional<std::string> rewrite_target(const std::string& name, std::string& why) {
  if (name == library::kStandardStream) {
    why = "standard input cannot be rewritten in place; name a file";
    return std::nullopt;
  }
  std::error_code ec;
  // canonical() needs the file to exist, so a missing file fails here with the system's reason.
  const std::filesystem::path target = std::filesystem::canonical(platform::resolve_name(name), ec);
  if (ec) {
    why = ec.message();
    return std::nullopt;
  }
  return target.string();
}

std::optional<FileInPlace> read_for_rewrite(const std::string& name, std::ostream& err,
                                            int& status) {
  std::string why;
  // Settled before reading, so standard input is refused without being consumed. The status is set
  // only on failure.
  std::optional<std::string> target = rewrite_target(name, why);
  if (!target) {
    library::complain(err, name, why);
    status = name == library::kStandardStream ? kBadUsage : kFileFailed;
    return std::nullopt;
  }
  std::optional<library::LibraryFile> in = library::read_library_file(name, err);
  if (!in) {
    status = kFileFailed;
    return std::nullopt;
  }
  return FileInPlace{std::move(*in), std::move(*target)};
}

}  // namespace commands
