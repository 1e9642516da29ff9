#pragma once
// LruCache: a map of at most `capacity` entries that forgets the least recently used
// one when a new key would go beyond it. A lookup with find() or an insert makes the
// entry the most recently used; contains() and peek() leave the order as it is.
// Not thread-safe: one thread uses it (or its owner locks).

#include <QHash>
#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <list>
#include <utility>

namespace vorlenta {

template <class Key, class Value>
class LruCache {
 public:
  explicit LruCache(qsizetype capacity) : capacity_(std::max<qsizetype>(capacity, 1)) {}

  qsizetype capacity() const { return capacity_; }
  qsizetype size() const { return index_.size(); }
  bool contains(const Key& key) const { return index_.contains(key); }

  // The value of `key`, made the most recently used; nullptr when absent. The pointer
  // holds until the entry is removed or evicted.
  Value* find(const Key& key) {
    const auto it = index_.constFind(key);
    if (it == index_.constEnd()) return nullptr;
    entries_.splice(entries_.begin(), entries_, *it);
    return &(*it)->second;
  }
  // The value of `key` without touching the order; nullptr when absent.
  const Value* peek(const Key& key) const {
    const auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &(*it)->second;
  }

  // Stores `value` under `key` as the most recently used entry; evicts the least
  // recently used one when the cache is over its capacity.
  Value& insert(const Key& key, Value value) {
    if (Value* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    entries_.emplace_front(key, std::move(value));
    index_.insert(key, entries_.begin());
    if (index_.size() > capacity_) {
      index_.remove(entries_.back().first);
      entries_.pop_back();
    }
    return entries_.front().second;
  }

  bool remove(const Key& key) {
    const auto it = index_.constFind(key);
    if (it == index_.constEnd()) return false;
    entries_.erase(*it);
    index_.erase(it);
    return true;
  }

  void clear() {
    index_.clear();
    entries_.clear();
  }

  // The keys, most recently used first.
  QList<Key> keys() const {
    QList<Key> out;
    out.reserve(size());
    for (const auto& e : entries_) out << e.first;
    return out;
  }

 private:
  using Entries = std::list<std::pair<Key, Value>>;
  qsizetype capacity_;
  Entries entries_;  // most recently used first
  QHash<Key, typename Entries::iterator> index_;
};

}  // namespace vorlenta
