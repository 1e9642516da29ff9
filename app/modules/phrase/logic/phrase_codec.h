#pragma once
// The stored form of a phrase and the forms built from it.
//
// Stored form: `content` (lines separated by one line feed, no markup), `image_file`
// (the image-store reference of its one image, or none) and `image_pos` (the index of
// the line before which the image stands; the line count puts it after the last
// line).
//
// Editor form: a RichDoc of plain paragraphs, one per line, whose ids are "p0",
// "p1", ... in document order (phraseParagraphId); the image is an inline image
// placeholder at the start of its paragraph.
//
// extractPhraseDoc keeps every line as typed (blanks, indentation and empty lines
// survive an edit); only the image placeholders are removed from the text.

#include "app/core/richdoc/rich_doc.h"

#include <QString>

#include <optional>

namespace app::phrase {

QString phraseParagraphId(int index);

// content + image → editor document. The image is placed only when dataUri is given:
// at offset 0 of line imagePos, or in a paragraph of its own after the last line
// when imagePos is negative or not below the line count.
richdoc::RichDoc buildPhraseDocument(const QString& content, int imagePos, const std::optional<QString>& dataUri,
                                     const std::optional<QString>& imageRef);

struct PhraseDocResult {
  QString text;
  int imageLine = 0;
  std::optional<QString> imageRef;  // the given reference, when the document still holds an image
};

// Editor document → stored form. Only the first image counts.
PhraseDocResult extractPhraseDoc(const richdoc::RichDoc& doc, const std::optional<QString>& imageRef);

// The text the host keeps with a registered hotkey:
// {"text":"<content>","html":"","phraseId":"<id>"} without blanks. In "text" a
// backslash becomes two, then a double quote becomes backslash + quote, then a line
// feed becomes backslash + n; everything else is written as it is. The host's
// reader undoes exactly these escapes.
QString encodeHotkeyPayload(const QString& content, const QString& phraseId);

// "&", "<", ">" and '"' as entities.
QString escapePhraseHtml(const QString& text);

// The lines, each escaped, joined by "<br>" (the HTML of a phrase whose image file is
// missing, so that its lines stay lines in a rich-text target).
QString phraseHtmlLines(const QString& content);

// The HTML form of a phrase with an image: `<meta charset="utf-8">`, then the lines
// before the image, the image element, the lines from the image on, joined by
// "<br>". pos is clamped to 0..line count. Each line is escaped.
QString phraseHtmlWithImage(const QString& content, const QString& dataUri, int pos);

}  // namespace app::phrase
