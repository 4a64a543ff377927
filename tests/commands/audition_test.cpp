// SPDX-License-Identifier: GPL-3.0-or-later
// The audition heard: the voice in the edit buffer at the note-on, the
// note-off on every way out, All Notes Off last.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "commands/transfer_commands.h"
#include "platform/forwarding_platform.h"
#include "platform/platform.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/voice_edit.h"

namespace commands {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = sim::NoteEvent::Kind;

// Runs audition_command against a simulated synthesizer on channel 4 and checks which notes it
// heard, when, and with which voice loaded. SetUp() provides the simulator and a bank file, and
// heard() condenses the recorded events into a short string such as "n60 f60 a " for comparison.
// The tests cover a note played to its end, one stopped by a key, one stopped by Ctrl+C, and
// requests refused before a byte is sent.
constexpr uint8_t kDevice = 3;  // channel 4

// The headless platform with a Ctrl+C that comes at a given time.
class InterruptedPlatform final : public platform::ForwardingPlatform {
 public:
  InterruptedPlatform(platform::HeadlessPlatform& inner, int64_t at_us)
      : ForwardingPlatform(inner), at_us_(at_us) {}
  void idle(int64_t timeout_us) override {
    // Cuts the wait so that it does not run past the interrupt: with 200000 us left, a wait of
    // 1000000 becomes 200000. Once the time has passed the difference is zero or negative, and the
    // lower bound of 1 keeps the wait positive.
    inner().idle(std::min(timeout_us, std::max<int64_t>(at_us_ - clock().monotonic_us(), 1)));
  }
  void present() override {}
  // Goes on reporting SIGINT from the set time onwards, so a caller that polls late still sees it.
  int stop_requested() const override {
    return inner().clock().monotonic_us() >= at_us_ ? SIGINT : 0;
  }
  // Does nothing, so that the headless platform is not shut down through this one; the test
  // installs it again and reads from it.
  void shutdown() override {}

 private:
  int64_t at_us_;
};

class Audition : public test_support::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    install_sim("channel=4,fast");
    bank_ = test_support::voice_bank("HEARD");
    write_file("bank.syx", bank_);
  }
  int64_t now() { return pc().clock().monotonic_us(); }
  std::string errors() { return pc().console_errors(); }
  // What the synthesizer heard once the wire is quiet: one letter a kind,
  // the note for note-ons and note-offs, "@channel" when not the one asked.
  std::string heard() {
    // The wire must be quiet and the simulator brought up to the clock before notes() is read, or
    // the last events could be missing.
    let_the_wire_finish();
    synthesizer().advance_to(now());
    std::string text;
    for (const sim::NoteEvent& e : synthesizer().notes()) {
      // The kind's number indexes the letters, so this relies on the order note-on, note-off, All
      // Notes Off.
      text += "nfa"[static_cast<int>(e.kind)];
      if (e.kind != Kind::kAllNotesOff) text += std::to_string(e.note);
      if (e.channel != kDevice) text += "@" + std::to_string(e.channel);
      text += " ";
    }
    return text;
  }
  // The voice of slot `number` as the unit keeps it in its edit buffer.
  Bytes kept_edit_buffer(int number) {
    // Slots count from 1, and the voices follow 6 header bytes at 128 bytes each. Slot 7 starts at
    // 6 + 6 * 128 = 774.
    return sim::kept_edit_buffer(std::span<const uint8_t, 128>(
                                     bank_.data() + 6 + static_cast<size_t>(number - 1) * 128, 128),
                                 kDevice);
  }

  Bytes bank_;
};

TEST_F(Audition, PlaysTheTestNoteOnTheChannelWithTheVoiceInTheEditBuffer) {
  const int64_t start = now();
  ASSERT_EQ(audition_command("bank.syx", "V07", {false, kDevice}), kTransferDone) << errors();
  EXPECT_EQ(heard(), "n60 f60 a ") << "C3 by default";
  // A reference, not a copy: after clear_notes() it is used again for the events of the second
  // audition.
  const std::vector<sim::NoteEvent>& notes = synthesizer().notes();
  EXPECT_EQ(notes[0].velocity, 100);
  EXPECT_EQ(notes[0].voice_name, "HEARD 07  ");
  EXPECT_EQ(notes[0].edit_buffer, kept_edit_buffer(7));
  EXPECT_EQ(notes[1].at_us - notes[0].at_us, 1000000) << "a second by default";
  EXPECT_LT(notes[0].at_us - start, 200000);
  EXPECT_EQ(errors(),
            "patchferry: V07 HEARD 07   of bank.syx: sent to the edit buffer\n"
            "patchferry: playing C3 at velocity 100 for 1 s on channel 4\n");

  synthesizer().clear_notes();
  ASSERT_EQ(audition_command("bank.syx", "V02", {false, kDevice},
                             {.note = "Eb2", .velocity = "7", .length = "0.25", .chord = true}),
            kTransferDone)
      << errors();
  // With C3 = 60, Eb2 is 51, and the chord adds the notes 4 and 7 semitones above it, 55 and 58.
  EXPECT_EQ(heard(), "n51 n55 n58 f51 f55 f58 a ");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(notes[i].velocity, 7);
    EXPECT_EQ(notes[i].voice_name, "HEARD 02  ");
    // The three note-ons come first, so the note-off of event i is event i + 3.
    EXPECT_EQ(notes[i + 3].at_us - notes[i].at_us, 250000);
  }
}

TEST_F(Audition, AKeyStopsTheNoteWithItsNoteOff) {
  pc().keys().press(platform::character_key(' '), now() + 600000);
  ASSERT_EQ(audition_command("bank.syx", "V01", {false, kDevice}, {.length = "10", .chord = true}),
            kTransferDone)
      << errors();
  EXPECT_EQ(heard(), "n60 n64 n67 f60 f64 f67 a ");
  // The last event is All Notes Off. It must come before 800000 us, far short of the 10 seconds
  // asked for.
  EXPECT_LT(synthesizer().notes().back().at_us, 700000 + 100000);
  EXPECT_NE(errors().find("patchferry: the note was stopped by a key\n"), std::string::npos)
      << errors();
}

TEST_F(Audition, CtrlCEndsTheProgramWithTheNoteOffAndAllNotesOffSent) {
  InterruptedPlatform interrupted(pc(), now() + 500000);
  platform::install_platform(&interrupted);
  const int status = audition_command("bank.syx", "V01", {false, kDevice}, {.length = "10"});
  // The headless platform goes back before the wire is drained, as the interrupted one still
  // reports a stop and is destroyed when the test ends.
  platform::install_platform(&pc());
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_EQ(heard(), "n60 f60 a ");
  EXPECT_LT(synthesizer().notes().back().at_us, 600000);
}

TEST_F(Audition, RefusesANoteItCannotPlayBeforeSendingAnything) {
  struct Case {
    AuditionNote note;
    const char* told;
  };
  // Most values lie just outside a limit or are not plain numbers. C#8 is 121, a valid note by
  // itself, but its triad would reach 128, one above G8 at 127; from C8 the top note is exactly
  // 127.
  const Case cases[] = {
      {{.note = "H3"},
       "--note H3: a note is named C-2 to G8 (C3 = 60, C#3, Db3) or numbered 0-127"},
      {{.note = "128"},
       "--note 128: a note is named C-2 to G8 (C3 = 60, C#3, Db3) or numbered 0-127"},
      {{.velocity = "0"}, "--velocity 0: a velocity is 1-127"},
      {{.velocity = "loud"}, "--velocity loud: a velocity is 1-127"},
      {{.velocity = ""}, "--velocity : a velocity is 1-127"},
      {{.length = "0"}, "--length 0: a length is more than 0 and up to 60 seconds"},
      {{.length = "61"}, "--length 61: a length is more than 0 and up to 60 seconds"},
      {{.length = "1s"}, "--length 1s: a length is more than 0 and up to 60 seconds"},
      {{.length = "nan"}, "--length nan: a length is more than 0 and up to 60 seconds"},
      {{.note = "C#8", .chord = true},
       "--chord: the triad on C#8 goes above G8 (the highest is on C8)"},
  };
  for (const Case& c : cases) {
    // A new simulator for each case, so that received() holds only what this case sent.
    install_sim("channel=4,fast");
    EXPECT_EQ(audition_command("bank.syx", "V01", {false, kDevice}, c.note), kTransferUsage);
    EXPECT_EQ(errors(), std::string("patchferry: ") + c.told + "\n");
    EXPECT_TRUE(synthesizer().received().empty()) << c.told;
  }
}

}  // namespace
}  // namespace commands
