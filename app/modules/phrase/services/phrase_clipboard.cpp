#include "app/modules/phrase/services/phrase_clipboard.h"

#include "app/core/clipboard/clipboard_client.h"
#include "app/modules/phrase/data/phrase_media.h"
#include "app/modules/phrase/logic/phrase_codec.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <limits>

namespace app::phrase {

PlainTextSetter systemPlainTextSetter() {
  return [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
}

QFuture<QString> phraseHtml(const QString& content, const QString& imageRef, int64_t imagePos, PhraseMedia* media) {
  QFuture<std::optional<QString>> uri =
      media ? media->readAsDataUri(imageRef) : QtFuture::makeReadyFuture(std::optional<QString>());
  return uri.then([content, imagePos](const std::optional<QString>& dataUri) {
    if (!dataUri || dataUri->isEmpty()) return phraseHtmlLines(content);
    const int pos = int(std::clamp<int64_t>(imagePos, -1, std::numeric_limits<int>::max()));
    return phraseHtmlWithImage(content, *dataUri, pos);
  });
}

QFuture<void> copyPhraseToClipboard(const db::Phrase& phrase, PhraseMedia* media, PlainTextSetter setPlainText,
                                    std::shared_ptr<const bool> expired) {
  auto late = [expired] { return expired && *expired; };
  if (late()) return QtFuture::makeReadyFuture();
  if (!phrase.imageFile || phrase.imageFile->isEmpty()) {
    setPlainText(phrase.content);
    return QtFuture::makeReadyFuture();
  }
  const QString content = phrase.content;
  // The image is read first: the paste may have given up by the time it is there.
  return phraseHtml(content, *phrase.imageFile, phrase.imagePos, media)
      .then([content, setPlainText, late](const QString& html) {
        if (late()) return QtFuture::makeReadyFuture();
        return clipboard::ClipboardClient::writeHtml(content, html)
            .then([](bool) {})
            .onFailed([content, setPlainText, late] {
              if (!late()) setPlainText(content);
            });
      })
      .unwrap();
}

}  // namespace app::phrase
