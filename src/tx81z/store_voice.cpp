// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/store_voice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "driver/mpu401_driver.h"
#include "platform/platform.h"
#include "runtime/program_exit.h"
#include "tx81z/bank_builder.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"
#include "tx81z/kept_voice.h"
#include "tx81z/receive.h"
#include "tx81z/system_setup.h"
#include "tx81z/voice_edit.h"

namespace tx81z {

namespace {

// Stores one voice by working the synthesizer's own controls: the slot is selected, the voice put
// in the edit buffer, then STORE and YES pressed by remote switch. store_voice() runs the steps;
// the helpers before it build messages, read dumps and word the problems. What changes the
// synthesizer goes through one PacedQueue, flushed before a dump is asked for again, since
// requests do not pass through it. Voices are compared as KeptVoiceBytes, whether they come from
// the edit buffer or a bank. PutBack covers an exit from the program midway by undoing a changed
// table entry or a held STORE.
constexpr float kAnswerSeconds = 2.0f;  // for the F0 of a requested dump
constexpr size_t kLongestAnswer = 8192;

// Asks for the edit buffer: ACED, then VCED.
constexpr std::array<uint8_t, 15> kEditBufferRequest{0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                                                     '8',  '9',  '7',  '6',  'A', 'E', 0xF7};

// The remote switches the sequence presses (group 13), and their values.
constexpr uint8_t kStoreSwitch = 65;
constexpr uint8_t kPlaySwitch = 68;
constexpr uint8_t kYesSwitch = 72;  // DATA +1
constexpr uint8_t kPressed = 0x7F;
constexpr uint8_t kReleased = 0x00;

constexpr uint8_t kGroupPerformance = 0x10;
constexpr uint8_t kGroupVoice = 0x12;
constexpr uint8_t kGroupAdditional = 0x13;
constexpr uint8_t kSubgroupProgramChange = 0x7F;
constexpr uint8_t kProgramChangeStatus = 0xC0;

// The System set-up's program change switch (0 off), and where a tagged
// dump's data begin.
constexpr size_t kTaggedData = 16;
constexpr size_t kProgramChangeSwitch = 3;
constexpr int kTableEntries = 128;
// An entry is two bytes, the high seven bits first, so the 128 entries take 256 bytes.
constexpr size_t kTableBytes = 2 * kTableEntries;

// The VCED parameter of the name's last character: changed to a mark
// before the program change, so that a program change the synthesizer did
// not take shows in the edit buffer.
constexpr uint8_t kLastNameParameter = 77 + 9;
// The same character in a packed bank record, read to choose a mark that differs from it.
constexpr size_t kLastNameInRecord = kVoiceNameOffset + 9;

// Time the synthesizer is given to write the slot after the last YES,
// beyond the queue's pause.
constexpr int64_t kStoreWriteUs = 300000;

std::vector<uint8_t> parameter_change(uint8_t device, uint8_t group, uint8_t number,
                                      uint8_t value) {
  return {kSysExStart, kYamaha,  static_cast<uint8_t>(0x10 | device), group, number,
          value,       kSysExEnd};
}

std::vector<uint8_t> remote_switch(uint8_t device, uint8_t number, bool press) {
  return parameter_change(device, kGroupAdditional, number, press ? kPressed : kReleased);
}

// The value is split into two seven-bit halves because a data byte must stay below 0x80: 6 goes
// out as 0 and 6, 130 as 1 and 2.
std::vector<uint8_t> table_write(uint8_t device, int program, int value) {
  return {kSysExStart,
          kYamaha,
          static_cast<uint8_t>(0x10 | device),
          kGroupPerformance,
          kSubgroupProgramChange,
          static_cast<uint8_t>(program),
          static_cast<uint8_t>((value >> 7) & 0x7F),
          static_cast<uint8_t>(value & 0x7F),
          kSysExEnd};
}

// `program` counts from 0 here and in the table; only the text for the user adds 1.
std::vector<uint8_t> program_change(uint8_t device, int program) {
  return {static_cast<uint8_t>(kProgramChangeStatus | device), static_cast<uint8_t>(program)};
}

// Both tests are needed: an answer can run to its end as a dump and still be damaged.
bool whole(const Answer& answer) {
  return answer.end == Answer::End::kDump && answer.damage == Damage::kNone;
}

// Why a dump asked for is not there, in a sentence's words.
std::string answer_problem(MessageKind kind, const Answer& answer) {
  // A failed link comes first, since it would otherwise be told as a synthesizer that does not
  // answer.
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) return failure;
  const std::string name = kind_names(kind).name;
  switch (answer.end) {
    case Answer::End::kDump:
      return "its " + name + " came damaged (" + damage_text(answer.damage) + ")";
    case Answer::End::kBrokeOff:
    case Answer::End::kTooLong:
      return "its " + name + " broke off";
    case Answer::End::kNone:
      break;
  }
  return "it did not send its " + name + " (TX81Z not Responding)";
}

// Slots count from 1 and the records follow a 6-byte header, so slot 7 begins at byte 6 + 6 * 128
// = 774. The length is not checked, so `bank` must be a whole bank dump, and it must outlive the
// span returned.
std::span<const uint8_t, kVoiceRecordSize> bank_record(const std::vector<uint8_t>& bank, int slot) {
  return std::span<const uint8_t, kVoiceRecordSize>(
      bank.data() + 6 + static_cast<size_t>(slot - 1) * kVoiceRecordSize, kVoiceRecordSize);
}

// What the synthesizer keeps of a voice in its edit buffer, and so stores.
KeptVoiceBytes kept_edit(const VoiceEdit& voice) {
  // The edit buffer and a bank lay a voice out differently; packing it into a record first gives
  // both the form that voice_as_kept() takes.
  return voice_as_kept(record_from_edit_buffer(voice));
}

std::string quoted_name(const KeptVoiceBytes& kept) {
  return "\"" + printable_name(std::span(kept).subspan(kKeptNameOffset, kNameLength)) + "\"";
}

// The edit buffer as the synthesizer sends it (ACED, then VCED).
std::optional<VoiceEdit> read_edit_buffer(uint8_t device, std::string& problem) {
  const Answer extras = request_answer(kEditBufferRequest, device, MessageKind::kSingleVoiceExtras,
                                       kVoiceExtrasDumpSize, kLongestAnswer, kAnswerSeconds);
  if (!whole(extras)) {
    problem = answer_problem(MessageKind::kSingleVoiceExtras, extras);
    return std::nullopt;
  }
  // One request brings both dumps, so the second is taken without asking again. Emptying the
  // receive buffer before this could lose its first bytes.
  const Answer vced =
      take_answer(MessageKind::kSingleVoice, kSingleVoiceDumpSize, kLongestAnswer, kAnswerSeconds);
  driver::empty_receive_buffer();
  if (!whole(vced)) {
    problem = answer_problem(MessageKind::kSingleVoice, vced);
    return std::nullopt;
  }
  VoiceEdit voice;
  // The extras begin after a 16-byte header that includes the tag, the voice data below after a
  // plain 6-byte one.
  std::copy_n(extras.dump.begin() + kTaggedData, voice.aced.size(), voice.aced.begin());
  std::copy_n(vced.dump.begin() + 6, voice.vced.size(), voice.vced.begin());
  return voice;
}

// Slots 3, 7 and 12 give "I03, I07 and I12"; two slots are joined by "and" alone.
std::string slots_text(const std::vector<int>& slots) {
  std::string text;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) text += i + 1 == slots.size() ? " and " : ", ";
    text += internal_slot_name(slots[i]);
  }
  return text;
}

// Sends a message at once, for the way out of the program.
void send_now(std::span<const uint8_t> message) {
  // The bytes go straight to the driver, not through the paced queue, and only while the driver is
  // installed.
  if (driver::driver_state().installed != 1) return;
  for (uint8_t byte : message) driver::send_data_byte(byte);
}

// On every way out once the table's entry 0 was changed or STORE pressed:
// the entry put back and STORE let go. Both are harmless when already done.
class PutBack {
 public:
  explicit PutBack(uint8_t device) : device_(device) {}
  // Only withdraws the exit action and sends nothing: when store_voice() returns, the queue has
  // already carried the old entry and the release of STORE. The action holds this object's
  // address, so it must not outlive the object.
  ~PutBack() {
    if (action_ >= 0) runtime::remove_exit_action(action_);
  }
  PutBack(const PutBack&) = delete;
  PutBack& operator=(const PutBack&) = delete;

  void entry(int value) {
    entry_ = value;
    arm();
  }
  void store_pressed() {
    store_ = true;
    arm();
  }

 private:
  void arm() {
    // One action serves both cases. It reads the fields when it runs, so a STORE pressed after the
    // entry was changed is covered without registering again.
    if (action_ >= 0) return;
    action_ = runtime::add_exit_action([this] {
      if (entry_ >= 0) send_now(table_write(device_, 0, entry_));
      if (store_) send_now(remote_switch(device_, kStoreSwitch, false));
    });
  }

  uint8_t device_;
  // -1 means entry 0 was not touched; 0 would not do, being a valid old value.
  int entry_ = -1;
  bool store_ = false;
  int action_ = -1;
};

}  // namespace

std::optional<int> parse_internal_slot(std::string_view text) {
  // One or two digits may follow the letter, so the number cannot overflow. "I007" fails here by
  // its length, "I0" and "I33" by the range check at the end.
  if (text.size() < 2 || text.size() > 3 ||
      std::toupper(static_cast<unsigned char>(text[0])) != 'I')
    return std::nullopt;
  int number = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kVoiceCount) return std::nullopt;
  return number;
}

std::string internal_slot_name(int slot) {
  char text[8];
  std::snprintf(text, sizeof text, "I%02d", slot);
  return text;
}

const char* store_step_text(StoreStep step) {
  switch (step) {
    case StoreStep::kSystemSetup:
      return "reading the System set-up";
    case StoreStep::kProgramChangeTable:
      return "reading the program change table";
    case StoreStep::kVoiceBank:
      return "reading the Voice bank";
    case StoreStep::kSelect:
      return "selecting the slot by a program change";
    case StoreStep::kEditBuffer:
      return "sending the voice to the edit buffer";
    case StoreStep::kStore:
      return "pressing STORE and YES";
    case StoreStep::kReadBack:
      return "reading back the Voice bank";
    case StoreStep::kTableReadBack:
      return "reading back the program change table";
  }
  return "";
}

// Each step announces itself through begin() before it acts, so result.step names the place of a
// failure. Failures up to the check of the edit buffer leave through stop(), or as kMemoryProtect;
// those after STORE leave through not_verified(), because the slot may have been written by then.
StoreResult store_voice(std::span<const uint8_t, kVoiceRecordSize> record, int slot, uint8_t device,
                        const std::function<void(StoreStep)>& on_step,
                        const PacingSettings& pacing) {
  // The device is OR-ed into status and sub-status bytes, where a higher bit would turn the
  // message into another one.
  device &= 0x0F;
  StoreResult result;
  auto begin = [&](StoreStep step) {
    result.step = step;
    if (on_step) on_step(step);
  };
  auto stop = [&](std::string problem) {
    result.end = StoreResult::End::kStopped;
    result.problem = std::move(problem);
    return result;
  };
  auto not_verified = [&](std::string problem) {
    result.end = StoreResult::End::kNotVerified;
    result.problem = std::move(problem);
    return result;
  };
  const std::string name = internal_slot_name(slot);

  // Memory protect and the program change switch first: either makes a
  // store go nowhere.
  begin(StoreStep::kSystemSetup);
  const Answer setup_answer = request_answer(kSystemSetupRequest, device, MessageKind::kSystemSetup,
                                             0, kLongestAnswer, kAnswerSeconds);
  if (!whole(setup_answer)) return stop(answer_problem(MessageKind::kSystemSetup, setup_answer));
  const std::optional<SystemSetup> setup = read_system_setup(setup_answer.dump);
  if (!setup) return stop("its System set-up could not be read");
  if (setup->memory_protect) {
    result.end = StoreResult::End::kMemoryProtect;
    return result;
  }
  // The index, 16 + 3 = 19, is inside the dump, since read_system_setup() accepted only its two
  // known lengths.
  if (setup_answer.dump[kTaggedData + kProgramChangeSwitch] == 0) {
    return stop("its program change switch is off, so no program change would select " + name +
                " (turn PROG CHANGE on in its UTILITY)");
  }

  begin(StoreStep::kProgramChangeTable);
  const Answer table =
      request_answer(kProgramChangeTableRequest, device, MessageKind::kProgramChangeTable, 0,
                     kLongestAnswer, kAnswerSeconds);
  // The size is checked too, because the copy below reads 16 + 256 = 272 bytes.
  if (!whole(table) || table.dump.size() < kTaggedData + kTableBytes) {
    return stop(answer_problem(MessageKind::kProgramChangeTable, table));
  }
  const std::vector<uint8_t> table_before(table.dump.begin() + kTaggedData,
                                          table.dump.begin() + kTaggedData + kTableBytes);
  // The reverse of the split in table_write(): bytes 0 and 6 give 6, the value for I07.
  auto entry = [&](int program) {
    return table_before[2 * static_cast<size_t>(program)] * 128 +
           table_before[2 * static_cast<size_t>(program) + 1];
  };

  begin(StoreStep::kVoiceBank);
  // This bank is used three times: for the last character of the slot's name, for the voice the
  // selection must bring up, and for finding other slots that changed.
  const Answer before = request_answer(kVoiceBankRequest, device, MessageKind::kVoiceBank,
                                       kVoiceDumpSize, kLongestAnswer, kAnswerSeconds);
  if (!whole(before)) return stop(answer_problem(MessageKind::kVoiceBank, before));

  // The mark in the edit buffer takes the synthesizer to SINGLE EDIT, from
  // which PLAY goes to PLAY SINGLE, where program changes are taken.
  begin(StoreStep::kSelect);
  const int value = slot - 1;
  int program = -1;
  // The lowest program that already leads to the slot is taken, and the table then needs no write.
  for (int p = 0; p < kTableEntries && program < 0; ++p) {
    if (entry(p) == value) program = p;
  }
  PutBack put_back(device);
  PacedQueue queue(pacing);
  // A name that already ends in '#' is marked with '*'. With the same character, an edit buffer
  // already holding this voice would look selected even if the program change was ignored.
  const uint8_t target_last = bank_record(before.dump, slot)[kLastNameInRecord];
  queue.push(
      parameter_change(device, kGroupVoice, kLastNameParameter, target_last == '#' ? '*' : '#'));
  if (program < 0) {
    program = 0;
    result.table_changed = true;
    // Registered before the write is queued, so that an exit at any point after it still restores
    // the entry.
    put_back.entry(entry(0));
    queue.push(table_write(device, 0, value));
  }
  result.program = program;
  const std::vector<uint8_t> play_press = remote_switch(device, kPlaySwitch, true);
  const std::vector<uint8_t> play_release = remote_switch(device, kPlaySwitch, false);
  queue.push(play_press);
  queue.push(play_release);
  queue.push(program_change(device, program));
  if (result.table_changed) {
    // The write takes the synthesizer to UTILITY: PLAY again.
    queue.push(table_write(device, 0, entry(0)));
    queue.push(play_press);
    queue.push(play_release);
  }
  // The request for the edit buffer does not wait behind the queue, so the queue has to be empty
  // first.
  queue.flush();
  std::string problem;
  const std::optional<VoiceEdit> selected = read_edit_buffer(device, problem);
  if (!selected) return stop(problem);
  // The slot's record is unpacked and packed again, so that both sides of the comparison have
  // passed through the edit buffer's form.
  const KeptVoiceBytes slot_voice = kept_edit(unpack_voice(bank_record(before.dump, slot)));
  if (kept_edit(*selected) != slot_voice) {
    return stop("after program change " + std::to_string(program + 1) + " the edit buffer holds " +
                quoted_name(kept_edit(*selected)) + ", not " + name + "'s voice " +
                quoted_name(slot_voice) + ": the program change was not taken as the table says");
  }

  begin(StoreStep::kEditBuffer);
  const VoiceEdit voice = unpack_voice(record);
  // Used twice: against the edit buffer before STORE and against the slot in the bank read back.
  const KeptVoiceBytes wanted = kept_edit(voice);
  queue.push(voice_extras_dump(voice, device));
  queue.push(single_voice_dump(voice, device));
  queue.flush();
  const std::optional<VoiceEdit> sent = read_edit_buffer(device, problem);
  if (!sent) return stop(problem);
  // The last check that can still leave the slot as it was; the step after it writes to the
  // synthesizer's memory.
  if (kept_edit(*sent) != wanted) {
    return stop("the edit buffer holds " + quoted_name(kept_edit(*sent)) + ", not the voice sent");
  }

  // STORE held down, YES, STORE let go, YES.
  begin(StoreStep::kStore);
  // Set before the press is queued, so that an exit while STORE is held down lets it go.
  put_back.store_pressed();
  queue.push(remote_switch(device, kStoreSwitch, true));
  queue.push(remote_switch(device, kYesSwitch, true));
  queue.push(remote_switch(device, kYesSwitch, false));
  queue.push(remote_switch(device, kStoreSwitch, false));
  queue.push(remote_switch(device, kYesSwitch, true));
  queue.push(remote_switch(device, kYesSwitch, false));
  queue.flush();
  // The bank is asked for only after this wait, so that the request does not meet a synthesizer
  // still writing the slot.
  wait_busy(kStoreWriteUs);

  begin(StoreStep::kReadBack);
  const Answer after = request_answer(kVoiceBankRequest, device, MessageKind::kVoiceBank,
                                      kVoiceDumpSize, kLongestAnswer, kAnswerSeconds);
  if (!whole(after)) return not_verified(answer_problem(MessageKind::kVoiceBank, after));
  const KeptVoiceBytes held = voice_as_kept(bank_record(after.dump, slot));
  if (held != wanted) {
    return not_verified(name + " holds " + quoted_name(held) + ", not the voice stored");
  }
  std::vector<int> changed;
  // The other slots are compared in the kept form as well, so a difference in bytes the
  // synthesizer does not keep is not reported as a change.
  for (int v = 1; v <= kVoiceCount; ++v) {
    if (v != slot &&
        voice_as_kept(bank_record(after.dump, v)) != voice_as_kept(bank_record(before.dump, v))) {
      changed.push_back(v);
    }
  }
  if (!changed.empty()) {
    return not_verified(slots_text(changed) + (changed.size() == 1 ? " has" : " have") +
                        " changed as well");
  }

  begin(StoreStep::kTableReadBack);
  const Answer table_after =
      request_answer(kProgramChangeTableRequest, device, MessageKind::kProgramChangeTable, 0,
                     kLongestAnswer, kAnswerSeconds);
  if (!whole(table_after) || table_after.dump.size() < kTaggedData + kTableBytes) {
    return not_verified(answer_problem(MessageKind::kProgramChangeTable, table_after));
  }
  // All 256 bytes are compared, even when this store did not write to the table.
  if (!std::equal(table_before.begin(), table_before.end(),
                  table_after.dump.begin() + kTaggedData)) {
    return not_verified("its program change table is not as it was");
  }
  // Set only here, after all the checks; the result starts out as kStopped.
  result.end = StoreResult::End::kVerified;
  result.problem.clear();
  return result;
}

}  // namespace tx81z
