// The clipboard's plain text for an editor's paste. Another program's selection is read
// on a connection of its own, off the GUI thread, within the caller's bounds, and the
// owner is asked for its text alone (x11::readClipboardFor); our own clipboard is taken
// at once.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>
#include <optional>
#include <string>

#include "host/native_log.h"
#include "host/platform/clipboard_access.h"
#include "host/platform/linux/x11_clipboard_reader.h"

namespace host::platform {

namespace {

// The plain text read: the text the reader gathered from the owner's text targets, else
// its UTF-8 text, else its Markdown.
std::optional<std::string> snapshotText(const ClipSnapshot& snapshot) {
  for (const char* format : {"text/plain", "text/plain;charset=utf-8", "text/markdown"}) {
    for (const ClipItem& item : snapshot)
      if (item.format == format && item.convertedFrom.empty())
        return std::string(reinterpret_cast<const char*>(item.bytes.data()), item.bytes.size());
  }
  return std::nullopt;
}

std::optional<std::string> heldText(const QMimeData& data) {
  if (data.hasText()) return data.text().toStdString();
  if (data.hasFormat(QStringLiteral("text/markdown"))) return data.data(QStringLiteral("text/markdown")).toStdString();
  return std::nullopt;
}

}  // namespace

void ReadClipboardText(const ClipSnapshotLimits& limits, std::function<void(std::optional<std::string>)> done) {
  QClipboard* cb = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  const QMimeData* data = cb ? cb->mimeData() : nullptr;
  // Asked after mimeData(): when the server names us now, `data` is our own.
  if (!data || ClipboardIsOurs()) {
    std::optional<std::string> text = data ? heldText(*data) : std::nullopt;
    if (!text) NativeLog("[CLIP] readText: no text");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), text = std::move(text)]() mutable { done(std::move(text)); },
        Qt::QueuedConnection);
    return;
  }
  x11::readClipboardForAsync(x11::ClipWant::Text, limits, [done = std::move(done)](ClipSnapshot snapshot) mutable {
    std::optional<std::string> text = snapshotText(snapshot);
    snapshot.clear();
    if (!text) NativeLog("[CLIP] readText: no text");
    done(std::move(text));
  });
}

}  // namespace host::platform
