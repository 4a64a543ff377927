// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/program_state.h"

namespace runtime {

ProgramState program;

void reset_program_state() { program = {}; }

}  // namespace runtime
