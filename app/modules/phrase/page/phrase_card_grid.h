#pragma once
// PhraseCardGrid: the card grid of the phrases page, one view that paints only the
// cards in sight (phrase cards 114 px high, or trash cards 132 px high), with
// floor(width / 220) columns limited to 2..4, 10 px gaps and margins 16/12/16/24.
//
// Phrase cards: a primary click copies (copyRequested), the edit and delete icons ask
// for editing and trashing; a secondary press asks for the card menu at the pointer.
// The card under the pointer rises by 1 px (160 ms, ease-out) onto elevation 8, and a
// card's frame blends into or out of its copied look (200 ms): each card moves on its
// own, and a step of its motion repaints only its cell.
// While drag sorting is allowed, pressing a card and moving lifts a 200 px copy of it
// under the pointer (the card itself at 30 %), the card under the pointer gets the
// accent outline, and the release on another card reports dropped(from, to).
// Trash cards: the restore and delete-for-ever icons, and the trash menu on a
// secondary press.

#include "app/core/database/tables.h"
#include "app/modules/phrase/logic/phrase_view.h"
#include "app/modules/phrase/page/phrase_card_motion.h"
#include "app/widgets/theme/app_theme.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

class QLabel;

namespace app::phrase::page {

class PhraseCardGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class Mode { cards, trash };
  struct Item {
    db::Phrase phrase;
    PhraseGroupTab tab;  // trash cards: the tab row
    QString caption;     // trash cards: the deletion time
  };

  explicit PhraseCardGrid(Mode mode, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  void setItems(std::vector<Item> items);
  const std::vector<Item>& items() const { return items_; }
  void setDragSortEnabled(bool on);
  bool dragSortEnabled() const { return dragSort_; }
  void setCopiedId(const std::optional<QString>& id);

  int columns() const;
  qreal cellHeight() const;
  // A card's cell in viewport coordinates.
  QRectF cellRect(int index) const;
  int indexAt(QPointF viewportPos) const;
  int dragSource() const { return dragFrom_; }
  int dropTarget() const { return dropTarget_; }
  int hoveredIndex() const { return hovered_; }
  // Where a card's motion stands now: raised by (px), elevation, copied frame (0..1).
  struct CardPose {
    qreal lift = 0;
    qreal elevation = 0;
    qreal copied = 0;
  };
  CardPose poseOf(const QString& id) const;
  // Whether a card is moving (its cell is repainted at each step).
  bool isMoving(const QString& id) const { return motions_.contains(id); }

 signals:
  void copyRequested(const QString& id);
  void editRequested(const QString& id);
  void trashRequested(const QString& id);
  void restoreRequested(const QString& id);
  void purgeRequested(const QString& id);
  // A secondary press on a card, with the pointer in the window's coordinates.
  void menuRequested(const QString& id, QPointF windowPos);
  void dropped(int from, int to);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void updateScrollRange();
  QPointF contentPos(QPointF viewportPos) const;
  void startDrag();
  void endDrag();
  QPixmap dragPixmap(int index) const;
  // Draws one card in its pose from its cached faces (drawn again when the card or its
  // size changed): the raised shadow, then the plain and/or the copied face.
  void paintCard(QPainter& p, int index, const QRectF& cell, const CardPose& pose, const widgets::AppTheme& theme);
  const QPixmap& face(const db::Phrase& phrase, const QSizeF& size, bool copied, const widgets::AppTheme& theme);
  void setHovered(int index);
  // Starts or moves a card's motion toward its targets.
  CardMotion& motionOf(const QString& id);
  // The same for a card at rest that shows the given hover state.
  CardMotion& motionFrom(const QString& id, bool hovered);
  void stepMotions();
  void updateCard(const QString& id);
  qint64 now() const { return clock_.elapsed(); }

  Mode mode_;
  std::vector<Item> items_;
  bool dragSort_ = false;
  std::optional<QString> copiedId_;
  int hovered_ = -1;
  int pressIndex_ = -1;
  QPointF pressPos_;
  int dragFrom_ = -1;
  int dropTarget_ = -1;
  QPointF grabOffset_;
  QPointer<QLabel> ghost_;
  struct Face {
    QString signature;
    QPixmap pixmap;
  };
  QCache<QString, Face> faces_{240};
  // The cards in motion, by phrase id; a card at rest has no entry.
  QHash<QString, CardMotion> motions_;
  QHash<QString, int> indexOfId_;
  QElapsedTimer clock_;
  QTimer tick_;
};

}  // namespace app::phrase::page
