#pragma once
// Copying a phrase to the clipboard. A phrase without an image goes on as plain text;
// one with an image as plain text plus HTML (its lines with the image element between
// them), written by the host in one clipboard transaction over "vorlenta/clipboard"
// (`writeHtml`); when that call fails (no host client, no handler, an error) the plain
// text is set instead. The answer of `writeHtml` is not looked at.

#include "app/core/clipboard/clipboard_client.h"
#include "app/core/database/tables.h"

#include <QFuture>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace app::phrase {

class PhraseMedia;

// Sets the toolkit clipboard's plain text (QClipboard unless a test replaces it).
using PlainTextSetter = std::function<void(const QString&)>;
PlainTextSetter systemPlainTextSetter();

// Where a copied phrase goes: the host's clipboard client for a phrase with an image
// (none, or gone: the plain text only), the plain-text setter otherwise.
struct PhraseClipboard {
  QPointer<clipboard::ClipboardClient> host;
  PlainTextSetter setPlainText = systemPlainTextSetter();
};

// The HTML of a phrase with an image. A missing image gives the lines, escaped and
// joined by "<br>", without head.
QFuture<QString> phraseHtml(const QString& content, const QString& imageRef, int64_t imagePos, PhraseMedia* media);

// Puts the phrase on the clipboard; fails when reading the image fails. Once
// `expired` holds (the paste it was asked for gave up, and the clipboard is the
// user's again), nothing is written: checked right before each write.
QFuture<void> copyPhraseToClipboard(const db::Phrase& phrase, PhraseMedia* media, const PhraseClipboard& clipboard,
                                    std::shared_ptr<const bool> expired = nullptr);

}  // namespace app::phrase
