// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/test_note.h"

#include <algorithm>

#include "driver/mpu401_driver.h"
#include "platform/links/midi_link.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_exit.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"

namespace tx81z {

namespace {

constexpr int kChordThird = 4;          // a major third above the root
constexpr int64_t kPlayPassUs = 10000;  // longest sleep of one pass of play()

}  // namespace

std::string test_note_problem(const TestNote& note) {
  if (note.note < kLowestNote || note.note > kHighestNote) {
    return "note " + std::to_string(note.note) + ": notes are C-2 to G8 (0-127)";
  }
  if (note.velocity < kLowestVelocity || note.velocity > kHighestVelocity) {
    return "velocity " + std::to_string(note.velocity) + ": velocities are 1-127";
  }
  if (note.length_us <= 0 || note.length_us > kLongestNoteUs) {
    return "length: a note lasts more than 0 and up to 60 seconds";
  }
  if (note.chord && note.note + kChordTop > kHighestNote) {
    return "chord: the triad on " + note_name(note.note) + " goes above G8 (the highest is on " +
           note_name(kHighestNote - kChordTop) + ")";
  }
  return {};
}

std::vector<int> notes_of(const TestNote& note) {
  if (!note.chord) return {note.note};
  std::vector<int> notes;
  for (int n : {note.note, note.note + kChordThird, note.note + kChordTop}) {
    if (n <= kHighestNote) notes.push_back(n);
  }
  return notes;
}

NotePlayer::NotePlayer(uint8_t device) : device_(static_cast<uint8_t>(device & 0x0F)) {}

NotePlayer::~NotePlayer() { stop(); }

// Nothing goes out while the MIDI port is closed (no interface, or the
// program ending): the driver would wait out its poll budget on every byte.
void NotePlayer::send(std::span<const uint8_t> message) {
  if (driver::driver_state().installed != 1) return;
  for (uint8_t byte : message) driver::send_data_byte(byte);
}

void NotePlayer::start(std::span<const uint8_t, kVoiceRecordSize> record, const TestNote& note) {
  start(unpack_voice(record), note);
}

void NotePlayer::start(const VoiceEdit& voice, const TestNote& note) {
  cut_short();
  // A bank or a voice sent just before is still being taken: the
  // synthesizer would drop these dumps.
  hold_for_synthesizer();
  const std::vector<uint8_t> dumps = edit_buffer_dumps(voice, device_);
  send(dumps);
  // The dumps still leave the interface at the wire rate; the synthesizer's
  // busy time after the VCED runs from its last byte.
  note_taken_by_synthesizer(MessageKind::kSingleVoice,
                            platform::pc().clock().monotonic_us() +
                                static_cast<int64_t>(dumps.size()) * platform::kWireByteUs);
  set_note(note, synthesizer_free_at_us());
}

void NotePlayer::start_note(const TestNote& note) {
  cut_short();
  set_note(note, platform::pc().clock().monotonic_us() + busy_us_after(MessageKind::kSingleVoice));
}

// The note sounds once the synthesizer takes messages again.
void NotePlayer::set_note(const TestNote& note, int64_t due_us) {
  notes_ = notes_of(note);
  velocity_ = std::clamp(note.velocity, kLowestVelocity, kHighestVelocity);
  length_us_ = std::clamp<int64_t>(note.length_us, 0, kLongestNoteUs);
  due_us_ = std::max(due_us, synthesizer_free_at_us());
  phase_ = Phase::kWaitingForVoice;
  if (exit_action_ < 0) exit_action_ = runtime::add_exit_action([this] { stop(); });
}

void NotePlayer::poll() {
  if (phase_ == Phase::kIdle || platform::pc().clock().monotonic_us() < due_us_) return;
  if (phase_ == Phase::kWaitingForVoice) {
    for (int n : notes_) send(note_on_message(device_, n, velocity_));
    played_ = true;
    phase_ = Phase::kSounding;
    due_us_ = platform::pc().clock().monotonic_us() + length_us_;
    return;
  }
  notes_off();
}

void NotePlayer::notes_off() {
  if (phase_ == Phase::kSounding) {
    for (int n : notes_) send(note_off_message(device_, n));
  }
  phase_ = Phase::kIdle;
  notes_.clear();
}

void NotePlayer::cut_short() {
  if (sounding()) {
    stop();
  } else {
    notes_off();
  }
}

void NotePlayer::stop() {
  notes_off();
  if (played_) send(all_notes_off_message(device_));
  played_ = false;
  if (exit_action_ >= 0) runtime::remove_exit_action(exit_action_);
  exit_action_ = -1;
}

int64_t NotePlayer::next_due_us() const { return phase_ == Phase::kIdle ? -1 : due_us_; }

NotePlayer::Ending NotePlayer::play(const VoiceEdit& voice, const TestNote& note,
                                    const std::function<bool()>& go_on) {
  start(voice, note);
  return wait(go_on);
}

NotePlayer::Ending NotePlayer::wait(const std::function<bool()>& go_on) {
  platform::Clock& clock = platform::pc().clock();
  Ending ending = Ending::kPlayed;
  for (poll(); busy(); poll()) {
    if (runtime::read_keystroke()) {
      ending = Ending::kKey;
      break;
    }
    if (go_on && !go_on()) {
      ending = Ending::kInterrupted;
      break;
    }
    runtime::wait_point(std::clamp<int64_t>(due_us_ - clock.monotonic_us(), 1, kPlayPassUs));
  }
  if (ending != Ending::kPlayed) stop();
  return ending;
}

}  // namespace tx81z
