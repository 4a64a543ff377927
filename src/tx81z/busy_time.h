// How long the synthesizer is busy with a message it has taken, and the
// wait for the interface to let the last bytes out: the pacing every
// exchange keeps.
#pragma once

#include <cstdint>
#include <functional>

#include "tx81z/bank_reader.h"

namespace tx81z {

// How long the synthesizer needs after taking a message of `kind`, counted
// from its last byte, before it takes the next one: storing a bank or
// another bulk dump, or acting on a parameter change. 0 for a request.
int64_t busy_us_after(MessageKind kind);

// Waits `us` microseconds without a busy core, serving check points. Before
// each sleep, `pass` (when given) is called; false from it ends the wait.
void wait_busy(int64_t us, const std::function<bool()>& pass = {});

// Waits until the bytes handed to the interface have left it, for no longer
// than two seconds; check points are served meanwhile.
void wait_until_sent();

}  // namespace tx81z
