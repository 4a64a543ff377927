// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <string>
#include <utility>

#include "app/batch_send.h"
#include "app/interface.h"
#include "driver/mpu401_driver.h"
#include "platform/files/dos_files.h"
#include "platform/platform.h"
#include "platform/terminal/key_decoder.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_exit.h"
#include "runtime/program_state.h"
#include "screens/directory_browser.h"
#include "screens/disk_errors.h"
#include "screens/frame.h"
#include "screens/help_screen.h"
#include "screens/receive_screen.h"
#include "screens/send_screen.h"
#include "tx81z/formats.h"
#include "tx81z/presence_probe.h"

namespace app {

namespace {

// Long enough for the terminal to tell an Esc typed alone from the start of
// another key's sequence.
constexpr int64_t kLoneEscSettleUs = platform::kEscapeTimeoutUs + 5000;

void exit_handler() { runtime::program_exit(0); }

// Keys pressed while start-up ran found every trap off: they are ordinary
// keystrokes and wait in the type-ahead buffer. A terminal gives keys only
// once the full screen is taken, so they are taken in here, before anything
// is drawn or any key turned on. An Esc typed last, which the terminal cannot
// yet tell from the start of another key, is given its time to be told; with
// nothing undecided there is nothing to wait for.
void take_keys_typed_during_start_up() {
  platform::Platform& pc = platform::pc();
  pc.enter_full_screen();
  runtime::check_point();
  const int64_t until = pc.clock().monotonic_us() + kLoneEscSettleUs;
  for (int64_t now = pc.clock().monotonic_us(); now < until && pc.keys_undecided();
       now = pc.clock().monotonic_us()) {
    pc.idle(until - now);
    runtime::check_point();
  }
  runtime::check_point();  // keys the last look told apart
}

void send_screen_then_main_menu() {
  screens::open_send_screen();
  main_menu_loop();
}

}  // namespace

void main_menu_loop() {
  for (;;) {
    runtime::bind_key(runtime::kKeyF1, screens::help_screen);
    runtime::bind_key(runtime::kKeyF2, screens::open_directory_browser);
    runtime::bind_key(runtime::kKeyF3, screens::open_send_screen);
    runtime::bind_key(runtime::kKeyF4, screens::open_receive_screen);
    runtime::bind_key(runtime::kKeyF10, exit_handler);
    runtime::bind_key(runtime::kKeyEsc, exit_handler);
    for (int key : {runtime::kKeyEsc, runtime::kKeyF1, runtime::kKeyF2, runtime::kKeyF3,
                    runtime::kKeyF4, runtime::kKeyF10}) {
      runtime::turn_key_on(key);
    }
    runtime::wait_point(250000);
  }
}

void run_with_disk_error_handler(void (*body)()) {
  void (*next)() = body;
  for (;;) {
    try {
      try {
        next();
        runtime::program_exit(0);
      } catch (const platform::DiskError& error) {
        screens::disk_error_handler(error.code);
      }
    } catch (const runtime::ContinueAtMainMenu&) {
      next = main_menu_loop;
    } catch (const runtime::ContinueAtSendScreen&) {
      next = send_screen_then_main_menu;
    }
  }
}

void reset_program() {
  runtime::reset_program_state();
  runtime::define_user_keys();
  driver::reset_driver_state_for_tests();
  tx81z::exchange = {};
  batch_send = {};
  screens::reset_send_screen();
  screens::reset_receive_screen();
  screens::reset_directory_listing();
}

int program_start(const std::string& command_line_text, runtime::Settings settings) {
  try {
    runtime::reset_program_state();
    runtime::program.settings = settings;
    runtime::define_user_keys();
    const InterfaceOpened interface = open_interface();
    if (!interface.present) {
      runtime::program.pending_message = "MPU co-processor NOT FOUND";
    } else {
      if (std::string told = tx81z::presence_probe(runtime::program.settings.device);
          !told.empty()) {
        runtime::program.pending_message = std::move(told);
      }
      // The interface's refusal is the cause of anything the probe found.
      if (!interface.uart_mode) runtime::program.pending_message = driver::command_failure();
    }
    if (runtime::program.mpu_present) {
      CommandLineWords words = split_command_line(command_line_text, kMaxCommandLineWords);
      if (words.count >= 1 && words.word[1] == "S") {
        batch_send.words = words;
        run_with_disk_error_handler(batch_send_mode);
      }
      take_keys_typed_during_start_up();
    }
    screens::draw_title_screen();
    screens::draw_credit_box();
    screens::draw_main_menu();
    screens::show_pending_message();
    run_with_disk_error_handler(main_menu_loop);
  } catch (const runtime::ProgramExit& exit) {
    return exit.status;
  }
}

}  // namespace app
