#pragma once
// The editor's mapping between a RichDoc and a QTextDocument.
//
// Every line is one QTextBlock; a quote or code node of several lines becomes several
// blocks with the same block properties, and neighbouring quote (code) blocks are one
// node again when the document is read back. A node's kind and metadata live in
// user properties of the block format, so an edit of them is undoable and a split block
// keeps them. The inline style of a run lives in user properties of its char format;
// the visible font, colours and margins are derived from those (styledCharFormat,
// styledBlockFormat) and never read back. Inline images are object characters
// (U+FFFC) whose data URI is kept once per document in a side table.

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QMultiHash>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/editor/list_numeral_style.h"
#include "app/core/richdoc/delta_reader.h"
#include "app/core/richdoc/rich_doc.h"

namespace app::widgets::editor {

namespace prop {
// Block format.
inline constexpr int kind = QTextFormat::UserProperty + 1;        // int: richdoc::NodeKind
inline constexpr int blockType = QTextFormat::UserProperty + 2;   // int: richdoc::BlockType
inline constexpr int listKind = QTextFormat::UserProperty + 3;    // int: richdoc::ListKind
inline constexpr int numeral = QTextFormat::UserProperty + 4;     // int: richdoc::ListNumeralStyle
inline constexpr int taskDone = QTextFormat::UserProperty + 5;    // bool
inline constexpr int align = QTextFormat::UserProperty + 6;       // int: richdoc::TextAlign
inline constexpr int indent = QTextFormat::UserProperty + 7;      // int
inline constexpr int codeTitle = QTextFormat::UserProperty + 8;   // QString; absent: no title
inline constexpr int address = QTextFormat::UserProperty + 9;     // QString: media blocks
// Char format: the inline style.
inline constexpr int bold = QTextFormat::UserProperty + 20;
inline constexpr int italic = QTextFormat::UserProperty + 21;
inline constexpr int underline = QTextFormat::UserProperty + 22;
inline constexpr int strike = QTextFormat::UserProperty + 23;
inline constexpr int code = QTextFormat::UserProperty + 24;
inline constexpr int script = QTextFormat::UserProperty + 25;     // int: richdoc::Script
inline constexpr int color = QTextFormat::UserProperty + 26;      // uint ARGB
inline constexpr int background = QTextFormat::UserProperty + 27; // uint ARGB
inline constexpr int sizePx = QTextFormat::UserProperty + 28;     // double
inline constexpr int sizeName = QTextFormat::UserProperty + 29;   // QString
inline constexpr int font = QTextFormat::UserProperty + 30;       // QString
inline constexpr int link = QTextFormat::UserProperty + 31;       // QString
inline constexpr int lineHeight = QTextFormat::UserProperty + 32; // double
// Char format of an inline image (object type imageObjectType).
inline constexpr int imageKey = QTextFormat::UserProperty + 40;     // QString: side-table key
inline constexpr int imageRef = QTextFormat::UserProperty + 41;     // QString; absent: none
inline constexpr int imageWidth = QTextFormat::UserProperty + 42;   // double; absent: none
inline constexpr int imageRotation = QTextFormat::UserProperty + 43;
inline constexpr int imageStyles = QTextFormat::UserProperty + 44;  // QStringList
inline constexpr int imageCaption = QTextFormat::UserProperty + 45;
inline constexpr int imageNaturalWidth = QTextFormat::UserProperty + 46;   // int; absent: none
inline constexpr int imageNaturalHeight = QTextFormat::UserProperty + 47;  // int; absent: none
inline constexpr int imageAlign = QTextFormat::UserProperty + 48;   // int -1, 0, +1: block images
// Char format of a kept character's stand-in (keptCharStandIn).
inline constexpr int keptChar = QTextFormat::UserProperty + 49;     // int: its UTF-16 code
}  // namespace prop

inline constexpr int imageObjectType = QTextFormat::UserObject + 1;
// The one character of a block image's block: its address (side table, like an inline
// image's data URI) and the image properties, with the alignment of its own.
inline constexpr int blockImageObjectType = QTextFormat::UserObject + 2;
// A character of a line that the text document would take for a block break when it is
// inserted ("\r", U+2029, U+FDD0, U+FDD1) stays in its line as keptCharStandIn, an
// unassigned default-ignorable character that takes no room, with the run's style and
// the kept character's code in prop::keptChar, and reads back as itself.
inline constexpr char16_t keptCharStandIn = 0x2065;
bool breaksBlockWhenInserted(QChar c);
// Inserts one line's text at `cursor` in `format`, each character that
// breaksBlockWhenInserted kept in the line.
void insertLineText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format);
// `text` is the document's text from `position` on (block breaks one character each, as
// a selection's plain text has them): its stand-ins become the characters they keep.
void restoreKeptChars(const QTextDocument& document, int position, QString& text);

// The data URIs of a document's pictures in the form a loaded document keeps them, made
// from the RichDoc on any thread: a load given them shares them instead of copying many
// megabytes of pictures on the GUI thread.
struct PreparedImageUris {
  QMultiHash<std::size_t, QByteArray> byHash;  // by imageUriHash
};
std::size_t imageUriHash(std::string_view uri);
PreparedImageUris prepareImageUris(const richdoc::RichDoc& doc);

// A stored text's last line break ends its last line. The reader places an empty
// paragraph after it, which the writer leaves out again: the editor shows no such line,
// so that what it shows is what it stores (and Ctrl+End lands on the last line).
//   editorDocumentOf: the document a stored text shows, deltaToDocument's less that
//     paragraph. One that follows a divider or a media block stays: it is where the user
//     types after it.
//   storedTextOf: the stored text of the document the editor shows, that paragraph given
//     back for the writer to leave out (so a last line the user left empty is kept).
richdoc::RichDoc editorDocumentOf(std::string_view delta, richdoc::DeltaReadInfo* info = nullptr);
std::optional<std::string> storedTextOf(richdoc::RichDoc shown);

// Replaces the content of `target` by `doc`. The caller decides about the undo stack
// (the editor loads with undo turned off). `prepared`: made from `doc`, or null.
void loadRichDoc(QTextDocument& target, const richdoc::RichDoc& doc, bool dark = false,
                 const PreparedImageUris* prepared = nullptr);

// The document as a RichDoc. Never fails; text typed into a block that holds none
// (a divider line) comes back as a paragraph after it, text typed before or after a
// block image's picture as a paragraph before or after the image; a line split off a
// block image without its picture is a paragraph, and a block image's picture
// character that ended up inside text is read as an inline image.
richdoc::RichDoc richDocFrom(const QTextDocument& source);

// The inline style of a char format, and a char format carrying it.
richdoc::TextStyle textStyleOf(const QTextCharFormat& format);
void setTextStyle(QTextCharFormat& format, const richdoc::TextStyle& style);

// The node of a block format (kind and metadata; no text).
richdoc::DocNode nodeOf(const QTextBlockFormat& format);
void setNode(QTextBlockFormat& format, const richdoc::DocNode& node);

// The visible look: a char format's font, weight and colours from its inline style and
// the block it is in; a block format's margins and alignment from its node and its
// neighbours. Both keep the user properties as they are.
struct BlockContext {
  const richdoc::DocNode* previous = nullptr;  // none for the first block
  bool first = false;
  bool last = false;
  bool dark = false;
  qreal maxLineHeight = 0;  // the largest line-height factor among the block's runs, 0: none
  qreal numeralWidth = 0;   // an ordered item's numeral width plus 6, 0: none
  int codeLines = 0;        // the lines of the code block a code line is in, 0: unknown
};
void styleCharFormat(QTextCharFormat& format, const richdoc::DocNode& block, bool dark);
void styleBlockFormat(QTextBlockFormat& format, const richdoc::DocNode& node, const BlockContext& context);

// Neighbouring quote lines, and neighbouring code lines, are the lines of one node: the
// writer stores the first line's alignment and indent (and title) for all of them.
// Whether `node` is a further line of the node `previous` is a line of.
bool continuesNode(const richdoc::DocNode* previous, const richdoc::DocNode& node);
// The first and the last line of the node a block is a line of (any other block: the
// block itself).
QTextBlock nodeFirstLine(QTextBlock block);
QTextBlock nodeLastLine(QTextBlock block);

// The left margin reserved for the numeral or marker of list items and tasks.
qreal markerColumnWidth(const richdoc::DocNode& node);

// The width an ordered item's numeral takes in the editor (its text in the 15 px
// numeral font, plus 6), per entry; 0 for bullets and non-list entries. A multi-level
// numeral is measured part by part (listNumeralWidths).
std::vector<qreal> numeralWidths(std::span<const app::editor::ListEntry> entries,
                                 std::span<const richdoc::ListNumeralStyle> styles);

// The editor's empty test: no block, or only blank non-code paragraph blocks (headings
// and quotes included; white space is Unicode's, U+3000 too; an image counts as a
// character).
bool isBlankDocument(const QTextDocument& document);

// The data URI of an image key, from the document's side table.
QString imageDataUri(const QTextDocument& document, const QString& key);
// The same as its UTF-8 bytes, without making a QString of a multi-megabyte text.
QByteArray imageDataUriBytes(const QTextDocument& document, const QString& key);

// The char format of an inline image (its data URI goes into the side table) and the
// image a char format holds.
QTextCharFormat inlineImageFormat(QTextDocument& document, const richdoc::InlineImagePlaceholder& image);
richdoc::InlineImagePlaceholder inlineImageOf(const QTextDocument& document, const QTextCharFormat& format);

}  // namespace app::widgets::editor
