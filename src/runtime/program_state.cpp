#include "runtime/program_state.h"

namespace runtime {

ProgramState program;

void reset_program_state() {
  program = ProgramState{};
  program.blank_row_text = std::string(80, ' ');
}

}  // namespace runtime
