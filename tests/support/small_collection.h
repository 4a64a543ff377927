// SPDX-License-Identifier: GPL-3.0-or-later
// A small collection of bank files for the tests of the voice index and the
// library screen, written into the current directory:
//   a.syx        a Voice bank "ALPHA 01".."ALPHA 32", every sound its own
//   sub/b.syx    a Voice bank "Bravo 01".."Bravo 32" whose voice 3 is the
//                sound of a.syx V05, then a DX21 bank "DX 01".."DX 32"
//                (labels 2:V01...), whose sounds repeat every 25 voices
//   notes.txt    no voice at all
//   link.syx     a symbolic link to a.syx, which is not followed
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bank_files.h"
#include "tx81z/formats.h"

namespace test_support {

inline uint8_t* voice_record(std::vector<uint8_t>& bank, int voice) {
  return bank.data() + 6 + tx81z::kVoiceRecordSize * static_cast<size_t>(voice - 1);
}

// A Voice bank whose 32 sounds all differ, told apart from another such
// bank by `mark`.
inline std::vector<uint8_t> distinct_bank(const std::string& prefix, uint8_t mark) {
  std::vector<uint8_t> bank = voice_bank(prefix);
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    voice_record(bank, v)[0] = static_cast<uint8_t>(v);
    voice_record(bank, v)[1] = mark;
  }
  close_dump(bank);
  return bank;
}

inline std::vector<uint8_t> small_dx21_bank() {
  std::vector<uint8_t> d = voice_bank("DX");
  for (int v = 1; v <= tx81z::kVoiceCount; ++v) {
    uint8_t* r = voice_record(d, v);
    std::fill(r + 73, r + tx81z::kVoiceRecordSize, 0);
    const uint8_t peg[] = {80, 70, 60, 50, 50, 50};  // not the neutral one a TX81Z sends
    std::copy(std::begin(peg), std::end(peg), r + 67);
  }
  close_dump(d);
  return d;
}

inline void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void write_small_collection() {
  std::vector<uint8_t> a = distinct_bank("ALPHA", 1);
  std::vector<uint8_t> b = distinct_bank("Bravo", 2);
  std::copy(voice_record(a, 5), voice_record(a, 5) + 57, voice_record(b, 3));
  std::copy(voice_record(a, 5) + 73, voice_record(a, 5) + 84, voice_record(b, 3) + 73);
  close_dump(b);
  std::vector<uint8_t> dx = small_dx21_bank();
  b.insert(b.end(), dx.begin(), dx.end());
  std::filesystem::create_directory("sub");
  write_bytes("a.syx", a);
  write_bytes("sub/b.syx", b);
  write_bytes("notes.txt", {'h', 'i', '\n'});
  std::filesystem::create_symlink("a.syx", "link.syx");
}

}  // namespace test_support
