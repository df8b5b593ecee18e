// The hash table behind CFDictionary, CFSet and CFBag. Entries live in a
// vector in the order they were first added, so every walk is in insertion
// order; a small open-addressing index over it finds keys. Tables of up to
// kLinearLimit entries have no index and are scanned, which is faster for
// the many small dictionaries of image metadata.
#ifndef ZEK_CF_ORDERED_TABLE_H
#define ZEK_CF_ORDERED_TABLE_H

#include "callbacks.h"

#include <cstdint>
#include <vector>

namespace zek::cf {

class OrderedTable {
 public:
  struct Entry {
    const void* key;
    const void* value;
    CFHashCode hash;
    CFIndex count;  // occurrences (bags); 0 marks a removed entry
  };

  explicit OrderedTable(const ValueCallBacks& keys) : keys_(keys) {}

  size_t size() const { return live_; }
  // Entries in insertion order, removed ones included with count 0.
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  const ValueCallBacks& key_callbacks() const { return keys_; }

  // Index of the entry for key, or -1.
  ptrdiff_t Find(const void* key) const {
    if (live_ == 0) return -1;
    CFHashCode hash = keys_.Hash(key);
    if (index_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.count != 0 && e.hash == hash && keys_.Equal(e.key, key)) return static_cast<ptrdiff_t>(i);
      }
      return -1;
    }
    size_t mask = index_.size() - 1;
    for (size_t slot = MixHash(hash) & mask;; slot = (slot + 1) & mask) {
      int32_t at = index_[slot];
      if (at == kEmpty) return -1;
      const Entry& e = entries_[static_cast<size_t>(at)];
      if (e.count != 0 && e.hash == hash && keys_.Equal(e.key, key)) return at;
    }
  }

  // Adds an entry for a key known to be absent; key and value already retained.
  void Append(const void* key, const void* value, CFIndex count = 1) {
    CFHashCode hash = keys_.Hash(key);
    entries_.push_back({key, value, hash, count});
    ++live_;
    if (entries_.size() > kLinearLimit) {
      if (index_.empty() || entries_.size() * 2 > index_.size()) {
        Rebuild();
      } else {
        Place(entries_.size() - 1);
      }
    }
  }

  // Marks an entry removed; the caller releases its key and value first.
  void Erase(size_t at) {
    entries_[at].count = 0;
    --live_;
    if (live_ == 0) {
      entries_.clear();
      index_.clear();
    } else if (entries_.size() > 16 && live_ * 2 < entries_.size()) {
      Compact();
    }
  }

  void Clear() {
    entries_.clear();
    index_.clear();
    live_ = 0;
  }

 private:
  static constexpr int32_t kEmpty = -1;
  static constexpr size_t kLinearLimit = 8;

  void Place(size_t at) {
    size_t mask = index_.size() - 1;
    size_t slot = MixHash(entries_[at].hash) & mask;
    while (index_[slot] != kEmpty) slot = (slot + 1) & mask;
    index_[slot] = static_cast<int32_t>(at);
  }

  void Rebuild() {
    size_t capacity = 16;
    while (capacity < entries_.size() * 4) capacity *= 2;
    index_.assign(capacity, kEmpty);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].count != 0) Place(i);
  }

  void Compact() {
    std::vector<Entry> kept;
    kept.reserve(live_);
    for (const Entry& e : entries_)
      if (e.count != 0) kept.push_back(e);
    entries_.swap(kept);
    index_.clear();
    if (entries_.size() > kLinearLimit) Rebuild();
  }

  ValueCallBacks keys_;
  std::vector<Entry> entries_;
  std::vector<int32_t> index_;
  size_t live_ = 0;
};

}  // namespace zek::cf

#endif  // ZEK_CF_ORDERED_TABLE_H
