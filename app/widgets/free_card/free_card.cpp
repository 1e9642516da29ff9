/*
 * Implements a card that floats over its parent and can be dragged, resized from its corners and
 * hovered. Mouse handlers on the card, on its corner areas and on an optional drag handle turn
 * pointer movement into begin, by and end calls on FreeCard. These pass geometry_ through the
 * freeCard functions, which get the bounds and, at the end, the grid, and then place() applies it
 * to the widget. interactStart is emitted when a drag begins and geometryChanged when it ends, so
 * a plain click emits neither. Cursor requests go to a cursor object that may be absent.
 */
#include "app/widgets/free_card/free_card.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "app/widgets/free_card/free_card_cursor.h"

namespace app::widgets {

namespace {

// A press becomes a drag once the pointer has moved this far (a click stays a click).
constexpr qreal kDragSlop = 2;

// Compares squared lengths to avoid a square root. The limit itself does not count: (2, 0) gives 4
// > 4, false, while (2, 1) gives 5 > 4, true.
bool beyondSlop(QPointF from, QPointF to) {
  const QPointF d = to - from;
  return d.x() * d.x() + d.y() * d.y() > kDragSlop * kDragSlop;
}

}  // namespace

// Hover over a card reaches the card wherever its content lies: every mouse move
// without buttons passes the application's event filters, also over widgets that do
// not track the mouse. One filter serves all cards while any exists.
class FreeCardHoverFilter : public QObject {
 public:
  static void attach() {
    // Installed for the first card only; later cards just raise the count. Each attach needs its
    // matching detach, which the FreeCard constructor and destructor provide.
    if (users_++ == 0 && qApp) {
      instance_ = new FreeCardHoverFilter();
      qApp->installEventFilter(instance_);
    }
  }
  static void detach() {
    if (--users_ == 0 && instance_) {
      delete instance_;
      instance_ = nullptr;
    }
  }

 protected:
  // Walks from the widget under the pointer up to the nearest card. A drag handle met on the way
  // requests the move cursor, then the card gets the position in its own coordinates. It returns
  // false throughout, so the event still reaches its widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseMove || !watched->isWidgetType()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Moves with a button held belong to a drag and leave the hover state alone.
    if (mouse->buttons() != Qt::NoButton) return false;
    bool handleSeen = false;
    for (QWidget* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
      if (!handleSeen) {
        if (auto* handle = qobject_cast<FreeCardDragHandle*>(w)) {
          if (FreeCard* card = handle->card()) {
            // Set only for a handle that has a card, so the innermost such handle wins and outer
            // ones are skipped.
            handleSeen = true;
            if (card->cursor()) card->cursor()->move();
          }
        }
      }
      if (auto* card = qobject_cast<FreeCard*>(w)) {
        card->hoverAt(card->mapFromGlobal(mouse->globalPosition()));
        break;
      }
      // Stops at the window, so that a popup or dialog does not count as hovering a card in its
      // parent window.
      if (w->isWindow()) break;
    }
    return false;
  }

 private:
  static inline int users_ = 0;
  static inline FreeCardHoverFilter* instance_ = nullptr;
};

// One invisible corner hit area; a drag on it resizes the card from that corner.
class FreeCardCornerHandle : public QWidget {
 public:
  FreeCardCornerHandle(FreeCard* card, FreeCardCorner corner) : QWidget(card), card_(card), corner_(corner) {
    setFixedSize(int(kFreeCardHandleSize), int(kFreeCardHandleSize));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global positions are used because the card and this area move during the resize, which would
    // shift local coordinates under the pointer.
    press_ = event->globalPosition();
    last_ = *press_;
    resizing_ = false;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!press_) return;
    const QPointF now = event->globalPosition();
    if (!resizing_) {
      if (!beyondSlop(*press_, now)) return;
      resizing_ = true;
      card_->beginResize();
    }
    // last_ still holds the press point on the first step, so the distance covered within the slop
    // is included: a press at x 100 followed by a move to 103 resizes by 3.
    card_->resizeBy(corner_, now - last_);
    last_ = now;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !press_) return QWidget::mouseReleaseEvent(event);
    press_.reset();
    if (resizing_) {
      resizing_ = false;
      card_->endResize();
    }
  }

 private:
  FreeCard* card_;
  FreeCardCorner corner_;
  std::optional<QPointF> press_;
  QPointF last_;
  bool resizing_ = false;
};

// ---- FreeCard ----

FreeCard::FreeCard(QWidget* content, Options options, QWidget* parent)
    : QWidget(parent), options_(options), geometry_{options.initialPosition, options.initialSize}, content_(content) {
  // The card becomes the content's parent and so deletes it; content must not be null.
  content_->setParent(this);
  for (FreeCardCorner c : {FreeCardCorner::tl, FreeCardCorner::tr, FreeCardCorner::bl, FreeCardCorner::br}) {
    handles_[int(c)] = new FreeCardCornerHandle(this, c);
  }
  FreeCardHoverFilter::attach();
  // Comes last because the resize it causes uses content_ and handles_.
  place();
}

FreeCard::~FreeCard() { FreeCardHoverFilter::detach(); }

// Rounds only for the widget and leaves geometry_ unrounded. A position of 10.4 with an origin of
// 5.2 is shown at 16, while 10.4 is kept for the next step.
void FreeCard::place() {
  const QPointF topLeft = geometry_.position + options_.origin;
  setGeometry(qRound(topLeft.x()), qRound(topLeft.y()), qRound(geometry_.size.width()),
              qRound(geometry_.size.height()));
}

void FreeCard::resizeEvent(QResizeEvent*) {
  content_->setGeometry(rect());
  const int s = int(kFreeCardHandleSize);
  handles_[int(FreeCardCorner::tl)]->move(0, 0);
  handles_[int(FreeCardCorner::tr)]->move(width() - s, 0);
  handles_[int(FreeCardCorner::bl)]->move(0, height() - s);
  handles_[int(FreeCardCorner::br)]->move(width() - s, height() - s);
  // The content fills the whole card, so the corner areas have to lie above it to receive presses.
  for (QWidget* h : handles_) h->raise();
}

void FreeCard::hoverAt(QPointF local) {
  const auto kind = hover_.hover(local, geometry_.size);
  // No value means there is nothing to request, and the cursor stays as it is.
  if (kind && cursor()) cursor()->request(*kind);
}

void FreeCard::leaveEvent(QEvent* event) {
  const QString kind = hover_.leave();
  if (cursor()) cursor()->request(kind);
  QWidget::leaveEvent(event);
}

void FreeCard::beginMove() { emit interactStart(); }

void FreeCard::moveBy(QPointF delta) {
  geometry_.position = freeCardDragUpdate(geometry_.position, delta, geometry_.size, options_.bounds);
  place();
}

void FreeCard::endMove() {
  // The grid comes in here and not in moveBy, so the card follows the pointer freely during the
  // drag and gets its final place on release.
  geometry_.position = freeCardDragEnd(geometry_.position, geometry_.size, options_.bounds, options_.grid);
  place();
  emit geometryChanged(geometry_.position, geometry_.size);
}

void FreeCard::beginResize() { emit interactStart(); }

void FreeCard::resizeBy(FreeCardCorner corner, QPointF delta) {
  geometry_ = freeCardResizeUpdate(geometry_, corner, delta, options_.bounds);
  place();
}

void FreeCard::endResize() {
  geometry_ = freeCardResizeEnd(geometry_, options_.bounds, options_.grid);
  place();
  emit geometryChanged(geometry_.position, geometry_.size);
}

void FreeCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    emit secondaryTapDown(event->globalPosition());
    return;
  }
  // With handleOnly set, pressGlobal_ stays empty, so the move and release handlers below ignore
  // the left button as well.
  if (event->button() != Qt::LeftButton || options_.handleOnly) return QWidget::mousePressEvent(event);
  pressGlobal_ = event->globalPosition();
  lastGlobal_ = *pressGlobal_;
  moving_ = false;
}

void FreeCard::mouseMoveEvent(QMouseEvent* event) {
  if (!pressGlobal_) return QWidget::mouseMoveEvent(event);
  const QPointF now = event->globalPosition();
  if (!moving_) {
    if (!beyondSlop(*pressGlobal_, now)) return;
    moving_ = true;
    // Runs once per drag, before the first moveBy, so listeners hear of the interaction before the
    // card moves.
    beginMove();
  }
  moveBy(now - lastGlobal_);
  lastGlobal_ = now;
}

void FreeCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    emit secondaryTapUp(event->globalPosition());
    return;
  }
  if (event->button() != Qt::LeftButton || !pressGlobal_) return QWidget::mouseReleaseEvent(event);
  pressGlobal_.reset();
  if (moving_) {
    moving_ = false;
    endMove();
  }
}

// ---- FreeCardDragHandle ----

FreeCardDragHandle::FreeCardDragHandle(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

// Looks up the parents on each call, so the handle may be reparented freely. The search ends at
// the nearest card even when that one is not handleOnly, in which case the answer is null.
FreeCard* FreeCardDragHandle::card() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* card = qobject_cast<FreeCard*>(w)) return card->handleOnly() ? card : nullptr;
  }
  return nullptr;
}

void FreeCardDragHandle::enterEvent(QEnterEvent* event) {
  if (FreeCard* owner = card(); owner && owner->cursor()) owner->cursor()->move();
  QWidget::enterEvent(event);
}

void FreeCardDragHandle::mousePressEvent(QMouseEvent* event) {
  // In a card that is not handleOnly the press goes to QWidget, which ignores it, so it propagates
  // to the parents and the card can start the drag itself.
  if (event->button() != Qt::LeftButton || !card()) return QWidget::mousePressEvent(event);
  pressGlobal_ = event->globalPosition();
  lastGlobal_ = *pressGlobal_;
  moving_ = false;
}

void FreeCardDragHandle::mouseMoveEvent(QMouseEvent* event) {
  FreeCard* owner = card();
  if (!pressGlobal_ || !owner) return QWidget::mouseMoveEvent(event);
  const QPointF now = event->globalPosition();
  if (!moving_) {
    if (!beyondSlop(*pressGlobal_, now)) return;
    moving_ = true;
    owner->beginMove();
  }
  // The handle moves along with the card, so this step too is measured in global coordinates.
  owner->moveBy(now - lastGlobal_);
  lastGlobal_ = now;
}

void FreeCardDragHandle::mouseReleaseEvent(QMouseEvent* event) {
  FreeCard* owner = card();
  if (event->button() != Qt::LeftButton || !pressGlobal_) return QWidget::mouseReleaseEvent(event);
  pressGlobal_.reset();
  if (moving_ && owner) {
    moving_ = false;
    owner->endMove();
  }
  // Also resets the flag when the handle lost its card during the drag and endMove could not be
  // called.
  moving_ = false;
}

}  // namespace app::widgets
