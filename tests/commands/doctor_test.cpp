// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up doctor against the strict simulated TX81Z: each set-up fault
// gives its diagnosis and exit status.
#include "commands/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/links/midi_link.h"
#include "sim/simulated_tx81z.h"
#include "support/fixture.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"

namespace {

// Each test sets up a simulated synthesizer, or none, runs the doctor against it and reads back
// its status and console text. The simulator's own state and the times of its received bytes check
// what the console claims.
class Doctor : public test_support::ProgramTest {};

TEST_F(Doctor, EachSetUpFaultGivesItsDiagnosis) {
  struct Case {
    const char* options;
    int status;
    const char* told;  // a line of what it says
  };
  const Case cases[] = {
      {"", 0, "Ready: the TX81Z takes banks on channel 1."},
      {"protect", 1, "Memory protect:    ON: banks sent are ignored"},
      {"channel=5", 1, "Your TX81Z answers on channel 5: use --channel 5"},
      {"firmware=1.0", 0, "Firmware:          1.0 (44-byte set-up dump)"},
      {"exclusive=off", 1, "Nothing answered on any channel. Check:"},
      {"silent", 1, "Nothing answered on any channel. Check:"},
      {"break=20", 1, "arrived damaged (20 bytes): the cable or interface may be losing bytes"},
      {"badsum", 1, "but its set-up dump arrived with a wrong\nchecksum"},
      {"late=2.6", 1, "The TX81Z answers, but late"},
  };
  // The told text is searched for as a substring of the console output, so it must match any line
  // break within it, as in the badsum case.
  for (const Case& c : cases) {
    install_sim(c.options);
    EXPECT_EQ(commands::run_doctor(false), c.status) << c.options << "\n" << pc().console();
    EXPECT_NE(pc().console().find(c.told), std::string::npos) << c.options << "\n"
                                                              << pc().console();
  }
}

// A late answer to the request on one channel is not taken for the answer
// on the next: the answer's own receive channel must agree.
TEST_F(Doctor, ALateAnswerIsNotCreditedToTheNextChannel) {
  install_sim("fast,late=2.6");
  EXPECT_EQ(commands::run_doctor(false), commands::kDoctorNotReady);
  const std::string told = pc().console();
  EXPECT_EQ(told.find("use --channel"), std::string::npos) << told;
  EXPECT_EQ(told.find("Ready"), std::string::npos) << told;
  EXPECT_NE(told.find("its receive channel is 1"), std::string::npos) << told;
}

TEST_F(Doctor, SaysWhichChannelItAsksWhileScanning) {
  install_sim("channel=5");
  EXPECT_EQ(commands::run_doctor(false), commands::kDoctorNotReady);
  // Channel 1 is asked first without a notice. The scan names 2, 3, 4 and 5 and stops at the
  // channel that answers, so comparing the whole text also proves that 6 is not asked.
  const std::string asked = pc().console_errors();
  EXPECT_EQ(asked,
            "patchferry: asking on channel 2\npatchferry: asking on channel 3\n"
            "patchferry: asking on channel 4\npatchferry: asking on channel 5\n");
}

TEST_F(Doctor, AsksOnTheChosenChannel) {
  install_sim("channel=5");
  // The channel argument counts from 0: 4 here is the channel 5 that the simulator was given.
  EXPECT_EQ(commands::run_doctor(false, 4), 0) << pc().console();
  EXPECT_EQ(pc().console().find("use --channel"), std::string::npos);
}

// The change goes through the exchange layer: the request after it waits
// for the synthesizer to take it, its busy time counted from its last byte.
TEST_F(Doctor, FixTurnsMemoryProtectOff) {
  install_sim("protect");
  EXPECT_EQ(commands::run_doctor(true), 0) << pc().console();
  // This reads the simulator's own setting, so a doctor that only says it made the change would
  // fail here.
  EXPECT_FALSE(synthesizer().memory_protect());
  EXPECT_NE(pc().console().find("press PLAY"), std::string::npos);
  EXPECT_NE(pc().console().find("Memory protect is now off."), std::string::npos);

  const std::vector<uint8_t> change = tx81z::memory_protect_off_message(0);
  const auto& got = synthesizer().received();
  // The search finds the first byte of the change among the timed bytes received. Only byte values
  // are compared, as the times are not known beforehand.
  const auto last = std::search(got.begin(), got.end(), change.begin(), change.end(),
                                [](const sim::TimedByte& b, uint8_t x) { return b.byte == x; });
  ASSERT_NE(last, got.end());
  // The change's last byte is at its start plus size minus one; the byte after that opens the next
  // request. Both must exist before their times are read, hence the two ASSERTs.
  const int64_t change_end_us = (last + change.size() - 1)->at_us;
  ASSERT_LT(last + change.size(), got.end()) << "the request after the change";
  const int64_t busy_us = tx81z::busy_us_after(tx81z::MessageKind::kParameterChange);
  EXPECT_GE((last + change.size())->at_us, change_end_us + busy_us);
  // The time the program keeps for itself may run up to one wire byte earlier than the
  // simulator's, so that much is allowed.
  EXPECT_GE(tx81z::synthesizer_free_at_us(), change_end_us + busy_us - platform::kWireByteUs);
}

TEST_F(Doctor, WithoutAnInterfaceTellsWhatToCheckAndEndsWithStatusTwo) {
  // No simulator is installed here, so the doctor finds no interface and its advice is all there
  // is to check.
  install();
  EXPECT_EQ(commands::run_doctor(false), commands::kDoctorNoInterface);
  const std::string told = pc().console();
  for (const char* check :
       {"plugged in", "patchferry --list-midi", "--midi hw:C,D", "audio group"}) {
    EXPECT_NE(told.find(check), std::string::npos) << check << "\n" << told;
  }
}

}  // namespace
