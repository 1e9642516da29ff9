#pragma once
// A 3840 x 2160 screenshot that does not compress well, as PNG (about 6 MB): a photo-like
// window of noisy gradients over a desktop with text. The same picture on every call.
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include "tests/support/png_bytes.h"

inline QByteArray heavyScreenshotPng() {
  QImage image(3840, 2160, QImage::Format_RGB32);
  QRandomGenerator rng(11);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const bool photo = x > 600 && x < 3000 && y > 300 && y < 1900;
      const int n = photo ? int(rng.bounded(24)) : 0;
      line[x] = qRgb((x / 15 + n) & 0xFF, (y / 9 + n) & 0xFF, ((x + y) / 24 + n) & 0xFF);
    }
  }
  QPainter p(&image);
  p.setPen(Qt::white);
  for (int y = 0; y < 2160; y += 18) p.drawText(10, y, QStringLiteral("screen text line %1").arg(y));
  p.end();
  return toPngBytes(image);
}
