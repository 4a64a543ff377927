// SPDX-License-Identifier: GPL-3.0-or-later
// The test note that makes a voice heard: the voice goes to the
// synthesizer's edit buffer (ACED, then VCED), and once the synthesizer has
// taken it a note (or a major triad on it) sounds on the channel for a
// length, then its note-off. A note stopped early, and every way out of the
// program, sends the note-off and then All Notes Off, so that nothing is
// left sounding.
//
// Two forms: start()/poll()/stop() for screens, which never wait for the
// length, and play() for the command line, which waits for it. With the
// MIDI port closed (no interface) nothing is sent, and the note still runs
// its course.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tx81z/formats.h"
#include "tx81z/note_names.h"
#include "tx81z/voice_edit.h"

namespace tx81z {

struct TestNote {
  int note = kMiddleC;  // 0-127, C3 = 60
  int velocity = 100;   // 1-127
  int64_t length_us = 1000000;
  bool chord = false;  // a major triad on the note: the note, a third and a fifth above
};

constexpr int kLowestVelocity = 1;  // 0 would be a note-off
constexpr int kHighestVelocity = 127;
constexpr int64_t kLongestNoteUs = 60 * 1000000LL;
constexpr int kChordTop = 7;  // the fifth, semitones above the root

// Why `note` cannot be played ("velocity 0: ..."), or empty when it can.
std::string test_note_problem(const TestNote& note);
// The notes it sounds, lowest first: one, or three for a chord.
std::vector<int> notes_of(const TestNote& note);

class NotePlayer {
 public:
  // On `device` 0-15: the device number of the dumps and the channel of the
  // notes (channel device + 1).
  explicit NotePlayer(uint8_t device = 0);
  // Stops what still sounds (stop()).
  ~NotePlayer();
  NotePlayer(const NotePlayer&) = delete;
  NotePlayer& operator=(const NotePlayer&) = delete;

  // Stops what sounds (as stop() does), sends the voice to the edit buffer and sets the note
  // to start once the synthesizer's busy time after the dumps has passed.
  // Waits only for room in the interface, never for the note.
  void start(const VoiceEdit& voice, const TestNote& note);
  void start(std::span<const uint8_t, kVoiceRecordSize> record, const TestNote& note);
  // The note alone, on the voice the edit buffer holds, for a caller that
  // has just sent the dumps and seen them leave the interface: it starts
  // once the synthesizer's busy time after them has passed.
  void start_note(const TestNote& note);
  // Sends what has fallen due: the note-on(s) once the synthesizer has taken
  // the voice, the note-off(s) once the length is over. Never waits.
  void poll();
  // Stops at once: the note-off of every note sounding, then All Notes Off
  // when any note was played since the last one. A note not started yet is
  // not started.
  void stop();

  // A note waiting to start or sounding.
  bool busy() const { return phase_ != Phase::kIdle; }
  bool sounding() const { return phase_ == Phase::kSounding; }
  // When poll() has something to do next (monotonic us), -1 when nothing:
  // a screen's wait may end then.
  int64_t next_due_us() const;

  // How play() ended.
  enum class Ending {
    kPlayed,       // the whole length
    kKey,          // a keystroke came (it is taken)
    kInterrupted,  // `go_on` said to stop
  };
  // Waits at wait points until the note started is over, a key is typed or
  // `go_on` (called on every pass, when given) returns false; a note cut
  // short is stopped as stop() stops it. A signal that ends the program
  // ends it through program exit, the notes stopped first.
  Ending wait(const std::function<bool()>& go_on = {});
  // start(), then wait().
  Ending play(const VoiceEdit& voice, const TestNote& note,
              const std::function<bool()>& go_on = {});

  uint8_t device() const { return device_; }

 private:
  enum class Phase { kIdle, kWaitingForVoice, kSounding };

  void send(std::span<const uint8_t> message);
  void set_note(const TestNote& note, int64_t due_us);
  void notes_off();
  // A note still sounding is stopped; one waiting to start is dropped.
  void cut_short();

  uint8_t device_;
  Phase phase_ = Phase::kIdle;
  std::vector<int> notes_;  // of the note waiting or sounding
  int velocity_ = 0;
  int64_t length_us_ = 0;
  int64_t due_us_ = 0;    // when the next step falls due
  bool played_ = false;   // a note-on went out since the last All Notes Off
  int exit_action_ = -1;  // registered with program exit while notes may sound
};

}  // namespace tx81z
