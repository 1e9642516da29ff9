/*
 * Shows one picture on top of a widget and lets the user zoom, drag and dismiss it. The handlers
 * change zoom_ and pan_ and ask for a repaint; pictureRect() turns both into the rectangle that
 * painting and hit testing share, so clicks match what is drawn.
 */
#include "app/widgets/editor/media/image_viewer.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace app::widgets::editor {

namespace {
constexpr double kInset = 24;
constexpr double kMinZoom = 0.8;
constexpr double kMaxZoom = 2.5;

// At a pixel ratio of 2 the 40 pixels are 20 logical units, in which the strokes are given.
QIcon closeIcon() {
  QPixmap pm(40, 40);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 0, 222), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(5, 5), QPointF(15, 15));
  p.drawLine(QPointF(15, 5), QPointF(5, 15));
  return QIcon(pm);
}
}  // namespace

// Shows itself and takes the focus for Esc. It deletes itself on closing, so it has to be created
// with new.
ImageViewer::ImageViewer(const QImage& image, QWidget* over) : QWidget(over), image_(image) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  close_ = new QToolButton(this);
  close_->setIcon(closeIcon());
  close_->setIconSize(QSize(20, 20));
  close_->setFixedSize(36, 36);
  close_->setToolTip(QStringLiteral("关闭"));
  close_->setStyleSheet(QStringLiteral("QToolButton{background:rgba(255,255,255,204);border:none;border-radius:18px;}"));
  connect(close_, &QToolButton::clicked, this, &QWidget::close);
  if (over) setGeometry(over->rect());
  raise();
  show();
  setFocus();
}

void ImageViewer::resizeEvent(QResizeEvent*) { close_->move(width() - int(kInset) - close_->width(), int(kInset)); }

// Fits first, then zooms: in a 1048 by 848 widget, 2000 by 1000 becomes 1000 by 500 at zoom 1.
// Smaller pictures are not enlarged to fit.
QRectF ImageViewer::pictureRect() const {
  const QRectF area = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
  QSizeF size = image_.size();
  if (size.width() > area.width() || size.height() > area.height()) size.scale(area.size(), Qt::KeepAspectRatio);
  size *= zoom_;
  return {area.center().x() - size.width() / 2 + pan_.x(), area.center().y() - size.height() / 2 + pan_.y(),
          size.width(), size.height()};
}

void ImageViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 217));
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(pictureRect(), image_);
}

void ImageViewer::wheelEvent(QWheelEvent* e) {
  const double steps = e->angleDelta().y() / 120.0;
  // A wheel notch is 120 units, a factor of 1.15.
  zoom_ = std::clamp(zoom_ * std::pow(1.15, steps), kMinZoom, kMaxZoom);
  update();
}

void ImageViewer::mousePressEvent(QMouseEvent* e) {
  pressPos_ = e->position();
  pressedOnPicture_ = pictureRect().contains(e->position());
  moved_ = false;
}

void ImageViewer::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton) || !pressedOnPicture_) return;
  pan_ += e->position() - pressPos_;
  pressPos_ = e->position();
  moved_ = true;
  update();
}

// Closes when both press and release miss the picture, so a drag ending on the veil does not.
void ImageViewer::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressedOnPicture_ && !pictureRect().contains(e->position())) close();
}

void ImageViewer::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) close();
  else QWidget::keyPressEvent(e);
}

}  // namespace app::widgets::editor
