#include "app/core/richdoc/delta_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace app::richdoc {
namespace {

constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";  // U+200B

struct Op {
  bool isText = true;
  std::string text;
  Json embed;
  Json attrs;  // null, or an object that is not empty
};

bool carriesBlockKey(const Json& attrs) {
  return attrs.is_object() &&
         (attrs.contains("header") || attrs.contains("blockquote") || attrs.contains("code-block"));
}

// The length of the well-formed UTF-8 sequence at the start of `s` (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
std::size_t utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (s.size() < 3 || !tail(1) || !tail(2)) return 0;
    if (b0 == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (b0 == 0xED && byte(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (s.size() < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
    if (b0 == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Appends `text` as a JSON string when it needs no escape (well-formed UTF-8 without
// control characters, quotes or backslashes), which is how the JSON writer would write
// it too; answers false, appending nothing, otherwise.
bool appendPlainJsonString(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++i;
      continue;
    }
    const std::size_t n = utf8SequenceLength(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  out += '"';
  out += text;
  out += '"';
  return true;
}

class OpList {
 public:
  // A text piece joins the previous text insert of equal attributes unless that one
  // carries a block type.
  void text(std::string_view s, const Json& attrs) {
    if (s.empty()) return;
    if (!ops_.empty() && ops_.back().isText && ops_.back().attrs == attrs && !carriesBlockKey(ops_.back().attrs)) {
      ops_.back().text.append(s);
      return;
    }
    ops_.push_back(Op{true, std::string(s), Json(), attrs});
  }

  // A line end joins the previous text insert of equal attributes.
  void lineEnd(const Json& attrs) {
    if (!ops_.empty() && ops_.back().isText && ops_.back().attrs == attrs) {
      ops_.back().text.push_back('\n');
      return;
    }
    ops_.push_back(Op{true, "\n", Json(), attrs});
  }

  void embed(Json object) { ops_.push_back(Op{false, {}, std::move(object), Json()}); }

  // Removes every U+200B from the text inserts, drops those left empty and joins
  // neighbouring text inserts of equal attributes.
  void stripZeroWidthSpaces() {
    std::vector<Op> out;
    out.reserve(ops_.size());
    for (Op& op : ops_) {
      if (op.isText) {
        for (std::size_t p = op.text.find(kZeroWidthSpace); p != std::string::npos;
             p = op.text.find(kZeroWidthSpace, p)) {
          op.text.erase(p, kZeroWidthSpace.size());
        }
        if (op.text.empty()) continue;
        if (!out.empty() && out.back().isText && out.back().attrs == op.attrs) {
          out.back().text += op.text;
          continue;
        }
      }
      out.push_back(std::move(op));
    }
    ops_ = std::move(out);
  }

  Json toJson() && {
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(ops_.size());
    for (Op& op : ops_) {
      Json o;
      if (op.isText) {
        o["insert"] = std::move(op.text);
      } else {
        o["insert"] = std::move(op.embed);
      }
      if (!op.attrs.is_null()) o["attributes"] = std::move(op.attrs);
      array.push_back(std::move(o));
    }
    return array;
  }

  // The same as dumping toJson(), written directly: building the array of objects first,
  // and a JSON writer per string, cost more than writing the text.
  std::string toText() && {
    std::string out;
    out.reserve(ops_.size() * 48);
    // Documents use few distinct attribute sets: each one is written once.
    std::vector<std::pair<const Json*, std::string>> written;
    auto appendAttrs = [&](const Json& attrs) {
      for (const auto& [json, text] : written) {
        if (*json == attrs) {
          out += text;
          return;
        }
      }
      written.emplace_back(&attrs, vorlenta::json::dump(attrs));
      out += written.back().second;
    };
    out += '[';
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      Op& op = ops_[i];
      if (i > 0) out += ',';
      out += "{\"insert\":";
      if (!op.isText) out += vorlenta::json::dump(op.embed);
      else if (!appendPlainJsonString(out, op.text)) out += vorlenta::json::dump(Json(std::move(op.text)));
      if (!op.attrs.is_null()) {
        out += ",\"attributes\":";
        if (written.size() < 32) appendAttrs(op.attrs);
        else out += vorlenta::json::dump(op.attrs);
      }
      out += '}';
    }
    out += ']';
    return out;
  }

 private:
  std::vector<Op> ops_;
};

std::string hexColor(std::uint32_t argb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(argb & 0xFFFFFFu));
  return buf;
}

// A whole number as an integer, anything else as a real.
Json number(double v) {
  if (std::trunc(v) == v && std::fabs(v) <= 9007199254740992.0) return static_cast<std::int64_t>(v);
  return v;
}

Json inlineAttributes(const TextStyle& st) {
  Json a;  // null until a key is set
  if (st.bold) a["bold"] = true;
  if (st.italic) a["italic"] = true;
  if (st.underline) a["underline"] = true;
  if (st.strike) a["strike"] = true;
  if (st.code) a["code"] = true;
  if (st.script == Script::super) a["script"] = "super";
  if (st.script == Script::sub) a["script"] = "sub";
  if (st.color) a["color"] = hexColor(*st.color);
  if (st.background) a["background"] = hexColor(*st.background);
  if (const double* px = std::get_if<double>(&st.size); px && std::isfinite(*px)) a["size"] = number(*px);
  if (const std::string* name = std::get_if<std::string>(&st.size)) a["size"] = *name;
  if (st.font) a["font"] = *st.font;
  if (st.link) a["link"] = *st.link;
  if (st.lineHeight && std::isfinite(*st.lineHeight)) a["height"] = *st.lineHeight;
  return a;
}

Json blockAttributes(const DocNode& n) {
  Json a;
  switch (n.kind) {
    case NodeKind::paragraph:
      if (n.isHeading()) a["header"] = headerLevel(n.blockType);
      if (n.blockType == BlockType::blockquote) a["blockquote"] = true;
      if (n.blockType == BlockType::code) a["code-block"] = n.codeTitle ? *n.codeTitle : std::string("plain");
      if (n.indent != 0) a["indent"] = n.indent;
      break;
    case NodeKind::listItem:
      a["list"] = n.listKind == ListKind::ordered ? "ordered" : "bullet";
      if (n.indent != 0) a["indent"] = n.indent;
      if (n.numeral != ListNumeralStyle::western) a["numeral"] = listNumeralStyleName(n.numeral);
      break;
    case NodeKind::task:
      a["list"] = n.done ? "checked" : "unchecked";
      break;
    default:
      break;
  }
  if (n.align != TextAlign::none) a["align"] = textAlignName(n.align);
  return a;
}

Json inlineImageEmbed(const InlineImagePlaceholder& img) {
  Json o;
  o["image"] = img.dataUri;
  if (img.ref && !img.ref->empty()) o["ref"] = *img.ref;
  if (img.naturalWidth && img.naturalHeight) {
    o["nw"] = *img.naturalWidth;
    o["nh"] = *img.naturalHeight;
  }
  if (img.widthPercent && std::isfinite(*img.widthPercent)) {
    o["width"] = std::clamp(*img.widthPercent, 0.2, 1.0);
  }
  if (const int turns = ((img.rotationTurns % 4) + 4) % 4; turns != 0) o["rotation"] = turns;
  Json styles = Json::array();
  for (const std::string& s : img.styles) {
    if (s != "none") styles.push_back(s);
  }
  if (!styles.empty()) o["style"] = std::move(styles);
  if (!img.caption.empty()) o["caption"] = img.caption;
  return o;
}

// A text node, line by line; `zeroWidthLine` writes an empty code node as one line
// holding U+200B.
void writeTextNode(OpList& out, const DocNode& n, bool zeroWidthLine) {
  const Json block = blockAttributes(n);
  if (zeroWidthLine) {
    out.text(kZeroWidthSpace, Json());
  }
  for (const Segment& seg : n.text.segments()) {
    if (const auto* run = std::get_if<TextRun>(&seg)) {
      const Json attrs = inlineAttributes(run->style);
      std::string_view rest = run->text;
      for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
        out.text(rest.substr(0, nl), attrs);
        out.lineEnd(block);
        rest.remove_prefix(nl + 1);
      }
      out.text(rest, attrs);
    } else {
      out.embed(inlineImageEmbed(std::get<InlineImagePlaceholder>(seg)));
    }
  }
  out.lineEnd(block);
}

// A block image has no embed of its own in the stored format: it is written as a line
// holding one inline image of its address, which the reader reads as a paragraph with
// that image. The node's alignment goes on the line break.
void writeBlockImage(OpList& out, const DocNode& n) {
  InlineImagePlaceholder picture;
  picture.dataUri = n.address;
  out.embed(inlineImageEmbed(picture));
  out.lineEnd(blockAttributes(n));
}

// The operations of `doc`.
OpList collectOps(const RichDoc& doc) {
  OpList out;
  bool replacedEmptyCode = false;
  const std::size_t count = doc.nodes.size();
  for (std::size_t i = 0; i < count; ++i) {
    const DocNode& n = doc.nodes[i];
    const bool emptyCode = n.kind == NodeKind::paragraph && n.blockType == BlockType::code && n.text.empty();
    replacedEmptyCode = replacedEmptyCode || emptyCode;
    if (i + 1 == count && count > 1 && n.kind == NodeKind::paragraph && n.text.empty() && !emptyCode) {
      break;  // the trailing empty paragraph is implied by the last line break
    }
    switch (n.kind) {
      case NodeKind::paragraph:
      case NodeKind::listItem:
      case NodeKind::task:
        writeTextNode(out, n, emptyCode);
        break;
      case NodeKind::horizontalRule:
        out.embed(Json{{"horizontal_rule", true}});
        break;
      case NodeKind::video:
        out.embed(Json{{"video", n.address}});
        break;
      case NodeKind::audio:
        out.embed(Json{{"audio", n.address}});
        break;
      case NodeKind::file:
        out.embed(Json{{"file", n.address}});
        break;
      case NodeKind::blockImage:
        writeBlockImage(out, n);
        break;
    }
  }
  if (replacedEmptyCode) out.stripZeroWidthSpaces();
  return out;
}

}  // namespace

std::optional<Json> serializeDocForSave(const RichDoc& doc) { return collectOps(doc).toJson(); }

std::optional<std::string> documentToDeltaText(const RichDoc& doc) { return collectOps(doc).toText(); }

}  // namespace app::richdoc
