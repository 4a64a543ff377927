// SPDX-License-Identifier: GPL-3.0-or-later
// store against the strict simulator: the voice lands in the slot asked
// for, the other 31 and the program change table stay as they were, memory
// protect refuses it, and an answer not the one expected stops it before
// STORE.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands/transfer_commands.h"
#include "sim/sim_link.h"
#include "sim/simulated_tx81z.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/bank_builder.h"
#include "tx81z/kept_voice.h"
#include "tx81z/voice_edit.h"

namespace commands {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the store command against a simulated unit and compares the unit's memory and the bytes it
// received before and after. The fixture puts a link between the two that can drop bytes or change
// the unit at a chosen moment, which is how answers go wrong in the middle of a command. Tests
// look at the unit directly through the model, so their own reads do not pass through the link.
// Voices are compared in the form the unit keeps, not byte by byte.
constexpr uint8_t kDevice = 3;  // channel 4

// Both `program` and `value` count from 0: program 6 with value 9 makes program 7 select I10.
// SysEx data bytes have only seven bits, so the value goes as two: 162 becomes 1 and 34, since 1 *
// 128 + 34 = 162.
Bytes table_write(uint8_t program, int value) {
  return {0xF0,
          0x43,
          0x10 | kDevice,
          0x10,
          0x7F,
          program,
          static_cast<uint8_t>(value >> 7),
          static_cast<uint8_t>(value & 0x7F),
          0xF7};
}

// The needle must appear as one unbroken run. A needle without its last bytes therefore finds
// every message that starts that way.
bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// The simulated TX81Z behind a link that lets a test meddle with what goes
// out: `on_write` sees each byte before the unit does.
class MeddlingLink final : public platform::MidiLink {
 public:
  // The simulator and now() share one clock, so bytes a test injects carry times that fit those of
  // the command. The clock is held by reference and must outlive the link.
  MeddlingLink(const sim::Options& options, platform::Clock& clock)
      : inner_(options, clock), clock_(clock) {}
  std::string name() const override { return "meddling"; }
  void write(uint8_t byte) override {
    // The hook runs before the byte is passed on, so a change it makes to the unit is in force
    // when the byte arrives. Without a hook everything goes through.
    if (!on_write || on_write(byte)) inner_.write(byte);
  }
  size_t read(uint8_t* buffer, size_t max, int64_t now_us) override {
    return inner_.read(buffer, max, now_us);
  }
  int64_t next_input_us(int64_t now_us) const override { return inner_.next_input_us(now_us); }
  sim::SimulatedTx81z& model() { return inner_.model(); }
  int64_t now() const { return clock_.monotonic_us(); }

  // False: the byte is lost on the way.
  std::function<bool(uint8_t)> on_write;

 private:
  sim::SimLink inner_;
  platform::Clock& clock_;
};

class Store : public test_support::ProgramTest {
 protected:
  // The base class comes first, because use_unit() and write_file() build on what it sets up.
  void SetUp() override {
    ProgramTest::SetUp();
    use_unit("channel=4,fast");
    bank_ = test_support::voice_bank("STORED");
    write_file("bank.syx", bank_);
  }
  // Starts over with a new unit and a new link, so a test may call it again to replace the one
  // from SetUp(). Hooks set on the old link are gone with it.
  void use_unit(const std::string& options) {
    install();
    sim::Options o;
    std::string error;
    ASSERT_TRUE(sim::parse_options(options, o, error)) << error;
    auto link = std::make_unique<MeddlingLink>(o, pc().clock());
    // The plain pointer is taken before the move, which leaves `link` empty. It only borrows the
    // link and is set again with each new unit.
    link_ = link.get();
    pc().attach_link(std::move(link));
  }
  sim::SimulatedTx81z& unit() { return link_->model(); }
  std::string errors() { return pc().console_errors(); }
  // Always asks on kDevice, even when a case has put the unit on another channel.
  int store(const std::string& slot, const std::string& to) {
    return store_command("bank.syx", slot, to, {false, kDevice});
  }
  // The voice of the file's slot as the unit stores it from its edit buffer.
  tx81z::KeptVoiceBytes stored_form(int number) {
    // Voice 3 starts at 6 + 2 * 128 = 262. The record goes through the edit buffer form and back,
    // as it does on its way into the unit, and is then reduced to what the unit keeps, so it can
    // be compared with kept().
    const std::span<const uint8_t, 128> record(bank_.data() + 6 + (number - 1) * 128, 128);
    return tx81z::voice_as_kept(tx81z::record_from_edit_buffer(tx81z::unpack_voice(record)));
  }
  static tx81z::KeptVoiceBytes kept(const Bytes& bank, int slot) {
    return tx81z::voice_as_kept(std::span(bank).subspan(6 + (slot - 1) * 128, 128));
  }
  // The slots whose kept voice differs between two Voice bank dumps: "7 ".
  static std::string changed(const Bytes& before, const Bytes& after) {
    // An exact match with "7 " shows two things at once: that slot 7 changed and that the other 31
    // did not.
    std::string slots;
    for (int v = 1; v <= 32; ++v) {
      if (kept(before, v) != kept(after, v)) slots += std::to_string(v) + " ";
    }
    return slots;
  }
  bool store_pressed() {
    // The whole message must have arrived, up to its end byte; a press that lost a byte on the way
    // does not count.
    return contains(unit().received_bytes(), {0xF0, 0x43, 0x10 | kDevice, 0x13, 65, 0x7F, 0xF7});
  }

  // The same bytes as in bank.syx, kept so that stored_form() can work out what should arrive.
  Bytes bank_;
  MeddlingLink* link_ = nullptr;
};

TEST_F(Store, PutsTheVoiceIntoTheSlotAndLeavesTheRestAsItWas) {
  // Both dumps are taken before the command runs, since the store must be judged against what this
  // unit held.
  const Bytes bank_before = unit().voice_bank_dump();
  const Bytes table_before = unit().program_change_table_dump();
  ASSERT_EQ(store("V03", "I07"), kTransferDone) << errors();
  const Bytes bank_after = unit().voice_bank_dump();
  EXPECT_EQ(changed(bank_before, bank_after), "7 ");
  EXPECT_EQ(kept(bank_after, 7), stored_form(3));
  EXPECT_EQ(unit().voice_name(7), "STORED 03 ");
  EXPECT_EQ(unit().program_change_table_dump(), table_before);
  // The needle stops before the program number, so a write to any entry of the table would be
  // found.
  EXPECT_FALSE(contains(unit().received_bytes(), {0xF0, 0x43, 0x10 | kDevice, 0x10, 0x7F}))
      << "the table holds I07 at program 7: it is not written";
  EXPECT_EQ(unit().front_panel().voices_stored, 1);
  // The full text fixes the order of the steps: everything is read before the first change, and
  // both memories are read back at the end. Names are padded to ten characters, hence the space
  // after "STORED 03".
  EXPECT_EQ(errors(),
            "patchferry: storing V03 STORED 03  of bank.syx into I07 on channel 4\n"
            "patchferry: reading the System set-up\n"
            "patchferry: reading the program change table\n"
            "patchferry: reading the Voice bank\n"
            "patchferry: selecting the slot by a program change\n"
            "patchferry: sending the voice to the edit buffer\n"
            "patchferry: pressing STORE and YES\n"
            "patchferry: reading back the Voice bank\n"
            "patchferry: reading back the program change table\n"
            "patchferry: Verified: I07 holds STORED 03 ; the other 31 voices and the program "
            "change table are as they were\n");
}

TEST_F(Store, WithNoTableEntryForTheSlotSetsEntryZeroAndPutsItBack) {
  // No program selects I32; entry 0 selects PF03.
  unit().receive(table_write(31, 5), 0);
  // The command must read this value and put it back after using entry 0 for itself. It lies above
  // 127, so both of its data bytes matter.
  unit().receive(table_write(0, 162), 1000000);
  const Bytes table_before = unit().program_change_table_dump();
  const Bytes bank_before = unit().voice_bank_dump();
  ASSERT_EQ(store("2", "i32"), kTransferDone) << errors();
  EXPECT_EQ(changed(bank_before, unit().voice_bank_dump()), "32 ");
  EXPECT_EQ(kept(unit().voice_bank_dump(), 32), stored_form(2));
  EXPECT_EQ(unit().program_change_table_dump(), table_before);
  const Bytes sent = unit().received_bytes();
  // Slots count from 0 in the table, so 31 stands for I32.
  EXPECT_TRUE(contains(sent, table_write(0, 31)));
  EXPECT_TRUE(contains(sent, table_write(0, 162))) << "put back";
}

TEST_F(Store, RefusesWithMemoryProtectOnAndSaysHowToTurnItOff) {
  // Takes the place of the unit from SetUp(), which has memory protect off.
  use_unit("channel=4,fast,protect");
  const Bytes bank_before = unit().voice_bank_dump();
  EXPECT_EQ(store("V03", "I07"), kTransferFailed);
  EXPECT_EQ(unit().voice_bank_dump(), bank_before);
  // Comparing all the bytes received shows that the refusal comes before the edit buffer or the
  // table is touched.
  EXPECT_EQ(unit().received_bytes(), Bytes({0xF0, 0x43, 0x20 | kDevice, 0x7E, 'L', 'M', ' ', ' ',
                                            '8', '9', '7', '6', 'S', '0', 0xF7}))
      << "nothing but the set-up request";
  EXPECT_NE(errors().find("patchferry: the TX81Z's memory protect is on: nothing stored. Turn it "
                          "off (patchferry doctor --fix, or Mem Protect off in its UTILITY), "
                          "then store again\n"),
            std::string::npos)
      << errors();
}

TEST_F(Store, StopsBeforeStoreWhenAnAnswerIsNotTheOneExpected) {
  struct Case {
    const char* what;
    const char* options;
    // Set up before the store: the unit, the link.
    std::function<void(sim::SimulatedTx81z&, MeddlingLink&)> meddle;
    const char* told;  // the end of the last line
  };
  const Case cases[] = {
      {"the unit on another channel",
       "channel=2,fast",
       {},
       "stopped before STORE, nothing stored: reading the System set-up: it did not send its "
       "System set-up (TX81Z not Responding)"},
      {"program change switch off", "channel=4,fast",
       [](sim::SimulatedTx81z& u, MeddlingLink&) {
         u.receive(Bytes{0xF0, 0x43, 0x10 | kDevice, 0x10, 0x7B, 0x03, 0x00, 0xF7}, 0);
       },
       "stopped before STORE, nothing stored: reading the System set-up: its program change "
       "switch is off, so no program change would select I07 (turn PROG CHANGE on in its "
       "UTILITY)"},
      {"the table changed behind the read", "channel=4,fast",
       [](sim::SimulatedTx81z& u, MeddlingLink& link) {
         // Waits for the status byte of the program change, which comes after the command has read
         // the table. What the command knows is then out of date: it expects I07 and the unit
         // loads I10. The hook holds the unit and the link by reference and is cleared after the
         // store.
         link.on_write = [&u, &link](uint8_t byte) {
           // Another device on the cable: program 7 now selects I10.
           if (byte == (0xC0 | kDevice)) {
             u.receive(table_write(6, 9), link.now());
             u.receive(Bytes{0xF0, 0x43, 0x10 | kDevice, 0x13, 68, 0x7F, 0xF7}, link.now());
           }
           return true;
         };
       },
       "stopped before STORE, nothing stored: selecting the slot by a program change: after "
       "program change 7 the edit buffer holds \"Wave Pad  \", not I07's voice \"Salt Piano\": "
       "the program change was not taken as the table says"},
      {"the program change lost on the way", "channel=4,fast",
       [](sim::SimulatedTx81z&, MeddlingLink& link) {
         link.on_write = [drop = false](uint8_t byte) mutable {
           if (byte == (0xC0 | kDevice)) drop = true;
           // `lost` is taken before the flag is cleared, so the byte after the status byte goes
           // too. For program 7 both 0xC3 and 0x06 vanish, and the next byte passes. The edit
           // buffer then still holds what was in it before.
           const bool lost = drop;
           if (byte != (0xC0 | kDevice)) drop = false;
           return !lost;
         };
       },
       "stopped before STORE, nothing stored: selecting the slot by a program change: after "
       "program change 7 the edit buffer holds \"Dock Bell#\", not I07's voice \"Salt Piano\": "
       "the program change was not taken as the table says"},
  };
  for (const Case& c : cases) {
    // Each case gets a new unit, so neither a changed table nor a switch turned off carries over
    // to the next.
    use_unit(c.options);
    if (c.meddle) c.meddle(unit(), *link_);
    const Bytes bank_before = unit().voice_bank_dump();
    const Bytes table_before = unit().program_change_table_dump();
    EXPECT_EQ(store("V03", "I07"), kTransferFailed) << c.what;
    link_->on_write = nullptr;
    EXPECT_EQ(unit().voice_bank_dump(), bank_before) << c.what;
    EXPECT_FALSE(store_pressed()) << c.what;
    // In that case the test itself changes the table during the store, so it cannot match the
    // earlier dump.
    if (std::string(c.what) != "the table changed behind the read") {
      EXPECT_EQ(unit().program_change_table_dump(), table_before) << c.what;
    }
    const std::string told = errors();
    EXPECT_NE(told.find("patchferry: " + std::string(c.told) + "\n"), std::string::npos)
        << c.what << "\n"
        << told;
  }
}

TEST_F(Store, TheReadBackTellsAStoreThatWentNowhere) {
  // STORE's press loses its value byte on the way: the unit takes no store.
  link_->on_write = [last = Bytes{}](uint8_t byte) mutable {
    // Keeps the last two bytes sent, counting a dropped one. In F0 43 13 13 41 7F F7 the pair 41
    // 7F is complete at the sixth byte, which is lost, while the bytes before and after it pass.
    last.push_back(byte);
    if (last.size() > 2) last.erase(last.begin());
    return last != Bytes{0x41, 0x7F};
  };
  const Bytes bank_before = unit().voice_bank_dump();
  // The command sent its press and got no error for it; only reading the bank back shows that slot
  // 7 still holds the old voice.
  EXPECT_EQ(store("V03", "I07"), kTransferFailed);
  EXPECT_EQ(unit().voice_bank_dump(), bank_before);
  EXPECT_NE(errors().find("patchferry: Not verified: reading back the Voice bank: I07 holds "
                          "\"Salt Piano\", not the voice stored\n"),
            std::string::npos)
      << errors();
}

TEST_F(Store, RefusesSlotsItCannotNameBeforeOpeningThePort) {
  struct Case {
    const char* slot;
    const char* to;
    const char* told;
  };
  const Case cases[] = {
      {"V33", "I07",
       "patchferry: V33: a voice is named 1-32, V01-V32, or 2:V01 for the second Voice bank of a "
       "file\n"},
      {"V03", "A07", "patchferry: A07: --to names an internal voice of the TX81Z, I01-I32\n"},
      {"V03", "I33", "patchferry: I33: --to names an internal voice of the TX81Z, I01-I32\n"},
      {"V03", "I", "patchferry: I: --to names an internal voice of the TX81Z, I01-I32\n"},
  };
  for (const Case& c : cases) {
    // Console text piles up over the cases, so only what this case adds is compared.
    const size_t told_before = errors().size();
    EXPECT_EQ(store(c.slot, c.to), kTransferUsage) << c.to;
    EXPECT_EQ(errors().substr(told_before), c.told);
    // Not one byte may have gone out: the names are checked before anything is asked of the unit.
    EXPECT_TRUE(unit().received_bytes().empty()) << c.to;
  }
  EXPECT_EQ(store_command("missing.syx", "V03", "I07", {false, kDevice}), kTransferFailed);
  // "2:V03" is a proper name for a voice, but bank.syx holds only one bank. That makes it a
  // failure like the missing file above, not wrong usage.
  EXPECT_EQ(store_command("bank.syx", "2:V03", "I07", {false, kDevice}), kTransferFailed);
  EXPECT_NE(errors().find("bank.syx: no voice 2:V03 in a whole Voice bank of it"),
            std::string::npos)
      << errors();
}

}  // namespace
}  // namespace commands
