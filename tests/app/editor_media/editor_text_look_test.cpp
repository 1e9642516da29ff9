// What the editor draws of its text: emoji in colour whatever the text's style, and an
// image on the first line with its whole sync badge and picture inside the viewport.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QScrollBar>
#include <functional>

#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "media_fixture.h"
#include "support/screenshot.h"

using namespace mediatest;

namespace {

// An editor that loads the document the way owners do (as stored text).
std::unique_ptr<RichTextEditor> editorWith(const RichDoc& doc, QSize size = QSize(600, 320)) {
  const std::optional<std::string> text = app::richdoc::documentToDeltaText(doc);
  EXPECT_TRUE(text.has_value());
  auto editor = std::make_unique<RichTextEditor>(QString::fromStdString(text.value_or("")), QString());
  editor->resize(size);
  return editor;
}

QImage shotOf(RichTextEditor& editor, EditorMedia* media = nullptr) {
  editor.show();
  QCoreApplication::processEvents();
  editor.document()->documentLayout()->documentSize();
  if (media) {
    // Pictures are decoded when they are first drawn.
    editor.viewport()->grab();
    media->images()->waitForDecodes();
    QCoreApplication::processEvents();
  }
  return editor.viewport()->grab().toImage();
}

QRect boundsOf(const QImage& image, const std::function<bool(const QColor&)>& match) {
  QRect r;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (match(image.pixelColor(x, y))) r |= QRect(x, y, 1, 1);
    }
  }
  return r;
}

// Saturated yellow to orange: the face of the emoji (a link's blue does not count).
int yellowPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.hsvSaturation() > 100 && c.value() > 120 && c.hsvHue() >= 25 && c.hsvHue() <= 65) ++n;
    }
  }
  return n;
}

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600

}  // namespace

// The text is grey or blue: yellow pixels are the emoji's own colour. A monochrome
// fallback glyph has none.
TEST(EditorTextLook, EmojiAreDrawnInColourInEveryTextStyle) {
  struct Case {
    const char* name;
    BlockType block;
    TextStyle style;
    bool reader;  // as the reminder pop-up shows a detail: read-only, with its own style sheet
    bool inParent;  // inside a widget whose font is the app's body font (the task editor's page)
  };
  TextStyle bold;
  bold.bold = true;
  TextStyle sized;
  sized.size = 24.0;
  TextStyle italicLink;
  italicLink.italic = true;
  italicLink.link = "https://example.com";
  const Case cases[] = {
      {"body", BlockType::paragraph, {}, false, false},
      {"bold", BlockType::paragraph, bold, false, false},
      {"size 24", BlockType::paragraph, sized, false, false},
      {"italic link", BlockType::paragraph, italicLink, false, false},
      {"header 1", BlockType::header1, {}, false, false},
      {"quote", BlockType::blockquote, {}, false, false},
      {"read-only reader", BlockType::paragraph, {}, true, false},
      {"in a page with the body font", BlockType::paragraph, {}, false, true},
  };
  {
    // The app's own text (labels, buttons) draws an emoji first, in the app's families.
    QImage label(120, 40, QImage::Format_ARGB32);
    QPainter p(&label);
    QFont body;
    body.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("PingFang SC")});
    body.setPixelSize(15);
    p.setFont(body);
    p.drawText(10, 30, QString::fromStdString("ab " + kGrin));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichText text("ab ");
    text.append(kGrin, c.style);
    text.append(" 12#", c.style);
    RichDoc doc;
    doc.nodes.push_back(DocNode::paragraph(text, c.block));
    QWidget page;  // before the editor: the editor goes first
    auto editor = editorWith(doc);
    if (c.inParent) {
      QFont body;
      body.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("PingFang SC")});
      body.setPixelSize(14);
      page.setFont(body);
      editor->setParent(&page);
      page.resize(editor->size());
      page.show();
    }
    if (c.reader) {
      editor->setReadOnly(true);
      editor->document()->setDocumentMargin(8);
      editor->setStyleSheet(QStringLiteral("QTextEdit { background: white; color: #333; }"));
    }
    const QImage shot = shotOf(*editor);
    EXPECT_GT(yellowPixels(shot), 40);
    // Glyphs are cached per process, so a lost fallback is not always seen in the pixels.
    EXPECT_EQ(editor->document()->defaultFont().families().last().toStdString(), kColourEmojiFamily);
    EXPECT_EQ(editor->document()->defaultFont().pixelSize(), 15);
  }
}

// Text with its own stored font: the emoji still comes from the colour family, while
// letters and digits keep a text font (the emoji family has digits and '#' too). With
// none of the text's families installed the emoji family must not become its font.
TEST(EditorTextLook, TextWithItsOwnFontDrawsEmojiInColourAndLettersInATextFont) {
  struct Case {
    const char* name;
    std::string font;
  };
  const Case cases[] = {
      {"installed family without emoji", "DejaVu Serif"},
      {"family that is not installed", "No Such Family"},
  };
  const QString emoji = QString::fromLatin1(kColourEmojiFamily);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStyle own;
    own.font = c.font;
    RichText text;
    text.append("ab ", own);
    text.append(kGrin, own);
    text.append(" 12#", own);
    RichDoc doc;
    doc.nodes.push_back(DocNode::paragraph(text, BlockType::paragraph));
    auto editor = editorWith(doc);
    const QImage shot = shotOf(*editor);
    testutil::saveScreenshot(QStringLiteral("editor_text_look_own_font_%1").arg(&c - cases), editor->viewport()->grab());
    EXPECT_GT(yellowPixels(shot), 40);
    // The fonts the layout set each part in (positions in UTF-16 units: "ab " 0-2, the
    // emoji 3-4, " 12#" 5-8).
    const QTextLayout* layout = editor->document()->firstBlock().layout();
    auto familiesOf = [&](int from, int length) {
      QStringList families;
      for (const QGlyphRun& run : layout->glyphRuns(from, length)) families << run.rawFont().familyName();
      return families;
    };
    const QStringList letters = familiesOf(0, 2);
    const QStringList digits = familiesOf(6, 3);
    ASSERT_FALSE(letters.isEmpty());
    ASSERT_FALSE(digits.isEmpty());
    EXPECT_FALSE(letters.contains(emoji)) << letters.join(',').toStdString();
    EXPECT_FALSE(digits.contains(emoji)) << digits.join(',').toStdString();
    EXPECT_EQ(familiesOf(3, 2).join(',').toStdString(), kColourEmojiFamily);
    if (c.font == "DejaVu Serif") EXPECT_TRUE(letters.contains(QStringLiteral("DejaVu Serif")));
  }
}

// The emoji family also holds digits and '#': it must never be the font text is set in,
// also when none of the app's families is installed.
TEST(EditorTextLook, TheBodyFontEndsWithTheColourEmojiFamilyAfterAnInstalledTextFamily) {
  const QString emoji = QString::fromLatin1(kColourEmojiFamily);
  const QStringList cases[] = {
      {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("PingFang SC")},
      {QStringLiteral("No Such Family A"), QStringLiteral("No Such Family B")},
      {},
  };
  for (const QStringList& families : cases) {
    SCOPED_TRACE(families.join(',').toStdString());
    const QFont font = editorBodyFont(families);
    ASSERT_GE(font.families().size(), 2);
    EXPECT_EQ(font.families().last(), emoji);
    EXPECT_NE(QFontInfo(font).family(), emoji);
    EXPECT_EQ(font.pixelSize(), 15);
  }
}

// A picture on the first line is drawn whole and its badge (drawn 6 above and left of
// the picture) lies entirely inside the viewport.
TEST(EditorTextLook, AnImageOnTheFirstLineShowsItsWholeBadgeAndPicture) {
  struct Case {
    const char* name;
    std::string before;
    BlockType block;
    bool typed;  // a new, empty editor: the text is typed and the picture inserted at the caret
  };
  const Case cases[] = {
      {"image first", "", BlockType::paragraph, false},
      {"after text", "walk text ", BlockType::paragraph, false},
      {"in a header", "", BlockType::header2, false},
      {"typed into a new editor", "walk text ", BlockType::paragraph, true},
  };
  const QColor magenta(0xE0, 0x20, 0xC0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InlineImagePlaceholder placeholder = image(pngUri(200, 120, magenta));
    RichDoc doc;
    if (!c.typed) doc.nodes.push_back(DocNode::paragraph(textWithImage(placeholder, c.before, " end"), c.block));
    auto editor = editorWith(doc);
    auto* media = new EditorMedia(editor.get());
    if (c.typed) {
      editor->insertPlainTextAtCaret(QString::fromStdString(c.before));
      ASSERT_TRUE(media->insertImageAtCaret(placeholder));
    }
    const QImage shot = shotOf(*editor, media);
    testutil::saveScreenshot(QStringLiteral("editor_text_look_first_line_%1").arg(&c - cases),
                             editor->viewport()->grab());
    const QRect picture = boundsOf(shot, [&](const QColor& p) {
      return std::abs(p.red() - magenta.red()) < 24 && std::abs(p.green() - magenta.green()) < 24 &&
             std::abs(p.blue() - magenta.blue()) < 24;
    });
    // The waiting badge's clock ring (#D97706).
    const QRect ring = boundsOf(shot, [](const QColor& p) {
      return p.red() > 190 && p.green() > 90 && p.green() < 150 && p.blue() < 60;
    });
    ASSERT_FALSE(picture.isEmpty());
    ASSERT_FALSE(ring.isEmpty());
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
    EXPECT_GE(picture.top(), 1) << "the picture touches the top edge";
    EXPECT_EQ(picture.height(), 120);
    EXPECT_EQ(picture.width(), 200);
    // The ring is as tall as it is wide: nothing of it is cut off at the top.
    EXPECT_GE(ring.top(), 1);
    EXPECT_LE(std::abs(ring.height() - ring.width()), 1) << ring.width() << "x" << ring.height();
    EXPECT_LT(ring.top(), picture.top());
    EXPECT_LT(ring.left(), picture.left());
  }
}
