/*
 * Holds the open popups by value and takes entries out in a fixed sequence: they leave the list,
 * entriesChanged is emitted, then discard runs their callbacks on the detached copies. A callback
 * thus finds its own entry already gone and can change the list without disturbing the loop that
 * runs it. Only the destructor skips the signal.
 */
#include "app/widgets/popup/anchored_popup_store.h"

#include <algorithm>

namespace app::widgets {

AnchoredPopupStore::AnchoredPopupStore(QObject* parent) : QObject(parent) {}

AnchoredPopupStore::~AnchoredPopupStore() {
  QList<AnchoredPopupData> removed;
  removed.swap(entries_);
  for (const AnchoredPopupData& e : removed) {
    if (e.onDiscarded) e.onDiscarded();
  }
}

bool AnchoredPopupStore::contains(quint64 popupKey) const { return find(popupKey) != nullptr; }

// The pointer leads into entries_, so it is good only until the list next changes.
const AnchoredPopupData* AnchoredPopupStore::find(quint64 popupKey) const {
  for (const AnchoredPopupData& e : entries_) {
    if (e.popupKey == popupKey) return &e;
  }
  return nullptr;
}

quint64 AnchoredPopupStore::add(AnchoredPopupData entry) {
  if (entry.popupKey == 0 || contains(entry.popupKey)) entry.popupKey = newPopupKey();
  // A key chosen by the caller raises the counter too: with lastKey_ at 3, adding key 7 makes the
  // next new key 8.
  lastKey_ = std::max(lastKey_, entry.popupKey);
  const quint64 key = entry.popupKey;
  entries_.append(std::move(entry));
  emit entriesChanged();
  return key;
}

bool AnchoredPopupStore::replace(const AnchoredPopupData& entry) {
  for (AnchoredPopupData& e : entries_) {
    if (e.popupKey == entry.popupKey) {
      // The overwritten entry's onDiscarded is not run, since the popup stays in the list under
      // its key.
      e = entry;
      emit entriesChanged();
      return true;
    }
  }
  return false;
}

bool AnchoredPopupStore::remove(quint64 popupKey) {
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].popupKey == popupKey) {
      QList<AnchoredPopupData> removed{entries_.takeAt(i)};
      emit entriesChanged();
      discard(std::move(removed));
      return true;
    }
  }
  return false;
}

void AnchoredPopupStore::removeNewest() {
  if (entries_.isEmpty()) return;
  QList<AnchoredPopupData> removed{entries_.takeLast()};
  emit entriesChanged();
  discard(std::move(removed));
}

void AnchoredPopupStore::removeFromLastTag(const QString& tag) {
  for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
    // An untagged entry never matches. With tags a, b, a, c, cutting at a stops at index 2: two
    // entries stay, two go.
    if (entries_[i].tag == tag) {
      QList<AnchoredPopupData> removed = entries_.mid(i);
      entries_.resize(i);
      emit entriesChanged();
      discard(std::move(removed));
      return;
    }
  }
}

void AnchoredPopupStore::clear() {
  if (entries_.isEmpty()) return;
  QList<AnchoredPopupData> removed;
  removed.swap(entries_);
  emit entriesChanged();
  discard(std::move(removed));
}

void AnchoredPopupStore::discard(QList<AnchoredPopupData> removed) {
  // Newest first, the order in which they would have closed.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    if (it->onDiscarded) it->onDiscarded();
  }
}

}  // namespace app::widgets
