/*
 * Builds, compares and names the parts of the in-memory document. Text goes through the append
 * overloads into appendRun, which drops empty pieces and merges neighbours of equal style, so the
 * same content added in different pieces ends up as the same segments. The comparisons rely on
 * that form: they match segment by segment and do not normalize first. The node factories set only
 * the fields of their kind and leave the rest at their defaults.
 */
#include "app/core/richdoc/rich_doc.h"

#include <algorithm>

namespace app::richdoc {

bool TextStyle::isPlain() const {
  // The defaulted comparison covers every field, so a field added to TextStyle counts here without
  // a change.
  static const TextStyle plain;
  return *this == plain;
}

bool InlineImagePlaceholder::operator==(const InlineImagePlaceholder& o) const {
  if (dataUri != o.dataUri || ref != o.ref || widthPercent != o.widthPercent ||
      rotationTurns != o.rotationTurns || caption != o.caption || naturalWidth != o.naturalWidth ||
      naturalHeight != o.naturalHeight || styles.size() != o.styles.size()) {
    return false;
  }
  // The order of styles does not matter: "border", "shadow" equals "shadow", "border".
  return std::all_of(o.styles.begin(), o.styles.end(), [this](const std::string& s) {
    return std::find(styles.begin(), styles.end(), s) != styles.end();
  });
}

void RichText::appendRun(std::string_view text, const TextStyle& style) {
  if (text.empty()) return;
  if (!segments_.empty()) {
    // Only the last segment is looked at, so an image between two runs of equal style keeps them
    // apart.
    if (auto* last = std::get_if<TextRun>(&segments_.back()); last && last->style == style) {
      last->text.append(text);
      return;
    }
  }
  segments_.push_back(TextRun{std::string(text), style});
}

// Bold "a\nb" becomes three segments: bold "a", plain "\n", bold "b". Plain text skips the split,
// as its line breaks have no style to lose.
void RichText::append(std::string_view text, const TextStyle& style) {
  if (style.isPlain() || text.find('\n') == std::string_view::npos) {
    appendRun(text, style);
    return;
  }
  // A line break never carries a style: split it out of styled text.
  static const TextStyle plain;
  std::size_t start = 0;
  // After a trailing line break start equals text.size(); substr then yields an empty piece, which
  // appendRun drops.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      appendRun(text.substr(start), style);
      break;
    }
    appendRun(text.substr(start, nl - start), style);
    appendRun("\n", plain);
    start = nl + 1;
  }
}

void RichText::appendImage(InlineImagePlaceholder image) { segments_.emplace_back(std::move(image)); }

void RichText::append(const RichText& other) {
  for (const Segment& s : other.segments_) {
    if (const auto* run = std::get_if<TextRun>(&s)) {
      // These runs were split at line breaks when they were first added, so appendRun is enough;
      // it can still merge the first one into the last run here.
      appendRun(run->text, run->style);
    } else {
      segments_.push_back(s);
    }
  }
}

// Images leave no mark in the result, so its offsets differ from positions in the text once an
// image comes before them.
std::string RichText::plainText() const {
  std::string out;
  for (const Segment& s : segments_) {
    if (const auto* run = std::get_if<TextRun>(&s)) out += run->text;
  }
  return out;
}

DocNode DocNode::paragraph(RichText text, BlockType type) {
  DocNode n;
  n.kind = NodeKind::paragraph;
  n.blockType = type;
  n.text = std::move(text);
  return n;
}

DocNode DocNode::listItem(ListKind kind, RichText text, int indent, ListNumeralStyle numeral) {
  DocNode n;
  n.kind = NodeKind::listItem;
  n.listKind = kind;
  n.indent = indent;
  n.numeral = numeral;
  n.text = std::move(text);
  return n;
}

DocNode DocNode::task(bool done, RichText text) {
  DocNode n;
  n.kind = NodeKind::task;
  n.done = done;
  n.text = std::move(text);
  return n;
}

DocNode DocNode::horizontalRule() {
  DocNode n;
  n.kind = NodeKind::horizontalRule;
  return n;
}

DocNode DocNode::media(NodeKind kind, std::string address) {
  DocNode n;
  n.kind = kind;
  n.address = std::move(address);
  return n;
}

bool DocNode::operator==(const DocNode& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case NodeKind::paragraph:
      // A code title left on a paragraph of another block type does not make it unequal.
      return blockType == o.blockType && align == o.align && indent == o.indent &&
             (blockType == BlockType::code ? codeTitle == o.codeTitle : true) && text == o.text;
    case NodeKind::listItem:
      return listKind == o.listKind && numeral == o.numeral && align == o.align &&
             indent == o.indent && text == o.text;
    case NodeKind::task:
      // Indent is ignored for tasks, and the writer does not store it for them either.
      return done == o.done && align == o.align && text == o.text;
    case NodeKind::horizontalRule:
      return true;
    case NodeKind::blockImage:
    case NodeKind::video:
    case NodeKind::audio:
    case NodeKind::file:
      return address == o.address;
  }
  return false;
}

RichDoc RichDoc::emptyDocument() {
  RichDoc d;
  d.nodes.push_back(DocNode::paragraph());
  return d;
}

// False for a document without nodes, and for a lone empty paragraph that has an alignment or
// indent.
bool RichDoc::isEmptyDocument() const { return *this == emptyDocument(); }

std::string_view listNumeralStyleName(ListNumeralStyle style) {
  switch (style) {
    case ListNumeralStyle::western: return "western";
    case ListNumeralStyle::chinese: return "chinese";
    case ListNumeralStyle::multiLevel: return "multiLevel";
  }
  return "western";
}

std::optional<ListNumeralStyle> listNumeralStyleFromName(std::string_view name) {
  if (name == "western") return ListNumeralStyle::western;
  if (name == "chinese") return ListNumeralStyle::chinese;
  if (name == "multiLevel") return ListNumeralStyle::multiLevel;
  return std::nullopt;
}

std::string_view textAlignName(TextAlign align) {
  switch (align) {
    case TextAlign::none: return "";
    case TextAlign::left: return "left";
    case TextAlign::center: return "center";
    case TextAlign::right: return "right";
    case TextAlign::justify: return "justify";
  }
  return "";
}

// The empty name that textAlignName gives for none reads back as nullopt, not as TextAlign::none.
std::optional<TextAlign> textAlignFromName(std::string_view name) {
  if (name == "left") return TextAlign::left;
  if (name == "center") return TextAlign::center;
  if (name == "right") return TextAlign::right;
  if (name == "justify") return TextAlign::justify;
  return std::nullopt;
}

// Needs header1 to header6 to stay consecutive in BlockType: header3 gives 2 + 1 = 3.
int headerLevel(BlockType type) {
  if (type >= BlockType::header1 && type <= BlockType::header6) {
    return static_cast<int>(type) - static_cast<int>(BlockType::header1) + 1;
  }
  return 0;
}

BlockType headerBlockType(int level) {
  // Levels out of range go to the nearest heading: 0 gives header1, 9 gives header6.
  level = std::clamp(level, 1, 6);
  return static_cast<BlockType>(static_cast<int>(BlockType::header1) + level - 1);
}

}  // namespace app::richdoc
