#pragma once
// RichDoc: the in-memory rich-text document that the stored delta format is read into
// (deltaToDocument) and written from (serializeDocForSave). Plain C++, no Qt: the
// editor maps it onto a QTextDocument, the reminder pop-up shows it read-only.
//
// A document is an ordered list of nodes. Text nodes (paragraph, list item, task)
// hold a RichText: a sequence of styled text runs and inline images. Block nodes
// (horizontal rule, block image, video, audio, file) hold no text. Nodes carry no
// ids; the editor identifies blocks by position.
//
// Text is UTF-8. Inside a RichText a line break "\n" only occurs in quote and code
// paragraphs (one node holds all lines of the block) and never carries a style.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app::richdoc {

enum class Script : std::uint8_t { none, super, sub };

// Inline style of a text run. Colours are 0xAARRGGBB.
struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool code = false;  // inline code
  Script script = Script::none;
  std::optional<std::uint32_t> color;
  std::optional<std::uint32_t> background;
  // Font size: none, a size in logical pixels, or a named size.
  std::variant<std::monostate, double, std::string> size;
  std::optional<std::string> font;
  std::optional<std::string> link;
  std::optional<double> lineHeight;  // LineHeightAttribution ("height")

  bool isPlain() const;
  bool operator==(const TextStyle&) const = default;
};

// An inline image inside a line of text; takes one position of the text.
struct InlineImagePlaceholder {
  std::string dataUri;                 // a data URI, or e.g. "missing" for an absent file
  std::optional<std::string> ref;      // image-store reference; never empty when set
  std::optional<double> widthPercent;  // fraction of the available width, as read
  int rotationTurns = 0;               // quarter turns clockwise, 0..3
  std::vector<std::string> styles;     // "rounded", "border", "shadow"
  std::string caption;                 // empty: no caption
  std::optional<int> naturalWidth;     // >= 1 when set
  std::optional<int> naturalHeight;    // >= 1 when set

  // All fields equal; `styles` compare as sets of the same length.
  bool operator==(const InlineImagePlaceholder& other) const;
};

struct TextRun {
  std::string text;
  TextStyle style;
  bool operator==(const TextRun&) const = default;
};

using Segment = std::variant<TextRun, InlineImagePlaceholder>;

// Attributed text kept in canonical form: no empty runs, neighbouring runs of equal
// style merged, every "\n" in a run of its own style-less text.
class RichText {
 public:
  RichText() = default;
  explicit RichText(std::string_view text, const TextStyle& style = {}) { append(text, style); }

  void append(std::string_view text, const TextStyle& style = {});
  void appendImage(InlineImagePlaceholder image);
  void append(const RichText& other);

  // No characters and no inline images.
  bool empty() const { return segments_.empty(); }
  const std::vector<Segment>& segments() const { return segments_; }
  // The characters without the images.
  std::string plainText() const;

  bool operator==(const RichText&) const = default;

 private:
  void appendRun(std::string_view text, const TextStyle& style);
  std::vector<Segment> segments_;
};

enum class NodeKind : std::uint8_t {
  paragraph,  // every block type: paragraph, heading, quote, code
  listItem,
  task,
  horizontalRule,
  blockImage,  // never made by the reader; written as a line holding one inline image
  video,
  audio,
  file,
};

enum class BlockType : std::uint8_t {
  paragraph,
  header1,
  header2,
  header3,
  header4,
  header5,
  header6,
  blockquote,
  code,
};

enum class ListKind : std::uint8_t { ordered, bullet };

// Numeral style of a list item, stored by name; western is the default.
enum class ListNumeralStyle : std::uint8_t { western, chinese, multiLevel };

// The node's "textAlign"; none when the node has no alignment of its own.
enum class TextAlign : std::uint8_t { none, left, center, right, justify };

struct DocNode {
  NodeKind kind = NodeKind::paragraph;
  BlockType blockType = BlockType::paragraph;            // paragraph nodes
  ListKind listKind = ListKind::ordered;                 // list items
  ListNumeralStyle numeral = ListNumeralStyle::western;  // list items
  bool done = false;                                     // tasks
  TextAlign align = TextAlign::none;                     // text nodes
  int indent = 0;                                        // paragraphs and list items, >= 0
  std::optional<std::string> codeTitle;                  // code paragraphs
  std::string address;                                   // block image, video, audio, file
  RichText text;                                         // text nodes

  bool isText() const {
    return kind == NodeKind::paragraph || kind == NodeKind::listItem || kind == NodeKind::task;
  }
  bool isHeading() const { return blockType >= BlockType::header1 && blockType <= BlockType::header6; }

  static DocNode paragraph(RichText text = {}, BlockType type = BlockType::paragraph);
  static DocNode listItem(ListKind kind, RichText text = {}, int indent = 0,
                          ListNumeralStyle numeral = ListNumeralStyle::western);
  static DocNode task(bool done, RichText text = {});
  static DocNode horizontalRule();
  static DocNode media(NodeKind kind, std::string address);

  // Compares what the node's kind holds; fields that do not belong to the kind are ignored.
  bool operator==(const DocNode& other) const;
};

struct RichDoc {
  std::vector<DocNode> nodes;

  // One empty paragraph.
  static RichDoc emptyDocument();
  bool isEmptyDocument() const;

  bool operator==(const RichDoc&) const = default;
};

// Names as stored and shown: "western", "chinese", "multiLevel".
std::string_view listNumeralStyleName(ListNumeralStyle style);
std::optional<ListNumeralStyle> listNumeralStyleFromName(std::string_view name);
// "left", "center", "right", "justify"; empty for none.
std::string_view textAlignName(TextAlign align);
std::optional<TextAlign> textAlignFromName(std::string_view name);
// 1..6 for headings, 0 otherwise; headerBlockType(level) for 1..6.
int headerLevel(BlockType type);
BlockType headerBlockType(int level);

}  // namespace app::richdoc
