// SPDX-License-Identifier: GPL-3.0-or-later
// The existence test: whether a file is there, asked before it is read or
// written over.
#pragma once

#include <string>

namespace runtime {

// Whether `file_name` can be opened for reading. A file that is not there
// gives false; any other failure of the open goes on as a DiskError, to the
// disk-error handler. While it runs, the existence-test mark is set.
bool existence_test(const std::string& file_name);

}  // namespace runtime
