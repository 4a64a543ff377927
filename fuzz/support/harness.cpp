// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/harness.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/startup.h"
#include "driver/mpu401_driver.h"
#include "platform/files/dos_files.h"
#include "platform/platform.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "sim/options.h"
#include "sim/sim_link.h"
#include "tx81z/formats.h"

namespace fuzz_support {

namespace {

// Fake time after which a program still waiting for keys counts as hung:
// every script ends long before it.
constexpr int64_t kStallLimitUs = 1000 * kSecond;

// Borrowed from the live Session, which sets it in its constructor and clears it in its
// destructor, so fail() can print the screen without being handed a platform.
platform::HeadlessPlatform* active_platform = nullptr;

std::string& scratch_directory() {
  static std::string dir;
  return dir;
}

}  // namespace

void enter_scratch_directory() {
  std::string& dir = scratch_directory();
  if (dir.empty()) {
    char pattern[] = "/tmp/patchferry-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("no scratch directory");
    dir = pattern;
    // Registered after the static string was constructed, so this runs before that string is
    // destroyed and can still read the path. Error codes replace exceptions here, and the process
    // leaves the directory before removing it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path("/", ignored);
      std::filesystem::remove_all(scratch_directory(), ignored);
    });
  }
  std::error_code ignored;
  // Done on every call, in case the last input changed directory. This overload throws, so a
  // failure stops here before anything is emptied.
  std::filesystem::current_path(dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

Session::Session(std::unique_ptr<platform::MidiLink> link)
    : platform_(std::make_unique<platform::HeadlessPlatform>(std::move(link))) {
  // A wait for keys beyond this fake time, 1000 s, ends in the HeadlessStall that run_guarded and
  // run_program report as a failure.
  platform_->set_stall_limit_us(kStallLimitUs);
  active_platform = platform_.get();
  driver::reset_driver_state_for_tests();
  platform::install_platform(platform_.get());
  platform::set_fault_injector(nullptr);
  runtime::reset_program_state();
  runtime::define_user_keys();
  tx81z::exchange = {};
}

Session::~Session() {
  // The port closes while the platform is still installed, and both global pointers to the
  // platform are cleared before reset() destroys it.
  driver::close_midi_port();
  platform::set_fault_injector(nullptr);
  platform::install_platform(nullptr);
  active_platform = nullptr;
  platform_.reset();
}

void Session::attach_sim(const std::string& options) {
  sim::Options parsed;
  std::string error;
  if (!sim::parse_options(options, parsed, error)) fail("bad sim options: " + error);
  platform_->attach_link(sim::make_link(parsed, platform_->clock()));
}

void Session::open_port() {
  // Takes the same steps as app::open_interface, but an interface that does not answer fails the
  // input instead of being reported back.
  if (driver::open_midi_port(0x330, 2) != 1) fail("the MPU-401 did not answer");
  driver::send_command(0x3F);
  driver::select_buffered_receive();
  runtime::program.mpu_present = true;
}

int Session::run_guarded(void (*body)()) {
  try {
    app::run_with_disk_error_handler(body);
  } catch (const runtime::ProgramExit& exit) {
    return exit.status;
  } catch (const platform::HeadlessStall&) {
    fail("the program stopped answering its keys");
  }
}

int Session::run_program(const std::string& command_line) {
  try {
    return app::program_start(command_line, runtime::program.settings);
  } catch (const platform::HeadlessStall&) {
    fail("the program stopped answering its keys");
  }
}

void write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // One check covers a failed open as well as a failed write.
  if (!out) fail("cannot write " + name);
}

// A file that cannot be opened reads as empty; file_exists tells the two cases apart.
std::vector<uint8_t> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return ::lstat(name.c_str(), &st) == 0;
}

std::vector<std::string> directory_names() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(".")) {
    while (dirent* entry = ::readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  if (active_platform != nullptr) {
    std::fprintf(stderr, "the screen (fake time %.3f s):\n",
                 static_cast<double>(active_platform->fake_clock().monotonic_us()) / kSecond);
    for (int r = 1; r <= platform::kRows; ++r) {
      std::fprintf(stderr, "%2d|%s|\n", r, active_platform->screen().text(r).c_str());
    }
  }
  std::fflush(stderr);
  // abort skips the atexit handler, so the scratch directory and its files remain after a failure.
  std::abort();
}

}  // namespace fuzz_support
