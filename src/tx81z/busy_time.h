// SPDX-License-Identifier: GPL-3.0-or-later
// How long the synthesizer is busy with a message it has taken, and the
// wait for the interface to let the last bytes out: the pacing every
// exchange keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "tx81z/bank_reader.h"

namespace tx81z {

// How long the synthesizer needs after taking a message of `kind`, counted
// from its last byte, before it takes the next one: storing a bank or
// another bulk dump, or acting on a parameter change. 0 for a request.
int64_t busy_us_after(MessageKind kind);

// Waits `us` microseconds without a busy core, serving check points. Before
// each sleep, `pass` (when given) is called; false from it ends the wait.
void wait_busy(int64_t us, const std::function<bool()>& pass = {});

// A message of `kind` has just left the interface, or leaves it at
// `last_byte_us` (monotonic) when that is given: the next message sent
// through hold_for_synthesizer() waits until its busy time has passed.
void note_taken_by_synthesizer(MessageKind kind, int64_t last_byte_us = -1);
// `sent` has just left the interface: its last whole message (a dump, a
// parameter change) is noted as note_taken_by_synthesizer() notes it. Bytes
// that end in a cut message note nothing.
void note_last_dump_sent(std::span<const uint8_t> sent);
// Waits, serving check points, until the synthesizer is done with the last
// message noted by note_taken_by_synthesizer(); at once when it is. Every
// message to the synthesizer goes through it: a bank, a request, the paced
// queue's messages (which it holds without waiting: synthesizer_free_at_us()).
// `pass` is served as wait_busy() serves it.
void hold_for_synthesizer(const std::function<bool()>& pass = {});
// The monotonic time from which the synthesizer takes the next message.
int64_t synthesizer_free_at_us();

// Waits until the bytes handed to the interface have left it, for no longer
// than two seconds; check points are served meanwhile.
void wait_until_sent();

}  // namespace tx81z
