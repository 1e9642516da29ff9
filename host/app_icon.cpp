#include "host/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace host {
namespace {

// A perch: a green rounded square with a white branch and a small bird on it.
QPixmap drawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2e, 0x8b, 0x6e));
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
  p.setBrush(Qt::white);
  // Branch.
  p.drawRoundedRect(QRectF(s * 0.14, s * 0.64, s * 0.72, s * 0.10), s * 0.05, s * 0.05);
  // Bird: body and head.
  p.drawEllipse(QRectF(s * 0.30, s * 0.36, s * 0.34, s * 0.28));
  p.drawEllipse(QRectF(s * 0.54, s * 0.26, s * 0.18, s * 0.18));
  return pm;
}

}  // namespace

QIcon appIcon() {
  static const QIcon icon = [] {
    QIcon i;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) i.addPixmap(drawIcon(size));
    return i;
  }();
  return icon;
}

}  // namespace host
