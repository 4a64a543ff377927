#include "tx81z/receive.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/disk_errors.h"
#include "control/keys.h"
#include "control/program_state.h"
#include "midi/mpu401_driver.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "screen/frame.h"
#include "tx81z/deadline.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

constexpr int kPromptRow = 23;
constexpr float kStartWaitSeconds = 2.0f;
// Once a dump has begun, this long without a byte means it has broken off.
constexpr float kSilenceWaitSeconds = 2.0f;
// How long one pass of a wait may sleep when nothing has arrived.
constexpr int64_t kPassSleepUs = 2000;
constexpr uint8_t kBlank = 0x20;
constexpr int16_t kRealTimeFirst = 0xF8;  // F8-FF: real-time messages of one byte

constexpr size_t kNameStemLength = 7;
constexpr char kDefaultExtension[] = ".TXZ";
constexpr char kDirectorySeparators[] = "/\\";

constexpr char kOverwriteQuestion[] = " already exists on file... Overwrite it? (Y/N) ";
constexpr char kNoInterfaceMessage[] = "MPU-401 not found!";
constexpr char kNotRespondingMessage[] = "TX81Z not Responding... ";
constexpr char kPressAnyKey[] = "  Press any key to continue";
// After the disk-error message when the received bank could not be saved.
constexpr char kBankNotSavedNote[] = "Bank not saved";

struct KindChoice {
  bool voice;
  bool performance;
  bool all_data;
  int dumps;
  const char* label;
};

constexpr KindChoice kVoiceBankChoice{true, false, false, 1, "Voice Bank"};
constexpr KindChoice kPerformanceBankChoice{false, true, false, 1, "Performance Bank"};
constexpr KindChoice kAllDataBankChoice{true, false, true, 2, "TX81Z All-DATA"};

// How a dump being received ended.
enum class DumpEnd { kComplete, kTimedOut, kTooLong };

size_t store_position = 0;
size_t received_count = 0;

void bind_receive_keys() {
  control::bind_key(control::kKeyF3, choose_voice_bank);
  control::bind_key(control::kKeyF4, choose_performance_bank);
  control::bind_key(control::kKeyF5, choose_all_data_bank);
  control::bind_key(control::kKeyF10, control::leave);
  control::bind_key(control::kKeyEsc, control::leave);
  for (int key :
       {control::kKeyEsc, control::kKeyF3, control::kKeyF4, control::kKeyF5, control::kKeyF10}) {
    control::turn_key_on(key);
  }
}

// Prints `text` from row 23, column 1, going on at column 1 of the next row
// where it passes column 80, as console output does; the cursor ends just
// after it. A long file name thus leaves room to answer the question.
void print_wrapped_from_prompt_row(const std::string& text) {
  const size_t width = platform::kCols;
  for (size_t i = 0; i < text.size(); i += width) {
    screen::print_at(kPromptRow + static_cast<int>(i / width), 1, text.substr(i, width));
  }
  platform::pc().screen().locate(kPromptRow + static_cast<int>(text.size() / width),
                                 static_cast<int>(text.size() % width) + 1);
}

// Asks for the file name until one is given and may be written. False when
// the entry was empty.
bool ask_file_name(const char* label) {
  for (;;) {
    control::keys_off();
    screen::clear_prompt_area();
    const std::string prompt = std::string("Enter ") + label + " File Name :";
    screen::print_at(kPromptRow, 1, prompt);
    platform::pc().screen().locate(kPromptRow, static_cast<int>(prompt.size()) + 1);
    control::flush_keyboard();
    std::string name = screen::read_entry();
    control::program.file_name = name;
    if (name.empty()) return false;
    name = with_default_extension(name);
    control::program.file_name = name;
    if (!control::existence_test(name)) return true;
    for (;;) {
      print_wrapped_from_prompt_row(platform::name_on_screen(name) + kOverwriteQuestion);
      control::flush_keyboard();
      const std::string answer = screen::read_entry();
      if (answer == "Y" || answer == "y") return true;
      if (answer == "N" || answer == "n") break;
    }
  }
}

// Waits for the F0 that begins the answer to a request.
bool wait_for_start(int16_t& last_byte) {
  const Deadline deadline = deadline_after(kStartWaitSeconds);
  bool waiting_for_start = true;
  for (;;) {
    last_byte = take_received_byte();
    if (last_byte == kSysExStart) waiting_for_start = false;
    if (deadline_passed(deadline)) return false;
    if (!waiting_for_start) return true;
    if (last_byte < 0) control::wait_point(kPassSleepUs);
  }
}

// Stores a dump from its F0 (in `last_byte`) to its F7 behind what is
// already in the dump buffer. The silence wait starts when the driver first
// has nothing, so a long dump taken without a pause is never cut short.
// Real-time bytes (clock, active sensing) may come between any two bytes of
// the dump: they are neither stored nor taken as a sign of life.
DumpEnd store_dump(int16_t last_byte) {
  Deadline silence;
  bool silent = false;
  for (;;) {
    if (last_byte < 0 || last_byte >= kRealTimeFirst) {
      if (!silent) {
        silence = deadline_after(kSilenceWaitSeconds);
        silent = true;
      } else if (deadline_passed(silence)) {
        return DumpEnd::kTimedOut;
      } else if (last_byte < 0) {
        control::wait_point(kPassSleepUs);
      }
      last_byte = take_received_byte();
      continue;
    }
    silent = false;
    if (store_position >= dump_buffer.size()) return DumpEnd::kTooLong;
    dump_buffer[store_position++] = static_cast<uint8_t>(last_byte);
    ++received_count;
    if (last_byte == kSysExEnd) return DumpEnd::kComplete;
    last_byte = take_received_byte();
  }
}

// Why nothing was saved when a dump overran the dump buffer.
std::string too_long_message() {
  return "TX81Z sent more than " + std::to_string(kDumpBufferSize) + " bytes... Not saved ";
}

// Why nothing was saved when the first dump was too short to take its
// canonical header: written over it, the header would leave a file that
// looks like a bank but holds no whole message.
constexpr char kTooShortMessage[] = "TX81Z sent a dump too short for a bank... Not saved ";

// The message on row 25 when nothing could be saved; a key returns to the
// Receive screen.
void give_up(const std::string& message) {
  empty_receive_buffer();
  // A MIDI link that failed, meanwhile or before, is the better reason to
  // give, on every receive over it.
  std::string reason = platform::pc().take_link_notice();
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) reason = failure;
  if (reason.empty()) reason = message;
  control::program.pending_message = reason + kPressAnyKey;
  screen::show_pending_message();
  control::wait_keystroke();
  screen::draw_receive_screen();
}

// Writes the received bytes under the file name with the kind's canonical
// header. The old file, if any, is replaced only once the new one is
// complete.
void save_bank_file() {
  if (bank_kind.all_data) bank_kind.voice = true;
  platform::ReplaceFile file(control::program.file_name);
  file.write(dump_buffer.data(), received_count);
  std::span<const uint8_t> header = canonical_header(bank_kind.voice);
  file.write_at(0, header.data(), header.size());
  file.commit();
}

void receive_bank(const KindChoice& kind) {
  bank_kind.voice = kind.voice;
  bank_kind.performance = kind.performance;
  bank_kind.all_data = kind.all_data;
  bank_kind.dumps_expected = kind.dumps;

  if (!ask_file_name(kind.label)) {
    screen::clear_prompt_area();
    screen::draw_receive_screen();
    return;
  }
  if (!control::program.mpu_present) {
    control::program.pending_message = kNoInterfaceMessage;
    control::program.screen_loop = false;
    return;
  }

  dump_buffer.fill(kBlank);
  store_position = 0;
  received_count = 0;
  size_t first_dump_length = 0;
  for (;;) {
    empty_receive_buffer();
    for (uint8_t byte : request_for(bank_kind.voice)) send_data_byte(byte);
    int16_t last_byte = -1;
    if (!wait_for_start(last_byte)) return give_up(kNotRespondingMessage);
    const DumpEnd end = store_dump(last_byte);
    if (end == DumpEnd::kTimedOut) return give_up(kNotRespondingMessage);
    if (end == DumpEnd::kTooLong) return give_up(too_long_message());
    if (first_dump_length == 0) first_dump_length = store_position;
    if (--bank_kind.dumps_expected > 0) {
      bank_kind.performance = true;
      bank_kind.voice = false;
      continue;
    }
    break;
  }
  // The header plus at least the F7 that ends the message.
  const bool voice_header = bank_kind.voice || bank_kind.all_data;
  if (first_dump_length < canonical_header(voice_header).size() + 1) {
    return give_up(kTooShortMessage);
  }
  // A bank that could not be saved is told as lost, after the failure.
  try {
    save_bank_file();
  } catch (const platform::DiskError& error) {
    control::disk_error_handler(error.code, kBankNotSavedNote);
    throw;
  }
  control::program.screen_loop = false;
}

}  // namespace

std::string with_default_extension(const std::string& typed) {
  const size_t last_start = typed.find_last_of(kDirectorySeparators) + 1;  // npos + 1 is 0
  const std::string_view last = std::string_view(typed).substr(last_start);
  if (last.empty()) {
    throw platform::DiskError(platform::dos_error::kBadFileName, EINVAL, typed);
  }
  if (last.find('.') != std::string_view::npos) return typed;
  // The cut counts characters, so that it never splits one in two.
  size_t stem_end = 0;
  for (size_t characters = 0; stem_end < last.size() && characters < kNameStemLength;
       ++characters) {
    platform::take_utf8_character(last, stem_end);
  }
  return typed.substr(0, last_start) + std::string(last.substr(0, stem_end)) + kDefaultExtension;
}

void open_receive_screen() {
  screen::draw_receive_screen();
  control::screen_waiting_loop(bind_receive_keys);
  screen::clear_prompt_area();
  screen::draw_main_menu();
}

void choose_voice_bank() { receive_bank(kVoiceBankChoice); }
void choose_performance_bank() { receive_bank(kPerformanceBankChoice); }
void choose_all_data_bank() { receive_bank(kAllDataBankChoice); }

}  // namespace tx81z
