// SPDX-License-Identifier: GPL-3.0-or-later
// patchferry edit: the voice editor, full-screen, on a voice of a bank file
// or on what the synthesizer's edit buffer holds.

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/interface.h"
#include "commands/full_screen.h"
#include "commands/registry.h"
#include "library/library_files.h"
#include "platform/platform.h"
#include "runtime/program_state.h"
#include "screens/performance_editor.h"
#include "screens/voice_editor.h"
#include "tx81z/performance_params.h"
#include "tx81z/presence_probe.h"

namespace commands {

namespace {

// Checks the arguments of the edit command, gets the voice or performance to edit, and opens the
// matching full-screen editor on it. edit_command() is the way in and hands over to
// edit_performance_command() when a performance is meant. Both work in two stages: what comes from
// a file is parsed and opened first, so mistakes there end the command early, and what needs the
// synthesizer is fetched inside the function given to run_full_screen(), just before the editor
// starts.
constexpr char kSlotForms[] = "a voice is named 7, V07 or, in a file's second Voice bank, 2:V07";

// Whether the interface opens and a TX81Z answers on it, asked as start-up
// asks.
bool synthesizer_answers() {
  // The probe runs only once the interface is open, and an empty string from it is what counts as
  // an answer.
  return app::open_interface().present &&
         tx81z::presence_probe(runtime::program.settings.device).empty();
}

// An editor saves into its file: standard input is refused.
bool refuse_standard_input(const std::string& file, std::ostream& err) {
  // True means refused, with the complaint already written, so callers only have to return
  // kBadUsage.
  if (file != library::kStandardStream) return false;
  library::complain(err, file, "the editor needs a file to save into, not standard input");
  return true;
}

struct EditArguments {
  std::string file;
  std::string slot;
  bool synth = false;
  bool performance = false;
};

// The performance editor: performance SLOT of FILE, or with --synth
// --performance the synthesizer's performance edit buffer; the voices'
// names from the file's Voice bank, else from the synthesizer's bank.
int edit_performance_command(const EditArguments& args, const Invocation& run) {
  std::ostream& err = run.io.err;
  screens::PerformanceEditorOptions options;
  if (!args.synth) {
    if (refuse_standard_input(args.file, err)) return kBadUsage;
    const std::optional<tx81z::PerformanceSlot> slot = tx81z::parse_performance_slot(args.slot);
    if (!slot) {
      library::complain(
          err, args.slot,
          "performances are P01 to P24 (P05, or 2:P05 in a file's second Performance bank)");
      return kBadUsage;
    }
    std::string why;
    std::optional<screens::PerformanceEditorOptions> opened =
        screens::open_performance_in_file(args.file, *slot, why);
    if (!opened) {
      library::complain(err, args.file, why);
      return kFileFailed;
    }
    options = *opened;
  }
  // The function captures `options` and `args` by reference, so it must run before this call
  // returns. It gives a status only when there is nothing to edit, and nullopt once the editor has
  // been used.
  return run_full_screen(run.settings, [&]() -> std::optional<int> {
    const uint8_t device = runtime::program.settings.device;
    // With a file, no answer is no failure: the editor opens all the same and is told that no
    // synthesizer is there.
    options.synthesizer = synthesizer_answers();
    if (args.synth) {
      // This text stands when no request is made because nothing answered; a request that is made
      // gets `why` to put its own reason in.
      std::string why = "no TX81Z answers";
      std::optional<tx81z::PerformanceEdit> performance;
      if (options.synthesizer) performance = screens::request_performance_edit_buffer(device, why);
      if (!performance) {
        err << "patchferry: " << why << "\n";
        return kFileFailed;
      }
      options.performance = *performance;
    }
    // Names already found in the file are kept. With neither source the list stays empty and the
    // editor opens without it.
    if (options.voices.empty() && options.synthesizer) {
      options.voices = screens::request_voice_bank(device);
    }
    screens::performance_editor(options);
    return std::nullopt;
  });
}

// The voice first, told on standard error before the screen is taken over
// when it cannot be had; then the screen, the terminal given back on every
// way out.
int edit_command(const EditArguments& args, const Invocation& run) {
  std::ostream& err = run.io.err;
  // True in the two wrong cases: --synth together with a file (true == true), and neither of them
  // (false == false).
  if (args.synth == !args.file.empty()) {
    err << "patchferry edit: give FILE and SLOT, or --synth\n";
    return kBadUsage;
  }
  if (args.performance && !args.synth) {
    err << "patchferry edit: --performance goes with --synth; a file's performance is named P05\n";
    return kBadUsage;
  }
  // P05 or 2:P05 names a performance; a voice is named without a letter or with V.
  const size_t colon = args.slot.find(':');
  // The letter stands after the colon if there is one: in "2:P05" the colon is at 1 and the letter
  // at 2, in "P05" it is at 0. The size test below covers an empty slot and one ending in a colon,
  // which go on as voices.
  const size_t letter = colon == std::string::npos ? 0 : colon + 1;
  if (args.performance ||
      (letter < args.slot.size() && (args.slot[letter] == 'P' || args.slot[letter] == 'p'))) {
    return edit_performance_command(args, run);
  }
  screens::VoiceEditorOptions options;
  if (!args.synth) {
    // Tested before parsing, so that a forgotten slot gets a question and not a complaint about an
    // empty name.
    if (args.slot.empty()) {
      library::complain(err, args.file, std::string("which voice? ") + kSlotForms);
      return kBadUsage;
    }
    if (refuse_standard_input(args.file, err)) return kBadUsage;
    const std::optional<tx81z::VoiceSlot> slot = tx81z::parse_voice_slot(args.slot);
    if (!slot) {
      library::complain(err, args.slot, kSlotForms);
      return kBadUsage;
    }
    std::string why;
    std::optional<screens::VoiceEditorOptions> opened =
        screens::open_voice_in_file(args.file, *slot, why);
    if (!opened) {
      library::complain(err, args.file, why);
      return kFileFailed;
    }
    options = *opened;
  }
  return run_full_screen(run.settings, [&]() -> std::optional<int> {
    // Asked for a file's voice as well, since the editor has to know whether there is a
    // synthesizer to send changes to.
    options.synthesizer = synthesizer_answers();
    if (args.synth) {
      std::string why = "no TX81Z answers";
      std::optional<tx81z::VoiceEdit> voice;
      if (options.synthesizer) {
        voice = screens::request_edit_buffer(runtime::program.settings.device, why);
      }
      // Covers both no answer and a request that failed. Returning here keeps the editor from
      // opening on a voice that was never received.
      if (!voice) {
        err << "patchferry: " << why << "\n";
        return kFileFailed;
      }
      options.voice = *voice;
    }
    screens::voice_editor(options);
    return std::nullopt;
  });
}

}  // namespace

Command edit_entry() {
  Command entry{
      "edit",
      "every parameter of a voice on one screen, heard on the TX81Z as it is edited",
      "Usage: patchferry [--midi LINK] [--channel N] edit FILE SLOT\n"
      "       patchferry [--midi LINK] [--channel N] edit --synth [--performance]",
      "The voice editor: the voice SLOT of the bank file FILE (7, V07, or 2:V07\n"
      "for the file's second Voice bank), or with --synth what the TX81Z's edit\n"
      "buffer holds, on one screen. The voice goes to the edit buffer, and each\n"
      "change after it as it is made; undo, compare, mutate; F2 saves it back\n"
      "into its slot. F1 shows the keys.\n"
      "A performance (P05, 2:P05), or with --synth --performance the TX81Z's\n"
      "performance edit buffer, opens the performance editor: the eight\n"
      "instruments and the performance's own values, each change sent as it\n"
      "is made; Enter on a voice's name opens it in the voice editor.",
      true,
      kFileFailed,
      [](CLI::App& command) -> Run {
        // Shared with the returned function, because the options are filled in after this function
        // has ended.
        auto args = std::make_shared<EditArguments>();
        // Neither FILE nor SLOT is marked required, as --synth goes without them; edit_command()
        // checks the combinations instead.
        command.add_option("FILE", args->file, "the bank file")->type_name("");
        command.add_option("SLOT", args->slot, "the voice: 7, V07, 2:V07; or a performance: P05")
            ->type_name("");
        command.add_flag("--synth", args->synth, "edit what the TX81Z's edit buffer holds");
        command.add_flag("--performance", args->performance,
                         "with --synth: the performance edit buffer");
        return [args](const Invocation& run) { return edit_command(*args, run); };
      }};
  // Set by name after the braces, which leave this field out.
  entry.full_screen = true;
  return entry;
}

}  // namespace commands
