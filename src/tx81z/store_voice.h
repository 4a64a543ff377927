// SPDX-License-Identifier: GPL-3.0-or-later
// Storing one voice into one internal slot of the synthesizer, without
// sending a whole bank: its System set-up read for memory protect and the
// program change switch, its program change table and Voice bank read,
// the slot selected by a program change (through a table entry that holds
// it, or entry 0 set to it and put back), PLAY pressed first, the voice sent
// to the edit buffer, STORE and YES pressed by remote switch, every step
// through the paced queue. A check after the selection and after the voice
// stops the sequence before STORE when the synthesizer's answer is not the
// one expected; after STORE the Voice bank and the table are read back and
// compared.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tx81z/formats.h"
#include "tx81z/paced_queue.h"

namespace tx81z {

// An internal voice named as the synthesizer's display names it: I01-I32
// (I7 and i07 too); nothing for any other text.
std::optional<int> parse_internal_slot(std::string_view text);
// "I07".
std::string internal_slot_name(int slot);

// The steps of a store, in their order.
enum class StoreStep {
  kSystemSetup,         // reading the System set-up
  kProgramChangeTable,  // reading the program change table
  kVoiceBank,           // reading the Voice bank before
  kSelect,              // the program change that selects the slot, checked
  kEditBuffer,          // the voice sent to the edit buffer, checked
  kStore,               // STORE and YES
  kReadBack,            // the Voice bank read back and compared
  kTableReadBack,       // the program change table read back and compared
};

// What a step does, as a line tells it: "reading the System set-up".
const char* store_step_text(StoreStep step);

struct StoreResult {
  enum class End {
    kVerified,       // stored; the slot holds the voice, nothing else changed
    kStopped,        // stopped before STORE at `step`: nothing was stored
    kNotVerified,    // stored, but the read-back found `problem`
    kMemoryProtect,  // refused: memory protect is on
  };
  End end = End::kStopped;
  StoreStep step = StoreStep::kSystemSetup;  // where it stopped or what found the problem
  std::string problem;                       // why, in a sentence's words
  int program = -1;                          // the program change that selected the slot
  bool table_changed = false;                // entry 0 was set for the selection and put back
};

// Stores `record` (a 128-byte voice record) into internal slot `slot`
// (1-32) of the synthesizer on `device` (0-15), telling `on_step` as each
// step begins. Nothing is stored when a step before STORE goes wrong, and
// the table entry changed for the selection is put back before any check.
StoreResult store_voice(std::span<const uint8_t, kVoiceRecordSize> record, int slot, uint8_t device,
                        const std::function<void(StoreStep)>& on_step = {},
                        const PacingSettings& pacing = {});

}  // namespace tx81z
