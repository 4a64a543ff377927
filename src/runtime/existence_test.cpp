// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/existence_test.h"

#include "platform/files/dos_files.h"
#include "runtime/program_state.h"

namespace runtime {

bool existence_test(const std::string& file_name) {
  program.existence_test_mark = true;
  program.file_exists = true;
  platform::ReadFile file;
  try {
    file = platform::ReadFile(file_name);
  } catch (const platform::DiskError& error) {
    if (error.code != platform::dos_error::kFileNotFound) {
      program.existence_test_mark = false;  // the test is over, whoever handles the error
      throw;
    }
    program.file_exists = false;  // not there: the answer, not a failure
  }
  file.close();
  program.existence_test_mark = false;
  return program.file_exists;
}

}  // namespace runtime
