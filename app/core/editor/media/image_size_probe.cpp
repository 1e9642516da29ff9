/*
 * Reads a picture's width and height from its leading bytes without decoding it. The signature
 * picks the branch: PNG and GIF hold the size at fixed offsets, while a JPEG is walked segment by
 * segment until a frame header turns up. The byte helpers check no bounds, so the length tests in
 * peekImageSize must cover every offset they read.
 */
#include "app/core/editor/media/image_size_probe.h"

#include <limits>

namespace app::editor {

namespace {

quint32 be32(const QByteArray& b, qsizetype i) {
  return (quint32(quint8(b[i])) << 24) | (quint32(quint8(b[i + 1])) << 16) | (quint32(quint8(b[i + 2])) << 8) |
         quint32(quint8(b[i + 3]));
}
int be16(const QByteArray& b, qsizetype i) { return (int(quint8(b[i])) << 8) | int(quint8(b[i + 1])); }
int le16(const QByteArray& b, qsizetype i) { return int(quint8(b[i])) | (int(quint8(b[i + 1])) << 8); }

// C4, C8 and CC lie inside the range but mark no frame, so no size follows them.
bool isStartOfFrame(quint8 m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}  // namespace

std::optional<QSize> peekImageSize(const QByteArray& b) {
  const qsizetype n = b.size();
  if (n < 24) return std::nullopt;
  const auto u = [&b](qsizetype i) { return quint8(b[i]); };
  if (u(0) == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
    const quint32 w = be32(b, 16);
    const quint32 h = be32(b, 20);
    // Beyond what a QSize holds no picture is shown anyway.
    constexpr quint32 kMax = quint32(std::numeric_limits<int>::max());
    if (w > kMax || h > kMax) return std::nullopt;
    return QSize(int(w), int(h));
  }
  if (u(0) == 0xFF && u(1) == 0xD8) {
    qsizetype pos = 2;
    // Keeps the furthest read, the byte at pos + 8, inside the data.
    while (pos < n - 9) {
      if (u(pos) != 0xFF) {
        ++pos;
        continue;
      }
      if (isStartOfFrame(u(pos + 1))) {
        const int h = be16(b, pos + 5);
        const int w = be16(b, pos + 7);
        if (w == 0 || h == 0) return std::nullopt;
        return QSize(w, h);
      }
      // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
      // leads to 20.
      pos += be16(b, pos + 2) + 2;
    }
    return std::nullopt;
  }
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') {
    const int w = le16(b, 6);
    const int h = le16(b, 8);
    if (w == 0 || h == 0) return std::nullopt;
    return QSize(w, h);
  }
  return std::nullopt;
}

}  // namespace app::editor
