#pragma once
// Draws an engine's popup list over a page, in the page's theme (themeOf). A page creates one layer as its topmost
// child; the layer fills the page, and while the list is empty it is hidden and takes
// no input. For each entry, older ones beneath newer ones, it puts a catcher over the
// whole layer (when the entry has a barrier) and the popup above it, placed by the
// rules of popup_placement.h within the part of the layer in view (a page larger than
// the room it scrolls in keeps its popups in that room); a popup whose content is
// taller than that room is as high as the room allows and its content scrolls in it
// (PopupScroll). A popup with a barrier takes
// the keyboard while it is open (the focus goes back where it was when it closes), and
// Escape that nothing in it handles dismisses it as a tap outside does.
//
// A popup with a barrier is dismissed the same way when the user turns elsewhere: a
// press in its window outside the layer (the title bar, the side navigation), a dialog
// opened over its window from outside the popups (closePopupsForDialog), or another of
// the program's windows shown. A dialog opened from within a popup leaves it open.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/widgets/popup/anchored_popup_store.h"
#include "app/widgets/popup/popup_panel_frame.h"

namespace app::widgets {

class MenuAnchorInfo;
class PopupOutsideWatch;

// What differs between the pages that host a layer: how a popup is placed and
// framed, whether the newest popup is corrected after measuring, and what happens
// after a secondary press outside closed a popup. The default is the rule of the
// reminders, documents and phrases pages (popup_placement.h).
struct PopupLayerPolicy {
  std::function<QRectF(const AnchoredPopupData& entry, const QSizeF& layerSize, const QPointF& layerOrigin,
                       const QSizeF& popupSize)>
      place;
  std::function<QSizeF(const AnchoredPopupData& entry, const QSizeF& layerSize)> maxSize;
  std::function<PanelLook(bool isDark)> panelLook;
  bool measureNewest = true;
  // Called after the current event once a secondary press outside closed a popup,
  // with the press's global position (none: nothing more happens).
  std::function<void(const QPointF& globalPos)> afterSecondaryClose;

  static PopupLayerPolicy standard();
};

class AnchoredPopupLayer : public QWidget {
  Q_OBJECT

 public:
  AnchoredPopupLayer(AnchoredPopupStore* store, QWidget* page, PopupLayerPolicy policy = PopupLayerPolicy::standard());
  ~AnchoredPopupLayer() override;

  AnchoredPopupStore* store() const { return store_; }

  // The drawn popup of an entry (its MenuAnchorInfo host); null when not drawn.
  QWidget* popupWidget(quint64 popupKey) const;
  // The catcher under an entry's popup; null when the entry has no barrier.
  QWidget* barrierWidget(quint64 popupKey) const;
  // The layer's top-left in its window's coordinates.
  QPointF globalOrigin() const;
  // The part of the layer in view (its own coordinates): the layer less what its
  // ancestors cut off, such as a scroll area's viewport. Popups are placed in it.
  QRect visibleRoom() const;

  // True when `widget` is one of the drawn popups or inside one.
  bool holds(const QWidget* widget) const;
  // Dismisses every popup with a barrier, the newest first, as a tap outside does.
  void dismissBarrierPopups();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Slot {
    quint64 key = 0;
    QPointer<QWidget> barrier;
    QPointer<MenuAnchorInfo> host;
    QPointer<PopupPanelFrame> panel;  // the standard panel, when the layer draws one
    QPointer<QWidget> previousFocus;  // where the keyboard was before the popup took it
  };

  void scheduleSync();
  void sync();
  void layoutPopups();
  void measureNewest();
  Slot createSlot(const AnchoredPopupData& entry);
  void outsideTap(quint64 key);
  void outsideSecondaryPress(quint64 key, const QPointF& globalPos);
  void applyTheme();
  void watchOutside();
  void watchAncestors(bool on);
  void dialogOpened(QWidget* dialog, QWidget* opener);

  QPointer<AnchoredPopupStore> store_;
  PopupLayerPolicy policy_;
  bool syncPending_ = false;
  QList<Slot> slots_;
  PopupOutsideWatch* outsideWatch_ = nullptr;  // while a popup with a barrier is drawn
  QList<QPointer<QWidget>> ownDialogs_;        // dialogs opened from within the popups
  QList<QPointer<QWidget>> watchedAncestors_;  // while popups are drawn
  bool roomLayoutQueued_ = false;  // a layout for a changed visible room waits for the next turn

  friend class PopupBarrier;
  friend class PopupOutsideWatch;
  friend void closePopupsForDialog(QWidget* dialog, QWidget* opener);
};

// Called by a dialog shown over a window as it opens: the popups of that window that
// a tap outside closes are dismissed, unless `opener` (what the dialog was opened
// from) is inside one of them; those stay open under the dialog, and presses in the
// dialog do not count as presses outside them.
void closePopupsForDialog(QWidget* dialog, QWidget* opener);

}  // namespace app::widgets
