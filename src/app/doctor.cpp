/*
 * Asks the synthesizer for its set-up dump and turns the answer into console lines and an exit
 * status. run_doctor opens the interface, asks on the chosen channel and then on the others,
 * prints the set-up, and may switch memory protect off and ask again to confirm it. Ready is
 * returned only for an intact set-up, on the chosen channel, with memory protect off. Channels are
 * 0 to 15 in the code and printed one higher.
 */
#include "app/doctor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/interface.h"
#include "driver/mpu401_driver.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "tx81z/formats.h"
#include "tx81z/setup_request.h"
#include "tx81z/system_setup.h"

namespace app {

namespace {

constexpr float kAnswerSeconds = 2.5f;  // on the chosen channel
constexpr float kScanSeconds = 0.5f;    // on each of the others
constexpr int64_t kAfterParameterChangeUs = 300000;
constexpr int kChannels = 16;

void say(const std::string& line) { platform::pc().console_write(line + "\n"); }

std::string channel_text(int channel) {
  return channel == tx81z::kOmniChannel ? std::string("omni") : std::to_string(channel + 1);
}

// What one request found: nothing, a damaged answer, or the set-up.
struct Answer {
  // True for any bytes received, so answered with no setup means a damaged dump, whose length is
  // then reported.
  bool answered = false;
  std::optional<tx81z::SystemSetup> setup;
  size_t length = 0;
};

Answer ask(uint8_t device, float seconds) {
  const std::vector<uint8_t> dump = tx81z::ask_system_setup(device, seconds);
  return Answer{!dump.empty(), tx81z::read_system_setup(dump), dump.size()};
}

void tell_checklist() {
  say("Nothing answered on any channel. Check:");
  say("  - both MIDI cables: the interface's OUT to the TX81Z's IN, and the TX81Z's");
  say("    OUT to the interface's IN (a receive and this check need both)");
  say("  - Exclusive on, in the TX81Z's UTILITY");
  say("  - the interface and link used (--midi, --list-midi)");
}

void tell_setup(const tx81z::SystemSetup& s, int channel) {
  say("Channel asked on:  " + std::to_string(channel + 1));
  say("Receive channel:   " + channel_text(s.receive_channel));
  say("Transmit channel:  " + channel_text(s.transmit_channel));
  // Fixed text: the dump request is itself an Exclusive message, so a synthesizer that answered it
  // has Exclusive on.
  say("Exclusive:         on");
  say(std::string("Memory protect:    ") +
      (s.memory_protect ? "ON: banks sent are ignored" : "off"));
  say(std::string("Firmware:          ") +
      (s.firmware_1_0 ? "1.0 (44-byte set-up dump): send banks, but edit single voices with care"
                      : "1.1 or later"));
}

}  // namespace

int run_doctor(bool fix) {
  runtime::reset_program_state();
  runtime::define_user_keys();
  if (!open_interface().present) {
    platform::pc().console_error("patchferry: no MIDI interface (see --midi, --list-midi)\n");
    return kDoctorNoInterface;
  }

  // Kept apart from device, which moves to the channel that answers; the two are compared at the
  // end.
  const uint8_t chosen = tx81z::addressing.device;
  uint8_t device = chosen;
  Answer answer = ask(device, kAnswerSeconds);
  if (!answer.answered) {
    // Stops at the first answer. With no answer at all, the waits add up to about 2.5 + 15 * 0.5 =
    // 10 seconds.
    for (int d = 0; d < kChannels && !answer.answered; ++d) {
      if (d == chosen) continue;
      answer = ask(static_cast<uint8_t>(d), kScanSeconds);
      if (answer.answered) device = static_cast<uint8_t>(d);
    }
    if (!answer.answered) {
      tell_checklist();
      return kDoctorNotReady;
    }
    say("Your TX81Z answers on channel " + std::to_string(device + 1) + ": use --channel " +
        std::to_string(device + 1));
  }
  if (!answer.setup) {
    say("The TX81Z answered on channel " + std::to_string(device + 1) + ", but its set-up dump " +
        "arrived damaged (" + std::to_string(answer.length) +
        " bytes): the cable or interface may be losing bytes");
    return kDoctorNotReady;
  }
  tell_setup(*answer.setup, device);

  if (fix && answer.setup->memory_protect) {
    for (uint8_t byte : tx81z::memory_protect_off_message(device)) driver::send_data_byte(byte);
    runtime::wait_point(kAfterParameterChangeUs);
    say("Sent memory protect off. The TX81Z's display is now in UTILITY: press PLAY.");
    answer = ask(device, kAnswerSeconds);
    // Silence or a damaged dump counts as still on; going past here therefore guarantees that
    // answer.setup holds a value for the test below.
    if (answer.setup && !answer.setup->memory_protect) {
      say("Memory protect is now off.");
    } else {
      say("Memory protect is still ON: turn it off in the TX81Z's UTILITY.");
      return kDoctorNotReady;
    }
  }
  if (answer.setup->memory_protect) {
    say("Not ready: turn memory protect off (patchferry doctor --fix, or in UTILITY).");
    return kDoctorNotReady;
  }
  // The channel to use was already printed after the scan, so only the status is left to give.
  if (device != chosen) return kDoctorNotReady;
  say("Ready: the TX81Z takes banks on channel " + std::to_string(device + 1) + ".");
  return kDoctorReady;
}

}  // namespace app
