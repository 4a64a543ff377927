#include "control/startup.h"

#include <algorithm>

#include "control/batch_send.h"
#include "control/disk_errors.h"
#include "control/flow.h"
#include "control/keys.h"
#include "control/program_state.h"
#include "midi/mpu401_driver.h"
#include "platform/dos_files.h"
#include "platform/key_decoder.h"
#include "platform/platform.h"
#include "screen/directory_browser.h"
#include "screen/frame.h"
#include "screen/help_screen.h"
#include "screen/send_screen.h"
#include "tx81z/presence_probe.h"
#include "tx81z/receive.h"

namespace control {

namespace {

constexpr uint16_t kMpuBasePort = 0x330;
constexpr int kMpuInterruptLine = 2;
constexpr uint8_t kEnterUartMode = 0x3F;

// Long enough for the terminal to tell an Esc typed alone from the start of
// another key's sequence.
constexpr int64_t kLoneEscSettleUs = platform::kEscapeTimeoutUs + 5000;

void exit_handler() { program_exit(0); }

// Keys pressed while start-up ran found every trap off: they are ordinary
// keystrokes and wait in the type-ahead buffer. A terminal gives keys only
// once the full screen is taken, so they are taken in here, before anything
// is drawn or any key turned on. After the presence probe, which can keep the
// user waiting for seconds, an Esc typed last is given its time to be told.
void take_keys_typed_during_start_up() {
  platform::Platform& pc = platform::pc();
  pc.enter_full_screen();
  check_point();
  const int64_t until = pc.clock().monotonic_us() + kLoneEscSettleUs;
  for (int64_t now = pc.clock().monotonic_us(); now < until; now = pc.clock().monotonic_us()) {
    pc.idle(until - now);
    check_point();
  }
}

void send_screen_then_main_menu() {
  screen::open_send_screen();
  main_menu_loop();
}

}  // namespace

void main_menu_loop() {
  for (;;) {
    bind_key(kKeyF1, screen::help_screen);
    bind_key(kKeyF2, screen::open_directory_browser);
    bind_key(kKeyF3, screen::open_send_screen);
    bind_key(kKeyF4, tx81z::open_receive_screen);
    bind_key(kKeyF10, exit_handler);
    bind_key(kKeyEsc, exit_handler);
    for (int key : {kKeyEsc, kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF10}) turn_key_on(key);
    wait_point(250000);
  }
}

void program_exit(int status) {
  status = std::max(status, program.lowest_exit_status);
  screen::normal_colour();
  close_midi_port();
  platform::pc().screen().locate(24, 1);
  platform::pc().present();
  throw ProgramExit{status};
}

void run_with_disk_error_handler(void (*body)()) {
  void (*next)() = body;
  for (;;) {
    try {
      try {
        next();
        program_exit(0);
      } catch (const platform::DiskError& error) {
        disk_error_handler(error.code);
      }
    } catch (const ContinueAtMainMenu&) {
      next = main_menu_loop;
    } catch (const ContinueAtSendScreen&) {
      next = send_screen_then_main_menu;
    }
  }
}

int program_start(const std::string& command_line_text) {
  try {
    reset_program_state();
    define_user_keys();
    if (open_midi_port(kMpuBasePort, kMpuInterruptLine) == 0) {
      program.pending_message = "MPU co-processor NOT FOUND";
      program.mpu_present = false;
    } else {
      send_command(kEnterUartMode);
      select_buffered_receive();
      program.mpu_present = true;
      tx81z::presence_probe();
    }
    if (program.mpu_present) {
      CommandLineWords words = split_command_line(command_line_text, kMaxCommandLineWords);
      if (words.count >= 1 && words.word[1] == "S") {
        batch_words = words;
        run_with_disk_error_handler(batch_send_mode);
      }
      take_keys_typed_during_start_up();
    }
    screen::draw_title_screen();
    screen::draw_credit_box();
    screen::draw_main_menu();
    screen::show_pending_message();
    run_with_disk_error_handler(main_menu_loop);
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
}

}  // namespace control
