/*
 * Shows phrases as a scrolling grid painted straight onto the viewport and turns pointer input
 * into signals. Hover and copied changes start a CardMotion kept by phrase id; a timer repaints
 * the moving cells, and paintEvent takes the pose from poseOf and the picture from the face cache.
 * The hover, press and drag states are indices into items_, so setItems has to settle them
 * whenever the list is replaced. A left press ends either as a click on release or, once moved far
 * enough, as a drag.
 */
#include "app/modules/phrase/page/phrase_card_grid.h"

#include "app/modules/phrase/page/phrase_card_painter.h"
#include "app/modules/phrase/page/phrase_page_logic.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/popup/show_anchored_popup.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace app::phrase::page {

namespace {
constexpr qreal kGhostWidth = 200;
// Room around a cached face for the card's shadows.
constexpr qreal kFaceMargin = 12;

// Joins what a cached face depends on into one string; face() draws the picture again when it
// differs. A phrase field newly shown by the card painter has to be added here, or old pictures
// stay in use. Size and dpr belong to it because a pixmap is rendered for one exact pixel size.
QString faceSignature(const db::Phrase& p, const QSizeF& size, bool copied, bool dark, qreal dpr) {
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
      .arg(p.content, p.icon.value_or(QString()), p.imageFile.value_or(QString()), p.shortcut.value_or(QString()))
      .arg(p.priority)
      .arg(p.isPinned)
      .arg(p.useCount)
      .arg(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))
      .arg(QStringLiteral("%1%2@%3").arg(copied).arg(dark).arg(dpr));
}
}  // namespace

PhraseCardGrid::PhraseCardGrid(Mode mode, QWidget* parent) : QAbstractScrollArea(parent), mode_(mode) {
  setObjectName(mode == Mode::cards ? QStringLiteral("phraseGrid") : QStringLiteral("phraseTrashGrid"));
  setAccessibleName(mode == Mode::cards ? QStringLiteral("常用语") : QStringLiteral("回收站"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, move events arrive only while a button is held, and the hover would not
  // follow the pointer.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
  if (mode == Mode::trash) viewport()->setCursor(Qt::PointingHandCursor);
  // Has to run before the first now(), as elapsed() is undefined on a timer that was not started.
  clock_.start();
  // The timer is only set up here; motionFrom starts it and stepMotions stops it, so a grid at
  // rest does no periodic work.
  tick_.setInterval(16);
  connect(&tick_, &QTimer::timeout, this, &PhraseCardGrid::stepMotions);
}

// hovered_ stays on its index if that still exists, so after a reorder it can mean another phrase.
// The ids before and after are compared to decide which cards sink and rise. With hovered_ 4 and a
// new list of 3 items it becomes -1, and the old card, if still listed, sinks.
void PhraseCardGrid::setItems(std::vector<Item> items) {
  const QString hoveredId = hovered_ >= 0 ? items_[size_t(hovered_)].phrase.id : QString();
  items_ = std::move(items);
  indexOfId_.clear();
  for (size_t i = 0; i < items_.size(); ++i) indexOfId_.insert(items_[i].phrase.id, int(i));
  if (hovered_ >= int(items_.size())) hovered_ = -1;
  // The card now under the pointer may be another one.
  const QString nowHovered = hovered_ >= 0 ? items_[size_t(hovered_)].phrase.id : QString();
  if (mode_ == Mode::cards && nowHovered != hoveredId) {
    // motionFrom gets the old hover state by hand because hovered_ and items_ already describe the
    // new list. motionOf would take the old card for one at rest, and it would jump down instead
    // of sinking.
    if (!hoveredId.isEmpty()) motionFrom(hoveredId, true).setHovered(false, now());
    if (!nowHovered.isEmpty()) motionFrom(nowHovered, false).setHovered(true, now());
  }
  // The drag and press indices belong to the old list. Dropping them here means a later release
  // neither reports a move nor counts as a click.
  if (dragFrom_ >= 0) endDrag();
  pressIndex_ = -1;
  updateScrollRange();
  viewport()->update();
}

void PhraseCardGrid::setDragSortEnabled(bool on) {
  dragSort_ = on && mode_ == Mode::cards;
  // Switching sorting off in mid-drag cancels the drag; dropped is not emitted.
  if (!dragSort_ && dragFrom_ >= 0) endDrag();
}

void PhraseCardGrid::setCopiedId(const std::optional<QString>& id) {
  if (copiedId_ == id) return;
  if (mode_ == Mode::cards) {
    // Both motions are fetched before copiedId_ changes, because a new motion takes its starting
    // look from it. Assigned first, the old card would start plain and the new one copied, and
    // neither would blend.
    if (copiedId_) motionOf(*copiedId_).setCopied(false, now());
    if (id) motionOf(*id).setCopied(true, now());
  }
  copiedId_ = id;
  viewport()->update();
}

PhraseCardGrid::CardPose PhraseCardGrid::poseOf(const QString& id) const {
  const auto it = motions_.constFind(id);
  if (it != motions_.constEnd()) {
    const qint64 t = now();
    return {it->liftAt(t), it->elevationAt(t), it->copiedAt(t)};
  }
  // A card without a motion rests in the pose its hover and copied state call for, which is also
  // where a finished motion ends.
  const bool hovered = hovered_ >= 0 && items_[size_t(hovered_)].phrase.id == id;
  const bool copied = copiedId_ && *copiedId_ == id;
  return {hovered ? kCardLift : 0, hovered ? kCardHoverElevation : 0, copied ? 1.0 : 0.0};
}

// Takes the hover state from hovered_, so callers that change the hover must call this before they
// update hovered_.
CardMotion& PhraseCardGrid::motionOf(const QString& id) {
  return motionFrom(id, hovered_ >= 0 && items_[size_t(hovered_)].phrase.id == id);
}

// `hovered` counts only when the card has no motion yet; a running one goes on from its present
// values. Use the returned reference at once, since a later insertion into the hash can invalidate
// it.
CardMotion& PhraseCardGrid::motionFrom(const QString& id, bool hovered) {
  auto it = motions_.find(id);
  // A card at rest starts moving from the state it shows.
  if (it == motions_.end()) it = motions_.insert(id, CardMotion(hovered, copiedId_ && *copiedId_ == id));
  if (!tick_.isActive()) tick_.start();
  return *it;
}

void PhraseCardGrid::setHovered(int index) {
  if (index == hovered_) return;
  if (mode_ == Mode::cards) {
    if (hovered_ >= 0) motionOf(items_[size_t(hovered_)].phrase.id).setHovered(false, now());
    if (index >= 0) motionOf(items_[size_t(index)].phrase.id).setHovered(true, now());
  }
  // Set after the motions are started: motionOf reads the old value to find the pose a card starts
  // from.
  hovered_ = index;
  if (mode_ == Mode::trash) viewport()->update();
}

void PhraseCardGrid::updateCard(const QString& id) {
  const int i = indexOfId_.value(id, -1);
  // A motion can outlive its card when setItems removes the phrase; it then runs out without
  // repainting anything.
  if (i < 0) return;
  // The cell with the room of its shadows and its lift.
  viewport()->update(cellRect(i).adjusted(-kFaceMargin, -kFaceMargin - kCardLift, kFaceMargin, kFaceMargin).toAlignedRect());
}

void PhraseCardGrid::stepMotions() {
  const qint64 t = now();
  for (auto it = motions_.begin(); it != motions_.end();) {
    // The repaint is requested before a settled entry is erased. update() only schedules it, so
    // the last paint finds no motion and shows the resting pose. With steps at 192 and 208 ms, a
    // 200 ms blend ends on the second.
    updateCard(it.key());
    if (it->settledAt(t)) it = motions_.erase(it);
    else ++it;
  }
  if (motions_.isEmpty()) tick_.stop();
}

int PhraseCardGrid::columns() const { return gridColumns(viewport()->width()); }
qreal PhraseCardGrid::cellHeight() const { return mode_ == Mode::cards ? kCardHeight : kTrashCardHeight; }

QRectF PhraseCardGrid::cellRect(int index) const {
  // The layout is computed in content coordinates; subtracting the scroll value gives viewport
  // ones. indexAt goes the opposite way through contentPos, so the two must change together.
  return gridCellRect(index, columns(), viewport()->width(), cellHeight()).translated(0, -verticalScrollBar()->value());
}

QPointF PhraseCardGrid::contentPos(QPointF p) const { return p + QPointF(0, verticalScrollBar()->value()); }

int PhraseCardGrid::indexAt(QPointF viewportPos) const {
  return gridIndexAt(contentPos(viewportPos), int(items_.size()), columns(), viewport()->width(), cellHeight());
}

void PhraseCardGrid::updateScrollRange() {
  const qreal h = gridContentHeight(int(items_.size()), columns(), cellHeight());
  // Rounded up so that the last fraction of a pixel can be reached: a content height of 500.5 in a
  // 300 px viewport gives a range of 0..201. Content shorter than the viewport gives 0..0.
  verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(h)) - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
}

void PhraseCardGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The width decides the column count and with it the number of rows, so the range has to follow
  // each resize.
  updateScrollRange();
}

void PhraseCardGrid::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const widgets::AppTheme& theme = widgets::themeOf(this);
  p.fillRect(event->rect(), theme.pageBackground);
  if (items_.empty()) return;
  const int cols = columns();
  const qreal pitch = cellHeight() + kGridGap;
  const qreal top = verticalScrollBar()->value() + event->rect().top();
  const qreal bottom = verticalScrollBar()->value() + event->rect().bottom();
  // Only rows touching the dirty rectangle are visited. With a pitch of 124 px, an area from 250
  // to 600 px below kGridTop gives rows 2 to 4.
  const int firstRow = std::max(0, int((top - kGridTop) / pitch));
  const int lastRow = int((bottom - kGridTop) / pitch);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int col = 0; col < cols; ++col) {
      const int i = row * cols + col;
      // Indices grow along the rows, so the first one past the end means that nothing is left to
      // paint.
      if (i >= int(items_.size())) return;
      const Item& item = items_[size_t(i)];
      const QRectF cell = cellRect(i);
      if (mode_ == Mode::trash) {
        paintTrashCard(p, cell, item.phrase, item.tab, item.caption, theme);
        continue;
      }
      // Dims the dragged card; the opacity is put back before the drop outline, which has its own
      // alpha.
      p.setOpacity(i == dragFrom_ ? 0.3 : 1.0);
      paintCard(p, i, cell, poseOf(item.phrase.id), theme);
      p.setOpacity(1.0);
      if (i == dropTarget_) {
        QColor a = theme.palette.accent;
        a.setAlphaF(0.6);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(a, 1.4));
        p.drawRoundedRect(cell, 8, 8);
      }
    }
  }
}

void PhraseCardGrid::paintCard(QPainter& p, int index, const QRectF& cell, const CardPose& pose,
                               const widgets::AppTheme& theme) {
  const db::Phrase& phrase = items_[size_t(index)].phrase;
  const QRectF r = cell.translated(0, -pose.lift);
  p.save();
  // Smoothing is on only during the lift, when the offset is a fraction of a pixel; a card resting
  // at either end is drawn without it.
  p.setRenderHint(QPainter::SmoothPixmapTransform, pose.lift > 0 && pose.lift < kCardLift);
  if (pose.elevation > 0) paintCardElevation(p, r, pose.elevation);
  const QPointF origin = r.topLeft() - QPointF(kFaceMargin, kFaceMargin);
  // The frame blends between the plain and the copied face.
  if (pose.copied < 1) p.drawPixmap(origin, face(phrase, cell.size(), false, theme));
  if (pose.copied > 0) {
    // Multiplies instead of replacing, so a dragged card stays dim: at 0.3 and a blend of 0.25 the
    // copied face is drawn at 0.075.
    p.setOpacity(p.opacity() * pose.copied);
    p.drawPixmap(origin, face(phrase, cell.size(), true, theme));
  }
  p.restore();
}

// Answers the cached picture of one card. The cache owns it and a later insertion may evict it, so
// the reference is for immediate use.
const QPixmap& PhraseCardGrid::face(const db::Phrase& phrase, const QSizeF& size, bool copied,
                                    const widgets::AppTheme& theme) {
  const qreal dpr = viewport()->devicePixelRatioF();
  const QString signature = faceSignature(phrase, size, copied, widgets::isDark(theme), dpr);
  // The two looks have separate keys, as a blend needs both in the same frame and they would
  // otherwise push each other out.
  const QString key = copied ? phrase.id + QStringLiteral("#copied") : phrase.id;
  Face* f = faces_.object(key);
  if (!f || f->signature != signature) {
    const QSizeF full = size + QSizeF(2 * kFaceMargin, 2 * kFaceMargin);
    // Allocated in device pixels but painted in logical ones: a 220 × 114 card becomes 244 × 138
    // with its margins, and 488 × 276 at a ratio of 2.
    QPixmap pm((full * dpr).toSize());
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter fp(&pm);
    CardFaceState st;
    st.copied = copied;
    paintPhraseCard(fp, QRectF(QPointF(kFaceMargin, kFaceMargin), size), phrase, st, theme);
    fp.end();
    f = new Face{signature, pm};
    // insert deletes an outdated face under the same key. The default cost of 1 is within the
    // cache limit of 240, so f outlives its own insertion and can be read below.
    faces_.insert(key, f);
  }
  return f->pixmap;
}

bool PhraseCardGrid::viewportEvent(QEvent* event) {
  // The viewport's own hover leave.
  if (event->type() == QEvent::Leave && hovered_ >= 0) setHovered(-1);
  return QAbstractScrollArea::viewportEvent(event);
}

void PhraseCardGrid::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  if (hovered_ >= 0) setHovered(-1);
}

void PhraseCardGrid::mousePressEvent(QMouseEvent* event) {
  const int i = indexAt(event->position());
  if (event->button() == Qt::RightButton) {
    if (i >= 0) {
      const QPointF windowPos = widgets::popupGlobalPos(viewport()) + event->position();
      emit menuRequested(items_[size_t(i)].phrase.id, windowPos);
    }
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // -1 when the press hits no card; the release then does nothing.
  pressIndex_ = i;
  pressPos_ = event->position();
  event->accept();
}

void PhraseCardGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  if (dragFrom_ >= 0) {
    if (ghost_) ghost_->move((pos - grabOffset_).toPoint());
    // Near the edges the grid scrolls along.
    if (pos.y() < 24) verticalScrollBar()->setValue(verticalScrollBar()->value() - 12);
    else if (pos.y() > viewport()->height() - 24) verticalScrollBar()->setValue(verticalScrollBar()->value() + 12);
    // Looked up after the scrolling, so the target is the card now under the pointer. The dragged
    // card itself counts as no target.
    const int t = indexAt(pos);
    const int target = t != dragFrom_ ? t : -1;
    if (target != dropTarget_) {
      dropTarget_ = target;
      viewport()->update();
    }
    return;
  }
  // The distance is the sum of both axes: if the system's threshold is 10, a move by (6, 4) starts
  // the drag. Below it the press can still become a click.
  if ((event->buttons() & Qt::LeftButton) && dragSort_ && pressIndex_ >= 0 &&
      (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
    startDrag();
    return;
  }
  const int i = indexAt(pos);
  setHovered(i);
  if (mode_ == Mode::cards) viewport()->setCursor(i >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PhraseCardGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (dragFrom_ >= 0) {
    // Copied first because endDrag resets both. The drag is over before dropped is emitted, so a
    // receiver may call setItems at once.
    const int from = dragFrom_;
    const int to = dropTarget_;
    endDrag();
    if (to >= 0 && to != from) emit dropped(from, to);
    return;
  }
  const int i = indexAt(event->position());
  const int pressed = pressIndex_;
  pressIndex_ = -1;
  // A click needs press and release on the same card.
  if (i < 0 || i != pressed) return;
  // A copy, not a reference, since a receiver of the signals below may replace items_.
  const QString id = items_[size_t(i)].phrase.id;
  const QRectF cell = cellRect(i);
  const QPointF pos = event->position();
  if (mode_ == Mode::trash) {
    const TrashCardButtons b = trashCardButtons(cell);
    if (buttonHitRect(b.restore).contains(pos)) emit restoreRequested(id);
    else if (buttonHitRect(b.purge).contains(pos)) emit purgeRequested(id);
    return;
  }
  // The icons are tested where they are drawn, which on a raised card is up to 1 px above the
  // cell.
  const PhraseCardButtons b = phraseCardButtons(cell.translated(0, -poseOf(id).lift));
  if (buttonHitRect(b.edit).contains(pos)) emit editRequested(id);
  else if (buttonHitRect(b.remove).contains(pos)) emit trashRequested(id);
  else emit copyRequested(id);
}

QPixmap PhraseCardGrid::dragPixmap(int index) const {
  const qreal dpr = devicePixelRatioF();
  const QSizeF size(kGhostWidth + 16, cellHeight() + 16);
  QPixmap pm((size * dpr).toSize());
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Leaves 8 px at the sides, 6 above and 10 below. The widest shadow grows by 4.5 px and sits 3
  // px lower, so it needs 7.5 px below the card and fits.
  const QRectF card(8, 6, kGhostWidth, cellHeight());
  // The raised surface under the card.
  for (int i = 3; i >= 1; --i) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 14));
    p.drawRoundedRect(card.translated(0, 3).adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5), 8 + i, 8 + i);
  }
  CardFaceState s;
  paintPhraseCard(p, card, items_[size_t(index)].phrase, s, widgets::themeOf(this));
  return pm;
}

void PhraseCardGrid::startDrag() {
  dragFrom_ = pressIndex_;
  pressIndex_ = -1;
  setHovered(-1);
  const QRectF cell = cellRect(dragFrom_);
  QPointF grab = pressPos_ - cell.topLeft();
  // The ghost can be narrower than the card: grabbed at x = 260 on a 300 px card, it is held at
  // 196, so the pointer stays over it.
  grab.setX(std::min(grab.x(), kGhostWidth - 4));
  // Adds the card's place inside the ghost pixmap, as set in dragPixmap.
  grabOffset_ = grab + QPointF(8, 6);
  ghost_ = new QLabel(viewport());
  ghost_->setObjectName(QStringLiteral("phraseDragGhost"));
  // The ghost lies under the pointer and must leave the mouse events to the viewport.
  ghost_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ghost_->setPixmap(dragPixmap(dragFrom_));
  ghost_->adjustSize();
  ghost_->move((pressPos_ - grabOffset_).toPoint());
  ghost_->show();
  viewport()->update();
}

// Resets the drag without emitting anything, so it serves both a drop and a cancel.
void PhraseCardGrid::endDrag() {
  dragFrom_ = -1;
  dropTarget_ = -1;
  if (ghost_) ghost_->deleteLater();
  ghost_ = nullptr;
  viewport()->update();
}

}  // namespace app::phrase::page
