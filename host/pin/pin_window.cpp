/*
 * Shows one pin in its own top-level window and turns mouse events into calls on the manager,
 * which owns the pin. Painting and pointer tests work in screen pixels, so toolkit coordinates are
 * converted first, and the pin's offsets account for a window that starts slightly before the
 * pin's rectangle. The manager may drop a pin while its window still waits for deletion; it then
 * calls detach(), and each event handler returns at once when no pin is left.
 */
#include "host/pin/pin_window.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>

#include "host/pin/pinned_image_manager.h"

namespace host::pin {


PinWindow::PinWindow(PinnedImageManager& manager, Pin& pin)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      manager_(manager),
      pin_(&pin) {
  // Without a compositor nothing blends a translucent window with what lies under it:
  // the window is opaque and cut to the image instead.
  if (pin.translucent) setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
  // Without tracking, move events arrive only while a button is held, and the cursor shape would
  // not follow a hovering pointer.
  setMouseTracking(true);
}

// Centres the scaled image in the area inside the margins. With an effective margin of 10, a
// 100x50 image at scale 2 in a 230x120 window gives x = 10 + (210 - 200) / 2 = 15, y = 10 and a
// size of 200x100.
QRect PinWindow::imageRect(const Pin& pin, int W, int H) {
  const int m = effectiveMargin(pin.margin);
  const int sw = int(std::lround(pin.width * pin.scale)), sh = int(std::lround(pin.height * pin.scale));
  return QRect(m + ((W - 2 * m) - sw) / 2, m + ((H - 2 * m) - sh) / 2, sw, sh);
}

void PinWindow::paintPin(Pin& pin, QPainter& p, int W, int H) {
  const int m = effectiveMargin(pin.margin);
  // Source mode overwrites the old pixels, alpha included; drawing transparent over them in the
  // normal mode would change nothing.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(QRect(0, 0, W, H), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (pin.shadow && pin.translucent) {
    const QRgb color = pin.active ? qRgba(33, 158, 242, 229) : qRgba(0, 0, 0, 77);
    const QImage& shadow = pin.shadowCache.get({W, H, m, std::max(m, 4), color});
    if (!shadow.isNull()) p.drawImage(0, 0, shadow);
  }
  if (pin.image.isNull()) return;
  const QRect at = imageRect(pin, W, H);
  const int x = at.x(), y = at.y(), sw = at.width(), sh = at.height();
  if (std::abs(pin.scale - 1.0) < 0.000001 && pin.image.size() == QSize(sw, sh)) {
    p.drawImage(x, y, pin.image);  // pixel for pixel
    return;
  }
  // The smooth scaling is costly, so its result is kept until the scale or target size changes.
  // New image content of the same size is not noticed here: whoever replaces pin.image must also
  // reset scaledImage and scaledFor.
  if (pin.scaledFor != pin.scale || pin.scaledImage.size() != QSize(sw, sh)) {
    pin.scaledImage = pin.image.scaled(std::max(sw, 1), std::max(sh, 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pin.scaledFor = pin.scale;
  }
  p.drawImage(x, y, pin.scaledImage);
}

void PinWindow::paintEvent(QPaintEvent*) {
  if (!pin_) return;
  QPainter p(this);
  // Drawn in screen pixels: at zoom 1.0 one image pixel is one screen pixel whatever
  // the toolkit's pixel ratio.
  const double k = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  p.scale(1.0 / k, 1.0 / k);
  // The window may start a pixel before the pin's rectangle (see Pin::offsetX).
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // The extra pixel covers the fraction left when the width or height times the ratio is not
  // whole.
  p.fillRect(QRectF(0, 0, width() * k + 1, height() * k + 1), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.translate(pin_->offsetX, pin_->offsetY);
  paintPin(*pin_, p, pin_->rect.right - pin_->rect.left, pin_->rect.bottom - pin_->rect.top);
}

void PinWindow::mousePressEvent(QMouseEvent* e) {
  if (!pin_) return;
  Pin& pin = *pin_;
  const platform::PixelPoint g = manager_.toScreen(e->globalPosition().x(), e->globalPosition().y());
  if (e->button() == Qt::LeftButton) {
    dragging_ = true;
    manager_.DragStart(&pin, g);
  }
  manager_.SetActiveAt(g);
}

void PinWindow::mouseMoveEvent(QMouseEvent* e) {
  if (!pin_) return;
  Pin& pin = *pin_;
  const int m = effectiveMargin(pin.margin);
  const double k = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  const double cx = e->position().x() * k - pin.offsetX, cy = e->position().y() * k - pin.offsetY;
  const int W = pin.rect.right - pin.rect.left, H = pin.rect.bottom - pin.rect.top;
  // With a margin of 10 and a 220 pixel wide window, x from 20 to 200 counts as middle. The
  // diagonal cursor is left for the corners, where neither x nor y is in the middle range.
  const bool mid = (cx >= 2 * m && cx <= W - 2 * m) || (cy >= 2 * m && cy <= H - 2 * m);
  setCursor(mid ? Qt::SizeAllCursor : Qt::SizeFDiagCursor);
  if (dragging_ && (e->buttons() & Qt::LeftButton)) manager_.DragMove(&pin, manager_.toScreen(e->globalPosition().x(), e->globalPosition().y()));
}

void PinWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (!pin_) return;
  Pin& pin = *pin_;
  if (e->button() == Qt::LeftButton && dragging_) {
    dragging_ = false;
    manager_.DragEnd(&pin);
    return;
  }
  if (e->button() != Qt::RightButton) return;
  const platform::PixelPoint g = manager_.toScreen(e->globalPosition().x(), e->globalPosition().y());
  manager_.SetActiveAt(g);
  // The menu runs its own event loop, in which the pin can be closed and this window deleted. Both
  // the window and pin_ are therefore tested again before the command runs; a dismissed menu gives
  // id 0 and runs nothing.
  QPointer<PinWindow> self(this);
  std::unique_ptr<QMenu> menu(buildPinMenu(pin.shadow, nullptr));
  QAction* chosen = menu->exec(QCursor::pos());
  const int id = chosen ? chosen->data().toInt() : 0;
  menu.reset();
  if (self && pin_ && id) manager_.RunCommand(pin_, id);
}

// Closes the pin but keeps its picture file. The release that ends the double click then finds
// pin_ already null.
void PinWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!pin_) return;
  Pin& pin = *pin_;
  if (e->button() == Qt::LeftButton) manager_.ClosePin(&pin, false);
}

void PinWindow::wheelEvent(QWheelEvent* e) {
  if (!pin_) return;
  Pin& pin = *pin_;
  manager_.Wheel(&pin, e->angleDelta().y(), manager_.toScreen(e->globalPosition().x(), e->globalPosition().y()));
  e->accept();
}

// Reports the manager's own moves as well as foreign ones; WindowMoved and its delayed check tell
// them apart.
void PinWindow::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (pin_) manager_.WindowMoved(pin_);
}

// With a null parent the caller owns the menu, as mouseReleaseEvent does; the submenus belong to
// the menu and go with it.
QMenu* buildPinMenu(bool shadow, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const auto add = [](QMenu* m, const char* label, int id) {
    QAction* a = m->addAction(QString::fromUtf8(label));
    a->setData(id);
    return a;
  };
  add(menu, "复制图像", kCmdCopy);
  add(menu, "图像另存为…", kCmdSaveAs);
  menu->addSeparator();
  add(menu, "显示工具条", kCmdEdit);
  QAction* s = add(menu, "窗口阴影", kCmdShadow);
  s->setCheckable(true);
  s->setChecked(shadow);
  QMenu* zoom = menu->addMenu(QString::fromUtf8("缩放"));
  add(zoom, "20%", kCmdZoom20);
  add(zoom, "50%", kCmdZoom50);
  add(zoom, "75%", kCmdZoom75);
  add(zoom, "100%", kCmdZoom100);
  add(zoom, "200%", kCmdZoom200);
  QMenu* rotate = menu->addMenu(QString::fromUtf8("旋转"));
  add(rotate, "向左旋转 (90°)", kCmdRotateLeft);
  add(rotate, "向右旋转 (90°)", kCmdRotateRight);
  add(rotate, "水平翻转", kCmdFlipH);
  add(rotate, "垂直翻转", kCmdFlipV);
  menu->addSeparator();
  add(menu, "在文件夹中查看", kCmdShowInFolder);
  add(menu, "关闭", kCmdClose);
  add(menu, "销毁", kCmdDestroy);
  return menu;
}

}  // namespace host::pin
