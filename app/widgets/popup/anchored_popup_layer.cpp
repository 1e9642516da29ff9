#include "app/widgets/popup/anchored_popup_layer.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/menu_anchor_info.h"
#include "app/widgets/popup/popup_panel_frame.h"
#include "app/widgets/popup/popup_placement.h"
#include "app/widgets/popup/popup_scroll.h"
#include "app/widgets/popup/show_anchored_popup.h"

namespace app::widgets {

// Catches every press over the layer beneath one popup: a tap (primary button,
// released without a drag) or a secondary press closes that popup.
class PopupBarrier : public QWidget {
 public:
  PopupBarrier(AnchoredPopupLayer* layer, quint64 key) : QWidget(layer), layer_(layer), key_(key) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("popup barrier"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() == Qt::LeftButton) {
      pressPos_ = event->position();
      tracking_ = true;
    } else if (event->button() == Qt::RightButton) {
      tracking_ = false;
      const QPointF globalPos = layer_->globalOrigin() + mapToParent(event->position());
      QPointer<AnchoredPopupLayer> layer = layer_;
      const quint64 key = key_;
      QTimer::singleShot(0, layer, [layer, key, globalPos]() {
        if (layer) layer->outsideSecondaryPress(key, globalPos);
      });
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() != Qt::LeftButton || !tracking_) return;
    tracking_ = false;
    if ((event->position() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) return;
    layer_->outsideTap(key_);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

 private:
  AnchoredPopupLayer* layer_;
  quint64 key_;
  QPointF pressPos_;
  bool tracking_ = false;
};

// Watches the program's events while its layer draws a popup with a barrier: a press in
// the layer's window outside the layer and the dialogs the popups opened, or another
// window of the program shown, dismisses those popups (after the current event).
class PopupOutsideWatch : public QObject {
 public:
  explicit PopupOutsideWatch(AnchoredPopupLayer* layer) : QObject(layer), layer_(layer) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  }

  void dismissSoon() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      layer_->dismissBarrierPopups();
    });
  }

  bool inOwnDialog(const QWidget* w) const {
    for (const QPointer<QWidget>& d : layer_->ownDialogs_) {
      if (d && (d == w || d->isAncestorOf(w))) return true;
    }
    return false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::Show) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (type == QEvent::Show ? isOtherWindow(w) : isOutsidePress(w, static_cast<QMouseEvent*>(event))) dismissSoon();
    return false;
  }

 private:
  // Judged by the widget under the pointer: a press that a popup's widgets leave
  // unhandled goes on to their ancestors outside the layer.
  bool isOutsidePress(const QWidget* w, const QMouseEvent* press) const {
    QWidget* window = layer_->window();
    if (w->window() != window) return false;
    const QWidget* hit = window->childAt(window->mapFromGlobal(press->globalPosition().toPoint()));
    if (!hit) hit = window;
    return hit != layer_ && !layer_->isAncestorOf(hit) && !inOwnDialog(hit);
  }

  // A window that takes the user's attention: not a menu, tooltip or a window that
  // never takes the keyboard (a pinned image), and not one opened within a popup.
  bool isOtherWindow(const QWidget* w) const {
    if (!w->isWindow() || w == layer_->window() || layer_->holds(w)) return false;
    const Qt::WindowType kind = w->windowType();
    if (kind != Qt::Window && kind != Qt::Dialog && kind != Qt::Tool) return false;
    return !w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) && !w->testAttribute(Qt::WA_ShowWithoutActivating);
  }

  AnchoredPopupLayer* layer_;
  bool pending_ = false;
};

namespace {

// Room the layer's mask keeps around a popup for its shadow.
constexpr int kShadowRoom = 40;

// The size a popup's host takes by itself, and within the maximum size.
struct HostSize {
  QSize natural;
  QSize fitted;
};

HostSize popupSizeFor(QWidget* host, const QSizeF& maxSize) {
  const QSize hint = host->sizeHint().expandedTo(host->minimumSizeHint()).expandedTo(QSize(1, 1));
  int w = hint.width();
  if (std::isfinite(maxSize.width())) w = std::min(w, static_cast<int>(std::floor(maxSize.width())));
  int h = hint.height();
  if (w != hint.width() && host->hasHeightForWidth()) h = std::max(h, host->heightForWidth(w));
  const QSize natural(w, h);
  if (std::isfinite(maxSize.height())) h = std::min(h, static_cast<int>(std::floor(maxSize.height())));
  return {natural, {w, h}};
}

// The scroll view around a host's content; null while the content is not wrapped.
PopupScroll* scrollOf(QWidget* host) {
  return host->findChild<PopupScroll*>(QString(), Qt::FindDirectChildrenOnly);
}

// Puts the host's content (a transparent popup's own widget, or the panel the layer
// drew around it) into a scroll view, once: a content taller than the room scrolls
// inside the room's height instead of running past its edge.
PopupScroll* wrapInScroll(QWidget* host) {
  if (PopupScroll* scroll = scrollOf(host)) return scroll;
  QLayout* layout = host->layout();
  QWidget* content = layout && layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
  if (!content) return nullptr;
  // Moving the content hides it for a moment, which passes the keyboard on to the next
  // widget of the window (the page): a field of the popup that had it gets it back.
  const QPointer<QWidget> keys = QApplication::focusWidget();
  const bool keysInContent = keys && (keys == content || content->isAncestorOf(keys));
  layout->removeWidget(content);
  auto* scroll = new PopupScroll(content, host);
  layout->addWidget(scroll);
  content->show();
  scroll->show();
  layout->activate();
  if (keysInContent && keys) keys->setFocus(Qt::OtherFocusReason);
  return scroll;
}

}  // namespace

PopupLayerPolicy PopupLayerPolicy::standard() {
  PopupLayerPolicy policy;
  policy.place = &placePopup;
  policy.maxSize = &popupMaxSize;
  policy.panelLook = &PopupPanelFrame::standardLook;
  return policy;
}

AnchoredPopupLayer::AnchoredPopupLayer(AnchoredPopupStore* store, QWidget* page, PopupLayerPolicy policy)
    : QWidget(page), store_(store), policy_(std::move(policy)) {
  const PopupLayerPolicy fallback = PopupLayerPolicy::standard();
  if (!policy_.place) policy_.place = fallback.place;
  if (!policy_.maxSize) policy_.maxSize = fallback.maxSize;
  if (!policy_.panelLook) policy_.panelLook = fallback.panelLook;
  setAttribute(Qt::WA_NoSystemBackground);
  setAccessibleName(QStringLiteral("popup layer"));
  hide();
  if (page) {
    page->installEventFilter(this);
    setGeometry(page->rect());
  }
  if (store_) connect(store_, &AnchoredPopupStore::entriesChanged, this, &AnchoredPopupLayer::scheduleSync);
  scheduleSync();
}

AnchoredPopupLayer::~AnchoredPopupLayer() = default;

bool AnchoredPopupLayer::event(QEvent* event) {
  if (event->type() == QEvent::ThemeChange) applyTheme();
  return QWidget::event(event);
}

void AnchoredPopupLayer::applyTheme() {
  const PanelLook look = policy_.panelLook(isDark(themeOf(this)));
  for (const Slot& s : slots_) {
    if (s.panel) s.panel->setLook(look);
    if (s.host && s.panel) applyPanelShadow(s.host, look.shadow);
  }
}

QWidget* AnchoredPopupLayer::popupWidget(quint64 popupKey) const {
  for (const Slot& s : slots_) {
    if (s.key == popupKey) return s.host;
  }
  return nullptr;
}

QWidget* AnchoredPopupLayer::barrierWidget(quint64 popupKey) const {
  for (const Slot& s : slots_) {
    if (s.key == popupKey) return s.barrier;
  }
  return nullptr;
}

QPointF AnchoredPopupLayer::globalOrigin() const { return popupGlobalPos(this); }

QRect AnchoredPopupLayer::visibleRoom() const {
  QRect room = rect();
  const QWidget* child = this;
  for (const QWidget* p = parentWidget(); p && !child->isWindow(); child = p, p = p->parentWidget())
    room &= QRect(mapFrom(p, QPoint(0, 0)), p->size());
  return room.isEmpty() ? rect() : room;
}

void AnchoredPopupLayer::watchAncestors(bool on) {
  for (const QPointer<QWidget>& w : watchedAncestors_)
    if (w) w->removeEventFilter(this);
  watchedAncestors_.clear();
  if (!on) return;
  // The page's parent and its own parents: a scroll moves the page's container, a
  // window resize changes the viewport without resizing the page.
  const QWidget* child = parentWidget();
  for (QWidget* p = child ? child->parentWidget() : nullptr; p && !child->isWindow();
       child = p, p = p->parentWidget()) {
    p->installEventFilter(this);
    watchedAncestors_ << p;
  }
}

bool AnchoredPopupLayer::holds(const QWidget* widget) const {
  if (!widget) return false;
  for (const Slot& s : slots_) {
    if (s.host && (s.host == widget || s.host->isAncestorOf(widget))) return true;
  }
  return false;
}

void AnchoredPopupLayer::dismissBarrierPopups() {
  if (!store_) return;
  QList<quint64> keys;
  for (const AnchoredPopupData& e : store_->entries()) {
    if (e.barrier) keys.prepend(e.popupKey);
  }
  for (quint64 key : keys) outsideTap(key);  // skips what an earlier one's callbacks removed
}

void AnchoredPopupLayer::watchOutside() {
  const bool barrier = std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return bool(s.barrier); });
  if (barrier && !outsideWatch_) {
    outsideWatch_ = new PopupOutsideWatch(this);
  } else if (!barrier && outsideWatch_) {
    delete outsideWatch_;
    outsideWatch_ = nullptr;
    ownDialogs_.clear();
  }
}

void AnchoredPopupLayer::dialogOpened(QWidget* dialog, QWidget* opener) {
  if (!store_ || store_->isEmpty()) return;
  const bool fromPopup =
      opener && (holds(opener) || (outsideWatch_ && outsideWatch_->inOwnDialog(opener)));
  if (fromPopup) {
    ownDialogs_ << dialog;
    return;
  }
  QTimer::singleShot(0, this, &AnchoredPopupLayer::dismissBarrierPopups);
}

void closePopupsForDialog(QWidget* dialog, QWidget* opener) {
  QWidget* window = dialog ? dialog->window() : opener ? opener->window() : nullptr;
  if (!window) return;
  for (AnchoredPopupLayer* layer : window->findChildren<AnchoredPopupLayer*>()) layer->dialogOpened(dialog, opener);
}

bool AnchoredPopupLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutPopups();
  } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched != parentWidget() &&
             watchedAncestors_.contains(static_cast<QWidget*>(watched))) {
    // The visible room changed (a scroll, a window resize): one layout in the next turn,
    // however many ancestors moved.
    if (!roomLayoutQueued_) {
      roomLayoutQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        roomLayoutQueued_ = false;
        layoutPopups();
      });
    }
  } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // An Escape the popup's own widgets left unhandled reaches its host.
    for (const Slot& s : slots_) {
      if (s.host == watched) {
        outsideTap(s.key);
        return true;
      }
    }
  } else if (event->type() == QEvent::LayoutRequest) {
    for (const Slot& s : slots_) {
      if (s.host == watched) {
        QTimer::singleShot(0, this, &AnchoredPopupLayer::layoutPopups);
        break;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AnchoredPopupLayer::scheduleSync() {
  if (syncPending_) return;
  syncPending_ = true;
  QTimer::singleShot(0, this, [this]() {
    syncPending_ = false;
    sync();
  });
}

void AnchoredPopupLayer::sync() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  const QList<AnchoredPopupData> entries = store_ ? store_->entries() : QList<AnchoredPopupData>();

  // Popups that left the list go now (hidden at once, deleted when their own event
  // handlers have returned).
  QList<Slot> kept;
  for (const Slot& s : slots_) {
    const bool present = std::any_of(entries.begin(), entries.end(),
                                     [&](const AnchoredPopupData& e) { return e.popupKey == s.key; });
    if (present) {
      kept.append(s);
      continue;
    }
    // The keyboard goes back where it was (or nowhere), not to whatever follows the
    // popup in the focus chain.
    QWidget* focus = QApplication::focusWidget();
    if (s.host && focus && (focus == s.host || s.host->isAncestorOf(focus))) {
      if (s.previousFocus && s.previousFocus->isVisible()) {
        s.previousFocus->setFocus(Qt::PopupFocusReason);
      } else {
        focus->clearFocus();
      }
    }
    for (QWidget* w : {static_cast<QWidget*>(s.barrier), static_cast<QWidget*>(s.host)}) {
      if (!w) continue;
      w->hide();
      w->deleteLater();
    }
  }

  QList<Slot> ordered;
  for (const AnchoredPopupData& e : entries) {
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Slot& s) { return s.key == e.popupKey; });
    ordered.append(it != kept.end() ? *it : createSlot(e));
  }
  slots_ = ordered;

  watchOutside();
  watchAncestors(!slots_.isEmpty());
  if (slots_.isEmpty()) {
    clearMask();
    hide();
    return;
  }
  for (const Slot& s : slots_) {
    if (s.barrier) s.barrier->raise();
    if (s.host) s.host->raise();
  }
  show();
  raise();
  layoutPopups();
}

AnchoredPopupLayer::Slot AnchoredPopupLayer::createSlot(const AnchoredPopupData& entry) {
  Slot slot;
  slot.key = entry.popupKey;
  QWidget* focusBefore = QApplication::focusWidget();
  if (entry.barrier) {
    auto* barrier = new PopupBarrier(this, entry.popupKey);
    barrier->setGeometry(rect());
    barrier->show();
    slot.barrier = barrier;
  }

  const QRect room = visibleRoom();
  auto* host = new MenuAnchorInfo(this, popupAvailableHeight(entry, QSizeF(room.size()), globalOrigin() + room.topLeft()));
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->setSpacing(0);
  if (entry.transparent) {
    QWidget* content = entry.content ? entry.content(host) : nullptr;
    if (content) {
      hostLayout->addWidget(content);
      // A panel shell drawn by the content casts its shadow from the host, where
      // the shadow is not cut off at the panel's own edges.
      if (auto* shell = qobject_cast<PopupPanelFrame*>(content)) {
        content->setGraphicsEffect(nullptr);
        applyPanelShadow(host, shell->look().shadow);
      }
    }
  } else {
    const PanelLook look = policy_.panelLook(isDark(themeOf(this)));
    auto* panel = new PopupPanelFrame(look, host);
    hostLayout->addWidget(panel);
    if (entry.content) panel->setContent(entry.content(panel));
    applyPanelShadow(host, look.shadow);
    slot.panel = panel;
  }
  host->installEventFilter(this);
  host->show();
  if (entry.barrier) {
    // The keyboard goes to the popup unless its content already took it.
    slot.previousFocus = focusBefore;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != host && !host->isAncestorOf(focus))) {
      host->setFocusPolicy(Qt::StrongFocus);
      host->setFocus(Qt::PopupFocusReason);
    }
  }
  slot.host = host;
  return slot;
}

void AnchoredPopupLayer::layoutPopups() {
  if (!store_ || slots_.isEmpty()) return;
  // Popups are placed in the part of the layer that can be seen: the page may be larger
  // than the room it scrolls in.
  const QRect room = visibleRoom();
  const QSizeF layerSize(room.size());
  const QPointF origin = globalOrigin() + room.topLeft();
  QRegion maskRegion;
  for (const Slot& s : slots_) {
    const AnchoredPopupData* entry = store_->find(s.key);
    if (!entry) continue;
    if (s.barrier) {
      s.barrier->setGeometry(rect());
      maskRegion += rect();
    }
    if (!s.host) continue;
    s.host->setAvailableHeight(popupAvailableHeight(*entry, layerSize, origin));
    s.host->setRoom(room);
    const QSizeF maxSize = policy_.maxSize(*entry, layerSize);
    HostSize size = popupSizeFor(s.host, maxSize);
    PopupScroll* scroll = scrollOf(s.host);
    if (size.natural.height() > size.fitted.height() && !scroll) {
      scroll = wrapInScroll(s.host);
      if (scroll) size = popupSizeFor(s.host, maxSize);
    }
    QSize popupSize = size.fitted;
    // Room beside the content for the bar it scrolls with.
    if (scroll && size.natural.height() > popupSize.height()) {
      int w = popupSize.width() + scroll->barWidth();
      if (std::isfinite(maxSize.width())) w = std::min(w, static_cast<int>(std::floor(maxSize.width())));
      popupSize.setWidth(w);
    }
    // The part that hangs on the anchor is placed by the rules, the rest of the popup
    // (a panel opened beside it) around it; the whole stays in the room.
    QRect hanging = s.host->hangingPart() & QRect(QPoint(0, 0), popupSize);
    if (hanging.isEmpty()) hanging = QRect(QPoint(0, 0), popupSize);
    const QRectF placed = policy_.place(*entry, layerSize, origin, QSizeF(hanging.size()));
    const QRectF whole(placed.topLeft() - QPointF(hanging.topLeft()), QSizeF(popupSize));
    const QRect r = keepInRoom(whole, layerSize).toRect().translated(room.topLeft());
    s.host->setGeometry(r);
    maskRegion += r.adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom);
  }
  // Outside the popups and their catchers, presses reach the page.
  setMask(maskRegion);
  if (policy_.measureNewest) QTimer::singleShot(0, this, &AnchoredPopupLayer::measureNewest);
}

void AnchoredPopupLayer::measureNewest() {
  if (!store_ || slots_.isEmpty()) return;
  const Slot& newest = slots_.last();
  const AnchoredPopupData* entry = store_->find(newest.key);
  if (!entry || !newest.host || !newest.host->isVisible()) return;
  const QRect room = visibleRoom();
  const std::optional<qreal> correction =
      measuredCorrection(*entry, QSizeF(room.size()), globalOrigin() + room.topLeft(), newest.host->height());
  if (correction) store_->replace(entry->copyWith(*correction));
}

void AnchoredPopupLayer::outsideTap(quint64 key) {
  if (!store_) return;
  const AnchoredPopupData* found = store_->find(key);
  if (!found) return;
  // Copies: the callbacks may remove the entry they belong to.
  const auto onOutsideTap = found->onOutsideTap;
  const auto onClose = found->onClose;
  if (onOutsideTap) onOutsideTap();
  if (onClose) {
    onClose(QVariant());
  } else if (store_) {
    store_->remove(key);
  }
}

void AnchoredPopupLayer::outsideSecondaryPress(quint64 key, const QPointF& globalPos) {
  if (!store_) return;
  const AnchoredPopupData* found = store_->find(key);
  if (!found) return;
  if (found->onOutsideSecondaryTap) {
    const auto handler = found->onOutsideSecondaryTap;
    handler(globalPos);
    return;
  }
  outsideTap(key);
  if (policy_.afterSecondaryClose) {
    QTimer::singleShot(0, this, [this, globalPos]() { policy_.afterSecondaryClose(globalPos); });
  }
}

}  // namespace app::widgets
