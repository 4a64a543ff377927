// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/test_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/links/midi_link.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_exit.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"
#include "tx81z/note_names.h"
#include "tx81z/voice_edit.h"

namespace tx81z {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = sim::NoteEvent::Kind;

// A name's number is (octave + 2) * 12 plus its semitone, so C3 is 5 * 12 = 60 and G8 is 10 * 12 +
// 7 = 127. The accidental is applied after the octave: B#2 is 59 + 1 = 60 and Cb3 is 60 - 1 = 59.
// The range is checked on the result, which is why G#8 (128) and Cb-2 (-1) are refused though
// their letters and octaves are fine.
TEST(NoteNames, NamesAndNumbersAsTheSynthesizerShowsThem) {
  struct Case {
    const char* text;
    int note;  // -1: refused
  };
  const Case cases[] = {
      {"C3", 60}, {"C-2", 0},  {"G8", 127},  {"C#3", 61},  {"Db3", 61},  {"db3", 61},
      {"c3", 60}, {"Bb2", 58}, {"b2", 59},   {"A-1", 21},  {"B#2", 60},  {"Cb3", 59},
      {"0", 0},   {"60", 60},  {"127", 127}, {"", -1},     {"H3", -1},   {"C", -1},
      {"C#", -1}, {"C9", -1},  {"G#8", -1},  {"Cb-2", -1}, {"C-3", -1},  {"128", -1},
      {"-1", -1}, {"C3 ", -1}, {"C##3", -1}, {"C10", -1},  {"0060", -1}, {"3C", -1},
  };
  for (const Case& c : cases) {
    const std::optional<int> note = parse_note(c.text);
    EXPECT_EQ(note.value_or(-1), c.note) << '"' << c.text << '"';
  }
  EXPECT_EQ(note_name(0), "C-2");
  EXPECT_EQ(note_name(60), "C3");
  EXPECT_EQ(note_name(61), "C#3");
  EXPECT_EQ(note_name(127), "G8");
  // The round trip holds for numbers, not for spellings: Db3 parses to 61, which is written back
  // as C#3.
  for (int n = kLowestNote; n <= kHighestNote; ++n) {
    EXPECT_EQ(parse_note(note_name(n)), n) << note_name(n);
  }
}

TEST(TestNote, WhatCanBePlayed) {
  struct Case {
    TestNote note;
    std::string problem;  // its start; empty when it plays
  };
  // A triad adds 4 and 7 semitones, so 120 is the highest root that fits: 120 + 7 = 127, while 121
  // + 7 = 128 is past G8.
  const Case cases[] = {
      {{}, ""},
      {{.note = 120, .chord = true}, ""},
      {{.note = 121, .chord = true}, "chord: the triad on C#8 goes above G8"},
      {{.note = 128}, "note 128"},
      {{.velocity = 0}, "velocity 0"},
      {{.velocity = 128}, "velocity 128"},
      {{.length_us = 0}, "length"},
      {{.length_us = kLongestNoteUs + 1}, "length"},
  };
  for (const Case& c : cases) {
    const std::string problem = test_note_problem(c.note);
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    // Needed beside the prefix check, since an empty prefix matches whatever text came back.
    EXPECT_EQ(problem.empty(), c.problem.empty()) << problem;
  }
  EXPECT_EQ(notes_of({.note = 60}), std::vector<int>{60});
  EXPECT_EQ(notes_of({.note = 60, .chord = true}), (std::vector<int>{60, 64, 67}));
}

constexpr uint8_t kDevice = 2;  // channel 3

// Runs a NotePlayer against the simulated synthesizer and reads back the note events it recorded.
// The simulator's channel=3 and kDevice must name the same channel, one counted from 1 and the
// other from 0.
class Player : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    install_sim("channel=3,fast");
    open_port();
    bank_ = test_support::voice_bank("HEARD");
    // Must follow the filling of bank_, because record() is a view into it.
    voice_ = unpack_voice(record());
  }

  int64_t now() { return pc().clock().monotonic_us(); }
  // Lets the fake clock run to `until_us`, polling the player as a screen
  // would, and the synthesizer take what came.
  void run_until(NotePlayer& player, int64_t until_us) {
    while (now() < until_us) {
      player.poll();
      // Steps of at most 5 ms keep the polling close to the moments when notes are due, and the
      // min stops the clock from running past `until_us`.
      runtime::wait_point(std::min<int64_t>(until_us - now(), 5000));
    }
    settle();
  }
  void settle() {
    // Bytes still on the wire have to arrive before the synthesizer is advanced, or its last
    // events would be missing from notes().
    let_the_wire_finish();
    synthesizer().advance_to(now());
  }
  std::string heard() {
    std::string text;
    for (const sim::NoteEvent& e : synthesizer().notes()) {
      // The letter is picked by the enum's value, so this relies on Kind being ordered note on,
      // note off, All Notes Off. One note cut short reads "n60 f60 a ".
      text += "nfa"[static_cast<int>(e.kind)];
      if (e.kind != Kind::kAllNotesOff) text += std::to_string(e.note);
      text += " ";
    }
    return text;
  }

  // Voice 5 of the bank.
  std::span<const uint8_t, kVoiceRecordSize> record() const {
    // Skips the 6 header bytes and the four records ahead of voice 5. The span is good only while
    // bank_ keeps its storage.
    return std::span<const uint8_t, kVoiceRecordSize>(bank_.data() + 6 + 4 * kVoiceRecordSize,
                                                      kVoiceRecordSize);
  }

  Bytes bank_;
  VoiceEdit voice_;
};

TEST_F(Player, SoundsTheVoiceItSentOnceTheSynthesizerHasTakenItAndStopsAfterTheLength) {
  NotePlayer player(kDevice);
  const int64_t start = now();
  player.start(voice_, {.note = 60, .velocity = 90, .length_us = 400000, .chord = true});
  EXPECT_TRUE(player.busy());
  run_until(player, start + 1000000);
  EXPECT_FALSE(player.busy());
  EXPECT_EQ(heard(), "n60 n64 n67 f60 f64 f67 ");

  const std::vector<sim::NoteEvent>& notes = synthesizer().notes();
  const Bytes expected_buffer = sim::kept_edit_buffer(record(), kDevice);
  // The last byte of the VCED: the busy time runs from it.
  int64_t dumps_end = 0;
  // Note messages contain no F7, so the last one received closes the final dump even though notes
  // follow it.
  for (const sim::TimedByte& b : synthesizer().received()) {
    if (b.byte == kSysExEnd) dumps_end = b.at_us;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(notes[i].channel, kDevice);
    EXPECT_EQ(notes[i].velocity, 90);
    EXPECT_EQ(notes[i].voice_name, "HEARD 05  ");
    EXPECT_EQ(notes[i].edit_buffer, expected_buffer);
    EXPECT_GE(notes[i].at_us - dumps_end, busy_us_after(MessageKind::kSingleVoice));
    // The events are three note ons and then three note offs in the same order, so i + 3 is the
    // end of note i.
    EXPECT_GE(notes[i + 3].at_us - notes[i].at_us, 400000);
    EXPECT_LT(notes[i + 3].at_us - notes[i].at_us, 500000);
  }
  // The note has ended by itself, yet the first stop() still sends one All Notes Off; the second
  // finds nothing left to do.
  player.stop();
  settle();
  EXPECT_EQ(heard(), "n60 n64 n67 f60 f64 f67 a ") << "All Notes Off once stopped";
  player.stop();
  settle();
  EXPECT_EQ(heard(), "n60 n64 n67 f60 f64 f67 a ") << "nothing more to stop";
}

// A voice auditioned while the synthesizer still stores a bank waits for
// it: the synthesizer would drop the dumps, and the note would play the
// voice before.
TEST_F(Player, AVoiceStartedWhileTheSynthesizerIsBusyWaitsForIt) {
  // Marks the synthesizer busy without sending a byte, so the first byte received later belongs to
  // the voice's own dumps.
  note_taken_by_synthesizer(MessageKind::kVoiceBank);  // a bank has just gone
  // Read before start(), because the dumps that the player sends have a busy time of their own.
  const int64_t free_at = synthesizer_free_at_us();
  NotePlayer player(kDevice);
  player.start(voice_, {.note = 60, .length_us = 100000});
  run_until(player, free_at + 600000);
  ASSERT_FALSE(synthesizer().received().empty());
  EXPECT_GE(synthesizer().received().front().at_us, free_at);
  EXPECT_EQ(heard(), "n60 f60 ");
  EXPECT_EQ(synthesizer().notes().front().voice_name, "HEARD 05  ");
}

TEST_F(Player, StoppingEarlyOrStartingAnotherNoteSilencesWhatSounds) {
  NotePlayer player(kDevice);
  player.start(voice_, {.note = 48});
  run_until(player, now() + 300000);
  ASSERT_TRUE(player.sounding());
  // Starting over a sounding note silences it first, with its note off and All Notes Off, before
  // the new voice and note go out.
  player.start(voice_, {.note = 50});
  run_until(player, now() + 300000);
  player.stop();
  settle();
  EXPECT_EQ(heard(), "n48 f48 a n50 f50 a ");

  // Stopped before the synthesizer has taken the voice: no note at all.
  synthesizer().clear_notes();
  player.start(voice_, {.note = 52});
  // No time passes between start() and stop(), so no note on has gone out and not even an All
  // Notes Off is expected.
  player.stop();
  run_until(player, now() + 300000);
  EXPECT_EQ(heard(), "");
}

TEST_F(Player, TheProgramEndingStopsTheNoteBeforeThePortCloses) {
  {
    NotePlayer player(kDevice);
    player.start(voice_, {.note = 60, .chord = true});
    run_until(player, now() + 200000);
    ASSERT_TRUE(player.sounding());
    // The exit both silences the player and throws. The single "a" below shows that the player's
    // destruction, at the end of this block, sends no second one.
    EXPECT_THROW(runtime::program_exit(0), runtime::ProgramExit);
    EXPECT_FALSE(player.busy());
  }
  settle();
  EXPECT_EQ(heard(), "n60 n64 n67 f60 f64 f67 a ");
}

TEST_F(Player, PlayWaitsForTheLengthOrEndsAtAKeyOrWhenToldTo) {
  NotePlayer player(kDevice);
  const int64_t start = now();
  // A note that runs its full length ends with its note off alone; the two early endings below add
  // All Notes Off.
  EXPECT_EQ(player.play(voice_, {.length_us = 2000000}), NotePlayer::Ending::kPlayed);
  EXPECT_GE(now() - start, 2000000);
  settle();
  EXPECT_EQ(heard(), "n60 f60 ");

  synthesizer().clear_notes();
  // The key is scheduled half a second ahead, as play() does not return until the note is over.
  // The note then lasts under 0.6 s instead of 5 s.
  pc().keys().press(platform::character_key('x'), now() + 500000);
  EXPECT_EQ(player.play(voice_, {.length_us = 5000000}), NotePlayer::Ending::kKey);
  settle();
  EXPECT_EQ(heard(), "n60 f60 a ");
  EXPECT_LT(synthesizer().notes()[1].at_us - synthesizer().notes()[0].at_us, 600000);

  synthesizer().clear_notes();
  const int64_t until = now() + 300000;
  // The callback says whether to go on: it turns false after 300 ms, which is reported as
  // kInterrupted and not as a key.
  EXPECT_EQ(player.play(voice_, {.length_us = 5000000}, [&] { return now() < until; }),
            NotePlayer::Ending::kInterrupted);
  settle();
  EXPECT_EQ(heard(), "n60 f60 a ");
}

}  // namespace
}  // namespace tx81z
