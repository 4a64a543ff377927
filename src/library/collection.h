// SPDX-License-Identifier: GPL-3.0-or-later
// The voice index of a collection: one small entry for every voice of the
// Voice banks found in the files and directories named, read as `find` and
// `dups` read them (walk_library: recursively, no link followed). An entry
// keeps a few dozen bytes, never the file: the record is read again from its
// file when it is wanted. Reading can run on a thread of its own, so that a
// screen takes in what was found between two keys; a view puts the voices in
// an order and filters them by name as one types.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tx81z/bank_builder.h"
#include "tx81z/formats.h"

namespace library {

// Which synthesizer the voice's bank was made for.
enum class VoiceKind : uint8_t { kTX81Z, kDX21Family };

struct IndexedVoice {
  std::array<char, tx81z::kNameLength> name{};  // as shown: every byte outside 20-7E as '?'
  uint8_t name_length = 0;                      // without its trailing blanks
  uint8_t number = 0;                           // 1-32
  uint8_t bank = 1;                             // 1 for the file's first Voice bank, 2 ...
  VoiceKind kind = VoiceKind::kTX81Z;
  bool same = false;  // another voice of the collection is the same sound (as `dups` finds)
  uint32_t file = 0;  // index into Collection::file_path
  // Two 64-bit digests of the voice's sound key (tx81z::sound_key), by two
  // different functions: voices are the same sound when both agree, which
  // two different keys do with a chance of about one in 2^128.
  uint64_t sound = 0;
  uint64_t sound_check = 0;

  std::string_view shown_name() const { return {name.data(), name_length}; }
  std::pair<uint64_t, uint64_t> sound_id() const { return {sound, sound_check}; }
};

// A voice's record as its file holds it now, and the synthesizer its bank
// was made for.
struct VoiceFromFile {
  tx81z::VoiceRecord record{};
  tx81z::VoiceBankModel model = tx81z::VoiceBankModel::kTX81Z;
};

// The entries in blocks of a fixed size, so that a growing collection
// never holds its entries twice while a vector moves them.
class VoiceStore {
 public:
  static constexpr size_t kBlock = 1 << 16;
  size_t size() const { return size_; }
  IndexedVoice& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const IndexedVoice& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  void push_back(const IndexedVoice& voice) {
    if (size_ % kBlock == 0) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(voice);
    ++size_;
  }

 private:
  std::vector<std::vector<IndexedVoice>> blocks_;
  size_t size_ = 0;
};

class Collection {
 public:
  Collection() = default;
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;
  ~Collection();

  // Reads the collection here and now; what cannot be read is kept in
  // problems().
  void read(const std::vector<std::string>& paths);
  // Reads it on a thread of its own; take_found() takes in what it found.
  void start_reading(const std::vector<std::string>& paths);
  // Takes in the voices found since the last call (entries are only ever
  // added, at the end); once reading has ended, marks the same sounds.
  // Returns whether anything changed.
  bool take_found();
  // Whether reading goes on (or has found voices not yet taken in).
  bool reading() const { return !finished_; }
  // Asks a reading thread to stop at its next file and waits for it.
  void stop_reading();

  size_t size() const { return voices_.size(); }
  const IndexedVoice& voice(size_t index) const { return voices_[index]; }
  // Files walked so far, and those that gave voices.
  size_t files_walked() const { return files_walked_; }
  size_t files_with_voices() const { return files_.size(); }
  const std::string& file_path(uint32_t file) const { return files_[file]; }
  // The voice's label in its file: V01-V32, 2:V05 for a second Voice bank.
  std::string slot_label(size_t index) const;
  // Each file that could not be read, as "NAME: why".
  const std::vector<std::string>& problems() const { return problems_; }

  // The voice's record read again from its file; nothing, with `why` set,
  // when the file cannot be read or no longer holds that sound there.
  std::optional<VoiceFromFile> record_of(size_t index, std::string& why) const;
  // After the voice's slot was written: the entry takes the name and sound
  // of the record its slot of the file holds now, whatever that is, and the
  // same sounds are marked again (once reading has ended). Returns the
  // record; nothing, with `why` set and the entry as it was, when the file
  // cannot be read or no longer has that slot.
  std::optional<VoiceFromFile> read_again(size_t index, std::string& why);

 private:
  struct Found {
    std::vector<std::string> files;  // the files of `voices`, numbered from `first_file`
    std::vector<IndexedVoice> voices;
    std::vector<std::string> problems;
    size_t walked = 0;
  };
  // Walks the collection, handing what it found over every few files.
  void walk(const std::vector<std::string>& paths, uint32_t next_file,
            const std::function<void(Found&)>& hand_over);
  void take(Found& found);
  void mark_same_sounds();
  // The marks of the voices of two sounds, one voice having gone from the
  // first to the second.
  void mark_same_sounds(std::pair<uint64_t, uint64_t> left, std::pair<uint64_t, uint64_t> joined);

  VoiceStore voices_;
  std::vector<std::string> files_;
  std::vector<std::string> problems_;
  size_t files_walked_ = 0;
  bool finished_ = true;

  // Shared with the reading thread.
  std::mutex lock_;
  Found pending_;
  std::atomic<bool> thread_done_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

enum class VoiceOrder { kByName, kByFile, kBySameness };

// The voices of a collection in an order, those whose name contains a text
// (letters compared without case). Rows are indices into the collection.
class VoiceView {
 public:
  explicit VoiceView(const Collection& collection) : collection_(collection) { resort(); }

  VoiceOrder order() const { return order_; }
  const std::string& filter() const { return filter_; }
  void set_order(VoiceOrder order);
  void set_filter(std::string_view text);
  // After the collection took in more voices: new ones go at the end (in
  // file order) until resort() puts every voice in its place.
  void take_new_voices();
  void resort();

  size_t size() const { return filter_.empty() ? all_.size() : rows_.size(); }
  uint32_t at(size_t row) const { return all_[filter_.empty() ? row : rows_[row]]; }

 private:
  // A name folded to upper case, its trailing blanks as zeros, which no
  // typed text holds.
  using FoldedName = std::array<char, tx81z::kNameLength>;
  FoldedName folded_name(uint32_t index) const;
  // Positions in all_ of the names that contain `text`: of those in `from`,
  // or of every one when `from` is null.
  std::vector<uint32_t> filtered(const std::vector<uint32_t>* from, std::string_view text) const;

  const Collection& collection_;
  VoiceOrder order_ = VoiceOrder::kByName;
  std::string filter_;             // folded to upper case
  std::vector<uint32_t> all_;      // every voice taken in, in order
  std::vector<FoldedName> names_;  // their names, in the same order, for filtering
  std::vector<uint32_t> rows_;     // positions in all_ of those that pass the filter
  // The rows of shorter filters (the same text with fewer letters at its
  // end), so that a letter typed filters only what the last one kept and a
  // letter taken back costs nothing.
  std::vector<std::pair<std::string, std::vector<uint32_t>>> broader_;
};

}  // namespace library
