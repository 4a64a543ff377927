// SPDX-License-Identifier: GPL-3.0-or-later
// info and convert on the odd files a library holds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands/command_test.h"
#include "platform/files/dos_files.h"
#include "tx81z/bank_builder.h"
#include "tx81z/bundle.h"
#include "tx81z/voice_edit.h"

namespace commands {
namespace {

using test_support::all_data_bank;
using test_support::performance_bank;
using test_support::resized;
using test_support::voice_bank;

// Two upper-case digits with a leading zero, so 10 gives "0A", as the checksum lines print it. The
// buffer holds three digits and the ending zero, more than a byte needs.
std::string hex(unsigned v) {
  char t[4];
  std::snprintf(t, sizeof t, "%02X", v);
  return t;
}

// A line break is put before the text so that its first line can match like the others. The line
// must fill the whole row: "V01" is not found in "f.syx  V01". A last line without its line break
// does not count.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The checksum is the last byte but one, before the closing F7. Adding one always makes it differ,
// and the mask keeps it a 7-bit data byte: 7F becomes 00, not 80. The dump must have at least two
// bytes.
Bytes with_wrong_checksum(Bytes dump) {
  dump[dump.size() - 2] = (dump[dump.size() - 2] + 1) & 0x7F;
  return dump;
}

// Byte 4 is the upper seven bits of the byte count, so 0x10 claims 16 * 128 = 2048 bytes where a
// Voice bank has 4096. The checksum does not cover the header and stays right.
Bytes with_count_high(Bytes dump, uint8_t high) {
  dump[4] = high;
  return dump;
}

// The ACED and VCED of voice 1 of voice_bank(), a dump request and a
// message of another maker.
Bytes edit_buffer_and_others() {
  // The record below is a view into this bank, not a copy, so the bank needs a name and must live
  // until the dumps are made. Voice 1 starts after the six header bytes.
  const Bytes bank = voice_bank();
  const std::span<const uint8_t, tx81z::kVoiceRecordSize> record(bank.data() + 6,
                                                                 tx81z::kVoiceRecordSize);
  // The parts are 41, 101, 5 and 5 bytes long, which puts them at offsets 0, 41, 142 and 147 in
  // the expected output.
  return cat({tx81z::edit_buffer_dumps(tx81z::unpack_voice(record)),
              {0xF0, 0x43, 0x20, 0x04, 0xF7},
              {0xF0, 0x41, 0x10, 0x42, 0xF7}});
}

// Lines are compared whole, so a case that lists this text alone also proves that the hint about
// convert is absent. The file name is part of it, so each case must be written as f.syx.
const std::string kRefused =
    "f.syx  send screen: refuses it: it does not begin with a Voice or Performance bank dump";
const std::string kConvertHint = " (patchferry convert makes a bank file of it)";

// The two lists are matched differently: an entry of lines must equal a full line, while an entry
// of missing may not occur anywhere in the output, even inside a longer line.
struct InfoCase {
  const char* what;
  Bytes file;
  std::vector<std::string> lines;    // each a whole line of the output
  std::vector<std::string> missing;  // no line holds these
};

class InfoTest : public CommandTest {};

TEST_F(InfoTest, TellsEachMessageTheSendScreenAndTheNamesOfOddFiles) {
  // Kept in a variable because the expected line quotes its checksum byte, number 4102: six header
  // bytes, then 4096 of data.
  const Bytes wrong_sum = with_wrong_checksum(voice_bank());
  // The offsets follow from the lengths. In the MIDI file, 14 bytes of header, 8 of track header,
  // a 7-byte note and one delta byte put F0 at offset 30. The bank cut to 1000 bytes keeps 994 of
  // data, which is 7 whole records of 128 bytes and part of an eighth, so V07 is listed and V08 is
  // not. Names from a second Voice bank carry the prefix "2:".
  const InfoCase cases[] = {
      {"a clean Voice bank",
       voice_bank(),
       {"f.syx  offset 0: Voice bank, device 0, 4104 bytes, checksum right",
        "f.syx  send screen: takes it as a Voice bank", "f.syx  V01  VOICE 01",
        "f.syx  V32  VOICE 32"},
       {"P01", "2:V01"}},
      {"a dump after other bytes, of device 5",
       cat({text("saved by\r\n"), with_device(voice_bank(), 5)}),
       {"f.syx  offset 10: Voice bank, device 5, 4104 bytes, checksum right",
        kRefused + kConvertHint, "f.syx  V07  VOICE 07"},
       {}},
      {"an All-Data bank and a second Voice bank",
       cat({all_data_bank(), voice_bank("SECOND")}),
       {"f.syx  offset 4104: Performance bank, device 0, 2450 bytes, checksum right",
        "f.syx  offset 6554: Voice bank, device 0, 4104 bytes, checksum right",
        "f.syx  send screen: shows its names but does not send it: longer than 6948 bytes",
        "f.syx  V32  VOICE 32", "f.syx  P24  PERF 24", "f.syx  2:V01  SECOND 01"},
       {"P25"}},
      {"a Standard MIDI File",
       midi_file(voice_bank()),
       {"f.syx  offset 30 (MIDI file): Voice bank, device 0, 4104 bytes, checksum right",
        kRefused + kConvertHint, "f.syx  V32  VOICE 32"},
       {}},
      {"a DX21 bank",
       dx21_bank(),
       {"f.syx  offset 0: Voice bank from a DX21, DX27 or DX100, device 0, 4104 bytes, "
        "checksum right",
        "f.syx  send screen: takes it as a Voice bank", "f.syx  V01  DX 01"},
       {}},
      {"a wrong checksum",
       wrong_sum,
       {"f.syx  offset 0: Voice bank, device 0, 4104 bytes, checksum wrong (" +
        hex(wrong_sum[4102]) + ", should be " + hex(voice_bank()[4102]) + ")"},
       {}},
      {"a bank cut short",
       resized(voice_bank(), 1000),
       {"f.syx  offset 0: Voice bank, device 0, cut after 1000 of 4104 bytes",
        "f.syx  send screen: takes it as a Voice bank", "f.syx  V07  VOICE 07"},
       {"V08", "checksum"}},
      {"a wrong byte count",
       with_count_high(voice_bank(), 0x10),
       {"f.syx  offset 0: Voice bank, device 0, 4104 bytes, byte count 2048 (should be 4096), "
        "checksum right"},
       {}},
      {"a text file",
       text("banks from 1989\n"),
       {"f.syx  no System Exclusive message", kRefused},
       {"offset", kConvertHint}},
      {"edit buffers, a request and another maker's message",
       edit_buffer_and_others(),
       {"f.syx  offset 0: Voice extras (ACED), device 0, 41 bytes, checksum right",
        "f.syx  offset 41: Single voice (VCED), device 0, 101 bytes, checksum right",
        "f.syx  offset 142: Dump request, device 0, 5 bytes",
        "f.syx  offset 147: System Exclusive of another maker (ID 41), 5 bytes",
        "f.syx  VE  VOICE 01", kRefused},
       {}},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("f.syx", c.file);
    const Outcome r = run([](Streams io) { return info({"f.syx"}, false, io); });
    // Even a cut bank or a plain text file counts as done: the status tells whether the files
    // could be read, not whether their contents are good.
    EXPECT_EQ(r.status, kDone);
    EXPECT_EQ(r.err, "");
    for (const std::string& line : c.lines)
      EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    for (const std::string& text : c.missing) {
      EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
  }
}

TEST_F(InfoTest, AFileThatCannotBeReadIsToldAndTheOthersAreStillShown) {
  write_file("bank.syx", voice_bank());
  std::filesystem::create_directory("folder");
  // Opening a pipe that has no writer would normally block, so info must find out what it is
  // before it tries to read. Otherwise this test would hang.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const Outcome r = run([](Streams io) {
    return info({"nofile", "folder", "pipe", "BANK.SYX"}, false, io);
  });
  // One failed file decides the status, even though the last file was read and shown.
  EXPECT_EQ(r.status, kFileFailed);
  EXPECT_EQ(r.err,
            "patchferry: nofile: No such file or directory\n"
            "patchferry: folder: Is a directory\n"
            "patchferry: pipe: not a regular file\n");
  EXPECT_TRUE(has_line(r.out, "BANK.SYX  V01  VOICE 01")) << "names are matched without case";
}

TEST_F(InfoTest, NamesWithControlCharactersAreShownSafely) {
  Bytes bank = voice_bank();
  // These five characters replace "VOICE" in the ten-character name and leave " 01  " after them.
  // The text output drops the closing spaces; the JSON keeps them.
  const std::string odd = "A\x01\"B\\";
  std::copy(odd.begin(), odd.end(), bank.begin() + tx81z::voice_name_offset(1));
  // The name lies within the summed data, so the checksum must be closed again after the change.
  bank = with_checksum(bank);
  const std::string file_name = "\x1b]2;x\x07.syx";
  write_file(file_name, bank);

  const Outcome lines = run([&](Streams io) { return info({file_name}, false, io); });
  EXPECT_TRUE(has_line(lines.out, "?]2;x?.syx  V01  A?\"B\\ 01")) << lines.out;
  EXPECT_EQ(lines.out.find('\x1b'), std::string::npos);

  const Outcome json = run([&](Streams io) { return info({file_name, "nofile"}, true, io); });
  EXPECT_EQ(json.status, kFileFailed);
  EXPECT_NE(json.out.find(R"({"files":[{"file":"\u001b]2;x\u0007.syx","length":4104,)"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"({"slot":"V01","number":1,"name":"A\u0001\"B\\ 01  "})"),
            std::string::npos);
  EXPECT_NE(json.out.find(R"("send_screen":{"takes":true,"as":"voice","fits_dump_buffer":true}})"),
            std::string::npos);
  // A file that cannot be read still gets its entry in the array, with an error in place of its
  // contents, and the JSON is closed properly after it.
  EXPECT_NE(json.out.find(R"({"file":"nofile","error":"No such file or directory"}]})"),
            std::string::npos);
  EXPECT_EQ(json.out.back(), '\n');
}

TEST_F(InfoTest, MessagesThatHoldNothingAreCountedNotListed) {
  // Each F0 starts a new message and so ends the one before it after a single byte. The 1048576 of
  // them fill offsets 0 to 1048575, and the bank begins right after. The round brackets matter:
  // they mean a count and a value, where braces would list two bytes.
  write_file("f0.bin", cat({Bytes(1 << 20, 0xF0), voice_bank()}));
  const Outcome lines = run([](Streams io) { return info({"f0.bin"}, false, io); });
  EXPECT_EQ(lines.status, kDone);
  EXPECT_TRUE(has_line(lines.out,
                       "f0.bin  offset 0: 1048576 messages too short to hold a dump (at most 1 "
                       "byte each), counted up to offset 1048575"))
      << lines.out.substr(0, 400);
  EXPECT_TRUE(has_line(lines.out, "f0.bin  V32  VOICE 32"));
  // The limit on size is the point of the test: a line for each of the million messages would run
  // to many megabytes.
  EXPECT_LT(lines.out.size(), 4096u);

  const Outcome json = run([](Streams io) { return info({"f0.bin"}, true, io); });
  EXPECT_NE(json.out.find(R"({"offset":0,"in_midi_file":false,"kind":"counted","count":1048576,)"
                          R"("last_offset":1048575,"longest":1,"slots":[]})"),
            std::string::npos)
      << json.out.substr(0, 400);
  EXPECT_LT(json.out.size(), 8192u);
}

TEST_F(InfoTest, JsonKeepsTheBytesOfANameThatIsNotUtf8) {
  // The byte FF can't occur in UTF-8, so the name is shown with a replacement character, which
  // loses the byte. The name_bytes list keeps the real name: 98, 255, then 46, 115, 121 and 120
  // for ".syx".
  write_file("b\xff.syx", voice_bank());
  write_file("caf\xc3\xa9.syx", voice_bank());
  const Outcome r = run([](Streams io) {
    return info({"b\xff.syx", "caf\xc3\xa9.syx"}, true, io);
  });
  EXPECT_NE(r.out.find(R"({"file":"b\ufffd.syx","name_bytes":[98,255,46,115,121,120],"length")"),
            std::string::npos)
      << r.out.substr(0, 200);
  // The length follows the name directly, which shows that no name_bytes key was written.
  EXPECT_NE(r.out.find("{\"file\":\"caf\xc3\xa9.syx\",\"length\""), std::string::npos)
      << "a UTF-8 name is enough as it is";
}

TEST_F(InfoTest, JsonTellsEachMessageOfACutAndAWrongDump) {
  // The first dump has no F7; the F0 of the second one ends it. So 1000 - 6 = 994 data bytes are
  // told, while byte_count still gives the 2442 that its header claims. Its checksum is null, as
  // that byte was cut off.
  write_file("f.syx", cat({resized(performance_bank(), 1000), with_wrong_checksum(dx21_bank())}));
  const Outcome r = run([](Streams io) { return info({"f.syx"}, true, io); });
  EXPECT_NE(
      r.out.find(R"({"offset":0,"in_midi_file":false,"kind":"performance-bank","device":0,)"
                 R"("length":1000,"truncated":true,"byte_count":2442,"whole_byte_count":2442,)"
                 R"("data_bytes":994,"checksum":null,"clean":false,"slots":[{"slot":"P01")"),
      std::string::npos)
      << r.out;
  // Built again to get the bytes to compare: the helpers give the same bank each time. The JSON
  // has checksums in decimal, where the text output has them in hexadecimal.
  const Bytes dx = with_wrong_checksum(dx21_bank());
  EXPECT_NE(r.out.find(R"("kind":"voice-bank","model":"dx21-family","device":0,"length":4104,)"
                       R"("truncated":false,"byte_count":4096,"whole_byte_count":4096,)"
                       R"("data_bytes":4096,"checksum":"wrong","checksum_byte":)" +
                       std::to_string(dx[4102]) + R"(,"right_checksum":)" +
                       std::to_string(dx21_bank()[4102]) + R"(,"clean":false,)"),
            std::string::npos)
      << r.out;
}

// A bundle's parts follow its slot lines, and go into the JSON as "bundle";
// a lone performance edit buffer is no bundle, and a bank has no such key.
TEST_F(InfoTest, ListsTheVoicesAndPresetsOfABundle) {
  tx81z::Bundle bundle;
  using tx81z::PerfParam;
  tx81z::PerformanceEdit& p = bundle.performance;
  // instrument 1: two notes of I03; instrument 2: one note of the preset A12
  tx81z::set_value(p, tx81z::instrument_param(PerfParam::kMaxNotes, 1), 2);
  // Voice numbers count from 0 with the 32 internal voices first, so 2 is I03. The preset banks
  // follow, so 32 + 11 is the twelfth voice of bank A.
  tx81z::set_value(p, tx81z::instrument_param(PerfParam::kVoice, 1), 2);
  tx81z::set_value(p, tx81z::instrument_param(PerfParam::kMaxNotes, 2), 1);
  tx81z::set_value(p, tx81z::instrument_param(PerfParam::kVoice, 2), 32 + 11);
  tx81z::set_performance_name(p, "SPLIT PAD");
  tx81z::VoiceRecord home = tx81z::initialised_voice();
  // Padded with spaces to the ten characters of a name, so that nothing of the initialised voice's
  // own name is left behind it.
  const std::string voice = "HOME 03   ";
  std::copy(voice.begin(), voice.end(), home.begin() + tx81z::kVoiceNameOffset);
  // The 2 is the voice's home slot, counted from 0. It must equal the number instrument 1 asks
  // for, or the bundle would not hold the voice its performance plays.
  bundle.voices.push_back({2, home});
  write_file("pad.bnd", tx81z::bundle_file_bytes(bundle));
  // Copied only now, so that it has the same performance. Without voices, and with no notes on
  // either instrument, nothing is left for a bundle to list.
  tx81z::Bundle lone = bundle;
  lone.voices.clear();
  for (int i : {1, 2}) {  // and no instrument with notes
    tx81z::set_value(lone.performance, tx81z::instrument_param(PerfParam::kMaxNotes, i), 0);
  }
  write_file("lone.pce", tx81z::bundle_file_bytes(lone));
  write_file("bank.syx", voice_bank());

  const Outcome lines = run([](Streams io) { return info({"pad.bnd", "lone.pce"}, false, io); });
  EXPECT_EQ(lines.status, kDone) << lines.err;
  // One search for all four lines together also fixes their order and that nothing stands between
  // them.
  EXPECT_NE(lines.out.find("pad.bnd  VE  HOME 03\n"
                           "pad.bnd  bundle: performance \"SPLIT PAD\" with 1 internal voice\n"
                           "pad.bnd  bundle: I03 \"HOME 03\" (voice 1 of the bundle) for "
                           "instrument 1\n"
                           "pad.bnd  bundle: A12 preset voice for instrument 2\n"),
            std::string::npos)
      << lines.out;
  EXPECT_EQ(lines.out.find("lone.pce  bundle"), std::string::npos) << lines.out;

  const Outcome json = run([](Streams io) {
    return info({"pad.bnd", "lone.pce", "bank.syx"}, true, io);
  });
  EXPECT_NE(json.out.find(R"("fits_dump_buffer":true},"bundle":["performance \"SPLIT PAD\" with 1 )"
                          R"(internal voice","I03 \"HOME 03\" (voice 1 of the bundle) for )"
                          R"(instrument 1","A12 preset voice for instrument 2"]})"),
            std::string::npos)
      << json.out;
  // The first and the last place found are the same, so the key occurs once: only pad.bnd has it,
  // not the lone performance or the bank.
  EXPECT_EQ(json.out.find("\"bundle\""), json.out.rfind("\"bundle\"")) << json.out;
}

// Without a kind, convert takes whatever whole banks it finds. The err text is compared with the
// end of the error output only, after any report lines, so an empty one asks for nothing.
struct ConvertCase {
  const char* what;
  Bytes in;
  std::optional<tx81z::BankKind> kind;
  int status;
  Bytes out;                       // empty: no file written
  std::vector<std::string> lines;  // of the report, each a whole line
  std::string err;
};

class ConvertTest : public CommandTest {};

TEST_F(ConvertTest, MakesACleanBankFileFromOddFiles) {
  // Both the old checksum and the right one are quoted in the report, so the damaged dump is kept
  // here to read its byte 4102.
  const Bytes bad = with_wrong_checksum(with_device(voice_bank(), 5));
  // In the second case the Performance bank comes first in the input, but an All-Data bank has the
  // Voice bank first, so the parts must change places. Asking for an All-Data bank where only a
  // Voice bank exists fails with the name of the part that is lacking, the Performance bank.
  const ConvertCase cases[] = {
      {"a dump after other bytes, device 5, wrong checksum",
       cat({text("junk"), bad}),
       std::nullopt,
       kDone,
       voice_bank(),
       {"in.syx  offset 4: Voice bank taken, device 5 made 0, checksum " + hex(bad[4102]) +
            " was wrong, now " + hex(voice_bank()[4102]),
        "out.txz  written: Voice bank, 4104 bytes"},
       ""},
      {"a Performance bank, then a Voice bank",
       cat({performance_bank(), voice_bank()}),
       std::nullopt,
       kDone,
       all_data_bank(),
       {"in.syx  offset 0: Performance bank taken", "in.syx  offset 2450: Voice bank taken",
        "out.txz  written: All-Data bank, 6554 bytes"},
       ""},
      {"a Standard MIDI File",
       midi_file(voice_bank()),
       std::nullopt,
       kDone,
       voice_bank(),
       {"in.syx  offset 30 (MIDI file): Voice bank taken"},
       ""},
      {"a DX21 bank",
       dx21_bank(),
       std::nullopt,
       kDone,
       dx21_bank(),
       {"in.syx  offset 0: Voice bank from a DX21, DX27 or DX100 taken"},
       ""},
      {"a cut bank, then a whole one",
       cat({resized(voice_bank("CUT"), 1000), voice_bank()}),
       std::nullopt,
       kDone,
       voice_bank(),
       {"in.syx  offset 0: Voice bank left out: cut before its end",
        "in.syx  offset 1000: Voice bank taken"},
       ""},
      {"a wrong byte count",
       with_count_high(voice_bank(), 0x10),
       std::nullopt,
       kDone,
       voice_bank(),
       {"in.syx  offset 0: Voice bank taken, byte count put right"},
       ""},
      {"the Voice bank of an All-Data bank",
       all_data_bank(),
       tx81z::BankKind::kVoice,
       kDone,
       voice_bank(),
       {"in.syx  offset 4104: Performance bank left out: not the kind asked for"},
       ""},
      {"only a cut bank",
       resized(voice_bank(), 4000),
       std::nullopt,
       kFileFailed,
       {},
       {"in.syx  offset 0: Voice bank left out: cut before its end"},
       "patchferry: in.syx: no whole Voice or Performance bank in it\n"},
      {"a Performance bank asked of a Voice bank",
       voice_bank(),
       tx81z::BankKind::kPerformance,
       kFileFailed,
       {},
       {},
       "patchferry: in.syx: no whole Performance bank in it\n"},
      {"an All-Data bank asked of a Voice bank",
       voice_bank(),
       tx81z::BankKind::kAllData,
       kFileFailed,
       {},
       {},
       "patchferry: in.syx: no whole Performance bank in it\n"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the out.txz of an earlier case would still be there and the check that a
    // failed conversion writes no file would fail.
    empty_temp_dir();
    write_file("in.syx", c.in);
    const Outcome r = run([&](Streams io) { return convert("in.syx", "out.txz", c.kind, io); });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "") << "what convert did is told with its complaints";
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    for (const std::string& line : c.lines)
      EXPECT_TRUE(has_line(r.err, line)) << line << "\n" << r.err;
    if (c.out.empty()) {
      EXPECT_FALSE(file_exists("out.txz"));
      continue;
    }
    const Bytes written = read_file("out.txz");
    EXPECT_EQ(written, c.out);
    // Beyond equal bytes, the result must pass the rule of the send screen itself, since a file it
    // accepts is what convert is for.
    EXPECT_TRUE(tx81z::send_screen_take(written).takes());
  }
}

TEST_F(ConvertTest, NeverWritesOverTheFileItReads) {
  // The junk in front makes the clean bank differ from the input, so a write over the file would
  // show in the last check.
  const Bytes in = cat({text("junk"), voice_bank()});
  write_file("bank.syx", in);
  // File names are matched without case, so BANK.SYX is the bank.syx being read although the two
  // strings differ. A plain comparison of the names would miss it.
  const Outcome r =
      run([](Streams io) { return convert("bank.syx", "BANK.SYX", std::nullopt, io); });
  EXPECT_EQ(r.status, kBadUsage);
  EXPECT_EQ(r.err,
            "patchferry: BANK.SYX: is the file read; write the clean bank to another file\n");
  EXPECT_EQ(read_file("bank.syx"), in);
}

TEST_F(ConvertTest, AFileThatCannotBeWrittenIsToldAndNothingIsLeft) {
  write_file("in.syx", voice_bank());
  const Outcome r =
      run([](Streams io) { return convert("in.syx", "nodir/out.txz", std::nullopt, io); });
  EXPECT_EQ(r.status, kFileFailed);
  // The line break at the front means that the complaint is a line of its own after the report of
  // the bank taken.
  EXPECT_TRUE(r.err.ends_with("\npatchferry: nodir/out.txz: No such file or directory\n"));

  write_file("out.txz", text("old"));
  // Only writes fail, as on a full disk. A 0 lets the other file operations go on, so the failure
  // comes after the output has been opened.
  platform::set_fault_injector([](platform::FileOp op, const std::string&) {
    return op == platform::FileOp::kWrite ? ENOSPC : 0;
  });
  const Outcome full =
      run([](Streams io) { return convert("in.syx", "out.txz", std::nullopt, io); });
  // Taken away before the checks, so that no later file work meets the fault, even if one of the
  // checks fails.
  platform::set_fault_injector(nullptr);
  EXPECT_EQ(full.status, kFileFailed);
  EXPECT_TRUE(full.err.ends_with("\npatchferry: out.txz: No space left on device\n"));
  EXPECT_EQ(read_file("out.txz"), text("old"));
  // Only in.syx and out.txz may remain; a half-written temporary file would make it three. The
  // iterator leaves out the entries for the directory itself and its parent.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2);
}

}  // namespace
}  // namespace commands
