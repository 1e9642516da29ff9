// The clipboard's picture for an editor's paste. Another program's selection is read
// on a connection of its own, off the GUI thread, within the caller's bounds, and the
// owner is asked for its picture alone, in one encoding (x11::readClipboardFor); our own
// clipboard is taken at once.
// The picture is checked and made PNG on a worker.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <memory>
#include <string>

#include "common/futures.h"
#include "host/native_log.h"
#include "host/platform/clipboard_access.h"
#include "host/platform/linux/x11_clipboard_reader.h"

namespace host::platform {

namespace {

// What the worker made of the picture; the GUI thread writes the log lines.
struct PictureAnswer {
  std::string base64;
  QSize size;
  int depth = 0;
  qint64 pngBytes = 0;
  bool decoded = false;
};

// The item that holds the picture's bytes: PNG when it was read, else the first other
// picture encoding (the items converted from it carry no bytes).
const ClipItem* pictureItem(const ClipSnapshot& snapshot) {
  const ClipItem* found = nullptr;
  for (const ClipItem& item : snapshot) {
    if (!item.convertedFrom.empty() || item.bytes.empty()) continue;
    if (item.format == "image/png") return &item;
    if (!found && (item.format.rfind("image/", 0) == 0 || item.format == "application/x-qt-image")) found = &item;
  }
  return found;
}

// A picture held by this process as the toolkit's image: written as PNG.
PictureAnswer imageToPng(const QImage& image) {
  PictureAnswer out;
  out.size = image.size();
  if (image.isNull() || image.width() > kMaxClipImageSide || image.height() > kMaxClipImageSide) return out;
  out.decoded = true;
  out.depth = image.depth();
  QByteArray png;
  QBuffer encoded(&png);
  encoded.open(QIODevice::WriteOnly);
  if (!image.save(&encoded, "PNG")) png.clear();
  out.pngBytes = png.size();
  if (!png.isEmpty()) out.base64 = png.toBase64().toStdString();
  return out;
}

// Encoded picture bytes: a PNG goes on as it was read once it decodes; any other
// encoding is written as PNG.
PictureAnswer bytesToPng(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Sides above the bound are refused from the header, before any pixel is decoded.
  const QSize announced = reader.size();
  if (announced.width() > kMaxClipImageSide || announced.height() > kMaxClipImageSide) {
    PictureAnswer out;
    out.size = announced;
    return out;
  }
  const QByteArray format = reader.format();
  const QImage image = reader.read();
  if (image.isNull() || format != "png") {
    PictureAnswer out = imageToPng(image);
    if (image.isNull()) out.size = announced;
    return out;
  }
  PictureAnswer out;
  out.size = image.size();
  if (image.width() > kMaxClipImageSide || image.height() > kMaxClipImageSide) return out;
  out.decoded = true;
  out.depth = image.depth();
  out.pngBytes = bytes.size();
  out.base64 = bytes.toBase64().toStdString();
  return out;
}

// The picture as read: encoded bytes, or the toolkit's image of our own clipboard.
struct Picture {
  QByteArray bytes;
  QImage image;
};

void answerPicture(Picture picture, std::function<void(std::string)> done) {
  QFuture<PictureAnswer> made = vorlenta::futures::readyFuture(std::make_shared<Picture>(std::move(picture))) |
                                vorlenta::futures::thenInPool([](std::shared_ptr<Picture> p) {
                                  return p->image.isNull() ? bytesToPng(p->bytes) : imageToPng(p->image);
                                });
  vorlenta::futures::whenDone(made, [done = std::move(done)](QFuture<PictureAnswer> f) {
    PictureAnswer a;
    try {
      a = vorlenta::futures::moveResult(f);
    } catch (const std::exception& e) {
      NativeLog("[CLIP] readImagePng failed: %s", e.what());
    }
    if (!a.decoded) {
      NativeLog("[CLIP] readImagePng failed (w=%d h=%d)", a.size.width(), a.size.height());
    } else {
      NativeLog("[CLIP] image ok %dx%d bpp=%d", a.size.width(), a.size.height(), a.depth);
      if (a.base64.empty())
        NativeLog("[CLIP] png encode failed");
      else
        NativeLog("[CLIP] readImagePng done result=%lld bytes (png=%lld)", qint64(a.base64.size()), a.pngBytes);
    }
    done(std::move(a.base64));
  });
}

bool isPictureFormat(const QString& format) {
  return format.startsWith(QLatin1String("image/")) || format == QLatin1String("application/x-qt-image");
}

// Our own clipboard's picture: its PNG, else the toolkit's image, else its first other
// picture encoding.
Picture heldPicture(const QMimeData& data) {
  Picture p;
  if (data.hasFormat(QStringLiteral("image/png"))) p.bytes = data.data(QStringLiteral("image/png"));
  if (p.bytes.isEmpty() && data.hasImage()) p.image = qvariant_cast<QImage>(data.imageData());
  if (p.bytes.isEmpty() && p.image.isNull()) {
    for (const QString& format : data.formats()) {
      if (format == QLatin1String("application/x-qt-image") || !isPictureFormat(format)) continue;
      p.bytes = data.data(format);
      if (!p.bytes.isEmpty()) break;
    }
  }
  return p;
}

}  // namespace

void ReadClipboardImagePng(const ClipSnapshotLimits& limits, std::function<void(std::string)> done) {
  NativeLog("[CLIP] readImagePng begin");
  QClipboard* cb = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  // Asked after mimeData(): when the server names us now, `data` is our own.
  if (data && ClipboardIsOurs()) {
    Picture picture = heldPicture(*data);
    if (picture.bytes.isEmpty() && picture.image.isNull()) {
      NativeLog("[CLIP] readImagePng: no image");
      QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
      return;
    }
    answerPicture(std::move(picture), std::move(done));
    return;
  }
  x11::readClipboardForAsync(x11::ClipWant::Picture, limits, [done = std::move(done)](ClipSnapshot snapshot) mutable {
    const ClipItem* item = pictureItem(snapshot);
    if (!item) {
      NativeLog("[CLIP] readImagePng: no image");
      done({});
      return;
    }
    Picture picture;
    picture.bytes = QByteArray(reinterpret_cast<const char*>(item->bytes.data()), qsizetype(item->bytes.size()));
    snapshot.clear();
    answerPicture(std::move(picture), std::move(done));
  });
}

}  // namespace host::platform
