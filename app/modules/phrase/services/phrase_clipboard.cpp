/*
 * Writes a phrase to the clipboard, as text alone or as text with HTML that embeds the image as a
 * data URI. The image path is asynchronous: read the image, build the HTML, hand both to the host,
 * and fall back to plain text if the host's write fails.
 */
#include "app/modules/phrase/services/phrase_clipboard.h"

#include "app/modules/phrase/data/phrase_media.h"
#include "app/modules/phrase/logic/phrase_codec.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include "common/futures.h"

namespace app::phrase {

PlainTextSetter systemPlainTextSetter() {
  return [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
}

QFuture<QString> phraseHtml(const QString& content, const QString& imageRef, int64_t imagePos, PhraseMedia* media) {
  // Without a media store the image counts as missing, which leads to the HTML of the lines alone.
  QFuture<std::optional<QString>> uri =
      media ? media->readAsDataUri(imageRef) : QtFuture::makeReadyFuture(std::optional<QString>());
  return uri | vorlenta::futures::then([content, imagePos](const std::optional<QString>& dataUri) {
    if (!dataUri || dataUri->isEmpty()) return phraseHtmlLines(content);
    // The stored position is 64-bit and the codec is given an int: -5 becomes -1, and 5000000000
    // becomes 2147483647 instead of wrapping.
    const int pos = int(std::clamp<int64_t>(imagePos, -1, std::numeric_limits<int>::max()));
    return phraseHtmlWithImage(content, *dataUri, pos);
  });
}

QFuture<void> copyPhraseToClipboard(const db::Phrase& phrase, PhraseMedia* media, const PhraseClipboard& clipboard,
                                    std::shared_ptr<const bool> expired) {
  const PlainTextSetter setPlainText = clipboard.setPlainText ? clipboard.setPlainText : systemPlainTextSetter();
  // A null flag means that no one is waiting, so the copy is never late.
  auto late = [expired] { return expired && *expired; };
  if (late()) return QtFuture::makeReadyFuture();
  if (!phrase.imageFile || phrase.imageFile->isEmpty()) {
    setPlainText(phrase.content);
    return QtFuture::makeReadyFuture();
  }
  const QString content = phrase.content;
  // The image is read first: the paste may have given up by the time it is there.
  return phraseHtml(content, *phrase.imageFile, phrase.imagePos, media)
      | vorlenta::futures::then([content, setPlainText, late, host = clipboard.host](const QString& html) {
        if (late()) return QtFuture::makeReadyFuture();
        // The host pointer turns null if its client is deleted during the image read. The
        // ready-made failure sends that case through the same fallback as a failed write.
        QFuture<bool> written = host ? host->writeHtml(content, html)
                                     : QtFuture::makeExceptionalFuture<bool>(
                                           std::make_exception_ptr(std::runtime_error("no host clipboard")));
        return written
            | vorlenta::futures::then([](bool) {})
            | vorlenta::futures::onFailed([content, setPlainText, late] {
              if (!late()) setPlainText(content);
            });
      })
      | vorlenta::futures::unwrap();
}

}  // namespace app::phrase
