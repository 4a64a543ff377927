#include "library/collection.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "library/library_files.h"
#include "tx81z/bank_reader.h"

namespace library {

namespace {

// How many files the reading thread reads before it hands them over.
constexpr size_t kFilesAHandOver = 64;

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
template <typename Visit>
void for_each_voice(const std::vector<tx81z::SysExMessage>& messages, Visit visit) {
  int bank = 0;
  for (const tx81z::SysExMessage& message : messages) {
    if (message.kind != tx81z::MessageKind::kVoiceBank) continue;
    std::vector<tx81z::Slot> slots = tx81z::slots_of(message);
    if (slots.empty()) continue;
    ++bank;
    const VoiceKind kind = message.model == tx81z::VoiceBankModel::kDX21Family
                               ? VoiceKind::kDX21Family
                               : VoiceKind::kTX81Z;
    for (tx81z::Slot& slot : slots) {
      if (!visit(bank, kind, slot)) return;
    }
  }
}

}  // namespace

Collection::~Collection() { stop_reading(); }

void Collection::walk(const std::vector<std::string>& paths, Found& into, std::mutex* lock) {
  Found local;
  uint32_t next_file = static_cast<uint32_t>(files_.size());
  auto hand_over = [&] {
    if (lock == nullptr) return;
    std::lock_guard<std::mutex> guard(*lock);
    for (auto& f : local.files) into.files.push_back(std::move(f));
    into.voices.insert(into.voices.end(), local.voices.begin(), local.voices.end());
    for (auto& p : local.problems) into.problems.push_back(std::move(p));
    into.walked += local.walked;
    local = {};
  };
  std::ostringstream err;
  struct Stopped {};
  try {
    walk_library(paths, err, [&](const LibraryFile& file) {
      if (stop_) throw Stopped{};
      ++local.walked;
      bool any = false;
      for_each_voice(file.messages, [&](int bank, VoiceKind kind, const tx81z::Slot& slot) {
        IndexedVoice voice;
        std::memcpy(voice.name.data(), slot.name.data(),
                    std::min(slot.name.size(), voice.name.size()));
        size_t length = std::min(slot.name.size(), voice.name.size());
        while (length > 0 && voice.name[length - 1] == ' ') --length;
        voice.name_length = static_cast<uint8_t>(length);
        voice.number = static_cast<uint8_t>(slot.number);
        voice.bank = static_cast<uint8_t>(std::min(bank, 255));
        voice.kind = kind;
        voice.file = next_file;
        voice.sound = digest(*slot.sound);
        local.voices.push_back(voice);
        any = true;
        return true;
      });
      if (any) {
        local.files.push_back(file.path);
        ++next_file;
      }
      // What the walk told of files it could not read, one line each.
      if (std::string told = err.str(); !told.empty()) {
        std::istringstream lines(told);
        for (std::string line; std::getline(lines, line);) local.problems.push_back(line);
        err.str({});
      }
      if (lock != nullptr && local.walked >= kFilesAHandOver) hand_over();
    });
  } catch (const Stopped&) {
  }
  if (std::string told = err.str(); !told.empty()) {
    std::istringstream lines(told);
    for (std::string line; std::getline(lines, line);) local.problems.push_back(line);
  }
  if (lock != nullptr) {
    hand_over();
  } else {
    into = std::move(local);
  }
}

void Collection::read(const std::vector<std::string>& paths) {
  stop_reading();
  Found found;
  walk(paths, found, nullptr);
  take(found);
  mark_same_sounds();
  finished_ = true;
}

void Collection::start_reading(const std::vector<std::string>& paths) {
  stop_reading();
  finished_ = false;
  stop_ = false;
  thread_done_ = false;
  thread_ = std::thread([this, paths] {
    walk(paths, pending_, &lock_);
    thread_done_ = true;
  });
}

void Collection::stop_reading() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  take_found();
}

void Collection::take(Found& found) {
  for (auto& f : found.files) files_.push_back(std::move(f));
  voices_.insert(voices_.end(), found.voices.begin(), found.voices.end());
  for (auto& p : found.problems) problems_.push_back(std::move(p));
  files_walked_ += found.walked;
}

bool Collection::take_found() {
  if (finished_) return false;
  const bool done = thread_done_;  // before the last hand-over is taken
  Found found;
  {
    std::lock_guard<std::mutex> guard(lock_);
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

void Collection::mark_same_sounds() {
  std::vector<uint32_t> by_sound(voices_.size());
  for (uint32_t i = 0; i < by_sound.size(); ++i) by_sound[i] = i;
  std::sort(by_sound.begin(), by_sound.end(),
            [this](uint32_t a, uint32_t b) { return voices_[a].sound < voices_[b].sound; });
  for (size_t i = 0; i < by_sound.size();) {
    size_t j = i + 1;
    while (j < by_sound.size() && voices_[by_sound[j]].sound == voices_[by_sound[i]].sound) ++j;
    for (size_t k = i; k < j; ++k) voices_[by_sound[k]].same = j - i > 1;
    i = j;
  }
}

std::string Collection::slot_label(size_t index) const {
  const IndexedVoice& v = voices_[index];
  return tx81z::slot_label("V", v.number, v.bank);
}

std::optional<VoiceFromFile> Collection::record_of(size_t index, std::string& why) const {
  const IndexedVoice& wanted = voices_[index];
  const std::optional<LibraryFile> file = read_library_file(files_[wanted.file], why);
  if (!file) return std::nullopt;
  std::optional<VoiceFromFile> found;
  for_each_voice(file->messages, [&](int bank, VoiceKind kind, const tx81z::Slot& slot) {
    if (bank != wanted.bank || slot.number != wanted.number) return true;
    if (digest(*slot.sound) == wanted.sound && slot.record.size() == tx81z::kVoiceRecordSize) {
      found.emplace();
      std::copy(slot.record.begin(), slot.record.end(), found->record.begin());
      found->model = kind == VoiceKind::kDX21Family ? tx81z::VoiceBankModel::kDX21Family
                                                    : tx81z::VoiceBankModel::kTX81Z;
    }
    return false;
  });
  if (!found) why = "changed since it was read";
  return found;
}

// The view.

bool VoiceView::matches(uint32_t index, std::string_view text) const {
  if (text.empty()) return true;
  const IndexedVoice& v = collection_.voice(index);
  const size_t n = v.name_length;
  if (text.size() > n) return false;
  for (size_t s = 0; s + text.size() <= n; ++s) {
    size_t k = 0;
    while (k < text.size() && fold(v.name[s + k]) == text[k]) ++k;
    if (k == text.size()) return true;
  }
  return false;
}

std::vector<uint32_t> VoiceView::filtered(const std::vector<uint32_t>& from,
                                          std::string_view text) const {
  if (text.empty()) return from;
  std::vector<uint32_t> out;
  for (uint32_t index : from) {
    if (matches(index, text)) out.push_back(index);
  }
  return out;
}

void VoiceView::set_filter(std::string_view text) {
  const std::string wanted = folded(text);
  if (wanted == filter_) return;
  if (wanted.size() > filter_.size() && wanted.starts_with(filter_)) {
    // A letter more: only what the filter kept can still pass.
    std::vector<uint32_t> kept = filtered(rows_, wanted);
    broader_.emplace_back(filter_, std::move(rows_));
    rows_ = std::move(kept);
    filter_ = wanted;
    return;
  }
  // A letter taken back (or another text): the rows of a shorter filter
  // kept on the way, or those of the whole list.
  while (!broader_.empty() && !wanted.starts_with(broader_.back().first)) broader_.pop_back();
  if (!broader_.empty() && broader_.back().first == wanted) {
    rows_ = std::move(broader_.back().second);
    broader_.pop_back();
  } else if (!broader_.empty()) {
    rows_ = filtered(broader_.back().second, wanted);
  } else {
    rows_ = filtered(all_, wanted);
  }
  filter_ = wanted;
}

void VoiceView::set_order(VoiceOrder order) {
  order_ = order;
  resort();
}

void VoiceView::take_new_voices() {
  const size_t size = collection_.size();
  for (uint32_t i = static_cast<uint32_t>(taken_); i < size; ++i) {
    all_.push_back(i);
    for (auto& [text, rows] : broader_) {
      if (matches(i, text)) rows.push_back(i);
    }
    if (matches(i, filter_)) rows_.push_back(i);
  }
  taken_ = size;
}

void VoiceView::resort() {
  all_.resize(collection_.size());
  for (uint32_t i = 0; i < all_.size(); ++i) all_[i] = i;
  taken_ = all_.size();
  const Collection& c = collection_;
  switch (order_) {
    case VoiceOrder::kByFile:
      break;  // the order the files were walked in, a file's voices in slot order
    case VoiceOrder::kByName: {
      auto key = [&c](uint32_t i) {
        std::array<char, tx81z::kNameLength> k{};
        const IndexedVoice& v = c.voice(i);
        for (size_t n = 0; n < k.size(); ++n) k[n] = n < v.name_length ? fold(v.name[n]) : ' ';
        return k;
      };
      // Sorting on a copy of the folded names keeps the comparisons in one
      // place in memory.
      std::vector<std::pair<std::array<char, tx81z::kNameLength>, uint32_t>> keyed;
      keyed.reserve(all_.size());
      for (uint32_t i : all_) keyed.emplace_back(key(i), i);
      std::sort(keyed.begin(), keyed.end());
      for (size_t n = 0; n < keyed.size(); ++n) all_[n] = keyed[n].second;
      break;
    }
    case VoiceOrder::kBySameness: {
      // Each sound heard more than once, its voices together, the sounds in
      // the order they first appear; then every other voice in file order.
      std::vector<uint32_t> by_sound(all_);
      std::sort(by_sound.begin(), by_sound.end(), [&c](uint32_t a, uint32_t b) {
        const uint64_t sa = c.voice(a).sound, sb = c.voice(b).sound;
        return sa != sb ? sa < sb : a < b;
      });
      std::vector<std::pair<uint32_t, std::pair<size_t, size_t>>> groups;  // first, [from, to)
      for (size_t i = 0; i < by_sound.size();) {
        size_t j = i + 1;
        while (j < by_sound.size() && c.voice(by_sound[j]).sound == c.voice(by_sound[i]).sound) {
          ++j;
        }
        if (j - i > 1) groups.push_back({by_sound[i], {i, j}});
        i = j;
      }
      std::sort(groups.begin(), groups.end());
      all_.clear();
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
  broader_.clear();
  rows_ = filtered(all_, filter_);
}

}  // namespace library
