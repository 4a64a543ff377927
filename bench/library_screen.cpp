// SPDX-License-Identifier: GPL-3.0-or-later
// The library screen's figures for one collection, measured on the real
// screen code over the headless platform (no terminal to write to): the
// time from opening the screen until the whole collection is on it, sorted;
// the time from one keystroke of filtering to the screen drawn again; and
// the peak resident memory. bench/library_screen.py runs it.
//
//   library_screen DIR

#include "screens/library_screen.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_resident_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library_screen DIR\n");
    return 2;
  }
  platform::HeadlessPlatform pc;
  platform::install_platform(&pc);
  app::reset_program();
  const long before_kib = peak_resident_kib();

  screens::LibraryScreenOptions options;
  options.paths = {argv[1]};
  options.synthesizer = false;
  screens::LibraryScreen screen(options);
  const Clock::time_point opened = Clock::now();
  screen.open();
  // As the screen's loop does between keys, without its sleep.
  while (screen.take_found()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double on_screen_ms = ms_since(opened);
  const size_t voices = screen.rows_shown();

  // Keystrokes of filtering, each until the screen is drawn again: a first
  // letter over the whole list, letters that narrow it, letters taken
  // back, and a letter after the list was emptied with Ctrl+U.
  struct Stroke {
    const char* what;
    platform::PcKey key;
  };
  const platform::PcKey ctrl_u{0x16, 0x15, platform::kCtrlKey};
  const std::vector<Stroke> strokes = {
      {"first letter (B)", platform::character_key('B')},
      {"second letter (R)", platform::character_key('R')},
      {"third letter (A)", platform::character_key('A')},
      {"Backspace", platform::kBackspaceKey},
      {"Backspace", platform::kBackspaceKey},
      {"Backspace", platform::kBackspaceKey},
      {"Ctrl+U, none left", ctrl_u},
      {"a letter again (P)", platform::character_key('P')},
  };
  std::printf("voices %zu\n", voices);
  std::printf("on_screen_sorted_ms %.1f\n", on_screen_ms);
  double slowest = 0;
  for (const Stroke& s : strokes) {
    const Clock::time_point start = Clock::now();
    screen.typed(s.key);
    const double ms = ms_since(start);
    slowest = std::max(slowest, ms);
    std::printf("keystroke_ms %.2f %s (%zu shown)\n", ms, s.what, screen.rows_shown());
  }
  std::printf("slowest_keystroke_ms %.2f\n", slowest);
  std::printf("peak_resident_mib %.1f\n", static_cast<double>(peak_resident_kib()) / 1024.0);
  std::printf("resident_at_start_mib %.1f\n", static_cast<double>(before_kib) / 1024.0);
  screen.close();
  platform::install_platform(nullptr);
  return 0;
}
