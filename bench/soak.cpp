// SPDX-License-Identifier: GPL-3.0-or-later
// Soak: 500 rounds of the whole program against the fast simulated TX81Z on
// the headless platform. Each round starts the program, receives a bank of
// one kind (Voice, Performance, All-Data in turn) over the bank file of the
// round before, sends a new bank of that kind from the send screen, and
// ends it with Esc. Every round checks that no byte was lost either way: the
// received file holds what the synthesizer's memory held, and its memory
// then holds what the sent file holds. Prints the heap in use and the
// resident size at the start, the middle and the end; built with
// AddressSanitizer its leak check runs at the exit.
//
//   soak [ROUNDS]

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sim/options.h"
#include "sim/sent_form.h"
#include "sim/sim_link.h"
#include "tx81z/formats.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

#ifdef SOAK_UNDER_ASAN
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// A small quarantine, so that freed memory is reused soon and the resident
// size can level off within the run.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
#else
#include <malloc.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kDefaultRounds = 500;
constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000000;
constexpr const char* kReceivedFile = "SOAK.TXZ";
constexpr const char* kSentFile = "NEXT.TXZ";
// Growth of the heap in use from the middle to the end that counts as not
// flat: a leak of a few bytes a round shows well above it.
constexpr size_t kFlatHeapBytes = 64 * 1024;

enum class Kind { kVoice, kPerformance, kAllData };
const char* const kKindNames[] = {"Voice", "Performance", "All-Data"};

size_t heap_in_use() {
#ifdef SOAK_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // large blocks are mapped on their own
#endif
}

size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

Bytes read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A dump of random data bytes with printable names, its checksum right.
Bytes random_dump(std::mt19937& random, Kind part) {
  const bool voice = part == Kind::kVoice;
  Bytes dump(voice ? tx81z::kVoiceDumpSize : tx81z::kPerformanceDumpSize);
  const auto header = tx81z::canonical_header(voice);
  std::copy(header.begin(), header.end(), dump.begin());
  std::uniform_int_distribution<int> data_byte(0, 0x7F), letter(' ', '~');
  for (size_t i = header.size(); i < dump.size() - 2; ++i) {
    dump[i] = static_cast<uint8_t>(data_byte(random));
  }
  const int names = voice ? tx81z::kVoiceCount : tx81z::kPerformanceRecordsInDump;
  for (int n = 1; n <= names; ++n) {
    const size_t at =
        voice ? tx81z::voice_name_offset(n) : tx81z::performance_name_offset(n, false);
    for (size_t c = 0; c < tx81z::kNameLength; ++c)
      dump[at + c] = static_cast<uint8_t>(letter(random));
  }
  dump[dump.size() - 2] = tx81z::bulk_checksum(dump);
  dump.back() = tx81z::kSysExEnd;
  return dump;
}

Bytes random_bank(std::mt19937& random, Kind kind) {
  if (kind != Kind::kAllData) return random_dump(random, kind);
  Bytes bank = random_dump(random, Kind::kVoice);
  const Bytes performances = random_dump(random, Kind::kPerformance);
  bank.insert(bank.end(), performances.begin(), performances.end());
  return bank;
}

// What the synthesizer's memory holds of a kind, as a bank file of it.
Bytes memory_as_bank(const sim::SimulatedTx81z& synth, Kind kind) {
  if (kind == Kind::kPerformance) return synth.performance_bank_dump();
  Bytes bank = synth.voice_bank_dump();
  if (kind == Kind::kAllData) {
    const Bytes performances = synth.performance_bank_dump();
    bank.insert(bank.end(), performances.begin(), performances.end());
  }
  return bank;
}

struct Figures {
  size_t heap = 0;
  size_t resident = 0;
};

Figures measure() { return {heap_in_use(), resident_bytes()}; }

void print_figures(const char* when, int round, const Figures& f) {
  std::printf("%-7s round %3d: heap in use %8zu bytes, resident %6zu KiB\n", when, round, f.heap,
              f.resident / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  if (rounds < 2) {
    std::fprintf(stderr, "usage: soak [ROUNDS of 2 or more]\n");
    return 2;
  }
  char pattern[] = "/tmp/patchferry-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const std::filesystem::path old_dir = std::filesystem::current_path();
  std::filesystem::current_path(pattern);

  int failures = 0;
  size_t bytes_checked = 0;
  Figures start, middle, end;
  {
    platform::HeadlessPlatform pc;
    pc.set_stall_limit_us(INT64_MAX / 2);
    sim::Options options;
    std::string error;
    sim::parse_options("fast", options, error);
    pc.attach_link(sim::make_link(options, pc.clock()));
    sim::SimulatedTx81z& synth = dynamic_cast<sim::SimLink&>(*pc.link()).model();
    platform::install_platform(&pc);
    std::mt19937 random(81);

    for (int round = 1; round <= rounds; ++round) {
      const Kind kind = static_cast<Kind>((round - 1) % 3);
      const Bytes expected_received = memory_as_bank(synth, kind);
      const Bytes to_send = random_bank(random, kind);
      write_file(kSentFile, to_send);
      const bool old_file = std::filesystem::exists(kReceivedFile);

      // Keys a little apart, each after the screen it is meant for is up.
      int64_t at = pc.fake_clock().monotonic_us() + kSecond;  // after the presence probe
      auto press = [&](platform::PcKey key) { pc.keys().press(key, at += 100 * kMs); };
      auto type = [&](const std::string& text) { pc.keys().type(text, true, at += 100 * kMs); };
      press(platform::function_key(4));
      press(platform::function_key(3 + static_cast<int>(kind)));
      type("SOAK.TXZ");
      if (old_file) type("Y");
      at += 4 * kSecond;  // an All-Data bank comes in at the wire rate in about 2.1 seconds
      press(platform::function_key(3));
      type(kSentFile);
      press(platform::function_key(3));
      at += 5 * kSecond;  // an All-Data bank goes out in about 3.1 seconds
      press(platform::kEscKey);

      const int status = app::program_start("", {});
      pc.keys().clear();
      // The model records every byte it was sent, for tests; that record is
      // the simulator's, not the program's, and would grow by 16 bytes for
      // each byte sent.
      synth.clear_received();
      const Bytes received = read_file(kReceivedFile);
      const Bytes memory = memory_as_bank(synth, kind);
      bytes_checked += received.size() + memory.size();
      // The synthesizer keeps only part of a record and fills in the rest.
      const Bytes kept = sim::kept_form(to_send);
      if (status != 0 || received != expected_received || memory != kept) {
        ++failures;
        std::printf("round %d (%s): exit %d, received %s (%zu bytes), sent %s\n", round,
                    kKindNames[static_cast<int>(kind)], status,
                    received == expected_received ? "whole" : "NOT AS HELD", received.size(),
                    memory == kept ? "whole" : "NOT AS FILED");
      }
      if (round == 1) start = measure();
      if (round == rounds / 2) middle = measure();
      if (round == rounds) end = measure();
    }
    platform::install_platform(nullptr);
  }
  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(pattern);

  std::printf(
      "soak: %d rounds (Voice, Performance and All-Data banks in turn), %zu bytes checked\n",
      rounds, bytes_checked);
  print_figures("start", 1, start);
  print_figures("middle", rounds / 2, middle);
  print_figures("end", rounds, end);
  const long long growth = static_cast<long long>(end.heap) - static_cast<long long>(middle.heap);
  const bool flat = growth <= static_cast<long long>(kFlatHeapBytes);
  std::printf(
      "rounds with a byte lost: %d; heap growth from the middle to the end: %lld bytes (%s)\n",
      failures, growth, flat ? "flat" : "GROWING");
  return failures == 0 && flat ? 0 : 1;
}
