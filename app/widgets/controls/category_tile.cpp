/*
 * Paints a category row and turns mouse input into signals for a tap, a menu request and a drop. A
 * left press is only pending: it becomes a tap when released inside the tile, or a drag once the
 * pointer has moved far enough, and starting the drag clears the pending press. A drag carries the
 * category id under its own MIME type, which the receiving tile looks for. Selection and order are
 * left to the owner, which reacts to the signals.
 */
#include "app/widgets/controls/category_tile.h"

#include "app/widgets/controls/category_glyph.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/theme/app_text_style.h"
#include "app/widgets/theme/theme_tints.h"

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace app::widgets {
namespace {

const char* kMime = "application/x-vorlenta-category-id";

}  // namespace

CategoryTile::CategoryTile(const QString& id, const std::optional<QString>& icon, const QString& name, bool hasMenu,
                           bool draggable, QWidget* parent)
    : QWidget(parent), id_(id), icon_(icon), name_(name), hasMenu_(hasMenu), draggable_(draggable) {
  setObjectName(QStringLiteral("tile_") + id);
  setFixedHeight(36);
  setCursor(Qt::PointingHandCursor);
  // One flag covers both directions: a tile that cannot be dragged takes no drops either.
  setAcceptDrops(draggable);
  setAttribute(Qt::WA_Hover);
}

void CategoryTile::setCount(int count) {
  if (count_ == count) return;
  count_ = count;
  update();
}

void CategoryTile::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

// Shared by painting and hit testing, so the two stay aligned. In a 300 x 36 tile it starts at x =
// 248, y = 8.
QRect CategoryTile::trailingRect() const { return QRect(width() - 12 - 40, (height() - 20) / 2, 40, 20); }

void CategoryTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (dragging_) p.setOpacity(0.35);
  const auto& theme = widgets::themeOf(this);
  const bool dark = widgets::isDark(theme);
  const QRectF box = QRectF(rect()).adjusted(8, 1, -8, -1);
  if (selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeTints::of(dark).accentCurrent);
    p.drawRoundedRect(box, 8, 8);
  } else if (hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeTints::of(dark).menuHover);
    p.drawRoundedRect(box, 8, 8);
  }
  const QColor fg = selected_ ? theme.palette.accent : theme.palette.textPrimary;
  widgets::CategoryGlyph::Options g;
  g.icon = icon_;
  g.categoryId = id_;
  const bool svg = widgets::CategoryGlyph::isSvgIcon(id_, icon_);
  g.size = svg ? 12 : 13;
  if (svg) g.svgOffsetX = 1;
  g.color = fg;
  const QSizeF ext = widgets::CategoryGlyph::extent(g);
  widgets::CategoryGlyph::paint(p, QPointF(box.left() + 10, (height() - ext.height()) / 2), g, theme);
  // An SVG is 12 x 1.3 = 15.6 wide, so the name starts at 8 + 10 + 15.6 + 8 + 2 = 43.6, cut to 43.
  // An emoji is 16.9 wide and gives 42.
  const int nameLeft = int(box.left() + 10 + ext.width() + 8 + (svg ? 2 : 0));
  const int maxW = std::max(40, width() - 80);
  QFont f = AppTextStyle::body(theme).font(theme);
  f.setWeight(selected_ ? QFont::Medium : QFont::Normal);
  p.setFont(f);
  p.setPen(fg);
  // The name stops 4 px before the trailing area. In a 300 px tile with an SVG that leaves
  // min(220, 248 - 4 - 43) = 201 px.
  const QRect nameRect(nameLeft, 0, std::min(maxW, trailingRect().left() - 4 - nameLeft), height());
  p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(f).elidedText(name_, Qt::ElideRight, nameRect.width()));
  const QRect tr = trailingRect();
  const QColor grey = theme.palette.textSecondary;
  if (hovered_ && hasMenu_) {
    QFont df = f;
    df.setPixelSize(14);
    p.setFont(df);
    p.setPen(grey);
    // Uses the right half of the trailing area, the same part mousePressEvent() tests for the
    // menu.
    p.drawText(tr.adjusted(20, 0, 0, 0), Qt::AlignCenter, QStringLiteral("⋯"));
  } else {
    const QString text = QString::number(count_);
    QFont cf = AppTextStyle::caption(theme).font(theme);
    p.setFont(cf);
    const int w = std::max(22, QFontMetrics(cf).horizontalAdvance(text) + 12);
    // QRect::right() is one less than the true edge, hence the + 1. A 22 px pill in a 300 px tile
    // runs from 266 to 288.
    const QRectF pill(tr.right() - w + 1, tr.top(), w, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.palette.surfaceContainerHighest);
    p.drawRoundedRect(pill, 10, 10);
    p.setPen(grey);
    p.drawText(pill, Qt::AlignCenter, text);
  }
}

void CategoryTile::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QWidget::enterEvent(e);
}
void CategoryTile::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(e);
}

void CategoryTile::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Returns before pressed_ is set, so the release after a menu request does not also emit
  // tapped().
  if (hovered_ && hasMenu_ && trailingRect().adjusted(20, 0, 0, 0).contains(e->position().toPoint())) {
    emit menuRequested(id_, this);
    return;
  }
  pressed_ = true;
  pressPos_ = e->position().toPoint();
}

void CategoryTile::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_ || !draggable_) return;
  if ((e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before the drag starts, so no later release can count as a tap.
  pressed_ = false;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kMime), id_.toUtf8());
  drag->setMimeData(mime);
  // The image is taken before dragging_ is set; otherwise the tile would be captured at 35 %
  // opacity.
  drag->setPixmap(dragImage());
  // The image covers the whole tile, so the press position in the tile is also the grip point in
  // the image.
  drag->setHotSpot(pressPos_);
  dragging_ = true;
  update();
  // exec() runs its own event loop until the drag ends, and a drop handler may delete this tile
  // meanwhile. The QPointer then becomes null and no member is touched.
  QPointer<CategoryTile> self(this);
  drag->exec(Qt::MoveAction);
  if (self) {
    dragging_ = false;
    update();
  }
}

QPixmap CategoryTile::dragImage() {
  QPixmap shot;
  if (restingDragImage_) {
    // hovered_ is switched off only for the synchronous render() call and then put back, so the
    // tile on screen keeps its state.
    const bool hovered = std::exchange(hovered_, false);
    const qreal dpr = devicePixelRatioF();
    shot = QPixmap((QSizeF(size()) * dpr).toSize());
    shot.setDevicePixelRatio(dpr);
    shot.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the pixmap transparent around the tile's own
    // painting.
    render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    hovered_ = hovered;
  } else {
    shot = grab();
  }
  QPixmap faded(shot.size());
  // With the ratio carried over, the copy is one to one: at a ratio of 2, a 300 x 36 tile is 600 x
  // 72 pixels in both pixmaps.
  faded.setDevicePixelRatio(shot.devicePixelRatio());
  faded.fill(Qt::transparent);
  {
    QPainter fp(&faded);
    fp.setOpacity(0.85);
    fp.drawPixmap(0, 0, shot);
  }
  return faded;
}

void CategoryTile::mouseReleaseEvent(QMouseEvent* e) {
  if (pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit tapped(id_);
  pressed_ = false;
}

void CategoryTile::dragEnterEvent(QDragEnterEvent* e) {
  const QByteArray id = e->mimeData()->data(QString::fromLatin1(kMime));
  // Drags without this MIME type yield empty data and are not accepted, nor is a tile dragged over
  // itself.
  if (!id.isEmpty() && QString::fromUtf8(id) != id_) e->acceptProposedAction();
}

void CategoryTile::dropEvent(QDropEvent* e) {
  const QString dragged = QString::fromUtf8(e->mimeData()->data(QString::fromLatin1(kMime)));
  if (dragged.isEmpty() || dragged == id_) return;
  e->acceptProposedAction();
  emit dropped(dragged, id_);
}

}  // namespace app::widgets
