// The clipboard through QClipboard. On X11 the toolkit converts the selection's
// targets to MIME types and serves our own selection from the event loop.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include "host/native_log.h"
#include "host/platform/clipboard_access.h"

namespace host::platform {

namespace {

QClipboard* clipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

// The toolkit's in-process image form duplicates image/png and is not a format of
// the selection itself.
bool isInternalFormat(const QString& format) { return format.startsWith(QLatin1String("application/x-qt-image")); }

}  // namespace

ClipSnapshot CaptureClipSnapshot() {
  ClipSnapshot snapshot;
  QClipboard* cb = clipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  if (!data) {
    NativeLog("[CLIP-S] clipboard unavailable");
    return snapshot;
  }
  int skipped = 0;
  for (const QString& format : data->formats()) {
    if (isInternalFormat(format)) {
      ++skipped;
      continue;
    }
    const QByteArray bytes = data->data(format);
    if (bytes.isEmpty() || size_t(bytes.size()) > kMaxClipItemBytes) continue;
    snapshot.push_back({format.toStdString(), std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  NativeLog("[CLIP-S] snapshot items=%zu skip_gdi=%d", snapshot.size(), skipped);
  return snapshot;
}

void RestoreClipSnapshot(const ClipSnapshot& snapshot) {
  QClipboard* cb = clipboard();
  if (!cb || snapshot.empty()) return;
  auto* data = new QMimeData;
  for (const ClipItem& item : snapshot) {
    data->setData(QString::fromStdString(item.format),
                  QByteArray(reinterpret_cast<const char*>(item.bytes.data()), qsizetype(item.bytes.size())));
  }
  cb->setMimeData(data);
  NativeLog("[CLIP-R] restore done ok=%zu fail=0", snapshot.size());
}

bool WriteTextAndHtml(const std::string& text, const std::string& html) {
  QClipboard* cb = clipboard();
  if (!cb) return false;
  if (text.empty() && html.empty()) {
    cb->clear();
    return false;
  }
  auto* data = new QMimeData;
  if (!text.empty()) data->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  if (!html.empty()) data->setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
  cb->setMimeData(data);
  return !text.empty();
}

std::string ReadClipboardImagePng() {
  NativeLog("[CLIP] readImagePng begin");
  QClipboard* cb = clipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  if (!data || !data->hasImage()) {
    NativeLog("[CLIP] readImagePng: no image");
    return {};
  }
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull() || image.width() > kMaxClipImageSide || image.height() > kMaxClipImageSide) {
    NativeLog("[CLIP] readImagePng failed (w=%d h=%d)", image.width(), image.height());
    return {};
  }
  NativeLog("[CLIP] image ok %dx%d bpp=%d", image.width(), image.height(), image.depth());
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.isEmpty()) {
    NativeLog("[CLIP] png encode failed");
    return {};
  }
  const QByteArray b64 = png.toBase64();
  NativeLog("[CLIP] readImagePng done result=%lld bytes (png=%lld)", qint64(b64.size()), qint64(png.size()));
  return b64.toStdString();
}

bool CopyPngToClipboard(const std::vector<uint8_t>& png) {
  QClipboard* cb = clipboard();
  if (png.empty() || !cb) return false;
  const QByteArray bytes(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
  QImage image;
  if (image.loadFromData(bytes) && !image.isNull() && image.width() <= kMaxClipImageSide &&
      image.height() <= kMaxClipImageSide) {
    QImage opaque(image.size(), QImage::Format_ARGB32);
    opaque.fill(Qt::white);
    QPainter p(&opaque);
    p.drawImage(0, 0, image);
    p.end();
    cb->setImage(opaque);
    return true;
  }
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/png"), bytes);
  cb->setMimeData(data);
  return true;
}

}  // namespace host::platform
