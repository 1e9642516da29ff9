#pragma once
// A card placed at an absolute position inside its parent (a layer of cards) that the
// user moves and resizes with the mouse. Moving follows the pointer inside the bounds
// and snaps to the grid when the drag ends; the four invisible 22 x 22 corner handles
// resize it with the opposite edges fixed and a minimum size of 160 x 180; the size
// snaps when the resize ends. geometryChanged() reports the final geometry once per
// finished gesture. While the pointer is over a corner, the host shows the matching
// resize cursor (through the card's cursor client; a card given none leaves the
// cursor alone). The geometry rules are in free_card_geometry.h.
//
// In handle-only mode only a FreeCardDragHandle inside the card starts a move; else a
// drag anywhere on the card (where the content lets the mouse through) does.

#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <array>
#include <optional>

#include "app/widgets/free_card/free_card_geometry.h"

namespace app::widgets {

class FreeCardCursor;

class FreeCard : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QPointF initialPosition;
    QSizeF initialSize;
    qreal grid = kFreeCardGrid;
    FreeCardBounds bounds;
    bool handleOnly = false;
    QPointF origin;  // added to the position when the card is placed
    FreeCardCursor* cursor = nullptr;  // the host's cursor; must outlive the card
  };

  // `content` fills the card; the card takes ownership of it.
  FreeCard(QWidget* content, Options options, QWidget* parent = nullptr);
  ~FreeCard() override;

  QPointF position() const { return geometry_.position; }
  QSizeF cardSize() const { return geometry_.size; }
  const FreeCardBounds& bounds() const { return options_.bounds; }
  bool handleOnly() const { return options_.handleOnly; }
  QWidget* content() const { return content_; }
  // The host's cursor the card and its drag handles change, or null.
  FreeCardCursor* cursor() const { return options_.cursor; }

  // New bounds apply to the next gesture; the card itself does not move now.
  void setBounds(const FreeCardBounds& bounds) { options_.bounds = bounds; }
  // Switches between moving by drag handles only and moving by the whole card.
  void setHandleOnly(bool handleOnly) { options_.handleOnly = handleOnly; }

  // The corner handle widgets, in the order tl, tr, bl, br (for tests).
  QWidget* cornerHandle(FreeCardCorner corner) const { return handles_[int(corner)]; }

  // A move driven from outside the card's own mouse handling (a drag handle).
  void beginMove();
  void moveBy(QPointF delta);
  void endMove();

 signals:
  void secondaryTapDown(QPointF globalPosition);
  void secondaryTapUp(QPointF globalPosition);
  void interactStart();
  void geometryChanged(QPointF position, QSizeF size);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class FreeCardHoverFilter;
  friend class FreeCardCornerHandle;
  void hoverAt(QPointF local);
  void beginResize();
  void resizeBy(FreeCardCorner corner, QPointF delta);
  void endResize();
  void place();

  Options options_;
  FreeCardGeometry geometry_;
  QWidget* content_;
  std::array<QWidget*, 4> handles_{};
  FreeCardHoverTracker hover_;
  // The body drag: where the left button went down, and whether it became a move.
  std::optional<QPointF> pressGlobal_;
  QPointF lastGlobal_;
  bool moving_ = false;
};

// Marks its child as the drag handle of the nearest handle-only card above it. Outside
// such a card it only shows its child.
class FreeCardDragHandle : public QWidget {
  Q_OBJECT
 public:
  explicit FreeCardDragHandle(QWidget* child, QWidget* parent = nullptr);
  // The handle-only card this handle moves, if any.
  FreeCard* card() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  friend class FreeCardHoverFilter;
  std::optional<QPointF> pressGlobal_;
  QPointF lastGlobal_;
  bool moving_ = false;
};

}  // namespace app::widgets
