#pragma once
// The main engine's client of the host's clipboard channel ("vorlenta/clipboard",
// common/channels/clipboard.h). One lives beside the other host clients for the
// engine's whole life; the start-up hands it to the parts that copy or paste through
// the host. A part given none goes without the host's clipboard.

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

#include "app/core/foundation/host_call.h"

namespace app::clipboard {

class ClipboardClient : public QObject, public HostClient<ClipboardClient> {
  Q_OBJECT

 public:
  explicit ClipboardClient(engine::BinaryMessenger& messenger);

  // `readImagePng`: the system clipboard's picture as PNG bytes (the host's base64
  // answer, decoded off the GUI thread). None when the host answers false or anything
  // but base64 text, or when the call fails.
  QFuture<std::optional<QByteArray>> readImagePng();
  // `readText`: the system clipboard's plain text. None when the host answers false or
  // anything but text, or when the call fails.
  QFuture<std::optional<QString>> readText();
  // `writeHtml` {text, html}: the host's boolean; fails when the call fails.
  QFuture<bool> writeHtml(const QString& text, const QString& html);
};

// The PNG bytes of a `readImagePng` answer: base64 text that decodes to at least one
// byte; none otherwise.
std::optional<QByteArray> decodeImagePngAnswer(const engine::EncodableValue& answer);

}  // namespace app::clipboard
