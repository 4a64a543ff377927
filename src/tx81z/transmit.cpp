// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx81z/transmit.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "driver/mpu401_driver.h"
#include "platform/name_text.h"
#include "platform/platform.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"

namespace tx81z {

namespace {

constexpr const char* kSendingStatus = "Sending Data ...";
constexpr uint32_t kAllDataPauseTicks = 18;  // about 0.99 s of the 18.2 Hz timer

// An F7 below this position ends the first dump of an All-Data bank.
constexpr int64_t kPauseBeforePosition = static_cast<int64_t>(kAllDataThreshold);

// The pause after a bank dump: gives the synthesizer time to store it before
// the next dump comes. A keystroke ends it
// at once and is taken from the keyboard; keys that are on keep being served.
void all_data_pause() {
  // The pause is the synthesizer's: it begins once the first dump's last byte
  // has left the interface, not when it was handed to it.
  wait_until_sent();
  // Counted from the moment the pause begins rather than from the next tick
  // edge, so that it lasts the full 18 ticks wherever in a tick it starts.
  const int64_t pause_us =
      static_cast<int64_t>(kAllDataPauseTicks * 1e6 / platform::kTicksPerSecond + 0.5);
  wait_busy(pause_us, [] { return !runtime::read_keystroke(); });
}

}  // namespace

bool fits_dump_buffer(int64_t length) { return length <= static_cast<int64_t>(kDumpBufferSize); }

std::string too_long_to_send_message(const std::string& shown_name) {
  return shown_name + " is longer than " + std::to_string(kDumpBufferSize) + " bytes: not sent";
}

int64_t load_bank_file(platform::ReadFile& file) {
  const size_t got = file.read_at(0, dump_buffer.data(), dump_buffer.size());
  if (got < dump_buffer.size()) return static_cast<int64_t>(got);
  // A full buffer: whether the file goes on behind it.
  uint8_t next = 0;
  if (file.read_at(static_cast<int64_t>(got), &next, 1) == 0) return static_cast<int64_t>(got);
  return std::max(file.length(), static_cast<int64_t>(got) + 1);
}

void pause_between_dumps() {
  all_data_pause();
  driver::empty_receive_buffer();
}

std::string transmit_bank_file(int64_t byte_count, uint8_t device, ExchangeView& view) {
  view.show_status(kSendingStatus);
  driver::empty_receive_buffer();
  if (!fits_dump_buffer(byte_count)) {
    return too_long_to_send_message(platform::name_on_screen(runtime::program.file_name));
  }
  // Each dump's device byte carries the synthesizer's channel, whatever the
  // file holds; the file and the dump buffer keep theirs.
  const std::vector<uint8_t> out =
      addressed(std::span<const uint8_t>(dump_buffer.data(),
                                         static_cast<size_t>(std::max<int64_t>(byte_count, 0))),
                device);
  // A bank sent just before is still being stored: the synthesizer would
  // drop this one ("Midi Buffer Full").
  hold_for_synthesizer();
  for (int64_t position = 1; position <= byte_count; ++position) {
    const uint8_t x = out[static_cast<size_t>(position - 1)];
    driver::send_data_byte(x);
    if (x == kSysExEnd && position < kPauseBeforePosition && bank_kind.all_data) {
      pause_between_dumps();
    }
    runtime::check_point();
  }
  // A link that failed, on the way or before (an interface unplugged), took
  // the bytes to nowhere: row 25 says so on every send rather than the send
  // passing for done. The last bytes are let out first, so that a failure
  // while they go is told too.
  wait_until_sent();
  note_last_dump_sent(out);
  std::string notice = platform::pc().take_link_notice();
  if (std::string failure = platform::pc().link_failure(); !failure.empty()) notice = failure;
  return notice;
}

}  // namespace tx81z
