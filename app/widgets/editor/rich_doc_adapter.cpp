/*
 * Converts between the RichDoc model and the QTextDocument being edited, and derives the look of
 * blocks and text. Loading stores node metadata and text styles as custom format properties, then
 * computes Qt's fonts, colours and margins from them. Reading back uses those properties and the
 * characters, not the computed look, so restyling can't alter the content. A quote or code node
 * takes one text block per line and is joined again on reading. Picture URIs stay in a side table
 * owned by the document, and formats hold just their keys.
 */
#include "app/widgets/editor/rich_doc_adapter.h"

#include "app/core/richdoc/delta_writer.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/core/editor/list_numeral_style.h"
#include "app/widgets/editor/code_block_layout.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/theme/theme_colors.h"

namespace app::widgets::editor {

using namespace app::richdoc;
using app::editor::ListEntry;

// A hash of a URI's start and end: loading a document must not read
// every byte of its pictures twice.
std::size_t imageUriHash(std::string_view uri) {
  // A URI of up to 64 KiB is hashed whole. For a longer one the hash of the first 64 KiB seeds the
  // hash of the last 4 KiB, so a 1 MiB URI costs 68 KiB of reading. Bytes in between don't count,
  // so equal hashes do not prove equal URIs and callers must compare the bytes.
  constexpr std::size_t kHead = 64 * 1024;
  constexpr std::size_t kTail = 4 * 1024;
  std::size_t h = qHashBits(uri.data(), std::min(uri.size(), kHead), 0x5EED);
  if (uri.size() > kHead) h = qHashBits(uri.data() + uri.size() - kTail, kTail, h);
  return h;
}

// Copies each distinct picture URI of a document once, ahead of loading. loadRichDoc can then
// share these byte arrays instead of copying the URIs itself.
PreparedImageUris prepareImageUris(const RichDoc& doc) {
  PreparedImageUris prepared;
  const auto add = [&prepared](const std::string& uri) {
    const std::size_t h = imageUriHash(uri);
    // Different URIs may share a hash, so the loop goes through all entries under it and compares
    // bytes before it takes one as a duplicate.
    for (auto it = prepared.byHash.constFind(h); it != prepared.byHash.constEnd() && it.key() == h; ++it) {
      if (std::string_view(it->constData(), std::size_t(it->size())) == uri) return;
    }
    prepared.byHash.insert(h, QByteArray(uri.data(), qsizetype(uri.size())));
  };
  for (const DocNode& node : doc.nodes) {
    if (node.kind == NodeKind::blockImage) add(node.address);
    for (const Segment& segment : node.text.segments()) {
      if (const auto* image = std::get_if<InlineImagePlaceholder>(&segment)) add(image->dataUri);
    }
  }
  return prepared;
}

namespace {

// The data URIs of a document's inline images by key, so that a multi-megabyte URI is
// not part of a char format (formats are hashed on every lookup). A URI is kept as the
// UTF-8 bytes it was loaded with; its QString form is made only when someone asks.
struct ImageUri {
  QByteArray bytes;
  QString text;  // made on first request
};

class ImageTable : public QObject {
 public:
  // As a child of the document the table is deleted with it.
  explicit ImageTable(QObject* parent) : QObject(parent) { setObjectName(kName); }
  static constexpr const char* kName = "richdoc-image-table";
  // Entries stay until the next load clears them, even when a picture is deleted, so an undo that
  // brings the picture's format back still finds its URI.
  QHash<QString, ImageUri> uris;
};

ImageTable* imageTable(const QTextDocument& document) {
  // The class declares no meta-object of its own, so it is the object name that singles the table
  // out among the document's direct children.
  return document.findChild<ImageTable*>(QString::fromLatin1(ImageTable::kName), Qt::FindDirectChildrenOnly);
}

ImageTable& ensureImageTable(QTextDocument& document) {
  if (ImageTable* t = imageTable(document)) return *t;
  return *new ImageTable(&document);
}

QString toQ(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The key of a data URI: its hash (imageUriHash) and its length. A key that already
// names another URI gets a suffix, so two pictures never share one, and an equal URI
// shares it (and so the decoded picture).
QString imageKeyFor(const ImageTable& table, const std::string& uri) {
  // A URI with hash 0x1a2b and 500 bytes gets the key "1a2b-500". If that names a different URI,
  // "1a2b-500.1" is tried next, and so on.
  const std::size_t h = imageUriHash(uri);
  const QString base = QString::number(qulonglong(h), 16) + QLatin1Char('-') + QString::number(qulonglong(uri.size()));
  QString key = base;
  for (int n = 1;; ++n) {
    const auto it = table.uris.constFind(key);
    // The search ends at a free key or at one that already holds these very bytes; the caller
    // inserts an entry in the first case alone.
    if (it == table.uris.constEnd() || std::string_view(it->bytes.constData(), std::size_t(it->bytes.size())) == uri) {
      return key;
    }
    key = base + QLatin1Char('.') + QString::number(n);
  }
}

// The URI's bytes: the prepared copy that equals it when there is one, else a new copy.
QByteArray uriBytes(const std::string& uri, const PreparedImageUris* prepared) {
  if (prepared) {
    const std::size_t h = imageUriHash(uri);
    for (auto it = prepared->byHash.constFind(h); it != prepared->byHash.constEnd() && it.key() == h; ++it) {
      // QByteArray shares its data implicitly, so returning the prepared entry copies no picture
      // bytes.
      if (std::string_view(it->constData(), std::size_t(it->size())) == uri) return *it;
    }
  }
  return QByteArray(uri.data(), qsizetype(uri.size()));
}

QTextCharFormat imageFormat(QTextDocument& document, const InlineImagePlaceholder& image,
                            const PreparedImageUris* prepared = nullptr) {
  // The URI must be in the table before the format is used, since the format carries the key
  // alone. Optional values are written just when present, so that imageOf can tell an absent width
  // from a stored one.
  ImageTable& table = ensureImageTable(document);
  const QString key = imageKeyFor(table, image.dataUri);
  if (!table.uris.contains(key)) table.uris.insert(key, ImageUri{uriBytes(image.dataUri, prepared), {}});
  QTextCharFormat f;
  f.setObjectType(imageObjectType);
  f.setProperty(prop::imageKey, key);
  if (image.ref) f.setProperty(prop::imageRef, toQ(*image.ref));
  if (image.widthPercent) f.setProperty(prop::imageWidth, *image.widthPercent);
  f.setProperty(prop::imageRotation, image.rotationTurns);
  QStringList styles;
  for (const std::string& s : image.styles) styles << toQ(s);
  if (!styles.isEmpty()) f.setProperty(prop::imageStyles, styles);
  if (!image.caption.empty()) f.setProperty(prop::imageCaption, toQ(image.caption));
  if (image.naturalWidth) f.setProperty(prop::imageNaturalWidth, *image.naturalWidth);
  if (image.naturalHeight) f.setProperty(prop::imageNaturalHeight, *image.naturalHeight);
  return f;
}

InlineImagePlaceholder imageOf(const QTextDocument& document, const QTextCharFormat& f) {
  InlineImagePlaceholder image;
  // An unknown key gives empty bytes; the other attributes come from the format and are still
  // returned.
  const QByteArray uri = imageDataUriBytes(document, f.stringProperty(prop::imageKey));
  image.dataUri.assign(uri.constData(), std::size_t(uri.size()));
  if (f.hasProperty(prop::imageRef)) image.ref = f.stringProperty(prop::imageRef).toStdString();
  if (f.hasProperty(prop::imageWidth)) image.widthPercent = f.doubleProperty(prop::imageWidth);
  image.rotationTurns = f.intProperty(prop::imageRotation);
  for (const QString& s : f.property(prop::imageStyles).toStringList()) image.styles.push_back(s.toStdString());
  image.caption = f.stringProperty(prop::imageCaption).toStdString();
  if (f.hasProperty(prop::imageNaturalWidth)) image.naturalWidth = f.intProperty(prop::imageNaturalWidth);
  if (f.hasProperty(prop::imageNaturalHeight)) image.naturalHeight = f.intProperty(prop::imageNaturalHeight);
  return image;
}

bool isJoinable(const DocNode& n) {
  return n.kind == NodeKind::paragraph && (n.blockType == BlockType::blockquote || n.blockType == BlockType::code);
}

// Two blocks that are lines of one quote or code node.
bool continues(const DocNode* previous, const DocNode& node) {
  // Kind and block type decide alone; alignment, indent and code title play no part in whether two
  // lines belong together.
  return previous && isJoinable(node) && previous->kind == NodeKind::paragraph &&
         previous->blockType == node.blockType;
}

// A block has one line height, so the largest factor wins: runs with 1.2 and 2.0 give 2.0. The
// result 0 means that no run sets one.
qreal maxLineHeightOf(const RichText& text) {
  qreal m = 0;
  for (const Segment& s : text.segments()) {
    if (const auto* run = std::get_if<TextRun>(&s); run && run->style.lineHeight) m = std::max(m, *run->style.lineHeight);
  }
  return m;
}

constexpr qreal kBodySize = 15;
// One indent level is two body characters wide, which makes 30 px.
constexpr qreal kIndentStep = 2 * kBodySize;

qreal headerSize(int level) {
  static constexpr qreal kSizes[] = {30, 26, 22, 19, 17, 16};
  // Level 3 gives 22 px; level 0, which stands for text that is no heading, gives the body size.
  return level >= 1 && level <= 6 ? kSizes[level - 1] : kBodySize;
}

// The space a node wants below itself, in pixels. It is never set as a bottom margin here:
// styleBlockFormat adds it to the top of the block that follows.
qreal ownBottom(const DocNode& n) {
  if (n.kind != NodeKind::paragraph) return 0;
  if (n.isHeading()) return 8;
  if (n.blockType == BlockType::code) return 12 + kCodeBodyInset;  // the frame's bottom inset, then the gap
  return 0;
}

}  // namespace

bool breaksBlockWhenInserted(QChar c) {
  // QTextCursor::insertText starts a new block or frame at these characters, which would split a
  // line the model holds as one. The line feed is missing from the list because loadRichDoc splits
  // at it on purpose before inserting.
  return c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

void insertLineText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!breaksBlockWhenInserted(text[i])) continue;
    if (i > start) cursor.insertText(text.mid(start, i - start), format);
    QTextCharFormat kept = format;
    kept.setProperty(prop::keptChar, int(text[i].unicode()));
    cursor.insertText(QString(QChar(keptCharStandIn)), kept);
    start = i + 1;
  }
  // Zero means no character had to be replaced, since start is at least 1 after a replacement. The
  // text then goes in whole, without a copy.
  if (start == 0) {
    if (!text.isEmpty()) cursor.insertText(text, format);
  } else if (start < text.size()) {
    cursor.insertText(text.mid(start), format);
  }
}

QString imageDataUri(const QTextDocument& document, const QString& key) {
  ImageTable* t = imageTable(document);
  if (!t) return {};
  const auto it = t->uris.find(key);
  if (it == t->uris.end()) return {};
  // The text form is built on the first request and kept. A null string marks it as not yet made,
  // so it must not be mixed up with an empty one.
  if (it->text.isNull() && !it->bytes.isNull()) it->text = QString::fromUtf8(it->bytes);
  return it->text;
}

// Reads the stored bytes without building the QString form, which would hold a large picture a
// second time in UTF-16.
QByteArray imageDataUriBytes(const QTextDocument& document, const QString& key) {
  const ImageTable* t = imageTable(document);
  if (!t) return {};
  const auto it = t->uris.constFind(key);
  return it == t->uris.constEnd() ? QByteArray() : it->bytes;
}

QTextCharFormat inlineImageFormat(QTextDocument& document, const InlineImagePlaceholder& image) {
  return imageFormat(document, image);
}

InlineImagePlaceholder inlineImageOf(const QTextDocument& document, const QTextCharFormat& format) {
  return imageOf(document, format);
}

TextStyle textStyleOf(const QTextCharFormat& f) {
  TextStyle s;
  s.bold = f.boolProperty(prop::bold);
  s.italic = f.boolProperty(prop::italic);
  s.underline = f.boolProperty(prop::underline);
  s.strike = f.boolProperty(prop::strike);
  s.code = f.boolProperty(prop::code);
  s.script = static_cast<Script>(std::clamp(f.intProperty(prop::script), 0, 2));
  // Presence is tested apart from the value because 0 is a valid colour, fully transparent black,
  // and must not read as "no colour".
  if (f.hasProperty(prop::color)) s.color = f.property(prop::color).toUInt();
  if (f.hasProperty(prop::background)) s.background = f.property(prop::background).toUInt();
  // A size is either in pixels or a name. setTextStyle clears both before it writes one, so the
  // order here matters just for formats that carry both.
  if (f.hasProperty(prop::sizePx)) {
    s.size = f.doubleProperty(prop::sizePx);
  } else if (f.hasProperty(prop::sizeName)) {
    s.size = f.stringProperty(prop::sizeName).toStdString();
  }
  if (f.hasProperty(prop::font)) s.font = f.stringProperty(prop::font).toStdString();
  if (f.hasProperty(prop::link)) s.link = f.stringProperty(prop::link).toStdString();
  if (f.hasProperty(prop::lineHeight)) s.lineHeight = f.doubleProperty(prop::lineHeight);
  return s;
}

void setTextStyle(QTextCharFormat& f, const TextStyle& s) {
  auto flag = [&f](int p, bool on) {
    if (on) f.setProperty(p, true);
    else f.clearProperty(p);
  };
  flag(prop::bold, s.bold);
  flag(prop::italic, s.italic);
  flag(prop::underline, s.underline);
  flag(prop::strike, s.strike);
  flag(prop::code, s.code);
  if (s.script != Script::none) f.setProperty(prop::script, int(s.script));
  else f.clearProperty(prop::script);
  if (s.color) f.setProperty(prop::color, uint(*s.color));
  else f.clearProperty(prop::color);
  if (s.background) f.setProperty(prop::background, uint(*s.background));
  else f.clearProperty(prop::background);
  f.clearProperty(prop::sizePx);
  f.clearProperty(prop::sizeName);
  if (const auto* px = std::get_if<double>(&s.size)) f.setProperty(prop::sizePx, *px);
  if (const auto* name = std::get_if<std::string>(&s.size)) f.setProperty(prop::sizeName, toQ(*name));
  if (s.font) f.setProperty(prop::font, toQ(*s.font));
  else f.clearProperty(prop::font);
  if (s.link) f.setProperty(prop::link, toQ(*s.link));
  else f.clearProperty(prop::link);
  if (s.lineHeight) f.setProperty(prop::lineHeight, *s.lineHeight);
  else f.clearProperty(prop::lineHeight);
}

// Rebuilds a node without its text from the block's properties. A missing number reads as 0 and
// one out of range is clamped to the nearest valid value, so the casts can't produce an unknown
// enumerator; an indent of -3 becomes 0.
DocNode nodeOf(const QTextBlockFormat& f) {
  DocNode n;
  n.kind = static_cast<NodeKind>(std::clamp(f.intProperty(prop::kind), 0, int(NodeKind::file)));
  n.blockType = static_cast<BlockType>(std::clamp(f.intProperty(prop::blockType), 0, int(BlockType::code)));
  n.listKind = static_cast<ListKind>(std::clamp(f.intProperty(prop::listKind), 0, 1));
  n.numeral = static_cast<ListNumeralStyle>(std::clamp(f.intProperty(prop::numeral), 0, 2));
  n.done = f.boolProperty(prop::taskDone);
  n.align = static_cast<TextAlign>(std::clamp(f.intProperty(prop::align), 0, int(TextAlign::justify)));
  n.indent = std::max(0, f.intProperty(prop::indent));
  if (f.hasProperty(prop::codeTitle)) n.codeTitle = f.stringProperty(prop::codeTitle).toStdString();
  n.address = f.stringProperty(prop::address).toStdString();
  return n;
}

// Writes the metadata alone. Margins, line height and heading level follow from it in
// styleBlockFormat, which has to run afterwards for the change to show.
void setNode(QTextBlockFormat& f, const DocNode& n) {
  f.setProperty(prop::kind, int(n.kind));
  f.setProperty(prop::blockType, int(n.blockType));
  f.setProperty(prop::listKind, int(n.listKind));
  f.setProperty(prop::numeral, int(n.numeral));
  f.setProperty(prop::taskDone, n.done);
  f.setProperty(prop::align, int(n.align));
  f.setProperty(prop::indent, n.indent);
  if (n.codeTitle) f.setProperty(prop::codeTitle, toQ(*n.codeTitle));
  else f.clearProperty(prop::codeTitle);
  if (!n.address.empty()) f.setProperty(prop::address, toQ(n.address));
  else f.clearProperty(prop::address);
}

// Computes the visible font and colours from the stored style and the block's kind. Nearly every
// look property is either set or cleared, so running it again after the block changes kind leaves
// nothing of the old look.
void styleCharFormat(QTextCharFormat& f, const DocNode& block, bool dark) {
  if (f.objectType() == imageObjectType) return;
  const TextStyle s = textStyleOf(f);
  const bool quote = block.kind == NodeKind::paragraph && block.blockType == BlockType::blockquote;
  const bool codeBlock = block.kind == NodeKind::paragraph && block.blockType == BlockType::code;
  const int level = block.kind == NodeKind::paragraph ? headerLevel(block.blockType) : 0;
  const double* px = std::get_if<double>(&s.size);
  // A named size has no pixel value and takes the block's size, as does a pixel size of 0 or less:
  // 30 in a level 1 heading, 15 in body text.
  f.setProperty(QTextFormat::FontPixelSize, px && *px > 0 ? *px : headerSize(level));
  // Headings and quotes are bold in look alone. The stored bold flag stays as it was, so text
  // returns to normal weight when its block becomes body text.
  f.setFontWeight(s.bold || level > 0 || quote ? QFont::Bold : QFont::Normal);
  f.setFontItalic(s.italic);
  f.setFontUnderline(s.underline || s.link.has_value());
  f.setFontStrikeOut(s.strike);
  f.setVerticalAlignment(s.script == Script::super ? QTextCharFormat::AlignSuperScript
                         : s.script == Script::sub ? QTextCharFormat::AlignSubScript
                                                   : QTextCharFormat::AlignNormal);
  // Where none of the text's own families is installed, it takes the block's families.
  const QStringList ownFamilies =
      s.font ? familiesWithColourEmoji({toQ(*s.font), QStringLiteral("Microsoft YaHei")}) : QStringList();
  if (!ownFamilies.isEmpty()) {
    f.setFontFamilies(ownFamilies);
  } else if (codeBlock) {
    f.setFontFamilies(QStringList{QStringLiteral("Menlo"), QStringLiteral("monospace"), QStringLiteral("Courier New")});
  } else {
    f.clearProperty(QTextFormat::FontFamilies);
  }
  // Where none of the code families is installed, any fixed-pitch font.
  if (codeBlock && ownFamilies.isEmpty()) f.setFontStyleHint(QFont::Monospace);
  else f.clearProperty(QTextFormat::FontStyleHint);
  // The text's own colour wins over the link colour, and that over the quote colour.
  if (s.color) f.setForeground(QColor::fromRgba(*s.color));
  else if (s.link) f.setForeground(QColor(0x03, 0xA9, 0xF4));
  else if (quote) f.setForeground(ThemeColors::of(dark ? Brightness::dark : Brightness::light).textTertiary);
  else f.clearForeground();
  // Inline code hides the text's own background colour, which stays stored and shows again once
  // the code style is removed.
  if (s.code) f.setBackground(dark ? QColor(0x26, 0x26, 0x2A) : QColor(0xE7, 0xE9, 0xEB));
  else if (s.background) f.setBackground(QColor::fromRgba(*s.background));
  else f.clearBackground();
  if (s.link) {
    f.setAnchor(true);
    f.setAnchorHref(toQ(*s.link));
  } else {
    // Both anchor properties must go, or text whose link was removed would still act as one.
    f.setAnchor(false);
    f.clearProperty(QTextFormat::AnchorHref);
  }
}

bool continuesNode(const DocNode* previous, const DocNode& node) { return continues(previous, node); }

namespace {

bool sameNode(const QTextBlock& previous, const QTextBlock& block) {
  // An invalid neighbour counts as another node, which stops the two walks below at the ends of
  // the document.
  if (!previous.isValid() || !block.isValid()) return false;
  const DocNode before = nodeOf(previous.blockFormat());
  return continues(&before, nodeOf(block.blockFormat()));
}

}  // namespace

QTextBlock nodeFirstLine(QTextBlock block) {
  while (sameNode(block.previous(), block)) block = block.previous();
  // A block that is no quote or code line is returned unchanged, as it can't continue anything.
  // The same goes for nodeLastLine.
  return block;
}

QTextBlock nodeLastLine(QTextBlock block) {
  while (sameNode(block, block.next())) block = block.next();
  return block;
}

qreal markerColumnWidth(const DocNode& node) {
  if (node.kind == NodeKind::listItem) return 1.67 * kBodySize + kIndentStep * node.indent;
  if (node.kind == NodeKind::task) return 1.67 * kBodySize;
  return 0;
}

// Gives one width per entry, in the same order, so loadRichDoc can index it by node. Both spans
// must be of equal length. Entries that are not ordered items keep 0, which leaves their marker
// column at its normal width.
std::vector<qreal> numeralWidths(std::span<const ListEntry> entries, std::span<const ListNumeralStyle> styles) {
  QFont font;
  font.setPixelSize(int(kBodySize));
  const QFontMetricsF metrics(font);
  // The toolkit's advances are whole 64ths of a pixel: added in those units, the parts
  // of a numeral give the same sum in any order.
  const std::vector<std::int64_t> widths = app::editor::listNumeralWidths(entries, styles, [&](const std::string& part) {
    return std::int64_t(std::llround(metrics.horizontalAdvance(toQ(part)) * 64));
  });
  std::vector<qreal> out(widths.size(), 0);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // The sum is turned back into pixels, plus 6 px of space before the text. A numeral of 1600
    // units gives 25 + 6 = 31 px, more than the 25.05 px column of an item at indent 0, so that
    // item's text moves right.
    if (entries[i].isListItem && entries[i].ordered) out[i] = qreal(widths[i]) / 64 + 6;
  }
  return out;
}

// Computes a block's margins, alignment and line height from its node and its surroundings. The
// result depends on the block before it, on whether it comes first or last and on the list's
// numerals, so a change to one block can require its neighbours to be styled again.
void styleBlockFormat(QTextBlockFormat& f, const DocNode& n, const BlockContext& c) {
  const bool continued = continues(c.previous, n);
  const bool previousHeading = c.previous && c.previous->kind == NodeKind::paragraph && c.previous->isHeading();
  qreal top = 0;
  qreal side = 10;
  qreal left = 0;
  switch (n.kind) {
    case NodeKind::paragraph:
      if (n.isHeading()) {
        static constexpr qreal kTops[] = {40, 32, 28, 24, 20, 16};
        // A level 2 heading gets 32 px above it, or 10 px when it opens the document. The index
        // holds because isHeading() is checked first.
        top = c.first ? 10 : kTops[headerLevel(n.blockType) - 1];
      } else if (n.blockType == BlockType::blockquote) {
        // Lines that continue a quote touch each other. The first line gets 12 px, or 22 px at the
        // top of the document.
        top = continued ? 0 : (c.first ? 10 : 0) + 12;
      } else if (n.blockType == BlockType::code) {
        top = continued ? 0 : 12;
        side = 12;
      } else {
        // After a heading the paragraph adds nothing itself; the heading's own 8 px are added
        // further down, so the gap is 8 px instead of 10.
        top = previousHeading ? 0 : 10;
      }
      left = kIndentStep * n.indent;
      // A quote's text starts after its bar (3 px) and 12 px of space.
      if (n.blockType == BlockType::blockquote) left += 15;
      break;
    case NodeKind::listItem:
    case NodeKind::task:
      top = 10;
      // The text starts after the wider of the normal marker column and the measured numeral.
      left = std::max(markerColumnWidth(n), c.numeralWidth);
      break;
    default:
      top = c.first ? 10 : 0;
      break;
  }
  // Qt collapses neighbouring margins, so the space below a block is added to the top
  // of the next one and bottom margins stay 0.
  if (c.previous && !continued) top += ownBottom(*c.previous);
  f.setTopMargin(top);
  f.setBottomMargin(0);
  // A quote at indent 1 starts at 10 + 30 + 15 = 55 px.
  f.setLeftMargin(side + left);
  f.setRightMargin(side);
  // Only headings carry a level: the text edit starts the line after any block with a
  // level as body text with plain characters.
  if (const int level = n.kind == NodeKind::paragraph ? headerLevel(n.blockType) : 0; level > 0) f.setHeadingLevel(level);
  else f.clearProperty(QTextFormat::HeadingLevel);
  // Without an alignment the property is removed, so the text follows its layout direction.
  // AlignAbsolute keeps left and right as they are in right-to-left text, where Qt would otherwise
  // swap them.
  switch (n.align) {
    case TextAlign::none: f.clearProperty(QTextFormat::BlockAlignment); break;
    case TextAlign::left: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TextAlign::center: f.setAlignment(Qt::AlignHCenter); break;
    case TextAlign::right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case TextAlign::justify: f.setAlignment(Qt::AlignJustify); break;
  }
  const bool codeBlock = n.kind == NodeKind::paragraph && n.blockType == BlockType::code;
  if (codeBlock) {
    // This comes after the general margins so that whatever it sets for a code line stands.
    applyCodeLineMargins(f, top, !continued, std::max(1, c.codeLines), n.indent);
    // A code block that ends the document keeps its frame's bottom inset below it.
    if (c.last) f.setBottomMargin(kCodeBodyInset);
  } else {
    // Formats are restyled in place, so a background from an earlier kind has to be removed.
    f.clearBackground();
  }
  if (n.kind == NodeKind::blockImage) {
    f.setLineHeight(100, QTextBlockFormat::SingleHeight);  // as high as its picture
  } else if (!n.isText()) {
    f.setLineHeight(40, QTextBlockFormat::FixedHeight);
  } else {
    // One factor serves the whole block: 1.5 becomes 150 percent of the font's natural line
    // height.
    const qreal factor = c.maxLineHeight > 0 ? c.maxLineHeight : 1.5;
    f.setLineHeight(factor * 100, QTextBlockFormat::ProportionalHeight);
  }
}

namespace {

// Whether the writer ends the node's line with a line break (a divider or a media block
// stands without one).
bool endsWithLineBreak(const DocNode& n) { return n.isText() || n.kind == NodeKind::blockImage; }

// Whether the document ends in an empty paragraph after a node of `kind`: one that ends
// with a line break (true) or not (false).
bool endsInEmptyParagraphAfter(const RichDoc& doc, bool lineBreak) {
  // The comparison is with a plain empty paragraph, so one with an alignment does not count. A
  // document of a single empty paragraph does not qualify either, which keeps it from losing its
  // last node.
  const std::size_t n = doc.nodes.size();
  return n > 1 && doc.nodes[n - 1] == DocNode::paragraph() && endsWithLineBreak(doc.nodes[n - 2]) == lineBreak;
}

}  // namespace

// Drops the empty paragraph that stands for the text's final line break. "A" followed by an empty
// paragraph is shown as "A" alone, while a divider followed by one is shown with it.
RichDoc editorDocumentOf(std::string_view delta, DeltaReadInfo* info) {
  RichDoc doc = deltaToDocument(delta, info);
  if (endsInEmptyParagraphAfter(doc, true)) doc.nodes.pop_back();
  return doc;
}

// Undoes what editorDocumentOf did: it adds the final empty paragraph again before writing. A
// user's own empty line after "A" gets a second one behind it, of which the next load removes just
// one.
std::optional<std::string> storedTextOf(RichDoc shown) {
  // After a divider or a media block the paragraph is the reader's own, not the last line
  // break's: the writer leaves it out by itself.
  if (!endsInEmptyParagraphAfter(shown, false)) shown.nodes.push_back(DocNode::paragraph());
  return documentToDeltaText(shown);
}

// Replaces the whole content of the document. The nodes go in from first to last through one
// cursor, which stays at the end of what has been written; insertBlock starts the next block and
// insertText fills it.
void loadRichDoc(QTextDocument& target, const RichDoc& doc, bool dark, const PreparedImageUris* prepared) {
  target.clear();
  // Clearing the text leaves the side table in place, so the old document's URIs have to be
  // dropped separately.
  if (ImageTable* t = imageTable(target)) t->uris.clear();
  // Numerals first: an ordered item's numeral may widen its marker column.
  std::vector<ListEntry> entries;
  std::vector<ListNumeralStyle> styles;
  entries.reserve(doc.nodes.size());
  styles.reserve(doc.nodes.size());
  for (const DocNode& n : doc.nodes) {
    entries.push_back({n.kind == NodeKind::listItem, n.listKind == ListKind::ordered, n.indent});
    styles.push_back(n.numeral);
  }
  // Widths are computed for all nodes at once because an item's number depends on the items before
  // it.
  const std::vector<qreal> numeralWidth = numeralWidths(entries, styles);

  QTextCursor cursor(&target);
  cursor.beginEditBlock();
  const DocNode* previous = nullptr;
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const DocNode& node = doc.nodes[i];
    // The context describes the node, so "last" is true for all lines of a quote or code node that
    // ends the document.
    BlockContext context{previous, i == 0, i + 1 == doc.nodes.size(), dark, maxLineHeightOf(node.text)};
    context.numeralWidth = numeralWidth[i];
    if (isJoinable(node) && node.blockType == BlockType::code) {
      const std::string plain = node.text.plainText();
      // Lines are line breaks plus one: "a\nb\nc" has 2 breaks and 3 lines, and empty code has 1.
      context.codeLines = int(std::count(plain.begin(), plain.end(), '\n')) + 1;
    }
    QTextBlockFormat first;
    if (node.kind == NodeKind::blockImage) {
      // The address lives once, in the side table of the block's picture character: a block
      // split off this one (Enter) copies the block format and must not carry the picture.
      DocNode bare = DocNode::media(NodeKind::blockImage, {});
      bare.align = node.align;
      setNode(first, bare);
    } else {
      setNode(first, node);
    }
    // Lines after the first get a format of their own, copied before any styling and styled as a
    // continuation, so a quote or code node has its top space just once.
    QTextBlockFormat next = first;
    styleBlockFormat(first, node, context);
    context.previous = &node;  // the following lines of a quote or code node continue it
    context.first = false;
    styleBlockFormat(next, node, context);
    // The format text typed into an empty line of the block takes.
    QTextCharFormat blockChars;
    styleCharFormat(blockChars, node, dark);
    // A cleared QTextDocument still has one block. The first node takes it over; inserting a block
    // here would leave an empty line at the top.
    if (i == 0) {
      cursor.setBlockFormat(first);
      cursor.setBlockCharFormat(blockChars);
    } else {
      cursor.insertBlock(first, blockChars);
    }
    if (node.kind == NodeKind::blockImage) {
      InlineImagePlaceholder picture;
      picture.dataUri = node.address;
      QTextCharFormat f = imageFormat(target, picture, prepared);
      // The object type is what tells a block's own picture from an inline one when richDocFrom
      // reads the block.
      f.setObjectType(blockImageObjectType);
      cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }
    for (const Segment& segment : node.text.segments()) {
      if (const auto* run = std::get_if<TextRun>(&segment)) {
        QTextCharFormat format;
        setTextStyle(format, run->style);
        styleCharFormat(format, node, dark);
        const QString text = toQ(run->text);
        qsizetype start = 0;
        // Each line break starts a new block. "a\n\nb" gives the pieces "a", "" and "b", so three
        // blocks, the middle one empty. The piece after the last break is inserted before the loop
        // ends.
        for (;;) {
          const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
          const QString piece = text.mid(start, nl < 0 ? -1 : nl - start);
          insertLineText(cursor, piece, format);
          if (nl < 0) break;
          cursor.insertBlock(next, blockChars);
          start = nl + 1;
        }
      } else {
        cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                          imageFormat(target, std::get<InlineImagePlaceholder>(segment), prepared));
      }
    }
    // The pointer stays valid because the node list is not changed during loading.
    previous = &node;
  }
  cursor.endEditBlock();
}

namespace {

bool isPictureFormat(const QTextCharFormat& format) {
  return format.objectType() == imageObjectType || format.objectType() == blockImageObjectType;
}

}  // namespace

// Walks the blocks and their fragments and rebuilds the nodes. A block normally gives one node; a
// line that continues a quote or code node is added to the node before, and a picture block with
// text around it gives up to three.
RichDoc richDocFrom(const QTextDocument& source) {
  RichDoc out;
  bool lastJoinable = false;
  // A document uses few distinct formats: read each one once, by its index.
  QHash<int, DocNode> nodes;
  QHash<int, std::optional<TextStyle>> styles;  // none: a picture's format
  QHash<int, QChar> kept;                        // the formats of kept characters' stand-ins
  for (QTextBlock b = source.begin(); b.isValid(); b = b.next()) {
    auto n = nodes.constFind(b.blockFormatIndex());
    if (n == nodes.constEnd()) n = nodes.insert(b.blockFormatIndex(), nodeOf(b.blockFormat()));
    DocNode node = *n;
    // A block image block holds its picture as its first object character; text typed
    // into the block stands before or after it. Without the character (a line split off
    // it) the block is a paragraph.
    bool picture = false;
    RichText before;
    RichText text;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      auto style = styles.constFind(fragment.charFormatIndex());
      if (style == styles.constEnd()) {
        const QTextCharFormat format = fragment.charFormat();
        style = styles.insert(fragment.charFormatIndex(), isPictureFormat(format)
                                                              ? std::nullopt
                                                              : std::optional<TextStyle>(textStyleOf(format)));
        if (format.hasProperty(prop::keptChar))
          kept.insert(fragment.charFormatIndex(), QChar(char16_t(format.intProperty(prop::keptChar))));
      }
      // Neighbouring characters of equal format form one fragment, so the same picture inserted
      // three times in a row arrives as three object characters here, each of which counts as a
      // picture.
      if (!*style) {
        const QTextCharFormat format = fragment.charFormat();
        const QString chars = fragment.text();
        std::optional<InlineImagePlaceholder> image;
        for (qsizetype i = 0; i < chars.size(); ++i) {
          if (chars[i] != QChar::ObjectReplacementCharacter) {  // text that took a picture's format
            qsizetype end = chars.indexOf(QChar::ObjectReplacementCharacter, i);
            if (end < 0) end = chars.size();
            const QByteArray utf8 = chars.mid(i, end - i).toUtf8();
            text.append(std::string_view(utf8.constData(), std::size_t(utf8.size())), textStyleOf(format));
            // The loop's own increment then lands on the next object character, or past the end.
            i = end - 1;
            continue;
          }
          if (!image) image = imageOf(source, format);
          // Just the first object character of the block's own type becomes the address; what was
          // read up to there is set aside as the text in front.
          if (node.kind == NodeKind::blockImage && !picture && format.objectType() == blockImageObjectType) {
            picture = true;
            node.address = image->dataUri;
            before = std::move(text);
            // A moved-from object has no state to rely on, so the text after the picture starts
            // from a fresh one.
            text = RichText();
            continue;
          }
          // A picture character anywhere else keeps its picture as an inline image.
          text.appendImage(*image);
        }
      } else {
        QString chars = fragment.text();
        // Replacement is limited to fragments whose format records a kept character, so the same
        // character in ordinary text stays as it is.
        if (const auto own = kept.constFind(fragment.charFormatIndex()); own != kept.constEnd())
          chars.replace(QChar(keptCharStandIn), *own);
        const QByteArray utf8 = chars.toUtf8();
        text.append(std::string_view(utf8.constData(), std::size_t(utf8.size())), **style);
      }
    }
    if (node.kind == NodeKind::blockImage && !picture) node = DocNode::paragraph();
    if (!node.isText()) {
      // The order of the text block is kept: text in front, the picture, then the text behind it
      // as a paragraph. Empty parts make no node.
      if (!before.empty()) out.nodes.push_back(DocNode::paragraph(std::move(before)));
      out.nodes.push_back(std::move(node));
      lastJoinable = false;
      if (!text.empty()) {
        out.nodes.push_back(DocNode::paragraph(std::move(text)));
      }
      continue;
    }
    // lastJoinable is true just after a quote or code node was stored, so back() is never called
    // on an empty list. It stays true across joined lines, which lets a third line join the same
    // node.
    if (lastJoinable && continues(&out.nodes.back(), node)) {
      out.nodes.back().text.append("\n");
      out.nodes.back().text.append(text);
      continue;
    }
    node.text = std::move(text);
    lastJoinable = isJoinable(node);
    out.nodes.push_back(std::move(node));
  }
  if (out.nodes.empty()) return RichDoc::emptyDocument();
  return out;
}

// Answers whether there is nothing but white space. Empty headings and quotes count as blank; a
// list item, task, divider or code block does not, even without text. An inline picture is not
// blank either, since its object character is no white space.
bool isBlankDocument(const QTextDocument& document) {
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    if (f.intProperty(prop::kind) != int(NodeKind::paragraph)) return false;
    if (f.intProperty(prop::blockType) == int(BlockType::code)) return false;
    QString text = b.text();
    if (text.contains(QChar(keptCharStandIn))) restoreKeptChars(document, b.position(), text);
    if (!text.trimmed().isEmpty()) return false;
  }
  return true;
}

// Puts the original characters back into text copied from the document. The text must hold one
// character per document position, block separators included, starting at `position`, because p -
// position is used as its index.
void restoreKeptChars(const QTextDocument& document, int position, QString& text) {
  const QTextBlock first = document.findBlock(position);
  const int end = position + int(text.size());
  for (QTextBlock b = first; b.isValid() && b.position() < end; b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.position() >= end) break;
      // A fragment that ends before the range is skipped; one that reaches into it is clipped
      // below. With position 10 and 5 characters, a fragment covering 8 to 11 is read from 10 to
      // 11, which are indexes 0 and 1.
      if (fragment.position() + fragment.length() <= position) continue;
      const QTextCharFormat format = fragment.charFormat();
      if (!format.hasProperty(prop::keptChar)) continue;
      const QChar kept(char16_t(format.intProperty(prop::keptChar)));
      const int from = std::max(fragment.position(), position);
      const int to = std::min(fragment.position() + fragment.length(), end);
      for (int p = from; p < to; ++p) {
        if (text[p - position] == QChar(keptCharStandIn)) text[p - position] = kept;
      }
    }
  }
}

}  // namespace app::widgets::editor
