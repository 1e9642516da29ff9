#include "app/core/richdoc/delta_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

#include "app/core/richdoc/delta_json.h"

namespace app::richdoc {
namespace {

// ---- attribute values -------------------------------------------------------------

// The member `key` of an object, none when absent or null.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const std::string* stringMember(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// An integer value within [lo, hi] (lo <= hi), none for anything else (reals included).
std::optional<std::int64_t> integerIn(const Json& v, std::int64_t lo, std::int64_t hi) {
  std::int64_t i = 0;
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    i = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    i = v.get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  if (i < lo || i > hi) return std::nullopt;
  return i;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rrggbb" (opaque) or "#aarrggbb", hex digits of either case, as 0xAARRGGBB.
std::optional<std::uint32_t> parseColor(const std::string& s) {
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const int d = hexDigit(s[i]);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  if (s.size() == 7) v |= 0xFF000000u;
  return v;
}

TextStyle readInlineStyle(const Json* attrs) {
  TextStyle st;
  if (!attrs) return st;
  const Json& a = *attrs;
  // These count whatever their value.
  st.bold = a.contains("bold");
  st.italic = a.contains("italic");
  st.underline = a.contains("underline");
  st.strike = a.contains("strike");
  st.code = a.contains("code");
  if (const std::string* c = stringMember(a, "color")) st.color = parseColor(*c);
  if (const std::string* c = stringMember(a, "background")) st.background = parseColor(*c);
  if (const std::string* s = stringMember(a, "script")) {
    if (*s == "super") st.script = Script::super;
    if (*s == "sub") st.script = Script::sub;
  }
  if (const std::string* f = stringMember(a, "font")) st.font = *f;
  if (const Json* size = member(a, "size")) {
    if (auto d = jsonReal(*size)) {
      st.size = *d;
    } else if (size->is_string()) {
      st.size = size->get<std::string>();
    }
  }
  if (const std::string* l = stringMember(a, "link")) st.link = *l;
  if (const Json* h = member(a, "height")) st.lineHeight = jsonReal(*h);
  return st;
}

// ---- block attributes -------------------------------------------------------------

struct BlockAttrs {
  enum class Type { none, heading, blockquote, code, list, task };
  bool any = false;
  Type type = Type::none;
  BlockType heading = BlockType::header1;
  std::optional<std::string> codeTitle;
  ListKind listKind = ListKind::ordered;
  bool done = false;
  std::optional<TextAlign> align;
  std::optional<int> indent;
  bool setNumeral = false;
  ListNumeralStyle numeral = ListNumeralStyle::western;
};

BlockAttrs readBlockAttrs(const Json* attrs) {
  BlockAttrs b;
  if (!attrs) return b;
  const Json& a = *attrs;
  // Block type from the first of "header", "blockquote", "code-block", "list" that is
  // present; a null counts as absent.
  if (const Json* h = member(a, "header")) {
    b.any = true;
    if (h->is_number_integer()) {
      auto level = integerIn(*h, 1, 6);
      b.type = BlockAttrs::Type::heading;
      b.heading = headerBlockType(level ? static_cast<int>(*level) : 6);
    }
  } else if (member(a, "blockquote")) {
    b.any = true;
    b.type = BlockAttrs::Type::blockquote;
  } else if (const Json* cb = member(a, "code-block")) {
    b.any = true;
    b.type = BlockAttrs::Type::code;
    if (cb->is_string() && cb->get_ref<const std::string&>() != "plain") {
      b.codeTitle = cb->get<std::string>();
    }
  } else if (const std::string* list = stringMember(a, "list")) {
    if (*list == "ordered" || *list == "bullet") {
      b.any = true;
      b.type = BlockAttrs::Type::list;
      b.listKind = *list == "ordered" ? ListKind::ordered : ListKind::bullet;
      b.setNumeral = true;
    } else if (*list == "checked" || *list == "unchecked") {
      b.any = true;
      b.type = BlockAttrs::Type::task;
      b.done = *list == "checked";
    }
  }
  if (const std::string* align = stringMember(a, "align")) {
    if (auto al = textAlignFromName(*align)) {
      b.any = true;
      b.align = *al;
    }
  }
  if (const Json* indent = member(a, "indent")) {
    if (auto i = integerIn(*indent, 0, INT_MAX)) {
      b.any = true;
      b.indent = static_cast<int>(*i);
    }
  }
  if (const Json* numeral = member(a, "numeral")) {
    b.any = true;
    b.setNumeral = true;
    if (numeral->is_string()) {
      b.numeral = listNumeralStyleFromName(numeral->get_ref<const std::string&>())
                      .value_or(ListNumeralStyle::western);
    }
  }
  return b;
}

void makeParagraph(DocNode& n, BlockType type) {
  if (n.kind != NodeKind::paragraph) {
    n.kind = NodeKind::paragraph;
    n.listKind = ListKind::ordered;
    n.numeral = ListNumeralStyle::western;
    n.done = false;
  }
  n.blockType = type;
  n.codeTitle.reset();
}

void applyBlockAttrs(DocNode& n, const BlockAttrs& b) {
  switch (b.type) {
    case BlockAttrs::Type::none: break;
    case BlockAttrs::Type::heading: makeParagraph(n, b.heading); break;
    case BlockAttrs::Type::blockquote: makeParagraph(n, BlockType::blockquote); break;
    case BlockAttrs::Type::code:
      makeParagraph(n, BlockType::code);
      n.codeTitle = b.codeTitle;
      break;
    case BlockAttrs::Type::list:
      if (n.kind != NodeKind::listItem) n.numeral = ListNumeralStyle::western;
      n.kind = NodeKind::listItem;
      n.blockType = BlockType::paragraph;
      n.codeTitle.reset();
      n.done = false;
      n.listKind = b.listKind;
      break;
    case BlockAttrs::Type::task:
      n.kind = NodeKind::task;
      n.blockType = BlockType::paragraph;
      n.codeTitle.reset();
      n.numeral = ListNumeralStyle::western;
      n.indent = 0;  // tasks carry no indent
      n.done = b.done;
      break;
  }
  if (b.align) n.align = *b.align;
  if (b.indent && n.kind != NodeKind::task) n.indent = *b.indent;
  if (b.setNumeral && n.kind == NodeKind::listItem) n.numeral = b.numeral;
}

// ---- embeds -----------------------------------------------------------------------

std::optional<int> naturalSide(const Json* v) {
  if (!v) return std::nullopt;
  auto d = jsonReal(*v);
  if (!d) return std::nullopt;
  const double whole = std::trunc(*d);
  if (whole < 1 || whole > INT_MAX) return std::nullopt;
  return static_cast<int>(whole);
}

int quarterTurns(const Json* v) {
  if (!v) return 0;
  if (v->is_number_unsigned()) return static_cast<int>(v->get<std::uint64_t>() % 4);
  if (v->is_number_integer()) {
    const std::int64_t r = v->get<std::int64_t>() % 4;
    return static_cast<int>(r < 0 ? r + 4 : r);
  }
  auto d = jsonReal(*v);
  if (!d) return 0;
  double r = std::fmod(std::trunc(*d), 4.0);
  if (r < 0) r += 4.0;
  return static_cast<int>(r);
}

InlineImagePlaceholder readInlineImage(const Json& obj, const std::string& dataUri) {
  InlineImagePlaceholder img;
  img.dataUri = dataUri;
  if (const Json* w = member(obj, "width")) img.widthPercent = jsonReal(*w);
  img.rotationTurns = quarterTurns(member(obj, "rotation"));
  if (const Json* style = member(obj, "style")) {
    if (style->is_array()) {
      for (const Json& s : *style) {
        if (s.is_string()) img.styles.push_back(s.get<std::string>());
      }
    } else if (style->is_string()) {
      img.styles.push_back(style->get<std::string>());
    }
  }
  if (const Json* caption = member(obj, "caption")) img.caption = vorlenta::json::textForm(*caption);
  if (const Json* ref = member(obj, "ref")) {
    std::string r = vorlenta::json::textForm(*ref);
    if (!r.empty()) img.ref = std::move(r);
  }
  img.naturalWidth = naturalSide(member(obj, "nw"));
  img.naturalHeight = naturalSide(member(obj, "nh"));
  return img;
}

// The block node an embed object stands for, none when no block embed accepts it.
std::optional<DocNode> readBlockEmbed(const Json& obj) {
  static const std::pair<const char*, NodeKind> kMedia[] = {
      {"video", NodeKind::video}, {"audio", NodeKind::audio}, {"file", NodeKind::file}};
  for (const auto& [key, kind] : kMedia) {
    if (const std::string* address = stringMember(obj, key)) return DocNode::media(kind, *address);
  }
  if (const Json* rule = member(obj, "horizontal_rule"); rule && rule->is_boolean() && rule->get<bool>()) {
    return DocNode::horizontalRule();
  }
  return std::nullopt;
}

// ---- blank test -------------------------------------------------------------------

// Decodes one UTF-8 code point at s[i], advancing i. Input is valid UTF-8 (the JSON
// parser checks it); a stray byte is returned as itself.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// White space as a text trim sees it (the ideographic space U+3000 included).
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

bool isBlankParagraph(const DocNode& n) {
  if (n.kind != NodeKind::paragraph || n.blockType != BlockType::paragraph) return false;
  for (const Segment& seg : n.text.segments()) {
    const auto* run = std::get_if<TextRun>(&seg);
    if (!run) return false;  // an inline image counts as a character
    for (std::size_t i = 0; i < run->text.size();) {
      if (!isWhiteSpace(nextCodePoint(run->text, i))) return false;
    }
  }
  return true;
}

bool isParagraphOf(const DocNode& n, BlockType type) {
  return n.kind == NodeKind::paragraph && n.blockType == type;
}

// Joins node `from`'s text onto `into`, after a line break.
void joinText(DocNode& into, const DocNode& from) {
  into.text.append("\n");
  into.text.append(from.text);
}

// ---- the reader -------------------------------------------------------------------

class Reader {
 public:
  Reader() { nodes_.push_back(DocNode::paragraph()); }

  void apply(const Json& op) {
    if (!op.is_object()) return;
    if (auto ins = op.find("insert"); ins != op.end()) {
      const Json* attrs = member(op, "attributes");
      if (attrs && !attrs->is_object()) attrs = nullptr;  // unusable attributes are dropped
      if (ins->is_string()) {
        insertText(ins->get_ref<const std::string&>(), attrs);
      } else if (ins->is_object()) {
        insertObject(*ins);
      }
      return;
    }
    // "retain" and "delete" move or remove positions after the reading position. A
    // document read from inserts keeps its reading position at its very end, so there
    // is nothing after it to skip or remove.
  }

  RichDoc finish() {
    // A document of blank paragraphs only is the empty document.
    if (std::all_of(nodes_.begin(), nodes_.end(), isBlankParagraph)) return RichDoc::emptyDocument();
    mergeConsecutiveCodeBlocks();
    RichDoc doc;
    doc.nodes = std::move(nodes_);
    return doc;
  }

 private:
  void insertText(const std::string& text, const Json* attrs) {
    const BlockAttrs block = readBlockAttrs(attrs);
    if (attrs && member(*attrs, "code-block") && text.find('\n') != std::string::npos) {
      // A multi-line code insert is read as its pieces: every run between line breaks
      // as plain text, every line break with the operation's block attributes.
      static const BlockAttrs noBlock;
      static const TextStyle plain;
      std::size_t start = 0;
      for (;;) {
        const std::size_t nl = text.find('\n', start);
        const std::string_view run = std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!run.empty()) {
          insertPieces(run, plain, noBlock);
          joinQuoteOrCodeRun();
        }
        if (nl == std::string::npos) break;
        insertPieces("\n", plain, block);
        joinQuoteOrCodeRun();
        start = nl + 1;
      }
      return;
    }
    insertPieces(text, readInlineStyle(attrs), block);
    joinQuoteOrCodeRun();
  }

  // The first piece goes to the paragraph at the reading position; every line break
  // starts a new paragraph. The block attributes go to the paragraph the insert starts
  // in and to every further paragraph that one of its line breaks ends.
  void insertPieces(std::string_view text, const TextStyle& style, const BlockAttrs& block) {
    if (block.any) applyBlockAttrs(nodes_.back(), block);
    std::size_t start = 0;
    bool first = true;
    for (;;) {
      const std::size_t nl = text.find('\n', start);
      const std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      nodes_.back().text.append(piece, style);
      if (nl == std::string_view::npos) break;
      if (!first && block.any) applyBlockAttrs(nodes_.back(), block);
      first = false;
      nodes_.push_back(DocNode::paragraph());
      start = nl + 1;
    }
  }

  void insertObject(const Json& obj) {
    if (const Json* image = member(obj, "image"); image && image->is_string()) {
      nodes_.back().text.appendImage(readInlineImage(obj, image->get_ref<const std::string&>()));
      joinQuoteOrCodeRun();
      return;
    }
    std::optional<DocNode> block = readBlockEmbed(obj);
    if (!block) return;  // nothing accepts the object
    if (nodes_.back().isText() && nodes_.back().text.empty()) {
      nodes_.back() = std::move(*block);
    } else {
      nodes_.push_back(std::move(*block));
    }
    nodes_.push_back(DocNode::paragraph());
    joinQuoteOrCodeRun();
  }

  // When the node before the last is a quote or code paragraph, the run of paragraphs
  // of that block type ending there becomes one paragraph, lines joined with "\n".
  void joinQuoteOrCodeRun() {
    const std::size_t n = nodes_.size();
    if (n < 3) return;
    const std::size_t end = n - 2;
    const DocNode& tail = nodes_[end];
    if (tail.kind != NodeKind::paragraph ||
        (tail.blockType != BlockType::blockquote && tail.blockType != BlockType::code)) {
      return;
    }
    std::size_t first = end;
    while (first > 0 && isParagraphOf(nodes_[first - 1], tail.blockType)) --first;
    if (first == end) return;
    for (std::size_t i = first + 1; i <= end; ++i) joinText(nodes_[first], nodes_[i]);
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(first + 1),
                 nodes_.begin() + static_cast<std::ptrdiff_t>(end + 1));
  }

  // Code paragraphs that still follow one another become one; the first keeps its
  // title and alignment. Styles and inline images of the lines are kept.
  void mergeConsecutiveCodeBlocks() {
    std::size_t out = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (out > 0 && isParagraphOf(nodes_[i], BlockType::code) &&
          isParagraphOf(nodes_[out - 1], BlockType::code)) {
        joinText(nodes_[out - 1], nodes_[i]);
        continue;
      }
      if (out != i) nodes_[out] = std::move(nodes_[i]);
      ++out;
    }
    nodes_.resize(out);
  }

  std::vector<DocNode> nodes_;
};

// ---- numbers beyond the range of a double -----------------------------------------

// Whether a JSON number literal is finite as a double but too large for one (such as
// 1e400). Underflow is no concern: the parser reads it as zero.
bool overflowsDouble(std::string_view token) {
  std::size_t i = token.size() > 0 && token[0] == '-' ? 1 : 0;
  const std::size_t intStart = i;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
  const std::size_t intEnd = i;
  if (intEnd == intStart) return false;
  std::size_t fracStart = i;
  std::size_t fracEnd = i;
  if (i < token.size() && token[i] == '.') {
    fracStart = ++i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    fracEnd = i;
    if (fracEnd == fracStart) return false;
  }
  std::int64_t exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    const std::size_t expStart = i;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (token[i] - '0'), 1000000000);
    }
    if (i == expStart) return false;
    if (negative) exponent = -exponent;
  }
  if (i != token.size()) return false;  // not a number literal
  // Decimal magnitude: the power of ten of the first digit that is not zero.
  std::int64_t magnitude = 0;
  std::size_t first = intStart;
  while (first < intEnd && token[first] == '0') ++first;
  if (first < intEnd) {
    magnitude = static_cast<std::int64_t>(intEnd - first) - 1;
  } else {
    first = fracStart;
    while (first < fracEnd && token[first] == '0') ++first;
    if (first == fracEnd) return false;  // zero
    magnitude = -static_cast<std::int64_t>(first - fracStart) - 1;
  }
  const std::int64_t power = magnitude + exponent;
  if (power < 308) return false;
  if (power > 308) return true;
  double value = 0;
  const char* begin = token.data() + (token[0] == '-' ? 1 : 0);
  const auto result = std::from_chars(begin, token.data() + token.size(), value);
  return result.ec == std::errc::result_out_of_range || std::isinf(value);
}

// The parser refuses a whole text for one number too large for a double. This copy
// of the text holds null in place of each such number, so that only the value that
// holds one is dropped. False when the text has none.
bool nullForOverflowingNumbers(std::string_view text, std::string& out) {
  bool replaced = false;
  bool inString = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    std::size_t end = i;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '-' || text[end] == '+' ||
                                 text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
      ++end;
    }
    if (overflowsDouble(text.substr(i, end - i))) {
      if (!replaced) out.reserve(text.size());
      out.append(text.substr(copied, i - copied));
      out.append("null");
      copied = end;
      replaced = true;
    }
    i = end - 1;
  }
  if (replaced) out.append(text.substr(copied));
  return replaced;
}

bool isBlankText(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

RichDoc deltaToDocument(std::string_view text, DeltaReadInfo* info) {
  if (info) info->readable = true;
  std::optional<Json> parsed = parseDeltaJson(text);
  if (!parsed) {
    std::string withNulls;
    if (nullForOverflowingNumbers(text, withNulls)) parsed = parseDeltaJson(withNulls);
  }
  if (!parsed) {
    if (info) info->readable = isBlankText(text);
    return RichDoc::emptyDocument();
  }
  if (!parsed->is_array()) {
    if (info) info->readable = parsed->is_null();
    return RichDoc::emptyDocument();
  }
  Reader reader;
  for (const Json& op : *parsed) reader.apply(op);
  return reader.finish();
}

}  // namespace app::richdoc
