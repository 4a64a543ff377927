// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesizer's channel: requests, parameter changes and the bulk dumps
// sent all carry its device number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/dos_files.h"
#include "runtime/program_state.h"
#include "screens/frame.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"
#include "tx81z/transmit.h"

namespace {

using test_support::ProgramTest;

constexpr uint8_t kChannel6 = 5;  // its device number

class Channel : public ProgramTest {
 protected:
  // Puts the bytes on disk as BANK.TXZ and sends them through the program's own load and transmit
  // path. The file name and the All-Data flag are shared state, so both are set before the
  // transmit; the flag comes from the size alone. Device 0, the default, is channel 1.
  void send_file(const std::vector<uint8_t>& bytes, uint8_t device = 0) {
    write_file("BANK.TXZ", bytes);
    runtime::program.file_name = "BANK.TXZ";
    tx81z::bank_kind.all_data = bytes.size() > tx81z::kAllDataThreshold;
    platform::ReadFile file("BANK.TXZ");
    screens::PromptRowView view;
    tx81z::transmit_bank_file(tx81z::load_bank_file(file), device, view);
    let_the_wire_finish();
    // Gives the simulator three more seconds on the fake clock, so a test looks at what it stored
    // only after the last bytes could act.
    pc().fake_clock().advance_us(3000000);
    synthesizer().advance_to(pc().clock().monotonic_us());
  }
};

TEST(Addressing, PutsTheDeviceNumberInTheThirdByteAndKeepsChannelOneByteIdentical) {
  EXPECT_EQ(
      tx81z::addressed(tx81z::kSystemSetupRequest, 0),
      std::vector<uint8_t>(tx81z::kSystemSetupRequest.begin(), tx81z::kSystemSetupRequest.end()));
  // The device fills the low four bits: 0x20 with device 5 gives 0x25, and 0x10 with device 15
  // gives 0x1F.
  EXPECT_EQ(tx81z::addressed(tx81z::kVoiceBankRequest, 5),
            (std::vector<uint8_t>{0xF0, 0x43, 0x25, 0x04, 0xF7}));
  EXPECT_EQ(tx81z::memory_protect_off_message(15),
            (std::vector<uint8_t>{0xF0, 0x43, 0x1F, 0x10, 0x7B, 0x08, 0x00, 0xF7}));
}

TEST_F(Channel, ADeviceSixAllDataBankSentOnChannelSixArrivesWhole) {
  install_sim("channel=6,fast");
  open_port();
  std::vector<uint8_t> bank = test_support::all_data_bank();
  // This is the third byte of the second dump, so the file holds device 0 in its Voice header and
  // 5 in its Performance header. Both dumps must still reach channel 6 for two banks to be stored.
  bank[tx81z::kVoiceDumpSize + 2] = 0x05;  // as received from it
  send_file(bank, kChannel6);
  EXPECT_EQ(synthesizer().banks_stored(), 2);
  EXPECT_EQ(synthesizer().voice_name(1), "VOICE 01  ");
  EXPECT_EQ(synthesizer().performance_name(1), "PERF 01   ");
  EXPECT_EQ(read_file("BANK.TXZ"), bank) << "the file on disk is never changed";
}

TEST_F(Channel, AllDataBankSentOnAnotherChannelIsIgnored) {
  install_sim("channel=6,fast");
  open_port();
  send_file(test_support::all_data_bank());
  EXPECT_EQ(synthesizer().banks_stored(), 0);
}

TEST_F(Channel, AReceiveAsksOnTheChosenChannel) {
  // Each pass installs a new simulator, so the second receive, on device 0, starts from the same
  // set-up as the first.
  for (uint8_t device : {kChannel6, uint8_t{0}}) {
    install_sim("channel=6,fast");
    open_port();
    tx81z::set_bank_kind(tx81z::BankRequest::kVoice);
    const tx81z::ReceiveResult result = tx81z::receive_bank(device);
    if (device == kChannel6) {
      EXPECT_TRUE(result.received) << result.failure;
    } else {
      EXPECT_FALSE(result.received);
      EXPECT_EQ(result.failure, "TX81Z not Responding... ");
    }
  }
}

}  // namespace
