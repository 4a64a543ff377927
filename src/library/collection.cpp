// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/collection.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "library/library_files.h"
#include "tx81z/bank_reader.h"

namespace library {

namespace {

// How many files the reading thread reads before it hands them over.
constexpr size_t kFilesAHandOver = 64;

// A second digest, kept beside tx81z::sound_hash of the same key. Voices count as the same sound
// only when both 64-bit values agree, so a collision in one of them alone does no harm.
uint64_t digest(const tx81z::SoundKey& key) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a, then a final mix
  for (uint8_t b : key) h = (h ^ b) * 0x100000001B3ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

constexpr char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold(c);
  return out;
}

// Visits the whole Voice bank records of a file's messages with their bank
// (1 for the first Voice bank) and number.
// The records are seen in place in the messages, not copied.
template <typename Visit>
void for_each_voice(const std::vector<tx81z::SysExMessage>& messages, Visit visit) {
  // Only Voice bank messages that yield slots advance the number, so other messages in between
  // leave no gaps. record_of and read_again find a voice by this number, so the counting must stay
  // the same for every caller.
  int bank = 0;
  std::vector<tx81z::SlotView> slots;
  for (const tx81z::SysExMessage& message : messages) {
    if (message.kind != tx81z::MessageKind::kVoiceBank) continue;
    slots.clear();
    tx81z::add_slot_views(message, slots);
    if (slots.empty()) continue;
    ++bank;
    const VoiceKind kind = message.model == tx81z::VoiceBankModel::kDX21Family
                               ? VoiceKind::kDX21Family
                               : VoiceKind::kTX81Z;
    for (const tx81z::SlotView& slot : slots) {
      // The size test also guards sound_of, whose first<kVoiceRecordSize>() needs a record at
      // least that long.
      if (!slot.voice_of_bank || slot.record.size() != tx81z::kVoiceRecordSize) continue;
      // A visitor that returns false ends the walk over all the messages, not just this bank.
      if (!visit(bank, kind, slot)) return;
    }
  }
}

// The two digests of a voice's sound key that stand for it.
std::pair<uint64_t, uint64_t> sound_of(const tx81z::SlotView& slot) {
  const tx81z::SoundKey key = tx81z::sound_key(slot.record.first<tx81z::kVoiceRecordSize>());
  return {tx81z::sound_hash(key), digest(key)};
}

// The entry's name as shown and its sound, from the slot.
void take_name_and_sound(const tx81z::SlotView& slot, IndexedVoice& voice) {
  voice.name = {};
  const size_t length = std::min(slot.raw_name.size(), voice.name.size());
  for (size_t n = 0; n < length; ++n) {
    const uint8_t c = slot.raw_name[n];
    voice.name[n] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
  }
  // Trailing spaces stay in the array but are not counted: "BASS 1" padded with four spaces gets
  // length 6. A name of spaces alone gets length 0.
  size_t shown = length;
  while (shown > 0 && voice.name[shown - 1] == ' ') --shown;
  voice.name_length = static_cast<uint8_t>(shown);
  std::tie(voice.sound, voice.sound_check) = sound_of(slot);
}

}  // namespace

// The thread uses this object's members, and destroying a std::thread that is still joinable ends
// the program, so it is joined first.
Collection::~Collection() { stop_reading(); }

// Runs on the caller's thread for read and on the reading thread for start_reading. It gathers
// into its own Found and of the members touches only stop_, so any locking is left to hand_over.
// next_file is the index that the next file with voices will have in files_.
void Collection::walk(const std::vector<std::string>& paths, uint32_t next_file,
                      const std::function<void(Found&)>& hand_over) {
  Found local;
  std::ostringstream err;
  // What the walk told of files it could not read, one line each.
  auto take_problems = [&] {
    if (std::string told = err.str(); !told.empty()) {
      std::istringstream lines(told);
      for (std::string line; std::getline(lines, line);) local.problems.push_back(line);
      err.str({});
    }
  };
  struct Stopped {};
  try {
    walk_library(paths, err, [&](const LibraryFile& file) {
      // Throwing is the way out of walk_library from inside its callback. What was gathered before
      // the stop is still handed over at the end.
      if (stop_) throw Stopped{};
      ++local.walked;
      bool any = false;
      for_each_voice(file.messages, [&](int bank, VoiceKind kind, const tx81z::SlotView& slot) {
        IndexedVoice voice;
        take_name_and_sound(slot, voice);
        voice.number = static_cast<uint8_t>(slot.number);
        voice.bank = static_cast<uint8_t>(std::min(bank, 255));
        voice.kind = kind;
        voice.file = next_file;
        local.voices.push_back(voice);
        any = true;
        return true;
      });
      // Files without voices count as walked but get no number. The path is pushed in step with
      // next_file: with 5 files known already, the first new file with voices is 5 and its path
      // lands in files_[5].
      if (any) {
        local.files.push_back(file.path);
        ++next_file;
      }
      take_problems();
      if (local.walked >= kFilesAHandOver) {
        hand_over(local);
        // The receiver has moved strings out of local, so it starts afresh; otherwise the same
        // voices would be handed over twice.
        local = {};
      }
    });
  } catch (const Stopped&) {
  }
  take_problems();
  hand_over(local);
}

void Collection::read(const std::vector<std::string>& paths) {
  stop_reading();
  walk(paths, static_cast<uint32_t>(files_.size()), [this](Found& found) { take(found); });
  mark_same_sounds();
  finished_ = true;
}

void Collection::start_reading(const std::vector<std::string>& paths) {
  stop_reading();
  finished_ = false;
  // The flags are reset before the thread exists. A stop_ left over from an earlier reading would
  // end the new walk at its first file.
  stop_ = false;
  thread_done_ = false;
  // The files are numbered on from those taken in already (the thread
  // never looks at what this side keeps).
  const uint32_t first_file = static_cast<uint32_t>(files_.size());
  // paths is captured by copy, since the caller's vector may be gone while the thread still reads.
  thread_ = std::thread([this, paths, first_file] {
    walk(paths, first_file, [this](Found& found) {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& f : found.files) pending_.files.push_back(std::move(f));
      pending_.voices.insert(pending_.voices.end(), found.voices.begin(), found.voices.end());
      for (auto& p : found.problems) pending_.problems.push_back(std::move(p));
      pending_.walked += found.walked;
    });
    // Set only after walk has made its last hand-over; take_found relies on this order.
    thread_done_ = true;
  });
}

// Keeps what was read before the stop. After the join thread_done_ is set, so take_found collects
// the rest, marks the same sounds and finishes; it sees that the thread is no longer joinable and
// does not join again.
void Collection::stop_reading() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  take_found();
}

// Files must be appended in the order they were handed over, because each voice already carries
// its file's index.
void Collection::take(Found& found) {
  for (auto& f : found.files) files_.push_back(std::move(f));
  for (const IndexedVoice& voice : found.voices) voices_.push_back(voice);
  for (auto& p : found.problems) problems_.push_back(std::move(p));
  files_walked_ += found.walked;
}

// True when there is something new to show. The end of reading counts even without new voices,
// because the marks for same sounds are set then.
bool Collection::take_found() {
  if (finished_) return false;
  // If the flag were read after the swap, the thread could hand over its last files and set it in
  // between. Those files would then stay in pending_ for good, since finished_ turns later calls
  // away.
  const bool done = thread_done_;  // before the last hand-over is taken
  Found found;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Swapping keeps the lock short; the copying into the lists happens outside it.
    std::swap(found, pending_);
  }
  const bool changed = !found.voices.empty() || found.walked != 0 || !found.problems.empty();
  take(found);
  if (done) {
    if (thread_.joinable()) thread_.join();
    mark_same_sounds();
    finished_ = true;
    return true;
  }
  return changed;
}

// Sorts indices rather than the voices, whose positions others refer to. Equal sounds then lie
// next to each other: for sounds X, Y, X the order is 0, 2, 1, with runs of two and one, so voices
// 0 and 2 are marked and 1 is not. Both outcomes are written, which also clears old marks.
void Collection::mark_same_sounds() {
  std::vector<uint32_t> by_sound(voices_.size());
  for (uint32_t i = 0; i < by_sound.size(); ++i) by_sound[i] = i;
  std::sort(by_sound.begin(), by_sound.end(), [this](uint32_t a, uint32_t b) {
    return voices_[a].sound_id() < voices_[b].sound_id();
  });
  for (size_t i = 0; i < by_sound.size();) {
    size_t j = i + 1;
    while (j < by_sound.size() &&
           voices_[by_sound[j]].sound_id() == voices_[by_sound[i]].sound_id()) {
      ++j;
    }
    for (size_t k = i; k < j; ++k) voices_[by_sound[k]].same = j - i > 1;
    i = j;
  }
}

std::string Collection::slot_label(size_t index) const {
  const IndexedVoice& v = voices_[index];
  return tx81z::slot_label("V", v.number, v.bank);
}

// Reads the file again and gives the record only if the voice in that bank and slot still has the
// sound indexed; the entry is left as it was. read_again instead accepts whatever the slot now
// holds.
std::optional<VoiceFromFile> Collection::record_of(size_t index, std::string& why) const {
  const IndexedVoice& wanted = voices_[index];
  const std::optional<LibraryFile> file = read_library_file(files_[wanted.file], why);
  if (!file) return std::nullopt;
  std::optional<VoiceFromFile> found;
  for_each_voice(file->messages, [&](int bank, VoiceKind kind, const tx81z::SlotView& slot) {
    if (bank != wanted.bank || slot.number != wanted.number) return true;
    if (sound_of(slot) == std::make_pair(wanted.sound, wanted.sound_check)) {
      found.emplace();
      std::copy(slot.record.begin(), slot.record.end(), found->record.begin());
      found->model = kind == VoiceKind::kDX21Family ? tx81z::VoiceBankModel::kDX21Family
                                                    : tx81z::VoiceBankModel::kTX81Z;
    }
    return false;
  });
  // Covers both a slot that is gone and one whose sound differs.
  if (!found) why = "changed since it was read";
  return found;
}

// Takes the slot's present content and brings the entry's name and sound up to date. A VoiceView
// keeps its own folded names and shows the change to its filter and order only after a resort.
std::optional<VoiceFromFile> Collection::read_again(size_t index, std::string& why) {
  IndexedVoice& entry = voices_[index];
  const std::optional<LibraryFile> file = read_library_file(files_[entry.file], why);
  if (!file) return std::nullopt;
  std::optional<VoiceFromFile> found;
  // Saved before take_name_and_sound overwrites it: the voices left behind with the old sound may
  // need their mark cleared.
  const std::pair<uint64_t, uint64_t> was = entry.sound_id();
  for_each_voice(file->messages, [&](int bank, VoiceKind kind, const tx81z::SlotView& slot) {
    if (bank != entry.bank || slot.number != entry.number) return true;
    found.emplace();
    std::copy(slot.record.begin(), slot.record.end(), found->record.begin());
    found->model = kind == VoiceKind::kDX21Family ? tx81z::VoiceBankModel::kDX21Family
                                                  : tx81z::VoiceBankModel::kTX81Z;
    take_name_and_sound(slot, entry);
    return false;
  });
  if (!found) {
    why = "changed since it was read";
    return std::nullopt;
  }
  // While reading goes on, its end marks every voice.
  if (finished_ && entry.sound_id() != was) mark_same_sounds(was, entry.sound_id());
  return found;
}

// Corrects the marks after one voice went from sound left to sound joined, without sorting
// everything again. The voice already has its new sound, so joined_count includes it. If two
// voices shared left, one remains and loses its mark; if one other voice had joined, the count is
// 2 and both are marked.
void Collection::mark_same_sounds(std::pair<uint64_t, uint64_t> left,
                                  std::pair<uint64_t, uint64_t> joined) {
  size_t left_count = 0, joined_count = 0;
  for (size_t i = 0; i < voices_.size(); ++i) {
    left_count += voices_[i].sound_id() == left;
    joined_count += voices_[i].sound_id() == joined;
  }
  for (size_t i = 0; i < voices_.size(); ++i) {
    IndexedVoice& v = voices_[i];
    if (v.sound_id() == left) v.same = left_count > 1;
    if (v.sound_id() == joined) v.same = joined_count > 1;
  }
}

// The view.

namespace {

// Whether `name` holds `text` (1-10 characters) anywhere.
bool holds(const std::array<char, tx81z::kNameLength>& name, std::string_view text) {
  if (text.empty() || text.size() > name.size()) return text.empty();
  // The last place where the text still fits: 3 characters in a 10-character name can start at 0
  // to 7.
  const size_t last = name.size() - text.size();
  for (size_t s = 0; s <= last; ++s) {
    if (name[s] == text[0] && std::memcmp(name.data() + s, text.data(), text.size()) == 0) {
      return true;
    }
  }
  return false;
}

// Filtering a long list is shared out among a few threads, in runs of
// positions that are put back together in order.
constexpr size_t kRowsForThreads = 1 << 17;
constexpr unsigned kMostThreads = 8;

}  // namespace

// The places after name_length stay zero. Names therefore sort before longer ones that begin with
// them, and a filter ending in a space does not match the padding at a name's end.
VoiceView::FoldedName VoiceView::folded_name(uint32_t index) const {
  const IndexedVoice& v = collection_.voice(index);
  FoldedName name{};
  for (size_t n = 0; n < v.name_length; ++n) name[n] = fold(v.name[n]);
  return name;
}

// Rows are positions in all_ and names_, not indices into the collection. With from, only those
// positions are tried, otherwise all of them; the result keeps their order.
std::vector<uint32_t> VoiceView::filtered(const std::vector<uint32_t>* from,
                                          std::string_view text) const {
  const size_t count = from != nullptr ? from->size() : all_.size();
  auto run = [&](size_t begin, size_t end, std::vector<uint32_t>& out) {
    for (size_t k = begin; k < end; ++k) {
      const uint32_t position = from != nullptr ? (*from)[k] : static_cast<uint32_t>(k);
      if (holds(names_[position], text)) out.push_back(position);
    }
  };
  std::vector<uint32_t> out;
  if (text.size() > tx81z::kNameLength) return out;
  const unsigned threads =
      count < kRowsForThreads ? 1 : std::min(kMostThreads, std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when it cannot tell, and that case is run here as well.
  if (threads <= 1) {
    run(0, count, out);
    return out;
  }
  std::vector<std::vector<uint32_t>> parts(threads);
  std::vector<std::thread> workers;
  // Rounded up so that no row is left over: 131,073 rows on 8 threads make shares of 16,385, and
  // the last thread gets 16,378.
  const size_t share = (count + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const size_t begin = std::min(count, t * share), end = std::min(count, begin + share);
    // Each thread writes only its own part and reads names_, so no lock is needed. The loop's
    // variables are captured by copy because they change while the threads run.
    workers.emplace_back([&, t, begin, end] { run(begin, end, parts[t]); });
  }
  size_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total += parts[t].size();
  }
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// broader_ is a stack of shorter filters with their rows, each a beginning of the next and of
// filter_. Typing B, BA, BAS leaves B and BA on it. Going back to BA takes its rows off the stack
// without a search; changing to BX drops BA and searches only the rows of B.
void VoiceView::set_filter(std::string_view text) {
  const std::string wanted = folded(text);
  if (wanted == filter_) return;
  if (wanted.empty()) {
    broader_.clear();
    rows_.clear();
  } else if (!filter_.empty() && wanted.starts_with(filter_)) {
    // A letter more: only what the filter kept can still pass.
    std::vector<uint32_t> kept = filtered(&rows_, wanted);
    // The old rows are moved away only after the search above has read them.
    broader_.emplace_back(filter_, std::move(rows_));
    rows_ = std::move(kept);
  } else {
    // A letter taken back (or another text): the rows of a shorter filter
    // kept on the way, or those of the whole list.
    while (!broader_.empty() && !wanted.starts_with(broader_.back().first)) broader_.pop_back();
    if (!broader_.empty() && broader_.back().first == wanted) {
      rows_ = std::move(broader_.back().second);
      broader_.pop_back();
    } else if (!broader_.empty()) {
      rows_ = filtered(&broader_.back().second, wanted);
    } else {
      rows_ = filtered(nullptr, wanted);
    }
  }
  filter_ = wanted;
}

void VoiceView::set_order(VoiceOrder order) {
  order_ = order;
  resort();
}

// Each index stands in all_ once, so its size tells how many voices have been taken in. New ones
// go at the end whatever the order, until the next resort places them. The rows in broader_ are
// extended too, or taking back a letter would lose the new voices.
void VoiceView::take_new_voices() {
  for (uint32_t i = static_cast<uint32_t>(all_.size()); i < collection_.size(); ++i) {
    const uint32_t position = static_cast<uint32_t>(all_.size());
    all_.push_back(i);
    names_.push_back(folded_name(i));
    for (auto& [text, rows] : broader_) {
      if (holds(names_.back(), text)) rows.push_back(position);
    }
    if (!filter_.empty() && holds(names_.back(), filter_)) rows_.push_back(position);
  }
}

void VoiceView::resort() {
  const Collection& c = collection_;
  // Swapping with an empty vector gives the memory back, which clear() need not do, before the new
  // lists are built.
  std::vector<uint32_t>().swap(all_);
  std::vector<FoldedName>().swap(names_);
  all_.reserve(c.size());
  switch (order_) {
    case VoiceOrder::kByFile:
      // The order the files were walked in, a file's voices in slot order.
      for (uint32_t i = 0; i < c.size(); ++i) all_.push_back(i);
      break;
    case VoiceOrder::kByName: {
      // The folded name packed into two words with the index after it, so
      // that a comparison is two integer ones (a name's end, zero, before
      // any character); equal names stay in file order. The names to filter
      // come back out of the keys, in the order sorted.
      struct Key {
        uint64_t high, low;
        bool operator<(const Key& o) const { return high != o.high ? high < o.high : low < o.low; }
      };
      std::vector<Key> keys;
      keys.reserve(c.size());
      for (uint32_t i = 0; i < c.size(); ++i) {
        const FoldedName name = folded_name(i);
        auto byte = [&name](size_t n) -> uint64_t { return static_cast<uint8_t>(name[n]); };
        uint64_t high = 0;
        for (size_t n = 0; n < 8; ++n) high = high << 8 | byte(n);
        // For "BASS" at index 7, high is 0x4241535300000000 and low is 7. The index fills the
        // lower 32 bits and never reaches the two characters at the top.
        keys.push_back({high, byte(8) << 56 | byte(9) << 48 | i});
      }
      std::sort(keys.begin(), keys.end());
      names_.reserve(keys.size());
      for (const Key& k : keys) {
        all_.push_back(static_cast<uint32_t>(k.low & 0xFFFFFFFFu));
        FoldedName name;
        for (size_t n = 0; n < 8; ++n) name[n] = static_cast<char>(k.high >> (56 - 8 * n));
        name[8] = static_cast<char>(k.low >> 56);
        name[9] = static_cast<char>(k.low >> 48);
        names_.push_back(name);
      }
      break;
    }
    case VoiceOrder::kBySameness: {
      // Each sound heard more than once, its voices together, the sounds in
      // the order they first appear; then every other voice in file order.
      std::vector<uint32_t> by_sound;
      for (uint32_t i = 0; i < c.size(); ++i) {
        if (c.voice(i).same) by_sound.push_back(i);
      }
      // The index breaks ties, so each run begins with its earliest voice, and that one gives the
      // group its place. Sounds X, Y, Z, Y, X come out as voices 0, 4, 1, 3, 2. The order rests on
      // the same marks, so it needs a resort once they have been set.
      std::sort(by_sound.begin(), by_sound.end(), [&c](uint32_t a, uint32_t b) {
        const auto sa = c.voice(a).sound_id(), sb = c.voice(b).sound_id();
        return sa != sb ? sa < sb : a < b;
      });
      std::vector<std::pair<uint32_t, std::pair<size_t, size_t>>> groups;  // first, [from, to)
      for (size_t i = 0; i < by_sound.size();) {
        size_t j = i + 1;
        while (j < by_sound.size() &&
               c.voice(by_sound[j]).sound_id() == c.voice(by_sound[i]).sound_id()) {
          ++j;
        }
        groups.push_back({by_sound[i], {i, j}});
        i = j;
      }
      std::sort(groups.begin(), groups.end());
      for (const auto& group : groups) {
        for (size_t k = group.second.first; k < group.second.second; ++k) {
          all_.push_back(by_sound[k]);
        }
      }
      for (uint32_t i = 0; i < c.size(); ++i) {
        if (!c.voice(i).same) all_.push_back(i);
      }
      break;
    }
  }
  // Sorting by name has filled names_ already; the other orders left it empty.
  if (names_.size() != all_.size()) {
    names_.reserve(all_.size());
    for (uint32_t i : all_) names_.push_back(folded_name(i));
  }
  // The kept rows are positions in the old order and mean nothing now. The current filter is
  // searched afresh, and shorter ones will be when they are next wanted.
  broader_.clear();
  rows_ = filter_.empty() ? std::vector<uint32_t>() : filtered(nullptr, filter_);
}

}  // namespace library
