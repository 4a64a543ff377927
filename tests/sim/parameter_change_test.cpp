// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/parameter_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/simulated_tx81z.h"
#include "tx81z/formats.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Sends parameter changes and whole dumps to a simulated TX81Z and checks which values its edit
// buffers take, what outcome it reports and how it words the event. Messages go in with a time in
// microseconds and their results come back through on_edit. Unit collects these events and spaces
// its changes a second apart, because the synth stays busy for a while after a change.
// PerformanceUnit also loads a known performance first, so that notes and voice numbers start from
// fixed values. Tests that need their own timing or raw bytes call receive directly.
constexpr int64_t kByteUs = 320;
constexpr int64_t kSecond = 1000000;

// Builds the seven-byte system exclusive message for one change. The channel shares a byte with
// the 0x10 marker, so it must be 0 to 15: channel 3 gives 0x13. Group, number and value are MIDI
// data bytes and have to stay below 0x80.
Bytes change(uint8_t group, uint8_t number, uint8_t value, uint8_t channel = 0) {
  return {0xF0, 0x43, static_cast<uint8_t>(0x10 | channel), group, number, value, 0xF7};
}

// A unit that takes each change a second after the last, so that it is
// never busy when the next one comes.
struct Unit {
  SimulatedTx81z synth;
  std::vector<EditEvent> events;
  int64_t at = 0;

  Unit() {
    // The callback holds the address of this Unit, so a copied or moved Unit would still report
    // into the old one. Build it where it is used.
    synth.on_edit = [this](const EditEvent& e) { events.push_back(e); };
  }
  ChangeOutcome send(uint8_t group, uint8_t number, uint8_t value) {
    // The clock moves before the message goes out, so the first change arrives at 1 s, after
    // whatever a derived constructor sent at time 0.
    at += kSecond;
    // The count is compared with the one before the call, not with a fixed number, so earlier
    // events do not matter.
    const size_t before = events.size();
    synth.receive(change(group, number, value), at);
    EXPECT_EQ(events.size(), before + 1) << "one event for each change";
    return events.empty() ? ChangeOutcome::kTaken : events.back().outcome;
  }
  ChangeOutcome voice(uint8_t number, uint8_t value) {
    return send(kGroupVoiceEdit, number, value);
  }
  ChangeOutcome additional(uint8_t number, uint8_t value) {
    return send(kGroupAdditionalEdit, number, value);
  }
  ChangeOutcome performance(uint8_t number, uint8_t value) {
    return send(kGroupPerformanceEdit, number, value);
  }
};

// --- Voice edit buffer ----------------------------------------------------

// The page maxima of the fact sheet: the VCED's operator block, VCED 52-76,
// the ACED's operator block, ACED 20-22.
constexpr uint8_t kOperatorMaxima[13] = {31, 31, 31, 15, 15, 99, 3, 7, 1, 7, 99, 63, 6};
// Indexed from VCED 52, so 52 itself has maximum 7 and 62 has 48.
constexpr uint8_t kCommonMaxima[25] = {7, 7,  99, 99, 99, 99, 1,  3,  7,  3,  48,  1, 12,
                                       1, 99, 99, 1,  1,  1,  99, 99, 99, 99, 100, 99};
constexpr uint8_t kAdditionalOperatorMaxima[5] = {1, 7, 15, 7, 3};
constexpr uint8_t kAdditionalCommonMaxima[3] = {7, 99, 99};

// Gives the highest accepted value for VCED 0 to 86. The first 52 numbers are four operator blocks
// of 13 that share one table: VCED 39 is entry 0 of its block, maximum 31. Do not use it for the
// operator switches at VCED 93, which take four bits and not the 127 it would return.
uint8_t voice_maximum(int number) {
  if (number < 52) return kOperatorMaxima[number % 13];
  if (number < 77) return kCommonMaxima[number - 52];
  return 127;  // name characters
}

// Valid for ACED 0 to 22; a higher number would read past the end of the second table. ACED 17
// falls on entry 2 of its block of five, the FINE with maximum 15.
uint8_t additional_maximum(int number) {
  if (number < 20) return kAdditionalOperatorMaxima[number % 5];
  return kAdditionalCommonMaxima[number - 20];
}

TEST(ParameterChange, EveryVoiceParameterTakesItsMaximumAndIgnoresMoreUnclamped) {
  for (int number = 0; number <= 86; ++number) {
    const uint8_t maximum = voice_maximum(number);
    Unit unit;
    const VoiceEdit before = unit.synth.voice_edit();
    // A maximum of 127 has no refused neighbour to try, because 128 does not fit in a MIDI data
    // byte.
    if (maximum < 127) {
      EXPECT_EQ(unit.voice(static_cast<uint8_t>(number), maximum + 1), ChangeOutcome::kAboveRange)
          << "VCED " << number;
      EXPECT_EQ(unit.synth.voice_edit(), before) << "VCED " << number << ": not clamped";
    }
    EXPECT_EQ(unit.voice(static_cast<uint8_t>(number), maximum), ChangeOutcome::kTaken)
        << "VCED " << number;
    EXPECT_EQ(unit.synth.voice_edit()[number], maximum) << "VCED " << number;
  }
  for (int number = 0; number <= 22; ++number) {
    const uint8_t maximum = additional_maximum(number);
    Unit unit;
    // Without this, a FINE of 15 could be dropped for a low CRS instead of taken. ACED 7 lies in
    // block 1, so its CRS is VCED 11 + 13 = 24. For ACED 20 to 22 the remainder wraps to block 0,
    // where the change does no harm.
    unit.voice(static_cast<uint8_t>(11 + 13 * (number / 5 % 4)), 4);  // a CRS of 4 or more
    const AdditionalEdit before = unit.synth.additional_edit();
    EXPECT_EQ(unit.additional(static_cast<uint8_t>(number), maximum + 1),
              ChangeOutcome::kAboveRange)
        << "ACED " << number;
    EXPECT_EQ(unit.synth.additional_edit(), before) << "ACED " << number;
    EXPECT_EQ(unit.additional(static_cast<uint8_t>(number), maximum), ChangeOutcome::kTaken)
        << "ACED " << number;
    EXPECT_EQ(unit.synth.additional_edit()[number], maximum) << "ACED " << number;
  }
}

TEST(ParameterChange, NumbersTheUnitDoesNotKnowChangeNothingButStillTakeItsTime) {
  struct Range {
    uint8_t group, first, last;
  };
  // VCED 93 is left out because it is the operator switches. ACED 64 to 75 are left out too, so
  // this test says nothing about them.
  const Range ignored[] = {
      {kGroupVoiceEdit, 87, 92},        // the DX21's pitch EG
      {kGroupVoiceEdit, 94, 127},       //
      {kGroupAdditionalEdit, 23, 63},   //
      {kGroupAdditionalEdit, 76, 127},  //
      {kGroupPerformanceEdit, 110, 122},
  };
  for (const Range& r : ignored) {
    for (int number = r.first; number <= r.last; ++number) {
      Unit unit;
      // All three dumps are compared, so a number that spilled over into another group's buffer
      // would be noticed as well.
      const Bytes voice = unit.synth.voice_edit_dump();
      const Bytes additional = unit.synth.additional_edit_dump();
      const Bytes performance = unit.synth.performance_edit_dump();
      unit.synth.receive(change(r.group, static_cast<uint8_t>(number), 1), kSecond);
      EXPECT_EQ(unit.synth.voice_edit_dump(), voice) << number;
      EXPECT_EQ(unit.synth.additional_edit_dump(), additional) << number;
      EXPECT_EQ(unit.synth.performance_edit_dump(), performance) << number;
      EXPECT_EQ(unit.synth.operator_switches(), kAllOperatorsOn) << number;
      ASSERT_EQ(unit.events.size(), 1u) << number;
      EXPECT_EQ(unit.events[0].outcome, ChangeOutcome::kUnknownNumber) << number;
      EXPECT_EQ(unit.synth.changes_ignored(), 1) << number;
      // Busy beyond the arrival time means that an unknown number still costs the unit time, like
      // a change it takes.
      EXPECT_GT(unit.synth.busy_until_us(), kSecond) << number;
    }
  }
}

TEST(ParameterChange, AFineAboveSevenIsDroppedWhileCrsIsZeroToThree) {
  // OP2: VCED 13 + 11 is its CRS, ACED 5 + 2 its FINE.
  constexpr uint8_t kCrs = 24, kFine = 7, kFix = 5;
  struct Step {
    uint8_t group, number, value;
    ChangeOutcome outcome;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint8_t crs, fine;
  };
  using O = ChangeOutcome;
  const uint8_t V = kGroupVoiceEdit, A = kGroupAdditionalEdit;
  // The rule is applied when a FINE arrives, not when the CRS changes. So FINE 12 sent under CRS 0
  // is lost and does not return once CRS is 4, while a FINE of 12 set under CRS 8 survives a later
  // CRS of 1. The order of steps within a case is therefore what is being tested.
  const Case cases[] = {
      {"FINE 7 under CRS 0", {{V, kCrs, 0, O::kTaken}, {A, kFine, 7, O::kTaken}}, 0, 7},
      {"FINE 8 under CRS 0", {{V, kCrs, 0, O::kTaken}, {A, kFine, 8, O::kFineDropped}}, 0, 0},
      {"FINE 15 under CRS 3", {{V, kCrs, 3, O::kTaken}, {A, kFine, 15, O::kFineDropped}}, 3, 0},
      {"FINE 8 under CRS 4", {{V, kCrs, 4, O::kTaken}, {A, kFine, 8, O::kTaken}}, 4, 8},
      {"fixed frequency keeps the rule",
       {{A, kFix, 1, O::kTaken}, {V, kCrs, 2, O::kTaken}, {A, kFine, 9, O::kFineDropped}},
       2,
       0},
      {"raising FINE: CRS 4 first, then FINE",
       {{V, kCrs, 0, O::kTaken}, {V, kCrs, 4, O::kTaken}, {A, kFine, 12, O::kTaken}},
       4,
       12},
      {"raising FINE before CRS loses it",
       {{V, kCrs, 0, O::kTaken}, {A, kFine, 12, O::kFineDropped}, {V, kCrs, 4, O::kTaken}},
       4,
       0},
      {"lowering CRS: FINE 7 first, then CRS",
       {{V, kCrs, 8, O::kTaken},
        {A, kFine, 12, O::kTaken},
        {A, kFine, 7, O::kTaken},
        {V, kCrs, 1, O::kTaken}},
       1,
       7},
      {"a CRS lowered under a FINE above 7 leaves it standing",
       {{V, kCrs, 8, O::kTaken}, {A, kFine, 12, O::kTaken}, {V, kCrs, 1, O::kTaken}},
       1,
       12},
      {"another operator's CRS does not matter",
       {{V, kCrs, 0, O::kTaken}, {V, 11, 8, O::kTaken}, {A, kFine, 9, O::kFineDropped}},
       0,
       0},
  };
  for (const Case& c : cases) {
    Unit unit;
    // Starts from FINE 0, which is accepted under whatever CRS the initial voice has, so that a
    // dropped FINE can be expected to read 0.
    unit.additional(kFine, 0);
    for (const Step& s : c.steps) {
      EXPECT_EQ(unit.send(s.group, s.number, s.value), s.outcome)
          << c.what << ": " << parameter_name(s.group, s.number) << " " << int{s.value};
    }
    EXPECT_EQ(unit.synth.voice_edit()[kCrs], c.crs) << c.what;
    EXPECT_EQ(unit.synth.additional_edit()[kFine], c.fine) << c.what;
  }
}

TEST(ParameterChange, OperatorSwitchesAreKeptApartFromTheVoiceAndAllOnWhenAVoiceArrives) {
  Unit unit;
  SimulatedTx81z other;
  // Gives the second synth an algorithm of 6, a value to look for once its voice has been sent
  // across.
  other.receive(change(kGroupVoiceEdit, 52, 6), 0);
  const Bytes voice = unit.synth.voice_edit_dump();
  const Bytes additional = unit.synth.additional_edit_dump();

  EXPECT_EQ(unit.voice(kOperatorSwitchesNumber, 0x0A), ChangeOutcome::kTaken);  // OP1, OP3 on
  EXPECT_EQ(unit.synth.operator_switches(), 0x0A);
  EXPECT_EQ(unit.synth.voice_edit_dump(), voice) << "never in a dump";
  EXPECT_EQ(unit.synth.additional_edit_dump(), additional);
  // The switches are four bits wide, so 0x10 is the first value above them; it is ignored, not
  // masked down to 0.
  EXPECT_EQ(unit.voice(kOperatorSwitchesNumber, 0x10), ChangeOutcome::kAboveRange);
  EXPECT_EQ(unit.synth.operator_switches(), 0x0A);

  // These direct messages do not move unit.at, so the growing multiples of kSecond are what keep
  // time running forward.
  unit.synth.receive(Bytes{0x90, 60, 100}, unit.at + kSecond);
  ASSERT_EQ(unit.synth.notes().size(), 1u);
  EXPECT_EQ(unit.synth.notes()[0].operator_switches, 0x0A) << "heard with two operators";
  EXPECT_TRUE(note_event_text(unit.synth.notes()[0]).ends_with("\" operators 1010"));

  // A VCED with a wrong checksum is written but not taken: the switches stay.
  Bytes broken = other.voice_edit_dump();
  // The checksum is the byte just before the closing F7. Flipping its lowest bit makes it wrong
  // but leaves it a legal data byte.
  broken[broken.size() - 2] ^= 1;
  unit.synth.receive(broken, unit.at + 2 * kSecond);
  EXPECT_EQ(unit.synth.operator_switches(), 0x0A);
  // Received (ACED then VCED), the voice switches them all on.
  unit.synth.receive(other.additional_edit_dump(), unit.at + 3 * kSecond);
  EXPECT_EQ(unit.synth.operator_switches(), 0x0A) << "the ACED alone is no voice";
  unit.synth.receive(other.voice_edit_dump(), unit.at + 3 * kSecond);
  EXPECT_EQ(unit.synth.operator_switches(), kAllOperatorsOn);
  EXPECT_EQ(unit.synth.voice_edit()[52], 6);
}

TEST(ParameterChange, ChangesThatComeTooFastOverflowTheBufferAndThoseLostAreNotTaken) {
  // Forty changes of OP1's OUT back to back: the unit takes one every 0.05 s
  // and its 220 bytes hold 31 of them; what overflows is lost.
  SimulatedTx81z synth;
  std::vector<EditEvent> events;
  synth.on_edit = [&](const EditEvent& e) { events.push_back(e); };
  int64_t at = 0;
  // The values 0 to 39 all lie within OUT's maximum of 99, so a missing change can only be blamed
  // on the overflow. The 280 bytes arrive in 89.6 ms, far less than the 2 s that forty changes
  // would need at 0.05 s each.
  for (int i = 0; i < 40; ++i) {
    for (uint8_t b : change(kGroupVoiceEdit, 39 + 10, static_cast<uint8_t>(i))) {
      synth.receive(b, at);
      // One byte lasts 320 microseconds on a MIDI line: ten bits at 31250 bits per second.
      at += kByteUs;
    }
  }
  // Ten seconds is ample for the waiting changes to be worked through, as 31 of them need about
  // 1.6 s.
  synth.advance_to(at + 10 * kSecond);
  const auto shown = synth.display_texts();
  EXPECT_GE(std::count(shown.begin(), shown.end(), kBufferFull), 1);
  ASSERT_FALSE(events.empty());
  EXPECT_LT(events.size(), 40u);
  EXPECT_EQ(synth.voice_edit()[49], events.back().value) << "the last one taken holds";
  for (size_t k = 1; k < events.size(); ++k) {
    EXPECT_GE(events[k].at_us - events[k - 1].at_us, 50000) << "each takes its time";
  }
}

TEST(ParameterChange, TellsEachChangeInALine) {
  struct Case {
    uint8_t group, number, value;
    const char* line;
  };
  // Name characters count from VCED 77, so VCED 80 is name 4, and 'Z' is told as its code 90. PCED
  // 13 is the second number of the second instrument's twelve; its MSB of 1 selects voice D01,
  // which ends the line.
  const Case cases[] = {
      {kGroupVoiceEdit, 52, 4, "edit VCED 52 algorithm 4 at 1.000000 s"},
      {kGroupVoiceEdit, 39, 40, "edit ignored VCED 39 OP1 AR 40 at 1.000000 s: above 31"},
      {kGroupVoiceEdit, 80, 'Z', "edit VCED 80 name 4 90 at 1.000000 s"},
      {kGroupVoiceEdit, 93, 7, "edit VCED 93 operators 7 at 1.000000 s"},
      {kGroupVoiceEdit, 90, 7, "edit ignored VCED 90 7 at 1.000000 s: no such parameter"},
      {kGroupAdditionalEdit, 17, 2, "edit ACED 17 OP1 FINE 2 at 1.000000 s"},
      {kGroupAdditionalEdit, 3, 7, "edit ACED 3 OP4 WAVE 7 at 1.000000 s"},
      {kGroupPerformanceEdit, 97, 1, "performance edit PCED 97 assign mode 1 at 1.000000 s"},
      {kGroupPerformanceEdit, 13, 1, "performance edit PCED 13 I2 voice MSB 1 at 1.000000 s: D01"},
      {kGroupPerformanceEdit, 12, 9,
       "performance edit ignored PCED 12 I2 max notes 9 at "
       "1.000000 s: above 8"},
  };
  for (const Case& c : cases) {
    SimulatedTx81z synth;
    std::vector<std::string> lines;
    synth.on_edit = [&](const EditEvent& e) {
      lines.push_back(edit_event_text(e, synth.performance_edit()));
    };
    synth.receive(change(c.group, c.number, c.value), kSecond);
    // Comparing the whole vector also proves that a change is told once and not repeated.
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
  // The FINE rule says why.
  SimulatedTx81z synth;
  // Sets OP4's CRS to 0 before the callback is installed, so that the line caught below belongs to
  // the FINE change.
  synth.receive(change(kGroupVoiceEdit, 11, 0), 0);
  std::string line;
  synth.on_edit = [&](const EditEvent& e) { line = edit_event_text(e, synth.performance_edit()); };
  synth.receive(change(kGroupAdditionalEdit, 2, 9), kSecond);
  EXPECT_EQ(line, "edit ignored ACED 2 OP4 FINE 9 at 1.000000 s: FINE above 7 while CRS is 0-3");
}

TEST(ParameterChange, TellsTheWholeEditBufferAsARequestWouldReturnIt) {
  SimulatedTx81z synth;
  synth.receive(change(kGroupVoiceEdit, kOperatorSwitchesNumber, 0x0E), 0);  // OP4 off
  const std::string line = synth.voice_edit_buffer_text(2500000);
  const std::string start =
      "voice edit buffer at 2.500000 s: \"" + synth.edit_buffer_name() + "\" operators 1110 ACED ";
  EXPECT_EQ(line.substr(0, start.size()), start);
  // The ACED's and the VCED's data bytes in hexadecimal, as their dumps hold them.
  const Bytes aced = synth.additional_edit_dump();
  const Bytes vced = synth.voice_edit_dump();
  std::string hex;
  char b[4];
  // Skips 16 bytes: six of header and the ten-character format tag. The VCED dump has no tag, so
  // its data starts at 6. Both loops stop before the checksum and F7.
  for (size_t i = 16; i < aced.size() - 2; ++i) {
    // The expected start already ends in a space, so the first byte goes without one. The longest
    // piece, a space and two digits, fills the four-byte buffer together with its terminating
    // zero.
    std::snprintf(b, sizeof b, i == 16 ? "%02X" : " %02X", aced[i]);
    hex += b;
  }
  hex += " VCED";
  for (size_t i = 6; i < vced.size() - 2; ++i) {
    std::snprintf(b, sizeof b, " %02X", vced[i]);
    hex += b;
  }
  EXPECT_EQ(line.substr(start.size()), hex);

  const std::string performance = synth.performance_edit_buffer_text(0);
  // A reverse search from position 0 can match only there, which makes this a test for the prefix.
  EXPECT_EQ(performance.rfind("performance edit buffer at 0.000000 s: \"", 0), 0u) << performance;
  EXPECT_NE(performance.find(" PCED "), std::string::npos);

  std::vector<Dump> told;
  synth.on_edit_buffer = [&](Dump d, int64_t) { told.push_back(d); };
  SimulatedTx81z other;
  // A VCED dump without its ACED is enough to be told as a new voice edit buffer.
  synth.receive(other.voice_edit_dump(), kSecond);
  synth.receive(other.performance_edit_dump(), 2 * kSecond);
  EXPECT_EQ(told, (std::vector<Dump>{Dump::kVoiceEdit, Dump::kPerformanceEdit}));
}

// --- Performance edit buffer ----------------------------------------------

// A PCED dump of the unit's own single-voice template: instrument 1 with 8
// notes and voice I01, the others with none.
Bytes template_performance_dump() {
  const PerformanceEdit pced = performance_edit_of(performance_template().data());
  // The last two bytes are the length in 7-bit halves: 0x00 and 0x78 make 120, the ten characters
  // of the tag plus the 110 PCED bytes.
  Bytes dump{0xF0, 0x43, 0x00, 0x7E, 0x00, 0x78};
  for (char c : std::string("LM  8976PE")) dump.push_back(static_cast<uint8_t>(c));
  dump.insert(dump.end(), pced.begin(), pced.end());
  // Holds the checksum's place. It is filled in after F7 is added, because bulk_checksum is handed
  // the complete dump.
  dump.push_back(0);
  dump.push_back(0xF7);
  dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
  return dump;
}

// The base constructor installs on_edit first, then the template arrives at time 0, a second
// before the first change that send makes.
struct PerformanceUnit : Unit {
  PerformanceUnit() { synth.receive(template_performance_dump(), 0); }
  std::vector<int> notes() const {
    std::vector<int> n;
    // Max notes is the first of an instrument's twelve numbers, so instrument 3 is read at PCED
    // 24.
    for (int i = 0; i < 8; ++i) n.push_back(synth.performance_edit()[12 * i]);
    return n;
  }
};

TEST(ParameterChange, EveryPerformanceParameterTakesItsMaximumAndIgnoresMore) {
  // An instrument's twelve, then 96-99; the name's characters hold 7 bits.
  constexpr uint8_t kInstrumentMaxima[12] = {8, 1, 127, 16, 127, 127, 14, 48, 99, 3, 3, 1};
  constexpr uint8_t kCommonMaxima[4] = {12, 1, 3, 11};
  for (int number = 0; number < 110; ++number) {
    const uint8_t maximum = number < 96    ? kInstrumentMaxima[number % 12]
                            : number < 100 ? kCommonMaxima[number - 96]
                                           : 127;
    PerformanceUnit unit;
    // The template gives all eight notes to I1, so PCED 12 with a value of 8 would otherwise be
    // refused for want of notes, not judged by its range.
    unit.performance(0, 0);  // I1 gives its 8 notes back, so that any instrument may take them
    const PerformanceEdit before = unit.synth.performance_edit();
    if (maximum < 127) {
      EXPECT_EQ(unit.performance(static_cast<uint8_t>(number), maximum + 1),
                ChangeOutcome::kAboveRange)
          << "PCED " << number;
      EXPECT_EQ(unit.synth.performance_edit(), before) << "PCED " << number << ": not clamped";
    }
    EXPECT_EQ(unit.performance(static_cast<uint8_t>(number), maximum), ChangeOutcome::kTaken)
        << "PCED " << number;
    EXPECT_EQ(unit.synth.performance_edit()[number], maximum) << "PCED " << number;
  }
}

TEST(ParameterChange, AnInstrumentsVoiceIsItsMsbThenItsLsbAddedToIt) {
  // Instrument 3: PCED 25 is its MSB, 26 its LSB.
  constexpr uint8_t kMsb = 25, kLsb = 26;
  struct Step {
    uint8_t number, value;
    ChangeOutcome outcome;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* voice;
  };
  using O = ChangeOutcome;
  // The voice is 128 times the MSB plus the LSB, in banks of 32. LSB 37 is 32 + 5, A06; 128 + 31 =
  // 159 is D32, the last voice, so 160 is dropped and the MSB's D01 stays. A new LSB replaces the
  // old one: after 4, a 10 gives 138, D11, not 142. A new MSB sets the LSB back to 0, so it has to
  // be sent first.
  const Case cases[] = {
      {"MSB 0 alone: I01", {{kLsb, 20, O::kTaken}, {kMsb, 0, O::kTaken}}, "I01"},
      {"MSB 1 alone: D01", {{kLsb, 20, O::kTaken}, {kMsb, 1, O::kTaken}}, "D01"},
      {"MSB 0, LSB 37: A06", {{kMsb, 0, O::kTaken}, {kLsb, 37, O::kTaken}}, "A06"},
      {"MSB 0, LSB 127: C32", {{kMsb, 0, O::kTaken}, {kLsb, 127, O::kTaken}}, "C32"},
      {"MSB 1, LSB 31: D32", {{kMsb, 1, O::kTaken}, {kLsb, 31, O::kTaken}}, "D32"},
      {"MSB 1, LSB 32: above D32, dropped",
       {{kMsb, 1, O::kTaken}, {kLsb, 32, O::kVoiceDropped}},
       "D01"},
      {"an LSB alone adds to the MSB held",
       {{kMsb, 1, O::kTaken}, {kLsb, 4, O::kTaken}, {kLsb, 10, O::kTaken}},
       "D11"},
      {"LSB before MSB: the MSB undoes it",
       {{kMsb, 0, O::kTaken}, {kLsb, 10, O::kTaken}, {kMsb, 1, O::kTaken}},
       "D01"},
      {"MSB 2: above its page", {{kMsb, 0, O::kTaken}, {kMsb, 2, O::kAboveRange}}, "I01"},
  };
  for (const Case& c : cases) {
    PerformanceUnit unit;
    for (const Step& s : c.steps) {
      EXPECT_EQ(unit.performance(s.number, s.value), s.outcome)
          << c.what << ": " << parameter_name(kGroupPerformanceEdit, s.number) << " "
          << int{s.value};
    }
    // The index counts from 0, so 2 is instrument 3.
    EXPECT_EQ(voice_number_label(instrument_voice(unit.synth.performance_edit(), 2)), c.voice)
        << c.what;
    EXPECT_EQ(instrument_voice(unit.synth.performance_edit(), 1), 0) << c.what << ": I2 untouched";
  }
}

TEST(ParameterChange, MaxNotesNeverTotalMoreThanEightAndTheLowerInstrumentsWin) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> changes;  // instrument 1-8, notes
    std::vector<int> notes;
    ChangeOutcome last;
  };
  using O = ChangeOutcome;
  // A change is checked first against the notes held by lower instruments, then higher ones lose
  // theirs if the sum passes 8. With 2, 2, 2, 2 and the first raised to 4, the sums run 4, 6, 8,
  // 10, so the fourth drops to 0. The outcome is still kTaken, since it speaks for the instrument
  // that was changed.
  const Case cases[] = {
      {"fewer notes for the first", {{1, 4}}, {4, 0, 0, 0, 0, 0, 0, 0}, O::kTaken},
      {"the rest for the second", {{1, 4}, {2, 4}}, {4, 4, 0, 0, 0, 0, 0, 0}, O::kTaken},
      {"none left for the third",
       {{1, 4}, {2, 4}, {3, 2}},
       {4, 4, 0, 0, 0, 0, 0, 0},
       O::kNotesExhausted},
      {"one over: the second loses all",
       {{1, 4}, {2, 4}, {1, 5}},
       {5, 0, 0, 0, 0, 0, 0, 0},
       O::kTaken},
      {"more for the first robs the higher ones",
       {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {1, 4}},
       {4, 2, 2, 0, 0, 0, 0, 0},
       O::kTaken},
      {"and every one after the first past 8",
       {{1, 2}, {2, 2}, {4, 2}, {8, 2}, {2, 5}},
       {2, 5, 0, 0, 0, 0, 0, 0},
       O::kTaken},
      {"a note given back can be taken",
       {{1, 4}, {2, 4}, {2, 0}, {5, 3}},
       {4, 0, 0, 0, 3, 0, 0, 0},
       O::kTaken},
      {"9 notes: above the page", {{1, 9}}, {8, 0, 0, 0, 0, 0, 0, 0}, O::kAboveRange},
  };
  for (const Case& c : cases) {
    PerformanceUnit unit;
    ChangeOutcome last = O::kTaken;
    for (const auto& [instrument, notes] : c.changes) {
      // Only the outcome of the final change is kept; the earlier ones are judged through the
      // resulting notes.
      last = unit.performance(static_cast<uint8_t>(12 * (instrument - 1)), notes);
    }
    EXPECT_EQ(unit.notes(), c.notes) << c.what;
    EXPECT_EQ(last, c.last) << c.what;
  }
}

TEST(ParameterChange, OnlyTwoInstrumentLfosExist) {
  PerformanceUnit unit;
  // Notes for instruments 2, 4 and 5; instrument 6 plays none.
  for (auto [instrument, notes] : {std::pair{1, 0}, {2, 2}, {4, 2}, {5, 2}}) {
    // Instrument 1 comes first in the list because its eight notes must be given back before
    // others can have some.
    unit.performance(static_cast<uint8_t>(12 * (instrument - 1)), static_cast<uint8_t>(notes));
  }
  struct Case {
    int instrument;  // 1-8
    uint8_t select;  // 0 off, 1, 2, 3 vibrato
    int follows;     // 1-8, 0 none
  };
  // The instruments with notes are 2, 4 and 5, so select 1 follows the first of them, 2, and
  // select 2 the second, 4. Instrument 6 plays nothing and can still follow. Selects 0 and 3
  // follow nobody.
  const Case cases[] = {
      {5, 1, 2}, {5, 2, 4}, {2, 2, 4}, {4, 1, 2}, {6, 1, 2}, {5, 0, 0}, {5, 3, 0},
  };
  for (const Case& c : cases) {
    unit.performance(static_cast<uint8_t>(12 * (c.instrument - 1) + 10), c.select);
    // lfo_instrument counts from 0 and returns -1 for none, so adding 1 gives the table's
    // numbering with 0 for none.
    EXPECT_EQ(lfo_instrument(unit.synth.performance_edit(), c.instrument - 1) + 1, c.follows)
        << "I" << c.instrument << " LFO select " << int{c.select};
  }
  // With one instrument playing, the second LFO is nobody's.
  PerformanceUnit single;
  // Sets PCED 22, instrument 2's LFO select. Just instrument 1 has notes here, so select 2 finds
  // no second player and gives -1, while select 1 finds index 0.
  single.performance(12 * 1 + 10, 2);
  EXPECT_EQ(lfo_instrument(single.synth.performance_edit(), 1), -1);
  single.performance(12 * 1 + 10, 1);
  EXPECT_EQ(lfo_instrument(single.synth.performance_edit(), 1), 0);
}

}  // namespace
}  // namespace sim
