// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry doctor: whether the TX81Z is set up to take banks, and what to
// change.

#include "commands/doctor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/interface.h"
#include "commands/registry.h"
#include "driver/mpu401_driver.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"
#include "tx81z/setup_request.h"
#include "tx81z/system_setup.h"

namespace commands {

namespace {

// Asks the synthesizer for its set-up on the chosen channel, scans the other channels when that
// brings nothing, and turns the outcome into printed advice and an exit status. run_doctor()
// leads: ask() makes one request, answers_on() tells whether a set-up belongs to that request, and
// drain_late_answer() clears the line before the next one. Each way the check can fail returns
// early, so the later steps may rely on a set-up that was read and had a right checksum. With the
// fix asked for, memory protect is switched off and the set-up is read a second time.
constexpr float kAnswerSeconds = 2.5f;  // on the chosen channel
// Kept short because up to 15 channels are tried: 15 times 0.5 s is 7.5 s, where the longer wait
// would make it 37.5 s.
constexpr float kScanSeconds = 0.5f;    // on each of the others
constexpr int kChannels = 16;
// Between channels, what still arrives for the request before is taken
// until the line has been this long silent, and for no longer than the
// latest an answer may come.
constexpr float kLateSilenceSeconds = 0.3f;
constexpr int64_t kLongestDrainUs = 3000000;

void say(const std::string& line) { platform::pc().console_write(line + "\n"); }
// Progress goes to the error console, so the report written by say() can be redirected without it.
void progress(const std::string& line) {
  platform::pc().console_error("patchferry: " + line + "\n");
}

// Channels count from 0 inside and from 1 in what is shown: 0 gives "1" and 15 gives "16". Omni is
// tested first, since it is a marker and not a channel to add one to.
std::string channel_text(int channel) {
  return channel == tx81z::kOmniChannel ? std::string("omni") : std::to_string(channel + 1);
}

// What one request found: nothing, a damaged answer, or the set-up.
struct Answer {
  bool answered = false;
  std::optional<tx81z::SystemSetup> setup;
  bool checksum_right = false;
  size_t length = 0;
};

// An empty dump means no answer at all. A dump that cannot be read still counts as answered but
// leaves `setup` empty, which is how run_doctor() tells a damaged answer from silence.
Answer ask(uint8_t device, float seconds) {
  const std::vector<uint8_t> dump = tx81z::ask_system_setup(device, seconds);
  return Answer{!dump.empty(), tx81z::read_system_setup(dump), tx81z::checksum_ok(dump),
                dump.size()};
}

// Whether a set-up is the synthesizer's answer to a request on `device`: it
// takes requests only on its receive channel (or on all, in omni). Another
// one answered a request before, late.
bool answers_on(const tx81z::SystemSetup& setup, int device) {
  // After a request on device 3, a set-up naming 3 or omni passes, while one naming 7 is taken for
  // a late answer.
  return setup.receive_channel == device || setup.receive_channel == tx81z::kOmniChannel;
}

// Takes what still arrives after a request that had no answer in time,
// until the line is silent; a set-up among it was that request's answer,
// late.
std::optional<tx81z::SystemSetup> drain_late_answer() {
  platform::Clock& clock = platform::pc().clock();
  const int64_t start = clock.monotonic_us();
  std::optional<tx81z::SystemSetup> late;
  for (;;) {
    const tx81z::Answer answer =
        tx81z::take_answer(tx81z::MessageKind::kSystemSetup, 0, tx81z::kSystemSetupDumpSize,
                           kLateSilenceSeconds, nullptr, 0, kLateSilenceSeconds);
    if (answer.end == tx81z::Answer::End::kDump && answer.damage == tx81z::Damage::kNone) {
      // A later set-up replaces an earlier one, so the newest is returned.
      if (const auto setup = tx81z::read_system_setup(answer.dump)) late = setup;
    }
    const bool quiet = answer.end == tx81z::Answer::End::kNone && answer.others == 0;
    // Other traffic keeps the loop going, as only a pass with no dump and nothing else counts as
    // quiet. The time limit ends it on a line that never falls silent; it is tested after each
    // pass, so the last one may run a little over.
    if (quiet || clock.monotonic_us() - start >= kLongestDrainUs) break;
  }
  driver::empty_receive_buffer();
  return late;
}

void tell_checklist() {
  say("Nothing answered on any channel. Check:");
  say("  - both MIDI cables: the interface's OUT to the TX81Z's IN, and the TX81Z's");
  say("    OUT to the interface's IN (a receive and this check need both)");
  say("  - Exclusive on, in the TX81Z's UTILITY");
  say("  - the interface and link used (--midi, --list-midi)");
}

void tell_no_interface() {
  say("No MIDI interface was found. Check:");
  say("  - the interface is plugged in (a USB interface's cable, or the serial port's)");
  say("  - patchferry --list-midi lists its port; name it with --midi hw:C,D or --midi");
  say("    /dev/... when it is not the first one");
  say("  - you may use it: your user is in the audio group (id -nG; after adding it,");
  say("    log in again)");
  say("  - --midi none, or a PATCHFERRY_MIDI of none, chooses no interface");
}

void tell_setup(const tx81z::SystemSetup& s, int channel) {
  say("Channel asked on:  " + std::to_string(channel + 1));
  say("Receive channel:   " + channel_text(s.receive_channel));
  say("Transmit channel:  " + channel_text(s.transmit_channel));
  // Not read from a field: that a set-up dump came back at all is the evidence.
  say("Exclusive:         on");
  say(std::string("Memory protect:    ") +
      (s.memory_protect ? "ON: banks sent are ignored" : "off"));
  say(std::string("Firmware:          ") +
      (s.firmware_1_0 ? "1.0 (44-byte set-up dump): send banks, but edit single voices with care"
                      : "1.1 or later"));
}

}  // namespace

int run_doctor(bool fix, uint8_t device_chosen) {
  runtime::reset_program_state();
  runtime::define_user_keys();
  if (!app::open_interface().present) {
    platform::pc().console_error("patchferry: no MIDI interface (see --midi, --list-midi)\n");
    tell_no_interface();
    return kDoctorNoInterface;
  }

  const uint8_t chosen = device_chosen;
  uint8_t device = chosen;
  Answer answer = ask(device, kAnswerSeconds);
  std::optional<tx81z::SystemSetup> late;
  // A set-up naming another channel is put aside as late and the answer cleared, so the block
  // below runs. It then finds `late` already set and asks no further channel.
  if (answer.setup && !answers_on(*answer.setup, device)) {
    late = answer.setup;
    answer = Answer{};
  }
  if (!answer.answered) {
    // A late set-up names the channel the synthesizer is on: no need to
    // ask the others.
    for (int d = 0; d < kChannels && !answer.answered; ++d) {
      if (d == chosen) continue;
      // Draining before each request keeps an answer to the previous one from being credited to
      // this channel. The first pass drains what the chosen channel's request may still bring.
      if (const auto drained = drain_late_answer()) late = drained;
      if (late) break;
      progress("asking on channel " + std::to_string(d + 1));
      answer = ask(static_cast<uint8_t>(d), kScanSeconds);
      if (answer.setup && !answers_on(*answer.setup, d)) {
        late = answer.setup;
        answer = Answer{};
      }
      // With 0 chosen and the synthesizer on 4, devices 1 to 4 are asked, `device` becomes 4 and
      // the advice reads "--channel 5". A damaged answer ends the scan too and is reported below.
      if (answer.answered) device = static_cast<uint8_t>(d);
    }
    if (!answer.answered) {
      // The last channel asked has no next pass to drain for it, so its late answer is caught
      // here.
      if (const auto drained = drain_late_answer()) late = drained;
    }
    if (!answer.answered && late) {
      say("The TX81Z answers, but late: its set-up came after the wait for it had ended");
      say("(its receive channel is " + channel_text(late->receive_channel) +
          "). A receive or backup waits 2 s for an answer:");
      say("check the interface and the link (--midi).");
      return kDoctorNotReady;
    }
    if (!answer.answered) {
      tell_checklist();
      return kDoctorNotReady;
    }
    say("Your TX81Z answers on channel " + std::to_string(device + 1) + ": use --channel " +
        std::to_string(device + 1));
  }
  // Must come before any use of `*answer.setup`, which is empty when the dump could not be read.
  if (!answer.setup) {
    say("The TX81Z answered on channel " + std::to_string(device + 1) + ", but its set-up dump " +
        "arrived damaged (" + std::to_string(answer.length) +
        " bytes): the cable or interface may be losing bytes");
    return kDoctorNotReady;
  }
  if (!answer.checksum_right) {
    say("The TX81Z answered on channel " + std::to_string(device + 1) +
        ", but its set-up dump arrived with a wrong");
    say("checksum: the cable or interface may be changing bytes.");
    return kDoctorNotReady;
  }
  tell_setup(*answer.setup, device);

  if (fix && answer.setup->memory_protect) {
    // The request after it waits for the synthesizer to take the change.
    const std::vector<uint8_t> protect_off = tx81z::memory_protect_off_message(device);
    // The order matters: hold until the synthesizer can take a message, send the bytes, wait until
    // they are out, and only then note the message as sent, so that the request below allows for
    // it.
    tx81z::hold_for_synthesizer();
    for (uint8_t byte : protect_off) driver::send_data_byte(byte);
    tx81z::wait_until_sent();
    tx81z::note_last_dump_sent(protect_off);
    say("Sent memory protect off. The TX81Z's display is now in UTILITY: press PLAY.");
    answer = ask(device, kAnswerSeconds);
    // The change is believed only when a fresh set-up, read whole and with a right checksum, shows
    // it. Testing `setup` first keeps the later dereference valid.
    if (answer.setup && answer.checksum_right && !answer.setup->memory_protect) {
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
  // Ready means ready on the chosen channel. A synthesizer found on another one is not, even after
  // a successful fix; the channel to use was told above.
  if (device != chosen) return kDoctorNotReady;
  say("Ready: the TX81Z takes banks on channel " + std::to_string(device + 1) + ".");
  return kDoctorReady;
}

Command doctor_entry() {
  return {"doctor",
          "whether the TX81Z is set up to take banks, and what to change",
          "Usage: patchferry [--midi LINK] [--channel N] doctor [--fix]",
          "Asks the TX81Z for its System set-up on the chosen channel (else on every\n"
          "channel) and tells its receive and transmit channels, memory protect and\n"
          "firmware; with nothing answering, a checklist. --fix turns memory protect\n"
          "off (press PLAY afterwards). Exit status 0 when it is ready for banks.",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            auto fix = std::make_shared<bool>(false);
            // The flag is written through this reference at parsing, so the value is shared with
            // the returned function, which reads it when run.
            command.add_flag("--fix", *fix, "turn memory protect off and check again");
            return [fix](const Invocation& run) { return run_doctor(*fix, run.settings.device); };
          }};
}

}  // namespace commands
