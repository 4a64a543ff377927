// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated TX81Z's front panel: a voice stored by remote switches
// lands in the slot the program change selected, and a wrong step stores
// into another slot or nowhere, as on the synthesizer.
#include "sim/front_panel.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "sim/simulated_tx81z.h"
#include "tx81z/bank_builder.h"
#include "tx81z/formats.h"
#include "tx81z/kept_voice.h"
#include "tx81z/voice_edit.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kStepUs = 100000;  // more than the unit's busy time after each message

Bytes remote_switch(uint8_t number, bool press, uint8_t channel = 0) {
  return {0xF0, 0x43,   static_cast<uint8_t>(0x10 | channel),
          0x13, number, static_cast<uint8_t>(press ? 0x7F : 0x00),
          0xF7};
}
Bytes table_write(uint8_t program, int value, uint8_t channel = 0) {
  return {0xF0, 0x43,    static_cast<uint8_t>(0x10 | channel), 0x10,
          0x7F, program, static_cast<uint8_t>(value >> 7),     static_cast<uint8_t>(value & 0x7F),
          0xF7};
}
Bytes program_change(uint8_t program, uint8_t channel = 0) {
  return {static_cast<uint8_t>(0xC0 | channel), program};
}

// A voice record of the unit's own bank (I20), renamed, as a file holds it.
Bytes record_to_store(const SimulatedTx81z& synth) {
  const Bytes bank = synth.voice_bank_dump();
  Bytes record(bank.begin() + 6 + 19 * 128, bank.begin() + 6 + 20 * 128);
  const std::string name = "STORED    ";
  std::copy(name.begin(), name.end(), record.begin() + tx81z::kVoiceNameOffset);
  return record;
}

tx81z::KeptVoiceBytes kept_slot(const Bytes& bank, int slot) {
  return tx81z::voice_as_kept(
      std::span(bank).subspan(6 + static_cast<size_t>(slot - 1) * 128, 128));
}

// Messages sent one after the other, each a step after the last.
class Panel : public ::testing::Test {
 protected:
  void step(const Bytes& message) {
    synth.receive(message, at_);
    at_ += kStepUs;
    synth.advance_to(at_);
  }
  void steps(std::initializer_list<Bytes> messages) {
    for (const Bytes& m : messages) step(m);
  }
  void voice_to_edit_buffer(const Bytes& record) {
    const Bytes dumps = tx81z::edit_buffer_dumps(
        tx81z::unpack_voice(std::span<const uint8_t, 128>(record.data(), 128)), 0);
    step(dumps);
  }
  void store_and_yes() {
    steps({remote_switch(remote::kStore, true), remote_switch(remote::kYes, true),
           remote_switch(remote::kYes, false), remote_switch(remote::kStore, false),
           remote_switch(remote::kYes, true), remote_switch(remote::kYes, false)});
  }
  // The slots whose kept bytes differ from `before`, as "7 " ... .
  std::string changed_slots(const Bytes& before) {
    const Bytes after = synth.voice_bank_dump();
    std::string changed;
    for (int v = 1; v <= 32; ++v) {
      if (kept_slot(before, v) != kept_slot(after, v)) changed += std::to_string(v) + " ";
    }
    return changed;
  }

  SimulatedTx81z synth;
  int64_t at_ = 1000;
};

TEST_F(Panel, TheStoreSequenceWritesTheEditBufferIntoTheSlotTheTableSelected) {
  const Bytes before = synth.voice_bank_dump();
  const Bytes table = synth.program_change_table_dump();
  const Bytes record = record_to_store(synth);
  // Entry 0 made to select I07, program 0, the entry put back.
  steps({table_write(0, 6), remote_switch(remote::kPlay, true), remote_switch(remote::kPlay, false),
         program_change(0), table_write(0, 0), remote_switch(remote::kPlay, true)});
  EXPECT_EQ(mode_name(synth.front_panel()), "PLAY SINGLE");
  EXPECT_EQ(synth.front_panel().voice, 6);
  EXPECT_EQ(synth.edit_buffer_name(), synth.voice_name(7)) << "the program change loaded I07";
  voice_to_edit_buffer(record);
  store_and_yes();
  EXPECT_EQ(changed_slots(before), "7 ");
  // Its values brought into range, as the unit takes a VCED.
  const tx81z::VoiceRecord expected = tx81z::record_from_edit_buffer(
      tx81z::unpack_voice(std::span<const uint8_t, 128>(record.data(), 128)));
  EXPECT_EQ(kept_slot(synth.voice_bank_dump(), 7), tx81z::voice_as_kept(expected));
  EXPECT_EQ(synth.voice_name(7), "STORED    ");
  EXPECT_EQ(synth.program_change_table_dump(), table);
  EXPECT_EQ(synth.front_panel().voices_stored, 1);
}

TEST_F(Panel, AWrongStepStoresIntoAnotherSlotOrNowhere) {
  struct Case {
    const char* what;
    std::vector<Bytes> before_store;  // I01 is selected before them
    Options options;
    const char* changed;  // the slots written
  };
  const Bytes play = remote_switch(remote::kPlay, true);
  const Case cases[] = {
      {"the sequence", {table_write(0, 6), play, program_change(0)}, {}, "7 "},
      {"program change while in UTILITY, PLAY after it",
       {table_write(0, 6), program_change(0), play},
       {},
       "1 "},
      {"program change and STORE while in UTILITY", {table_write(0, 6), program_change(0)}, {}, ""},
      {"program change on another channel",
       {table_write(0, 6), play, program_change(0, 3)},
       {},
       "1 "},
      {"program change switch off",
       {{0xF0, 0x43, 0x10, 0x10, 0x7B, 0x03, 0x00, 0xF7},
        table_write(0, 6),
        play,
        program_change(0)},
       {},
       "1 "},
      {"the table's entry selects another voice", {play, program_change(9)}, {}, "10 "},
      {"a preset selected", {table_write(0, 32), play, program_change(0)}, {}, ""},
      {"a performance selected", {table_write(0, 160), play, program_change(0)}, {}, ""},
      {"memory protect on", {table_write(0, 6), play, program_change(0)}, {.protect = true}, ""},
  };
  for (const Case& c : cases) {
    synth = SimulatedTx81z(c.options);
    const Bytes before = synth.voice_bank_dump();
    const Bytes record = record_to_store(synth);
    for (const Bytes& m : c.before_store) step(m);
    voice_to_edit_buffer(record);
    store_and_yes();
    EXPECT_EQ(changed_slots(before), c.changed) << c.what;
  }
  EXPECT_EQ(synth.display_texts().back(), kMemoryProtected);
}

TEST_F(Panel, StoreWithoutBothYesesOrWithAnotherKeyBetweenWritesNothing) {
  const Bytes store = remote_switch(remote::kStore, true);
  const Bytes store_up = remote_switch(remote::kStore, false);
  const Bytes yes = remote_switch(remote::kYes, true);
  const std::vector<std::vector<Bytes>> sequences = {
      {store, store_up, yes},                                         // let go before YES
      {store, yes, store_up},                                         // no second YES
      {store, yes, yes, store_up},                                    // YES twice with STORE held
      {store, yes, store_up, remote_switch(remote::kNo, true), yes},  // NO between
      {store, yes, store_up, remote_switch(remote::kEdit, true), yes},
  };
  for (const auto& sequence : sequences) {
    synth = SimulatedTx81z();
    const Bytes before = synth.voice_bank_dump();
    voice_to_edit_buffer(record_to_store(synth));
    for (const Bytes& m : sequence) step(m);
    EXPECT_EQ(changed_slots(before), "") << sequence.size();
    // The whole press sequence after it stores.
    store_and_yes();
    EXPECT_EQ(changed_slots(before), "1 ") << sequence.size();
  }
}

TEST_F(Panel, ModesFollowParameterChangesAndPlay) {
  const Bytes play = remote_switch(remote::kPlay, true);
  struct Case {
    Bytes message;
    const char* mode;
  };
  const Case cases[] = {
      {{0xF0, 0x43, 0x10, 0x12, 52, 3, 0xF7}, "SINGLE EDIT"},
      {play, "PLAY SINGLE"},
      {play, "PLAY PERFORMANCE"},  // PLAY in PLAY goes over to the other side
      {{0xF0, 0x43, 0x10, 0x10, 98, 1, 0xF7}, "PERFORMANCE EDIT"},
      {play, "PLAY PERFORMANCE"},
      {{0xF0, 0x43, 0x10, 0x13, 20, 1, 0xF7}, "SINGLE EDIT"},
      {remote_switch(remote::kUtility, true), "SINGLE UTILITY"},
      {play, "PLAY SINGLE"},
      {table_write(5, 5), "SINGLE UTILITY"},
      {remote_switch(remote::kPlay, false), "SINGLE UTILITY"},  // a release does nothing
      {play, "PLAY SINGLE"},
  };
  for (const Case& c : cases) {
    step(c.message);
    EXPECT_EQ(mode_name(synth.front_panel()), c.mode);
  }
}

TEST_F(Panel, AProgramChangeToAPerformanceLoadsItsEditBuffer) {
  const Bytes pced_before = synth.performance_edit_dump();
  steps({table_write(3, 160 + 4), remote_switch(remote::kPlay, true), program_change(3)});
  EXPECT_EQ(mode_name(synth.front_panel()), "PLAY PERFORMANCE");
  EXPECT_EQ(synth.front_panel().performance_number, 4);
  EXPECT_EQ(program_name(160 + 4), "PF05");
  EXPECT_EQ(program_name(32 + 31), "A32");
  EXPECT_NE(synth.performance_edit_dump(), pced_before);
  // A voice program change leaves performance mode for the voice.
  step(program_change(12));
  EXPECT_EQ(mode_name(synth.front_panel()), "PLAY SINGLE");
  EXPECT_EQ(synth.edit_buffer_name(), synth.voice_name(13));
}

}  // namespace
}  // namespace sim
