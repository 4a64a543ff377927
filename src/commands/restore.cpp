// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry restore: every dump of a backup back to the TX81Z.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/registry.h"
#include "commands/transfer_common.h"
#include "driver/mpu401_driver.h"
#include "platform/platform.h"
#include "tx81z/bank_reader.h"
#include "tx81z/busy_time.h"
#include "tx81z/formats.h"
#include "tx81z/receive.h"
#include "tx81z/restore_plan.h"
#include "tx81z/setup_request.h"
#include "tx81z/system_setup.h"
#include "tx81z/verify.h"

namespace commands {

namespace {

using namespace transfer;

// The limit is repeated in words in the message below, so the two have to change together.
constexpr int64_t kLargestRestoreFile = 1024 * 1024;
constexpr const char* kRestoreFileTooLong = "too long for a TX81Z backup (over 1 MiB)";
constexpr float kSetupAnswerSeconds = 2.0f;  // for the set-up read before a restore
constexpr size_t kLeftOutListed = 20;        // told one by one, the rest counted

const char* kind_name(tx81z::MessageKind kind) { return tx81z::kind_names(kind).name; }

// The synthesizer's System set-up, read on the program's channel before a
// restore; nothing, with the reason, when it did not come whole.
struct SynthesizerSetup {
  std::optional<tx81z::SystemSetup> setup;
  // Empty when the set-up was read, and also when the synthesizer was never asked.
  std::string unread;
};

// Tells two failures apart: no answer at all, and an answer that cannot be read as a set-up or
// whose checksum is wrong. The reason goes into unread, which left_out_text puts into its message
// for a set-up that could not be checked.
SynthesizerSetup read_synthesizer_setup(uint8_t device) {
  const std::vector<uint8_t> dump = tx81z::ask_system_setup(device, kSetupAnswerSeconds);
  if (dump.empty()) return {std::nullopt, "the TX81Z did not send its System set-up"};
  std::optional<tx81z::SystemSetup> setup = tx81z::read_system_setup(dump);
  if (!setup || !tx81z::checksum_ok(dump)) {
    return {std::nullopt, "the TX81Z's System set-up arrived damaged (" +
                              std::to_string(dump.size()) + " bytes)"};
  }
  return {setup, ""};
}

// Every field but the receive channel is a switch, where any value other than 0 is on. Channels
// are held from 0 and shown from 1, so 9 gives "10"; omni is tested first because it would
// otherwise be shown as a channel number.
std::string setting_text(tx81z::SetupField field, int value) {
  if (field != tx81z::SetupField::kReceiveChannel) return value != 0 ? "on" : "off";
  return value == tx81z::kOmniChannel ? std::string("omni") : std::to_string(value + 1);
}

// "receive channel 1 -> 10, Exclusive on -> off"; without what they were,
// "receive channel 10, ...".
std::string changes_text(const std::vector<tx81z::SetupChange>& changes) {
  std::string text;
  for (const tx81z::SetupChange& c : changes) {
    const char* name = c.field == tx81z::SetupField::kReceiveChannel ? "receive channel"
                       : c.field == tx81z::SetupField::kExclusive    ? "Exclusive"
                                                                     : "memory protect";
    text += std::string(text.empty() ? "" : ", ") + name + " ";
    // The old value is there only if the synthesizer's own set-up was known; without it the text
    // gives the new value alone.
    if (c.from) text += setting_text(c.field, *c.from) + " -> ";
    text += setting_text(c.field, c.to);
  }
  return text;
}

// Finds the plan's entry for the message at this index of the file's message list. A null result
// is normal for a message that is not a planned set-up.
const tx81z::PlannedSetup* planned_setup(const tx81z::RestorePlan& plan, size_t index) {
  for (const tx81z::PlannedSetup& s : plan.setups) {
    if (s.index == index) return &s;
  }
  return nullptr;
}

// What a message left out is and why, as "the Voice bank at offset 0 has a
// wrong checksum".
std::string left_out_text(const tx81z::SysExMessage& m, const tx81z::LeftOutMessage& left,
                          const tx81z::RestorePlan& plan, const SynthesizerSetup& unit) {
  const std::string at = " at offset " + std::to_string(m.offset);
  const std::string dump = std::string("the ") + kind_name(m.kind) + at;
  // Stays null for most kinds of dump, and changes is then empty; the two set-up cases below are
  // the ones that use it.
  const tx81z::PlannedSetup* setup = planned_setup(plan, left.index);
  const std::string changes = setup != nullptr ? changes_text(setup->changes) : std::string();
  switch (left.why) {
    case tx81z::LeftOutWhy::kNotADump:
      return "the message" + at + " is no TX81Z dump";
    case tx81z::LeftOutWhy::kCut:
      return dump + " is cut before its end";
    case tx81z::LeftOutWhy::kWrongLength: {
      // A firmware 1.0 unit takes the set-up without its aftertouch byte.
      const bool unit_1_0 =
          m.kind == tx81z::MessageKind::kSystemSetup && unit.setup && unit.setup->firmware_1_0;
      // The whole size of a set-up depends on the unit, so the length told is the one this
      // synthesizer takes. If its set-up could not be read, the size comes from the message's own
      // expected count.
      const size_t whole = unit_1_0 ? tx81z::kFirmware10SetupDumpSize : m.expected_count + 8;
      // A message that has the full size and was still refused for its length can only disagree in
      // the count its header states, so "has N bytes, not the N" would make no sense.
      if (m.bytes.size() == whole) return dump + " has a wrong byte count in its header";
      return dump + " has " + std::to_string(m.bytes.size()) + " bytes, not the " +
             std::to_string(whole) + " of a whole one" +
             (unit_1_0 ? " for the TX81Z's firmware 1.0" : "");
    }
    case tx81z::LeftOutWhy::kWrongChecksum:
      return dump + " has a wrong checksum";
    case tx81z::LeftOutWhy::kSetupChanges:
      return dump + " would change " + changes + "; --setup sends it";
    case tx81z::LeftOutWhy::kSetupUnchecked:
      return dump + " sets " + changes + " and cannot be checked: " + unit.unread +
             "; --setup sends it";
  }
  // Reached only by a value of why that no case above names; the text then tells just which dump
  // it is.
  return dump;
}

// The slots of bank `sent` that the synthesizer does not hold as it keeps
// them, each with its name.
std::vector<std::string> differing_slots(const tx81z::SysExMessage& sent,
                                         const tx81z::KeptDifference& difference) {
  const bool voices = sent.kind == tx81z::MessageKind::kVoiceBank;
  const std::vector<tx81z::Slot> slots = tx81z::slots_of(sent);
  std::vector<std::string> differ;
  for (int number : voices ? difference.voices : difference.performances) {
    // The difference holds slot numbers only, so the name is looked up in the bank that was sent.
    // A number not found there is listed by its label alone.
    const auto slot = std::find_if(slots.begin(), slots.end(),
                                   [&](const tx81z::Slot& s) { return s.number == number; });
    differ.push_back(tx81z::slot_label(voices ? "V" : "P", number) +
                     (slot != slots.end() ? " " + slot->name : std::string()));
  }
  return differ;
}

// Asks for the banks sent (the last of each kind is what the synthesizer
// holds) on the device it answers on now, and compares what it keeps: all
// 32 voices and 24 performances of each, or not verified. `before` is the
// set-up read before the restore, for the hints.
int verify(const std::vector<const tx81z::SysExMessage*>& sent, int device,
           const std::optional<tx81z::SystemSetup>& before, const TransferOptions& options) {
  const tx81z::SysExMessage* last_voices = nullptr;
  const tx81z::SysExMessage* last_performances = nullptr;
  for (const tx81z::SysExMessage* m : sent) {
    if (m->kind == tx81z::MessageKind::kVoiceBank) last_voices = m;
    if (m->kind == tx81z::MessageKind::kPerformanceBank) last_performances = m;
  }
  // A restore of set-ups or other dumps alone leaves nothing to compare. That counts as failed,
  // since the caller asked for a check that could not be made.
  if (last_voices == nullptr && last_performances == nullptr) {
    tell("verify: no Voice or Performance bank was sent: not verified");
    return kTransferFailed;
  }
  std::vector<std::string> differ;
  // Both banks go through the same steps, voices first, and their differences gather in one list.
  // A bank that was not sent is skipped, but a bank that cannot be read or fully compared ends the
  // check at once.
  for (auto [bank, request] :
       {std::pair{last_voices, &kVoiceBank}, std::pair{last_performances, &kPerformanceBank}}) {
    if (bank == nullptr) continue;
    TransferProgress progress(options.progress, "verifying", tx81z::whole_dump_size(request->kind));
    const tx81z::Answer kept = ask_dump(*request, progress, static_cast<uint8_t>(device));
    progress.finish();
    // The hint about a busy synthesizer is added only if it answered the set-up request earlier
    // and no dump came now. A dump that came but was not whole gets no such hint, as the
    // synthesizer did answer.
    if (!taken_whole(kept)) {
      tell(not_answered(*request, kept) +
           (before && kept.end != tx81z::Answer::End::kDump
                ? ": it answered before the dumps, it may still be busy storing them"
                : "") +
           ": not verified");
      return kTransferFailed;
    }
    const tx81z::KeptDifference difference = tx81z::compare_kept(bank->bytes, kept.dump);
    const bool voices = bank == last_voices;
    const int compared = voices ? difference.voices_compared : difference.performances_compared;
    const int whole = voices ? tx81z::kVoiceCount : tx81z::kPerformanceCount;
    // An empty list of differences proves nothing if some slots were never compared. With 30 of 32
    // voices compared the result is therefore "not verified", even if those 30 agree.
    if (compared != whole) {
      tell("verify: " + std::to_string(compared) + " of the " + std::to_string(whole) +
           (voices ? " voices" : " performances") + " of the " + kind_name(request->kind) +
           " sent could be compared: not verified");
      return kTransferFailed;
    }
    const std::vector<std::string> d = differing_slots(*bank, difference);
    differ.insert(differ.end(), d.begin(), d.end());
  }
  if (!differ.empty()) {
    // Without the earlier set-up the state of memory protect is unknown, so the user is sent to
    // doctor. With it, protect is named as the cause if it was on, and otherwise a busy
    // synthesizer is suggested.
    const char* hint = !before                  ? "is memory protect on? patchferry doctor tells"
                       : before->memory_protect ? "memory protect is on"
                                                : "the TX81Z may have been busy: restore again";
    tell("verify: the TX81Z does not hold what was sent in " + std::to_string(differ.size()) +
         " slot" + (differ.size() == 1 ? "" : "s") + " (" + hint + "):");
    for (const std::string& slot : differ) platform::pc().console_error("  " + slot + "\n");
    return kTransferFailed;
  }
  tell("verify: the TX81Z holds the banks as sent");
  return kTransferDone;
}

// Plans first, then sends, then verifies if asked. Once the plan has something to send, messages
// left out do not stop the rest, but they make the final status kTransferFailed, even if verify
// finds every bank as sent. Nothing is sent before the plan has been told to the user.
int restore(const std::string& file_name, bool verify_after, bool send_setups,
            const TransferOptions& options) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(file_name, bytes, why, kLargestRestoreFile, kRestoreFileTooLong)) {
    tell(shown(file_name) + ": " + why);
    return kTransferFailed;
  }
  const std::vector<tx81z::SysExMessage> messages = tx81z::find_messages(bytes);
  // The synthesizer is asked for its set-up only when the file has a dump
  // that may go: a whole one, or a set-up (whose whole form depends on the
  // unit's firmware).
  const bool any_whole =
      !tx81z::plan_restore(messages, std::nullopt, true, options.device).sent.empty() ||
      std::any_of(messages.begin(), messages.end(), [](const tx81z::SysExMessage& m) {
        // Cut set-ups are excluded, so a file holding nothing but cut messages costs no request to
        // the synthesizer.
        return m.kind == tx81z::MessageKind::kSystemSetup && !m.truncated;
      });
  const SynthesizerSetup before =
      any_whole ? read_synthesizer_setup(options.device) : SynthesizerSetup{};
  // The plan is made a second time, now with the synthesizer's real set-up and the user's --setup
  // choice. The first one, made with every set-up allowed, only served to see whether anything
  // might go.
  const tx81z::RestorePlan plan =
      tx81z::plan_restore(messages, before.setup, send_setups, options.device);

  const std::string file = shown(file_name) + ": ";
  // With 25 messages left out, 20 are told one by one and the line after the loop says "and 5 more
  // messages left out".
  for (size_t i = 0; i < plan.left_out.size() && i < kLeftOutListed; ++i) {
    const tx81z::LeftOutMessage& left = plan.left_out[i];
    tell(file + left_out_text(messages[left.index], left, plan, before) + ": left out");
  }
  if (plan.left_out.size() > kLeftOutListed) {
    tell(file + "and " + std::to_string(plan.left_out.size() - kLeftOutListed) +
         " more messages left out");
  }
  // An empty left_out as well means that the file held nothing resembling a dump; otherwise dumps
  // were found but each was refused.
  if (plan.sent.empty()) {
    tell(file + (plan.left_out.empty() ? "no TX81Z dump in it" : "no whole TX81Z dump in it"));
    return kTransferFailed;
  }
  for (const tx81z::PlannedSetup& s : plan.setups) {
    if (s.sent && !s.changes.empty()) {
      // The first change decides the verb for the whole line: "changes" if its old value is known,
      // "sets" if not.
      tell(file + "the System set-up at offset " + std::to_string(messages[s.index].offset) +
           (s.changes.front().from ? " changes " : " sets ") + changes_text(s.changes));
    }
  }
  // This is a warning only and the dumps are still sent.
  if (before.setup && before.setup->memory_protect) {
    tell(
        "the TX81Z's memory protect is on: it ignores the banks and set-ups sent "
        "(patchferry doctor --fix turns it off)");
  }

  // These pointers lead into messages, which must stay as it is until verify has finished. They
  // keep the order of plan.sent, on which verify relies to find the last bank of each kind.
  std::vector<const tx81z::SysExMessage*> sent;
  size_t total = 0;
  int64_t pauses = 0;
  for (size_t i : plan.sent) {
    sent.push_back(&messages[i]);
    total += messages[i].bytes.size();
    pauses += tx81z::busy_us_after(messages[i].kind);
  }
  // The progress is given the pauses as well as the bytes, because the waiting between dumps is
  // part of the time a restore takes.
  TransferProgress progress(options.progress, "sending", total, pauses);
  driver::empty_receive_buffer();
  // Each dump waits for the busy time of the one before; the last one's is
  // waited out too, so that whatever follows finds the synthesizer free.
  for (const tx81z::SysExMessage* m : sent) {
    send_bytes(tx81z::addressed(m->bytes, options.device), progress);
  }
  wait_while_busy(progress);
  progress.finish();
  // Emptied again so that bytes which came in during the sending are not taken for the answer to a
  // request made by verify.
  driver::empty_receive_buffer();
  // Asked before success is told: a link that failed on the way means that the dumps cannot be
  // reported as sent.
  if (const std::string failure = link_failure(); !failure.empty()) {
    tell(file + failure);
    return kTransferFailed;
  }
  std::string kinds;
  for (const tx81z::SysExMessage* m : sent) kinds += std::string(", ") + kind_name(m->kind);
  // Each name in kinds was added with ", " before it, so substr(2) drops the first separator. At
  // least one dump was sent at this point, so the string is never shorter than that.
  tell(file + "sent " + std::to_string(sent.size()) + " dump" + (sent.size() == 1 ? "" : "s") +
       ": " + kinds.substr(2));
  int status = kTransferDone;
  if (!plan.left_out.empty()) {
    tell(file + std::to_string(plan.left_out.size()) + " message" +
         (plan.left_out.size() == 1 ? "" : "s") + " left out");
    status = kTransferFailed;
  }
  if (!verify_after) return status;
  // A set-up sent with Exclusive off leaves the synthesizer deaf to requests.
  std::optional<tx81z::SystemSetup> after = before.setup;
  for (const tx81z::PlannedSetup& s : plan.setups) {
    // Later set-ups replace earlier ones, so the last one sent counts. If none was sent, the
    // set-up read at the start still holds.
    if (s.sent) after = tx81z::read_system_setup(messages[s.index].bytes);
  }
  if (after && !after->exclusive) {
    tell(
        "verify: the set-up sent turned Exclusive off, so the TX81Z answers no request: not "
        "verified");
    return kTransferFailed;
  }
  // A set-up just sent may have moved the receive channel, so the requests go to plan.device_after
  // and not to options.device. Success here returns status, which keeps the failure for messages
  // left out.
  return verify(sent, plan.device_after, before.setup, options) == kTransferDone ? status
                                                                                 : kTransferFailed;
}

}  // namespace

// Runs the whole restore inside with_port. The parameter verify hides the function of that name in
// this body, and send_setups comes last here but before the options in restore.
int restore_command(const std::string& file_name, bool verify, const TransferOptions& options,
                    bool send_setups) {
  return with_port([&] { return restore(file_name, verify, send_setups, options); });
}

Command restore_entry() {
  return {"restore",
          "send every dump of a backup back to the TX81Z",
          "Usage: patchferry [--midi LINK] restore FILE [--verify] [--setup]",
          "Sends each whole TX81Z dump found in FILE, with the pause the synthesizer\n"
          "needs after it (0.8 s after a Voice bank, 0.4 s after a Performance bank,\n"
          "0.3 s after the others), and names each message it leaves out and why\n"
          "(cut, of the wrong length, a wrong checksum). It reads the synthesizer's\n"
          "System set-up first: a set-up in FILE that would change its receive\n"
          "channel, Exclusive or memory protect is sent only with --setup. With\n"
          "--verify it then asks for the banks sent and lists each slot the\n"
          "synthesizer does not hold as sent.",
          true,
          kFileFailed,
          [](CLI::App& command) -> Run {
            struct Arguments {
              std::string file;
              bool verify = false;
              bool setup = false;
            };
            // Shared with the returned lambda, because parsing fills these fields after this
            // function has ended.
            auto args = std::make_shared<Arguments>();
            command.add_option("FILE", args->file, "a backup, or any file that holds TX81Z dumps")
                ->required()
                ->type_name("");
            command.add_flag("--verify", args->verify, "read the banks back and compare them");
            command.add_flag("--setup", args->setup,
                             "send a set-up that changes channel, Exclusive, protect");
            // --verify means the same before the command's name as after it.
            return [args](const Invocation& run) {
              return restore_command(args->file, args->verify || run.settings.verify,
                                     {run.progress, run.settings.device}, args->setup);
            };
          }};
}

}  // namespace commands
