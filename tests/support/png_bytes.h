#pragma once
// An image as the bytes of a PNG file, for tests and benchmarks that feed pictures in.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

inline QByteArray toPngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}
