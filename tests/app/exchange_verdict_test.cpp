// SPDX-License-Identifier: GPL-3.0-or-later
// Every exchange that asks the synthesizer for a dump gives the same verdict
// on the same fault of the simulated TX81Z: the answer whole, damaged, broken
// off, or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch_send.h"
#include "commands/transfer_commands.h"
#include "runtime/program_state.h"
#include "support/bank_files.h"
#include "support/fixture.h"
#include "tx81z/formats.h"
#include "tx81z/presence_probe.h"
#include "tx81z/receive.h"
#include "tx81z/setup_request.h"
#include "tx81z/system_setup.h"

namespace app {
namespace {

// Puts one simulated fault at a time through six exchanges and compares the outcomes. Each helper
// installs its own simulator from an option string, runs one exchange and turns the result into a
// Verdict, or into a yes or no for the presence probe. The command helpers judge by status first
// and console text second, while setup() judges the returned bytes. The test at the end holds the
// table of options and expected verdicts.
enum class Verdict { kWhole, kDamaged, kBroken, kNone };

// Gives the verdict as a word, so that a failed EXPECT_STREQ prints "broken" and not a number.
const char* name(Verdict v) {
  switch (v) {
    case Verdict::kWhole:
      return "whole";
    case Verdict::kDamaged:
      return "damaged";
    case Verdict::kBroken:
      return "broken";
    case Verdict::kNone:
      return "none";
  }
  return "?";
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

class ExchangeVerdict : public test_support::ProgramTest {
 protected:
  std::string errors() { return pc().console_errors(); }

  // The status alone settles success, and the console text only sorts the failures. A failure with
  // neither phrase in its text counts as kNone.
  Verdict receive(const std::string& options) {
    empty_temp_dir();
    install_sim(options);
    const int status = commands::receive_command(tx81z::BankRequest::kVoice, "r");
    if (status == commands::kTransferDone) return Verdict::kWhole;
    if (has(errors(), "damaged")) return Verdict::kDamaged;
    if (has(errors(), "broke off")) return Verdict::kBroken;
    return Verdict::kNone;
  }

  // The fallback here is kBroken, the opposite of receive(). The test never expects kBroken from a
  // backup, so an unrecognised failure message shows up as a mismatch and does not pass for a
  // missing dump.
  Verdict backup(const std::string& options) {
    empty_temp_dir();
    install_sim(options);
    if (commands::backup_command(temp_dir()) == commands::kTransferDone) return Verdict::kWhole;
    if (has(errors(), "received a damaged Voice bank")) return Verdict::kDamaged;
    // A backup tells a dump broken off as one not sent.
    if (has(errors(), "did not send its Voice bank")) return Verdict::kNone;
    return Verdict::kBroken;
  }

  // Restore of a Voice bank, read back.
  Verdict restore(const std::string& options) {
    empty_temp_dir();
    install_sim(options);
    // Written after empty_temp_dir(), which would otherwise remove the file to be restored.
    write_file("b.syx", test_support::voice_bank("REST"));
    if (commands::restore_command("b.syx", true) == commands::kTransferDone) return Verdict::kWhole;
    if (has(errors(), "received a damaged Voice bank")) return Verdict::kDamaged;
    if (has(errors(), "did not send its Voice bank")) return Verdict::kNone;
    return Verdict::kBroken;
  }

  // Batch send of a Voice bank with --verify.
  Verdict read_back(const std::string& options) {
    empty_temp_dir();
    install_sim(options);
    open_port();
    write_file("V.TXZ", test_support::voice_bank("LOADED"));
    // The verdict is about the bank read back after the send, so this must be set before the batch
    // runs.
    runtime::program.settings.verify = true;
    batch_send.words = split_command_line("S V.TXZ");
    if (run_guarded(batch_send_mode) == 0) return Verdict::kWhole;
    if (has(errors(), "damaged")) return Verdict::kDamaged;
    if (has(errors(), "broke off")) return Verdict::kBroken;
    return Verdict::kNone;
  }

  Verdict setup(const std::string& options) {
    install_sim(options);
    open_port();
    const std::vector<uint8_t> dump = tx81z::ask_system_setup(0, 2.0f);
    if (dump.empty()) return Verdict::kNone;
    // The empty case has already returned, so back() is valid. A dump without its end byte is
    // called broken before its checksum is looked at.
    if (dump.back() != tx81z::kSysExEnd || !tx81z::read_system_setup(dump)) {
      return Verdict::kBroken;
    }
    return tx81z::checksum_ok(dump) ? Verdict::kWhole : Verdict::kDamaged;
  }

  // The probe tells only whether an answer began.
  bool probe_answered(const std::string& options) {
    install_sim(options);
    open_port();
    // An empty result means that the synthesizer answered.
    return tx81z::presence_probe(0).empty();
  }
};

TEST_F(ExchangeVerdict, EveryPathGivesTheSameVerdictOnEachFault) {
  struct Case {
    const char* options;
    Verdict verdict;
  };
  const Case cases[] = {
      {"fast", Verdict::kWhole},           {"fast,realtime", Verdict::kWhole},
      {"fast,late=1", Verdict::kWhole},    {"fast,badsum", Verdict::kDamaged},
      {"fast,break=20", Verdict::kBroken}, {"fast,silent", Verdict::kNone},
      {"fast,late=5", Verdict::kNone},     {"fast,channel=6", Verdict::kNone},
  };
  for (const Case& c : cases) {
    const Verdict v = c.verdict;
    // A backup's verdict on a broken dump is that none came.
    const Verdict whole_or_none = v == Verdict::kBroken ? Verdict::kNone : v;
    EXPECT_STREQ(name(receive(c.options)), name(v)) << c.options << "\n" << errors();
    EXPECT_STREQ(name(backup(c.options)), name(whole_or_none)) << c.options << "\n" << errors();
    EXPECT_STREQ(name(setup(c.options)), name(v)) << c.options;
    EXPECT_STREQ(name(read_back(c.options)), name(v)) << c.options << "\n" << errors();
    EXPECT_EQ(probe_answered(c.options), v != Verdict::kNone) << c.options;
    // Restore runs only where some answer is expected. For "fast,break=20" v is kBroken, so the
    // probe must report an answer while restore, like backup, must give kNone.
    if (v != Verdict::kNone) {
      EXPECT_STREQ(name(restore(c.options)), name(whole_or_none)) << c.options << "\n" << errors();
    }
  }
}

}  // namespace
}  // namespace app
