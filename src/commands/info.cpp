// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry info: what each file holds, line by line or as JSON.

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/describe.h"
#include "commands/json_writer.h"
#include "commands/registry.h"
#include "library/library_files.h"
#include "tx81z/bundle.h"

namespace commands {

using namespace ::library;
namespace {

// Each file is read once and then rendered in one of two ways: as text lines gathered in a string
// and written in one go, or as members streamed into a single JSON document that spans all the
// files. Both draw on the same messages, slots, send-screen result and bundle parts. The JSON path
// depends on every begin having its end in the right order, including on the early return for
// counted messages. A file that cannot be read does not stop the others, but it does set the exit
// status.
const char* model_id(tx81z::VoiceBankModel model) {
  return model == tx81z::VoiceBankModel::kDX21Family ? "dx21-family" : "tx81z";
}

// A null pointer means the file is no bank for the send screen, and write_json turns it into a
// JSON null. The layout is looked at first, so all_data only decides between the banks that are
// not Performance banks.
const char* send_screen_kind_id(const tx81z::SendScreenTake& take) {
  if (!take.test.is_bank) return nullptr;
  if (take.test.layout == tx81z::BankLayout::kPerformance) return "performance";
  return take.test.all_data ? "all-data" : "voice";
}

// A bundle's parts, as lines; read only from a file that holds a
// performance edit buffer, which every bundle begins with.
std::vector<std::string> bundle_parts(const LibraryFile& file) {
  const bool has_pced = std::any_of(
      file.messages.begin(), file.messages.end(),
      [](const tx81z::SysExMessage& m) { return m.kind == tx81z::MessageKind::kPerformanceEdit; });
  if (!has_pced) return {};
  return tx81z::bundle_parts_text(file.messages);
}

void write_lines(const LibraryFile& file, std::ostream& out) {
  const std::string path = shown_path(file.path);
  std::string text;  // the file's lines, written at once
  if (file.messages.empty()) text += path + "  no System Exclusive message\n";
  for (const tx81z::SysExMessage& m : file.messages) {
    text += path;
    text += "  ";
    text += where_text(m);
    text += ": ";
    text += message_text(m);
    text += '\n';
  }
  const tx81z::SendScreenTake take = tx81z::send_screen_take(file.bytes);
  text += path;
  text += "  send screen: ";
  text += send_screen_text(take);
  // The conversion is tried only to learn whether it would succeed, and its result is dropped. The
  // hint is left out for a file that is a bank already.
  if (!take.test.is_bank && tx81z::convert_to_bank(file.messages).ok()) {
    text += " (patchferry convert makes a bank file of it)";
  }
  text += '\n';
  std::vector<SlotInPlace> slots;
  slots_in_place(file.messages, slots);
  for (const SlotInPlace& slot : slots) append_slot_line(text, path, slot);
  for (const std::string& part : bundle_parts(file)) {
    text += path;
    text += "  ";
    text += part;
    text += '\n';
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Writes one message as an object. The slots are those of the whole file, and index picks the ones
// that belong to this message, so it must be the message's place in file.messages.
void write_message_json(const tx81z::SysExMessage& m, const std::vector<LabelledSlot>& slots,
                        size_t index, JsonWriter& json) {
  json.begin_object();
  json.key("offset");
  json.value(m.offset);
  json.key("in_midi_file");
  json.value(m.in_midi_file);
  json.key("kind");
  // Such an entry stands for a number of messages and not for one dump, so it gets totals in place
  // of device, length and checksum. The empty slots array is still written, so that a reader finds
  // "slots" in every message.
  if (m.counted != 0) {
    json.value("counted");
    json.key("count");
    json.value(m.counted);
    json.key("last_offset");
    json.value(m.last_offset);
    json.key("longest");
    json.value(m.longest);
    json.key("slots");
    json.begin_array();
    json.end_array();
    json.end_object();
    return;
  }
  json.value(kind_id(m.kind));
  if (m.kind == tx81z::MessageKind::kVoiceBank) {
    json.key("model");
    json.value(model_id(m.model));
  }
  json.key("device");
  // A negative device means there is no number to report.
  if (m.device >= 0) {
    json.value(m.device);
  } else {
    json.null();
  }
  json.key("length");
  json.value(m.bytes.size());
  json.key("truncated");
  json.value(m.truncated);
  // With no expected count there is nothing to compare, so the keys from byte_count to clean are
  // left out altogether, not written as null.
  if (m.expected_count != 0) {
    json.key("byte_count");
    // The count the dump itself declares can be absent, while whole_byte_count is still known.
    if (m.declared_count) {
      json.value(*m.declared_count);
    } else {
      json.null();
    }
    json.key("whole_byte_count");
    json.value(m.expected_count);
    json.key("data_bytes");
    json.value(m.data_count);
    json.key("checksum");
    if (m.checksum == tx81z::Checksum::kNone) {
      json.null();
    } else {
      json.value(m.checksum == tx81z::Checksum::kRight ? "right" : "wrong");
      json.key("checksum_byte");
      // The checksum stands just before the closing F7: in a message of 4104 bytes it is at index
      // 4102 and F7 at 4103. It is read only when a checksum was found right or wrong.
      json.value(static_cast<int>(m.bytes[m.bytes.size() - 2]));
      json.key("right_checksum");
      json.value(static_cast<int>(right_checksum(m)));
    }
    json.key("clean");
    json.value(m.is_clean());
  }
  json.key("slots");
  json.begin_array();
  for (const LabelledSlot& slot : slots) {
    if (slot.message != index) continue;
    json.begin_object();
    json.key("slot");
    json.value(slot.label);
    json.key("number");
    json.value(slot.slot.number);
    json.key("name");
    // The raw bytes go in with an explicit length, as the name has no terminator. The writer
    // escapes control characters and puts U+FFFD for bytes that are not UTF-8, where find would
    // show '?'.
    json.value(std::string_view(reinterpret_cast<const char*>(slot.slot.raw_name.data()),
                                slot.slot.raw_name.size()));
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

// Adds members to an object the caller has already opened and will close, which lets info put
// "file" in front of them.
void write_json(const LibraryFile& file, JsonWriter& json) {
  json.key("length");
  json.value(file.bytes.size());
  json.key("messages");
  json.begin_array();
  // Labels are made once over all the messages, because one such as 2:V01 depends on the banks
  // that come earlier in the file.
  const std::vector<LabelledSlot> slots = labelled_slots(file.messages);
  for (size_t i = 0; i < file.messages.size(); ++i) {
    write_message_json(file.messages[i], slots, i, json);
  }
  json.end_array();
  const tx81z::SendScreenTake take = tx81z::send_screen_take(file.bytes);
  json.key("send_screen");
  json.begin_object();
  json.key("takes");
  json.value(take.takes());
  json.key("as");
  if (const char* kind = send_screen_kind_id(take)) {
    json.value(kind);
  } else {
    json.null();
  }
  json.key("fits_dump_buffer");
  json.value(take.fits_dump_buffer);
  json.end_object();
  const std::vector<std::string> parts = bundle_parts(file);
  // The key is absent, not an empty array, when the file has no bundle parts.
  if (!parts.empty()) {
    json.key("bundle");
    json.begin_array();
    // The key says what they are: each part without the lines' "bundle: ".
    for (const std::string& part : parts) {
      // The prefix is 8 characters long with its space, so "bundle: abc" gives "abc"; a part
      // without it is kept from position 0.
      json.value(std::string_view(part).substr(part.starts_with("bundle: ") ? 8 : 0));
    }
    json.end_array();
  }
}

}  // namespace

int info(const std::vector<std::string>& files, bool json, Streams io) {
  int status = kDone;
  JsonWriter writer(io.out);
  if (json) {
    writer.begin_object();
    writer.key("files");
    writer.begin_array();
  }
  for (const std::string& name : files) {
    std::string why;
    const std::optional<LibraryFile> file = read_library_file(name, why);
    // The complaint goes to the error stream in both modes. The loop goes on, and with JSON the
    // file still gets an entry, with "error" in place of its contents.
    if (!file) {
      complain(io.err, name, why);
      status = kFileFailed;
    }
    if (!json) {
      if (file) write_lines(*file, io.out);
      continue;
    }
    writer.begin_object();
    writer.key("file");
    writer.value(name);
    if (!is_utf8(name)) {  // "file" cannot hold it: the bytes, to open it again
      writer.key("name_bytes");
      writer.bytes(name);
    }
    if (file) {
      write_json(*file, writer);
    } else {
      writer.key("error");
      writer.value(why);
    }
    writer.end_object();
  }
  if (json) {
    writer.end_array();
    writer.end_object();
    io.out << "\n";
  }
  return status;
}

Command info_entry() {
  return {"info",
          "what each file holds: its TX81Z messages, and the names",
          "Usage: patchferry info [--json] FILE...",
          "Every System Exclusive message found in each file (dumps at any offset,\n"
          "several in one file, the SysEx events of a MIDI file): its kind, device\n"
          "number, length and checksum; whether the send screen takes the file; and\n"
          "a line FILE  SLOT  NAME for each voice (V01-V32) and performance\n"
          "(P01-P24); VE and PE are the edit buffers, 2:V01 a file's second bank.\n"
          "FILE - is standard input.",
          false,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::vector<std::string> files;
              bool json = false;
            };
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->files, "a bank file, or any file that holds dumps")
                ->required()
                ->type_name("");
            command.add_flag("--json", args->json, "the same as one JSON document, for programs");
            return [args](const Invocation& run) { return info(args->files, args->json, run.io); };
          }};
}

}  // namespace commands
