/*
 * Implements lookup, clearing and registration over one hash map; only registration is meant to
 * insert, and a fresh key's id is its position in insertion order.
 */
#include "translate/pattern_table.h"

namespace morvane::worker {

PatternEntry& PatternTable::findOrInsert(const PatternKey& key) { return entries_[key]; }

const PatternEntry* PatternTable::find(const PatternKey& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void PatternTable::clear() {
  entries_.clear();
  entries_.rehash(0);
}

PatternEntry* PatternTable::registerPattern(const PatternKey& key, Emitter emitter) {
  if (isCommutative(key.kind) && key.first != key.second &&
      find(PatternKey{key.kind, key.second, key.first})) {
    return nullptr;
  }
  PatternEntry& entry = findOrInsert(key);
  if (entry.id == kNoPattern) {
    entry.emitter = emitter;
    entry.flags = PatternEntry::kOpen;
    // The new entry is already counted in the map's size, so the fourth key registered gets id 3.
    entry.id = PatternId(entries_.size() - 1);
  }
  return &entry;
}

}  // namespace morvane::worker
