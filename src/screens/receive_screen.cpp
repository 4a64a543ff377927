// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/receive_screen.h"

#include <string>

#include "platform/files/dos_files.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/disk_errors.h"
#include "screens/file_prompt.h"
#include "screens/frame.h"
#include "screens/layout.h"
#include "tx81z/receive.h"

namespace screens {

namespace {

constexpr char kNoInterfaceMessage[] = "MPU-401 not found!";
constexpr char kPressAnyKey[] = "  Press any key to continue";
// After the disk-error message when the received bank could not be saved.
constexpr char kBankNotSavedNote[] = "Bank not saved";

struct KindChoice {
  tx81z::BankRequest request;
  const char* label;
};

constexpr KindChoice kVoiceBankChoice{tx81z::BankRequest::kVoice, "Voice Bank"};
constexpr KindChoice kPerformanceBankChoice{tx81z::BankRequest::kPerformance, "Performance Bank"};
constexpr KindChoice kAllDataBankChoice{tx81z::BankRequest::kAllData, "TX81Z All-DATA"};

void bind_receive_keys() {
  runtime::bind_key(runtime::kKeyF3, choose_voice_bank);
  runtime::bind_key(runtime::kKeyF4, choose_performance_bank);
  runtime::bind_key(runtime::kKeyF5, choose_all_data_bank);
  runtime::bind_key(runtime::kKeyF10, runtime::leave);
  runtime::bind_key(runtime::kKeyEsc, runtime::leave);
  for (int key :
       {runtime::kKeyEsc, runtime::kKeyF3, runtime::kKeyF4, runtime::kKeyF5, runtime::kKeyF10}) {
    runtime::turn_key_on(key);
  }
}

// What the Receive screen keeps between a receive and its return to the
// main menu.
struct ReceiveScreen {
  // What a bank just saved failed of its checks, for the main menu's row 25.
  std::string damage_note;
};

ReceiveScreen state;

// The message on row 25 when nothing could be saved; a key returns to the
// Receive screen.
void give_up(const std::string& reason) {
  runtime::program.pending_message = reason + kPressAnyKey;
  show_pending_message();
  runtime::wait_keystroke();
  draw_receive_screen();
}

void receive_bank(const KindChoice& kind) {
  tx81z::set_bank_kind(kind.request);

  if (!ask_bank_file_name(kind.label)) {
    clear_prompt_area();
    draw_receive_screen();
    return;
  }
  if (!runtime::program.mpu_present) {
    runtime::program.pending_message = kNoInterfaceMessage;
    runtime::program.screen_loop = false;
    return;
  }

  const tx81z::ReceiveResult result = tx81z::receive_bank(runtime::program.settings.device);
  if (!result.received) return give_up(result.failure);
  // A bank that could not be saved is told as lost, after the failure.
  try {
    tx81z::save_bank_file(runtime::program.file_name);
  } catch (const platform::DiskError& error) {
    disk_error_handler(error.code, kBankNotSavedNote);
    throw;
  }
  state.damage_note = result.damage;
  runtime::program.screen_loop = false;
}

}  // namespace

void open_receive_screen() {
  draw_receive_screen();
  runtime::screen_waiting_loop(bind_receive_keys);
  clear_prompt_area();
  draw_main_menu();
  // A bank saved although a dump failed its check is told on row 25.
  if (!state.damage_note.empty()) {
    runtime::program.pending_message = state.damage_note;
    state.damage_note.clear();
    show_pending_message();
  }
}

void reset_receive_screen() { state = {}; }

void choose_voice_bank() { receive_bank(kVoiceBankChoice); }
void choose_performance_bank() { receive_bank(kPerformanceBankChoice); }
void choose_all_data_bank() { receive_bank(kAllDataBankChoice); }

}  // namespace screens
