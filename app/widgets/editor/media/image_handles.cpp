/*
 * Draws the corner handles of a selected picture and turns mouse drags on them into horizontal
 * steps. A left press, the moves and the release go out through onBegin, onMove and onEnd, and
 * dragging_ drops moves and releases that no left press started. ImageHandles creates the widgets
 * as children of the viewport and keeps them in QPointers, so its methods cope with handles the
 * viewport has already deleted.
 */
#include "app/widgets/editor/media/image_handles.h"

#include "app/widgets/theme/theme_colors.h"

#include <QMouseEvent>
#include <QPainter>

namespace app::widgets::editor {

namespace {
constexpr int kArea = 28;
constexpr double kSquare = 12;
}  // namespace

ImageHandle::ImageHandle(const QString& corner, QWidget* parent) : QWidget(parent), corner_(corner) {
  setFixedSize(kArea, kArea);
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  // Top-left and bottom-right lie on the falling diagonal; the other two corners get the rising
  // cursor.
  const bool mainDiagonal = corner == QLatin1String("tl") || corner == QLatin1String("br");
  setCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  hide();
}

void ImageHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // (28 - 12) / 2 = 8, so the square spans 8 to 20 both ways.
  const QRectF square((kArea - kSquare) / 2, (kArea - kSquare) / 2, kSquare, kSquare);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 25));
  p.drawRoundedRect(square.adjusted(-1, 0, 1, 2), 3, 3);
  p.setBrush(Qt::white);
  p.setPen(QPen(ThemeColors::light().accent, 1.5));  // the same in both themes
  p.drawRoundedRect(square, 2, 2);
}

void ImageHandle::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = true;
  // Global, because showAt() can move the handle during a drag and local positions would shift
  // with it.
  lastX_ = e->globalPosition().x();
  if (onBegin) onBegin();
  e->accept();
}

void ImageHandle::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  const double x = e->globalPosition().x();
  // Measured from the previous event, not from the press: x going 100, 103, 101 reports +3, then
  // -2.
  const double dx = x - lastX_;
  lastX_ = x;
  if (dx != 0 && onMove) onMove(dx);
  e->accept();
}

void ImageHandle::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_) return;
  dragging_ = false;
  if (onEnd) onEnd();
  e->accept();
}

ImageHandles::ImageHandles(QWidget* viewport) {
  const char* corners[] = {"tl", "tr", "bl", "br"};
  for (int i = 0; i < 4; ++i) handles_[std::size_t(i)] = new ImageHandle(QString::fromLatin1(corners[i]), viewport);
}

ImageHandles::~ImageHandles() {
  for (const QPointer<ImageHandle>& h : handles_) delete h.data();
}

std::vector<ImageHandle*> ImageHandles::all() const {
  std::vector<ImageHandle*> out;
  for (const QPointer<ImageHandle>& h : handles_)
    if (h) out.push_back(h.data());
  return out;
}

void ImageHandles::showAt(const QRectF& box) {
  const QPointF points[] = {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()};
  for (int i = 0; i < 4; ++i) {
    ImageHandle* h = handles_[std::size_t(i)];
    if (!h) continue;
    // A corner at x = 100.4 rounds to 100, which puts the left edge at 86 and the centre on the
    // corner.
    h->move(QPoint(int(std::lround(points[i].x())) - kArea / 2, int(std::lround(points[i].y())) - kArea / 2));
    h->show();
    h->raise();
  }
}

void ImageHandles::hide() {
  for (ImageHandle* h : all()) h->hide();
}

bool ImageHandles::visible() const { return handles_[0] && handles_[0]->isVisible(); }

ImageHandle* ImageHandles::handle(const QString& corner) const {
  for (ImageHandle* h : all()) {
    if (h->corner() == corner) return h;
  }
  return nullptr;
}

}  // namespace app::widgets::editor
