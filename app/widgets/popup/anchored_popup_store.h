#pragma once
// The engine's list of open anchored popups, in opening order, the newest last. Every
// page that shows popups draws this list with an AnchoredPopupLayer; code opens
// popups with showAnchoredPopup or adds and removes entries directly.
//
// Every entry that leaves the list is told through its onDiscarded (after the list
// changed), so a caller still waiting on a popup that was removed gets its null result.

#include <QList>
#include <QObject>

#include "app/widgets/popup/anchored_popup_data.h"

namespace app::widgets {

class AnchoredPopupStore : public QObject {
  Q_OBJECT

 public:
  explicit AnchoredPopupStore(QObject* parent = nullptr);
  ~AnchoredPopupStore() override;

  const QList<AnchoredPopupData>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool contains(quint64 popupKey) const;
  const AnchoredPopupData* find(quint64 popupKey) const;

  // A key no entry of this store has had.
  quint64 newPopupKey() { return ++lastKey_; }

  // Appends an entry (a zero popupKey gets a new one); returns its key.
  quint64 add(AnchoredPopupData entry);
  // Replaces the entry with the same popupKey in its place; false when it is gone.
  bool replace(const AnchoredPopupData& entry);
  // Removes one entry by identity; false when it is not in the list.
  bool remove(quint64 popupKey);
  // Removes the newest entry; nothing when the list is empty.
  void removeNewest();
  // Cuts the list from the last entry with the tag on; nothing when no entry has it.
  void removeFromLastTag(const QString& tag);
  // Empties the list (a page does this when it starts).
  void clear();

 signals:
  void entriesChanged();

 private:
  void discard(QList<AnchoredPopupData> removed);

  QList<AnchoredPopupData> entries_;
  quint64 lastKey_ = 0;
};

}  // namespace app::widgets
