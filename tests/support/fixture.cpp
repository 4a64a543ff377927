// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/batch_send.h"
#include "app/startup.h"
#include "driver/mpu401_driver.h"
#include "runtime/flow.h"
#include "runtime/keys.h"
#include "runtime/program_state.h"
#include "screens/directory_browser.h"
#include "screens/send_screen.h"
#include "sim/sim_link.h"
#include "tx81z/formats.h"
#include "tx81z/read_back.h"

namespace test_support {

// The directory change comes before install(), so the program's reset already runs inside the new
// temporary directory.
void ProgramTest::SetUp() {
  // mkdtemp() overwrites the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/patchferry-test-XXXXXX";
  char* dir = mkdtemp(pattern);
  ASSERT_NE(dir, nullptr);
  temp_dir_ = dir;
  old_dir_ = std::filesystem::current_path().string();
  std::filesystem::current_path(temp_dir_);
  install();
}

// Order matters: the port closes while its platform is still installed, the global pointer is
// cleared before the object dies, and the old directory is restored before the temporary one is
// deleted.
void ProgramTest::TearDown() {
  driver::close_midi_port();
  platform::install_platform(nullptr);
  platform_.reset();
  std::filesystem::current_path(old_dir_);
  std::error_code ignored;
  std::filesystem::remove_all(temp_dir_, ignored);
}

// An earlier platform is destroyed here, so references from previous calls dangle. Its MIDI port
// is closed first, while that platform still exists.
platform::HeadlessPlatform& ProgramTest::install(std::unique_ptr<platform::MidiLink> link) {
  if (platform_) driver::close_midi_port();
  platform_ = std::make_unique<platform::HeadlessPlatform>(std::move(link));
  platform::install_platform(platform_.get());
  // Each part's state back to program start, one reset a part.
  app::reset_program();
  return *platform_;
}

// The platform is installed without a link first because the simulator needs the new platform's
// clock. A bad option string fails the test but does not stop this function.
platform::HeadlessPlatform& ProgramTest::install_sim(const std::string& options) {
  install();
  sim::Options sim_options;
  std::string error;
  EXPECT_TRUE(sim::parse_options(options, sim_options, error)) << error;
  platform_->attach_link(sim::make_link(sim_options, platform_->clock()));
  return *platform_;
}

void ProgramTest::open_port() {
  ASSERT_EQ(driver::open_midi_port(0x330, 2), 1);
  driver::send_command(0x3F);
  driver::select_buffered_receive();
  runtime::program.mpu_present = true;
}

// The directory itself stays, since it is the current directory.
void ProgramTest::empty_temp_dir() const {
  for (const auto& entry : std::filesystem::directory_iterator(temp_dir_)) {
    std::filesystem::remove_all(entry.path());
  }
}

sim::SimulatedTx81z& ProgramTest::synthesizer() {
  // The reference cast throws std::bad_cast if the attached link is of another type.
  return dynamic_cast<sim::SimLink&>(*platform_->link()).model();
}

void ProgramTest::let_the_wire_finish() {
  // The limit of 100 byte times ends the wait even if output never drains.
  for (int i = 0; i < 100 && platform_->card()->output_waiting(); ++i) {
    platform_->fake_clock().advance_us(platform::kWireByteUs);
    platform_->service_midi();
  }
}

int ProgramTest::run_program(const std::string& command_line) {
  return app::program_start(command_line, runtime::program.settings);
}

// Exceptions other than ProgramExit that get past the handler reach the test.
int ProgramTest::run_guarded(void (*body)()) {
  try {
    app::run_with_disk_error_handler(body);
  } catch (const runtime::ProgramExit& exit) {
    return exit.status;
  }
}

std::string ProgramTest::row(int r, int first, int last) const {
  return platform_->screen().text(r, first, last);
}

uint8_t ProgramTest::attr(int r, int c) const { return platform_->screen().at(r, c).attr; }

// Both end columns are included; a range with first > last yields true.
bool ProgramTest::coloured(int r, int first, int last, int f, int b) const {
  for (int c = first; c <= last; ++c) {
    if (fg(r, c) != f || bg(r, c) != b) return false;
  }
  return true;
}

std::string ProgramTest::screen_dump() const {
  std::string out;
  for (int r = 1; r <= platform::kRows; ++r) {
    char label[8];
    // Row 7 gives " 7|" and row 25 "25|", keeping the rows aligned.
    snprintf(label, sizeof label, "%2d|", r);
    out += label + row(r) + "|\n";
  }
  return out;
}

// A relative name lands in the temporary directory; existing contents are replaced.
void ProgramTest::write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, just like an empty file; file_exists() tells
// a missing one apart.
std::vector<uint8_t> ProgramTest::read_file(const std::string& name) const {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directories count as existing too.
bool ProgramTest::file_exists(const std::string& name) const {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

}  // namespace test_support
