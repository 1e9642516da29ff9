// The phrase's editor document, its hotkey payload (read back by the host's own
// payload reader) and its HTML form.
#include "app/modules/phrase/logic/phrase_codec.h"
#include "host/hotkeys/canonical_hotkey.h"

#include <gtest/gtest.h>

namespace {

using namespace app::phrase;
namespace rd = app::richdoc;

// "text" per paragraph, "[img]" for an image.
std::vector<std::string> shape(const rd::RichDoc& doc) {
  std::vector<std::string> out;
  for (const auto& n : doc.nodes) {
    std::string s;
    for (const auto& seg : n.text.segments()) {
      // A segment that is not a text run counts as an image.
      if (const auto* run = std::get_if<rd::TextRun>(&seg)) s += run->text;
      else s += "[img]";
    }
    out.push_back(s);
  }
  return out;
}

// Each inner list is one paragraph and its parts are appended in order. The placeholder gets no
// ref, so a ref found after extraction comes from the argument.
rd::RichDoc docOf(std::initializer_list<std::vector<std::string>> paragraphs) {
  rd::RichDoc doc;
  for (const auto& parts : paragraphs) {
    rd::RichText t;
    for (const auto& p : parts) {
      if (p == "[img]") {
        rd::InlineImagePlaceholder img;
        img.dataUri = "data:image/png;base64,AA";
        t.appendImage(img);
      } else {
        t.append(p);
      }
    }
    doc.nodes.push_back(rd::DocNode::paragraph(t));
  }
  return doc;
}

TEST(PhraseCodecTest, BuildAndExtractRoundTrip) {
  const QString uri = QStringLiteral("data:image/png;base64,AA");
  const QString ref = QStringLiteral("ref1");
  struct Case {
    const char* name;
    QString content;
    int pos;
    bool image;
    std::vector<std::string> paragraphs;
    int wantLine;  // after extracting
  } cases[] = {
      {"image before the second line", "a\nb", 1, true, {"a", "[img]b"}, 1},
      {"image after the last line", "a\nb", 2, true, {"a", "b", "[img]"}, 2},
      {"negative position", "a\nb", -1, true, {"a", "b", "[img]"}, 2},
      {"empty content", "", 0, true, {"[img]"}, 0},
      {"image on an empty line", "a\n\nb", 1, true, {"a", "[img]", "b"}, 1},
      {"blanks, tabs, CR and empty lines kept", "  a\t\r\n\n\"b\\n\"", 0, false, {"  a\t\r", "", "\"b\\n\""}, 0},
      {"no image", "x\ny", 0, false, {"x", "y"}, 0},
  };
  for (const Case& c : cases) {
    const rd::RichDoc doc = buildPhraseDocument(c.content, c.pos, c.image ? std::optional(uri) : std::nullopt,
                                                c.image ? std::optional(ref) : std::nullopt);
    EXPECT_EQ(shape(doc), c.paragraphs) << c.name;
    // The ref is passed in each case, yet it comes back only when the document holds an image.
    const PhraseDocResult back = extractPhraseDoc(doc, ref);
    // The image's own paragraph at the end must not add a line to the text, while the empty line
    // in "a\n\nb" must survive the image placed on it.
    EXPECT_EQ(back.text, c.content) << c.name;
    EXPECT_EQ(back.imageLine, c.wantLine) << c.name;
    EXPECT_EQ(back.imageRef, c.image ? std::optional(ref) : std::nullopt) << c.name;
  }
  EXPECT_EQ(phraseParagraphId(2), QStringLiteral("p2"));
  // The placeholder carries the image.
  const rd::RichDoc doc = buildPhraseDocument(QStringLiteral("a"), 0, uri, ref);
  // Position 0 puts the image ahead of the text, so it is the first segment of the first
  // paragraph.
  const auto& img = std::get<rd::InlineImagePlaceholder>(doc.nodes[0].text.segments()[0]);
  EXPECT_EQ(img.dataUri, uri.toStdString());
  EXPECT_EQ(img.ref, std::optional<std::string>("ref1"));
}

TEST(PhraseCodecTest, ExtractFromEditedDocuments) {
  struct Case {
    const char* name;
    rd::RichDoc doc;
    const char* text;
    int line;
    bool image;
  } cases[] = {
      {"text before the image becomes its own line", docOf({{"x", "[img]", "y"}}), "x\ny", 1, true},
      {"image at the end of a line", docOf({{"x", "[img]"}, {"y"}}), "x\ny", 1, true},
      {"second image dropped", docOf({{"[img]", "a"}, {"[img]"}, {"b", "[img]"}}), "a\nb", 0, true},
      {"no image, whatever ref", docOf({{"a"}}), "a", 0, false},
  };
  for (const Case& c : cases) {
    const PhraseDocResult r = extractPhraseDoc(c.doc, QStringLiteral("r"));
    EXPECT_EQ(r.text, QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(r.imageLine, c.line) << c.name;
    EXPECT_EQ(r.imageRef.has_value(), c.image) << c.name;
  }
}

TEST(PhraseCodecTest, PayloadReadsBackThroughTheHostReader) {
  // Holds both a real line break and a backslash followed by the letter n, which a reader that
  // unescapes in the wrong order would confuse. The closing backslash sits right before the
  // payload's own quote.
  const QString tricky = QStringLiteral("a\"b\\c\n\\n literal\ttab\r\nCRLF 你好 \"\"\\");
  // More than a mebibyte of plain text with the escapes at the very end, so a length limit or an
  // early stop would show.
  const QString big = QString(1024 * 1024, QChar(u'x')) + QStringLiteral("\"\\\n");
  for (const QString& content : {tricky, big, QString(), QStringLiteral("你好 world")}) {
    const QString payload = encodeHotkeyPayload(content, QStringLiteral("id-1"));
    const std::string bytes = payload.toStdString();
    EXPECT_EQ(QString::fromStdString(host::ExtractPayloadField(bytes, "text")), content);
    // The html field is present but empty.
    EXPECT_EQ(host::ExtractPayloadField(bytes, "html"), "");
    EXPECT_EQ(host::ExtractPayloadField(bytes, "phraseId"), "id-1");
  }
  // In the raw string the backslashes are literal, so this pins the exact escapes and the field
  // order.
  EXPECT_EQ(encodeHotkeyPayload(QStringLiteral("a\"\\\nb"), QStringLiteral("X")),
            QStringLiteral(R"({"text":"a\"\\\nb","html":"","phraseId":"X"})"));
}

TEST(PhraseCodecTest, HtmlPlacesTheImageBetweenEscapedLines) {
  const QString uri = QStringLiteral("data:image/png;base64,QQ");
  const QString img = QStringLiteral("<img src=\"data:image/png;base64,QQ\" data-vorlenta-phrase=\"1\" />");
  const QString head = QStringLiteral("<meta charset=\"utf-8\">");
  // Here positions are clamped to the lines: 9 becomes the end and -3 the start, whereas a
  // negative position in the editor document means the end. Empty content still counts as one
  // empty line, hence the break after the image.
  struct Case {
    const char* content;
    int pos;
    QString want;
  } cases[] = {
      {"a\nb", 1, head + "a<br>" + img + "<br>b"},
      {"a\nb", 9, head + "a<br>b<br>" + img},
      {"a\nb", -3, head + img + "<br>a<br>b"},
      {"", 0, head + img + "<br>"},
      {"<x> & \"y\"", 0, head + img + "<br>&lt;x&gt; &amp; &quot;y&quot;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(phraseHtmlWithImage(QString::fromUtf8(c.content), uri, c.pos), c.want) << c.content;
  // Without an image there is no meta head, just escaped lines joined by breaks.
  EXPECT_EQ(phraseHtmlLines(QStringLiteral("a<\nb")), QStringLiteral("a&lt;<br>b"));
}

}  // namespace
