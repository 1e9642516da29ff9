/*
 * Turns a phrase's stored content and image position into editor paragraphs and back, and writes
 * content as a hotkey payload or as HTML. The functions keep no state, and the line feed is the
 * unit they share: buildPhraseDocument() makes one paragraph per line, extractPhraseDoc() joins
 * paragraphs with line feeds again, and the HTML functions join lines with "<br>". An image
 * position always means a gap between lines, so an image inside a paragraph has to split it on the
 * way back.
 */
#include "app/modules/phrase/logic/phrase_codec.h"

#include <QStringList>

#include <algorithm>

namespace app::phrase {
namespace {

constexpr char16_t kObjectReplacement = 0xFFFC;

richdoc::InlineImagePlaceholder placeholder(const QString& dataUri, const std::optional<QString>& ref) {
  richdoc::InlineImagePlaceholder img;
  img.dataUri = dataUri.toStdString();
  // An empty reference is treated like none, so the placeholder's ref stays unset.
  if (ref && !ref->isEmpty()) img.ref = ref->toStdString();
  return img;
}

// The paragraph's text with every image as U+FFFC.
QString textWithPlaceholders(const richdoc::RichText& text) {
  QString out;
  for (const richdoc::Segment& seg : text.segments()) {
    if (const auto* run = std::get_if<richdoc::TextRun>(&seg)) out += QString::fromStdString(run->text);
    else out += QChar(kObjectReplacement);
  }
  return out;
}

}  // namespace

QString phraseParagraphId(int index) { return QStringLiteral("p%1").arg(index); }

richdoc::RichDoc buildPhraseDocument(const QString& content, int imagePos, const std::optional<QString>& dataUri,
                                     const std::optional<QString>& imageRef) {
  richdoc::RichDoc doc;
  // split keeps empty parts: empty content still gives one empty paragraph, and "a\n" gives two.
  const QStringList lines = content.split(u'\n');
  bool placed = false;
  for (int i = 0; i < lines.size(); ++i) {
    richdoc::RichText text;
    if (dataUri && i == imagePos) {
      // Appended before the line's text, which puts the image at offset 0 of the paragraph.
      text.appendImage(placeholder(*dataUri, imageRef));
      placed = true;
    }
    text.append(lines[i].toStdString());
    doc.nodes.push_back(richdoc::DocNode::paragraph(std::move(text)));
  }
  if (dataUri && !placed) {
    richdoc::RichText text;
    text.appendImage(placeholder(*dataUri, imageRef));
    doc.nodes.push_back(richdoc::DocNode::paragraph(std::move(text)));
  }
  return doc;
}

// Example: the paragraphs "a", "b[image]c", "d" give the lines a, b, c, d and imageLine 2, the
// image standing before "c". The paragraphs "a", "[image]" give the one line a and imageLine 1,
// which is the line count and so means after the last line.
PhraseDocResult extractPhraseDoc(const richdoc::RichDoc& doc, const std::optional<QString>& imageRef) {
  QStringList lines;
  bool found = false;
  int imageLine = 0;
  int lastText = -1;
  for (int i = 0; i < int(doc.nodes.size()); ++i)
    if (doc.nodes[size_t(i)].isText()) lastText = i;
  for (int i = 0; i < int(doc.nodes.size()); ++i) {
    const richdoc::DocNode& node = doc.nodes[size_t(i)];
    if (!node.isText()) continue;
    const QString text = textWithPlaceholders(node.text);
    const int at = text.indexOf(QChar(kObjectReplacement));
    // Taken by paragraphs without an image and by those after the one whose image was kept; images
    // in the latter are dropped.
    if (at < 0 || found) {
      QString line = text;
      line.remove(QChar(kObjectReplacement));
      // A paragraph that held nothing but dropped images is no line of the phrase.
      if (line.isEmpty() && at >= 0) continue;
      lines << line;
      continue;
    }
    const QString before = text.left(at);
    QString after = text.mid(at + 1);
    after.remove(QChar(kObjectReplacement));  // a second image in the same paragraph is dropped
    if (!before.isEmpty()) lines << before;
    // Read after the text before the image is added and before the text behind it is, so it is the
    // index of the line that follows the image.
    imageLine = int(lines.size());
    // An image at the start of a paragraph stands before that paragraph's line, also an
    // empty one; only a last paragraph that holds nothing but the image is no line
    // (the image after the last line).
    if (!after.isEmpty() || (before.isEmpty() && i != lastText)) lines << after;
    found = true;
  }
  PhraseDocResult r;
  r.text = lines.join(u'\n');
  r.imageLine = found ? imageLine : 0;
  if (found) r.imageRef = imageRef;
  return r;
}

QString encodeHotkeyPayload(const QString& content, const QString& phraseId) {
  QString text = content;
  // Backslashes go first; done later, this would also double those added for quotes and line
  // feeds, and a"b would become a\\"b instead of a\"b.
  text.replace(u'\\', QStringLiteral("\\\\"));
  text.replace(u'"', QStringLiteral("\\\""));
  text.replace(u'\n', QStringLiteral("\\n"));
  return QStringLiteral("{\"text\":\"") + text + QStringLiteral("\",\"html\":\"\",\"phraseId\":\"") + phraseId +
         QStringLiteral("\"}");
}

QString escapePhraseHtml(const QString& text) {
  QString out;
  out.reserve(text.size());
  // One pass over the characters, so the "&" of an entity just written is not escaped again.
  for (QChar c : text) {
    switch (c.unicode()) {
      case u'&': out += QStringLiteral("&amp;"); break;
      case u'<': out += QStringLiteral("&lt;"); break;
      case u'>': out += QStringLiteral("&gt;"); break;
      case u'"': out += QStringLiteral("&quot;"); break;
      default: out += c;
    }
  }
  return out;
}

QString phraseHtmlLines(const QString& content) {
  QStringList pieces;
  for (const QString& line : content.split(u'\n')) pieces << escapePhraseHtml(line);
  return pieces.join(QStringLiteral("<br>"));
}

QString phraseHtmlWithImage(const QString& content, const QString& dataUri, int pos) {
  const QStringList lines = content.split(u'\n');
  // For the two lines of "a\nb", pos 1 puts the image between them, while 2 or 9 puts it after "b"
  // and -1 before "a".
  const int at = std::clamp(pos, 0, int(lines.size()));
  QStringList pieces;
  for (int i = 0; i < at; ++i) pieces << escapePhraseHtml(lines[i]);
  pieces << QStringLiteral("<img src=\"") + dataUri + QStringLiteral("\" data-vorlenta-phrase=\"1\" />");
  for (int i = at; i < lines.size(); ++i) pieces << escapePhraseHtml(lines[i]);
  return QStringLiteral("<meta charset=\"utf-8\">") + pieces.join(QStringLiteral("<br>"));
}

}  // namespace app::phrase
