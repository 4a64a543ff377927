// Asking the synthesizer for its System set-up and taking its answer.
#pragma once

#include <cstdint>
#include <vector>

namespace tx81z {

// After an answer's F0 has been taken: the dump from that F0 to its F7, the
// bytes taken as they arrive. A short silence, or more bytes than a set-up
// dump holds, ends it early; real-time bytes are left out.
std::vector<uint8_t> take_rest_of_setup_dump();

// Asks for the System set-up on `device` and waits up to `seconds` for the
// answer, as request_answer() does: the dump from F0 to F7 (the bytes it had
// when it broke off), or nothing when no answer began in time. The receive
// buffer is emptied afterwards.
std::vector<uint8_t> ask_system_setup(uint8_t device, float seconds);

}  // namespace tx81z
