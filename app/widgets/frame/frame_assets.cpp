/*
 * Registers the bundled frame drawings once, on first need, and draws tinted icons from them.
 */
#include "app/widgets/frame/frame_assets.h"

#include <QRectF>

#include "app/widgets/controls/tinted_svg.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stays at file scope.
static void initFrameAssets() { Q_INIT_RESOURCE(frame_assets); }

namespace app::frame {

void ensureFrameAssets() {
  static const bool done = (initFrameAssets(), true);
  (void)done;
}

void drawIcon(QPainter& painter, const QString& path, QPointF topLeft, QSize size, const QColor& tint) {
  ensureFrameAssets();
  widgets::drawTintedSvg(painter, path, QRectF(topLeft, QSizeF(size)), tint);
}

}  // namespace app::frame
