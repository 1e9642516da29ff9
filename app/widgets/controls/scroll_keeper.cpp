#include "scroll_keeper.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace app::widgets {

ScrollKeeper::ScrollKeeper(QAbstractScrollArea* area) : QObject(area), area_(area) {
  QScrollBar* bar = area->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    if (wanted_) apply();
  });
  // The bar's own actions are the user's: a drag, a click on it, the wheel.
  connect(bar, &QScrollBar::actionTriggered, this, &ScrollKeeper::drop);
  // A key (moving the caret, paging) or a click (placing it, dragging a selection) in
  // the view scrolls as the user wants.
  area->installEventFilter(this);
  area->viewport()->installEventFilter(this);
}

void ScrollKeeper::keep(std::function<int()> wanted) {
  wanted_ = std::move(wanted);
  apply();
}

void ScrollKeeper::drop() { wanted_ = nullptr; }

bool ScrollKeeper::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      drop();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void ScrollKeeper::apply() {
  if (!area_ || !wanted_) return;
  QScrollBar* bar = area_->verticalScrollBar();
  const int target = wanted_();
  bar->setValue(target);
  // Above the top is as far as it goes.
  if (bar->value() == target || target <= bar->minimum()) wanted_ = nullptr;
}

}  // namespace app::widgets
