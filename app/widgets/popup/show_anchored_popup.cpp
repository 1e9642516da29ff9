#include "app/widgets/popup/show_anchored_popup.h"

#include <QPointer>
#include <QPromise>
#include <QWidget>
#include <memory>

#include "app/widgets/popup/popup_placement.h"

namespace app::widgets {
namespace {

// The result of one popup; set once.
struct PopupResult {
  QPromise<QVariant> promise;
  QPointer<AnchoredPopupStore> store;
  quint64 key = 0;
  bool done = false;
  bool closing = false;  // a close is removing the entry; its removal is no discard

  void finish(const QVariant& value) {
    if (done) return;
    done = true;
    promise.addResult(value);
    promise.finish();
  }
};

}  // namespace

QPointF popupGlobalPos(const QWidget* widget) {
  if (!widget) return {};
  return QPointF(widget->mapTo(widget->window(), QPoint(0, 0)));
}

QFuture<QVariant> showAnchoredPopup(QWidget* anchor, PopupBuilder builder, QWidget* windowContext,
                                    AnchoredPopupStore& store, AnchoredPopupOptions options) {
  auto result = std::make_shared<PopupResult>();
  result->promise.start();
  QFuture<QVariant> future = result->promise.future();
  if (!anchor || !anchor->isVisible()) {
    result->finish(QVariant());
    return future;
  }

  const QPointF point = options.anchorOffset ? *options.anchorOffset : popupGlobalPos(anchor);
  const qreal anchorHeight = options.anchorOffset ? 0 : anchor->height();
  const QWidget* window = (windowContext ? windowContext : anchor)->window();
  const qreal windowHeight = window->height();

  result->store = &store;
  result->key = store.newPopupKey();

  // Closing sets the result once; the entry leaves the list first, so the caller's
  // continuation already sees the list without it.
  PopupClose close = [weak = std::weak_ptr<PopupResult>(result)](const QVariant& value) {
    auto r = weak.lock();
    if (!r || r->done || r->closing) return;
    r->closing = true;
    if (r->store) r->store->remove(r->key);
    r->finish(value);
  };

  AnchoredPopupData entry;
  entry.content = [builder = std::move(builder), close](QWidget* parent) { return builder(parent, close); };
  entry.anchorOffset = point;
  entry.anchorHeight = anchorHeight;
  entry.onClose = close;
  entry.onOutsideTap = options.onOutsideTap;
  entry.transparent = options.transparent;
  entry.above = shouldPopupAbove(point.y(), windowHeight - point.y() - anchorHeight, options.popupHeight);
  entry.popupHeight = options.popupHeight;
  entry.popupKey = result->key;
  entry.centered = options.centered;
  entry.sideRight = options.sideRight;
  // A point has no width: a popup that does not fit right of it flips around the point
  // itself, not around the box the point was taken in.
  entry.anchorWidth = options.anchorOffset ? 0 : anchor->width();
  entry.popupWidth = options.popupWidth;
  entry.alignRight = options.alignRight;
  entry.barrier = options.barrier;
  entry.tag = options.tag;
  // The entry holds the only strong reference: when it leaves the list (or the store
  // goes) without a close, the result completes with null.
  entry.onDiscarded = [result]() {
    if (!result->closing) result->finish(QVariant());
  };

  QMetaObject::invokeMethod(
      &store,
      [storePtr = QPointer<AnchoredPopupStore>(&store), entry = std::move(entry),
       weak = std::weak_ptr<PopupResult>(result)]() mutable {
        auto r = weak.lock();
        if (!storePtr || !r || r->done) return;
        storePtr->add(std::move(entry));
      },
      Qt::QueuedConnection);
  return future;
}

}  // namespace app::widgets
