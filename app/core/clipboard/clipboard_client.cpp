/*
 * Sends clipboard requests to the host and turns its loosely typed answers into C++ values. Text
 * goes through callHostText and the HTML write through callHost. A picture takes a longer path:
 * the host call answers first, then a worker decodes it, and the promise made at the start carries
 * the outcome to the caller.
 */
#include "app/core/clipboard/clipboard_client.h"

#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "common/channels/clipboard.h"
#include "common/futures.h"

namespace app::clipboard {
namespace {
namespace clipboard_wire = vorlenta::channels::clipboard;
namespace futures = vorlenta::futures;
}  // namespace

ClipboardClient::ClipboardClient(engine::BinaryMessenger& messenger) : HostClient(messenger, clipboard_wire::kChannel) {}

std::optional<QByteArray> decodeImagePngAnswer(const engine::EncodableValue& answer) {
  const auto* text = answer.getIf<std::string>();
  if (!text || text->empty()) return std::nullopt;
  // Wraps the string's bytes without copying them, so answer must outlive the decoding; the
  // decoded array has its own storage.
  const QByteArray b64 = QByteArray::fromRawData(text->data(), qsizetype(text->size()));
  QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return std::move(decoded.decoded);
}

QFuture<std::optional<QByteArray>> ClipboardClient::readImagePng() {
  auto promise = futures::makePromise<std::optional<QByteArray>>();
  futures::whenDone(callHost(channel(), clipboard_wire::kReadImagePng), [promise](QFuture<engine::EncodableValue> done) {
    std::shared_ptr<const engine::EncodableValue> answer;
    try {
      // Shared so that the worker's function keeps the answer alive after this continuation has
      // returned.
      answer = std::make_shared<const engine::EncodableValue>(futures::moveResult(done));
    } catch (...) {
      futures::resolve(promise, std::optional<QByteArray>());
      return;
    }
    // A screenshot's base64 text runs to megabytes: decoded on a worker.
    futures::forward(QtConcurrent::run([answer] { return decodeImagePngAnswer(*answer); }), promise);
  });
  return promise->future();
}

QFuture<std::optional<QString>> ClipboardClient::readText() {
  return callHostText(&channel(), clipboard_wire::kReadText);
}

QFuture<bool> ClipboardClient::writeHtml(const QString& text, const QString& html) {
  engine::EncodableMap args{{clipboard_wire::kArgText, text.toStdString()}, {clipboard_wire::kArgHtml, html.toStdString()}};
  return callHost(channel(), clipboard_wire::kWriteHtml, std::move(args)) | futures::then([](const engine::EncodableValue& v) {
    // An answer of another type gives a null pointer and so reads as false.
    const bool* b = v.getIf<bool>();
    return b && *b;
  });
}

}  // namespace app::clipboard
