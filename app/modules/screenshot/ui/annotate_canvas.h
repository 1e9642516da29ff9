#pragma once
// The canvas of the annotate page: the capture (dimmed outside the selection), the
// committed annotations, the element being drawn, the selection's frame and handles,
// and the pointer gestures that draw, erase, move and resize. The image and the
// committed annotations are cached as layers; a pointer move repaints only the element
// being drawn.

#include "app/modules/screenshot/model/annotation_engine.h"
#include "app/modules/screenshot/model/page_geometry.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <memory>
#include <optional>

class QMouseEvent;
class QPainter;

namespace app::screenshot {

class AnnotatePage;

class AnnotateCanvas {
 public:
  explicit AnnotateCanvas(AnnotatePage& page);

  // Paints the canvas as on screen.
  void paint(QPainter& p);
  // The element being drawn; null when none.
  AnnPtr inProgressElement() const;
  // The image layer (and with it the element layer) is drawn anew at the next paint.
  void invalidateBase();
  // The element layer is drawn anew at the next paint.
  void invalidateElements();
  // The page's own cursor and the host's cursor for the pointer's place and the tool.
  void updateCursor();
  // The pointer's place in page coordinates, while it is over the page.
  const std::optional<QPointF>& pointer() const { return pointer_; }

  void mousePress(QMouseEvent* event);
  void mouseMove(QMouseEvent* event);
  void mouseRelease(QMouseEvent* event);
  void leave();

 private:
  void onPanStart(const QPointF& p);
  void onPanUpdate(const QPointF& p);
  void onPanEnd();
  void onTap();
  void rebuildSmudge();
  void buildBoxMosaic(const std::shared_ptr<MosaicAnn>& element);
  void ensureCaches();

  AnnotatePage& page_;

  std::optional<QPointF> dragFrom_, dragTo_;
  QVector<QPointF> penPoints_;
  std::shared_ptr<MosaicSmudgeAnn> smudge_;
  int smudgeSeq_ = 0;
  std::optional<SelHandle> adjustHandle_;
  QRectF adjustFrom_;
  QPointF adjustOrigin_;
  std::optional<QRectF> moveFrom_;
  QPointF moveOrigin_;
  std::optional<QPointF> pointer_;
  std::optional<Qt::CursorShape> ownCursor_;  // the page's own cursor; none: the host's shows

  // pointer gesture
  bool pressed_ = false;
  bool panning_ = false;
  QPointF pressPos_;
  qint64 lastTapAt_ = -1;
  QPointF lastTapPos_;

  // cached layers at device resolution: the image with its dim, and that with the
  // committed elements over it
  QImage baseCache_;
  QImage elementCache_;
  bool baseValid_ = false;
  bool elementsValid_ = false;
};

}  // namespace app::screenshot
