// The clipboard through QClipboard. On X11 the toolkit serves our own selection from
// the event loop; another program's selection is saved by our own bounded reader
// (x11_clipboard_reader.h), never through the toolkit's blocking, unbounded reads.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <optional>

#include "common/futures.h"
#include "host/native_log.h"
#include "host/platform/clipboard_access.h"
#include "host/platform/linux/x11_clipboard_reader.h"
#include "host/platform/linux/x11_connection.h"

namespace host::platform {

namespace {

QClipboard* clipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

constexpr char kQtImageFormat[] = "application/x-qt-image";

// The clipboard as a snapshot put it back: each item's bytes as they were read, held
// once (a copy goes out with each answer and lives as long as its transfer), and the
// picture's other encodings made from the kept one only when somebody asks for them.
class SnapshotMimeData : public QMimeData {
 public:
  explicit SnapshotMimeData(ClipSnapshot snapshot) : items_(std::move(snapshot)) {}
  QStringList formats() const override {
    QStringList out;
    for (const ClipItem& i : items_) out << QString::fromStdString(i.format);
    return out;
  }
  bool hasFormat(const QString& format) const override { return find(format) != nullptr; }
  ClipSnapshot snapshot() const { return items_; }

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    const ClipItem* e = find(format);
    if (!e) return {};
    if (e->convertedFrom.empty()) return bytesOf(*e);
    const ClipItem* source = find(QString::fromStdString(e->convertedFrom));
    if (!source) return {};
    const bool inProcessImage = format == QLatin1String(kQtImageFormat) && type.id() == QMetaType::QImage;
    // The toolkit's picture travels between programs as PNG.
    if (format == QLatin1String(kQtImageFormat) && !inProcessImage && source->format == "image/png")
      return bytesOf(*source);
    const QImage image = QImage::fromData(
        QByteArrayView(reinterpret_cast<const char*>(source->bytes.data()), qsizetype(source->bytes.size())));
    if (inProcessImage) return image;
    if (image.isNull()) return QByteArray();
    const QByteArray writer = format == QLatin1String(kQtImageFormat)
                                  ? QByteArray("png")
                                  : QImageWriter::imageFormatsForMimeType(format.toLatin1()).value(0);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (writer.isEmpty() || !image.save(&buffer, writer.constData())) return QByteArray();
    return out;
  }

 private:
  static QByteArray bytesOf(const ClipItem& item) {
    return QByteArray(reinterpret_cast<const char*>(item.bytes.data()), qsizetype(item.bytes.size()));
  }
  const ClipItem* find(const QString& format) const {
    const std::string name = format.toStdString();
    for (const ClipItem& i : items_)
      if (i.format == name) return &i;
    return nullptr;
  }
  ClipSnapshot items_;
};

// The clipboard's data held in this process (our own, or on a platform without
// another owner to ask): read at once. A picture is kept in one encoding, as from
// another owner.
ClipSnapshot readHeldClipboard(const QMimeData& data, const ClipSnapshotLimits& limits, int* skipped) {
  if (auto* restored = dynamic_cast<const SnapshotMimeData*>(&data)) return restored->snapshot();
  ClipSnapshot snapshot;
  const QStringList formats = data.formats();
  QString kept;
  if (formats.contains(QLatin1String("image/png"))) kept = QStringLiteral("image/png");
  size_t used = 0;
  for (const QString& format : formats) {
    const std::string name = format.toStdString();
    if (!kept.isEmpty() && format != kept && x11::isConvertiblePictureFormat(name)) {
      snapshot.push_back({name, {}, kept.toStdString()});
      continue;
    }
    if (format == QLatin1String(kQtImageFormat)) {
      ++*skipped;
      continue;
    }
    const QByteArray bytes = data.data(format);
    if (bytes.isEmpty() || size_t(bytes.size()) > limits.itemBytes || used + size_t(bytes.size()) > limits.totalBytes)
      continue;
    used += size_t(bytes.size());
    snapshot.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end()), {}});
  }
  // A picture whose kept encoding could not be saved has nothing to be made from.
  const bool keptSaved = std::any_of(snapshot.begin(), snapshot.end(), [&](const ClipItem& i) {
    return i.convertedFrom.empty() && i.format == kept.toStdString();
  });
  if (!keptSaved)
    snapshot.erase(std::remove_if(snapshot.begin(), snapshot.end(), [](const ClipItem& i) { return !i.convertedFrom.empty(); }),
                   snapshot.end());
  return snapshot;
}

enum class Holder { Us, Other, Unknown };

// Who holds CLIPBOARD, as the X server says now (Unknown off X11). The toolkit's own
// view (QClipboard::ownsClipboard) changes only when its event loop has handled the
// server's notice, which may still wait in the queue when another program has just
// taken the selection: read then as ours, the other program's data would be read on
// the GUI thread through the toolkit's blocking reader. A window of ours carries our
// client's resource id base.
Holder clipboardHolder() {
  const x11::Display d = x11::display();
  if (!d.connection) return Holder::Unknown;
  const xcb_atom_t selection = x11::atom(d.connection, "CLIPBOARD");
  if (selection == XCB_NONE) return Holder::Unknown;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(d.connection, xcb_get_selection_owner(d.connection, selection), nullptr);
  if (!reply) return Holder::Unknown;
  const xcb_window_t owner = reply->owner;
  free(reply);
  const xcb_setup_t* setup = xcb_get_setup(d.connection);
  if (owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base) return Holder::Us;
  return Holder::Other;
}

struct SelectionRead {
  ClipSnapshot snapshot;
  x11::ClipReadReport report;
};

// Reads another program's selection off the GUI thread: the whole snapshot, or only
// what `want` needs.
void readOnWorker(const ClipSnapshotLimits& limits, std::optional<x11::ClipWant> want,
                  std::function<void(ClipSnapshot)> done);

}  // namespace

void CaptureClipSnapshot(const ClipSnapshotLimits& limits, std::function<void(ClipSnapshot)> done) {
  QClipboard* cb = clipboard();
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  if (!data) {
    NativeLog("[CLIP-S] clipboard unavailable");
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
    return;
  }
  // Asked after mimeData(): only this thread makes us the owner, so when the server
  // names us now, `data` is our own.
  const Holder holder = clipboardHolder();
  if (holder == Holder::Us || (holder == Holder::Unknown && QGuiApplication::platformName() != QLatin1String("xcb"))) {
    int skipped = 0;
    ClipSnapshot snapshot = readHeldClipboard(*data, limits, &skipped);
    NativeLog("[CLIP-S] snapshot items=%zu skip_gdi=%d", snapshot.size(), skipped);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), s = std::make_shared<ClipSnapshot>(std::move(snapshot))]() mutable { done(std::move(*s)); },
        Qt::QueuedConnection);
    return;
  }
  // Another program owns the selection: its answers are read on a connection of their
  // own, off the GUI thread.
  readOnWorker(limits, std::nullopt, std::move(done));
}

void x11::readClipboardForAsync(ClipWant want, const ClipSnapshotLimits& limits, std::function<void(ClipSnapshot)> done) {
  readOnWorker(limits, want, std::move(done));
}

namespace {

void readOnWorker(const ClipSnapshotLimits& limits, std::optional<x11::ClipWant> want,
                  std::function<void(ClipSnapshot)> done) {
  QFuture<SelectionRead> read = vorlenta::futures::readyFuture(limits) |
                                vorlenta::futures::thenInPool([want](ClipSnapshotLimits l) {
                                  SelectionRead r;
                                  r.snapshot = want ? x11::readClipboardFor(nullptr, *want, l, &r.report)
                                                    : x11::readClipboardSelection(nullptr, l, &r.report);
                                  return r;
                                });
  vorlenta::futures::whenDone(read, [want, done = std::move(done)](QFuture<SelectionRead> f) {
    SelectionRead r;
    try {
      r = vorlenta::futures::moveResult(f);
    } catch (const std::exception& e) {
      NativeLog("[CLIP-S] read failed: %s", e.what());
    }
    if (r.report.failed) NativeLog("[CLIP-S] no connection to the display");
    if (r.report.overBound || r.report.timedOut)
      NativeLog("[CLIP-S] bounded: over=%d timed_out=%d bytes=%zu ms=%d", r.report.overBound, int(r.report.timedOut),
                r.report.bytes, r.report.elapsedMs);
    NativeLog("[CLIP-S] snapshot items=%zu skip_gdi=%d", r.snapshot.size(), r.report.skippedObjects);
    // What the paste was after was on offer, and none of it came: the paste gets nothing.
    if (want && r.report.offered && r.snapshot.empty())
      NativeLog("[CLIP] the owner offered %s but gave none: timed_out=%d over=%d ms=%d",
                *want == x11::ClipWant::Text ? "text" : "a picture", int(r.report.timedOut), r.report.overBound,
                r.report.elapsedMs);
    done(std::move(r.snapshot));
  });
}

}  // namespace

void RestoreClipSnapshot(ClipSnapshot snapshot) {
  QClipboard* cb = clipboard();
  if (!cb || snapshot.empty()) return;
  const size_t count = snapshot.size();
  cb->setMimeData(new SnapshotMimeData(std::move(snapshot)));
  NativeLog("[CLIP-R] restore done ok=%zu fail=0", count);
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
  if (!ClipboardIsOurs()) {
    NativeLog("[CLIP-W] the clipboard was not taken");
    return false;
  }
  return !text.empty();
}

// Off X11 (the tests' offscreen platform) the clipboard lives in this process alone.
bool ClipboardIsOurs() { return clipboard() && clipboardHolder() != Holder::Other; }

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
  } else {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), bytes);
    cb->setMimeData(data);
  }
  // The server ignores a claim stamped older than the current owner's.
  if (!ClipboardIsOurs()) {
    NativeLog("[CLIP-W] the clipboard was not taken");
    return false;
  }
  return true;
}

}  // namespace host::platform
