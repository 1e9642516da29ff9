// One picture with every style, a caption and a synced reference, drawn with the
// editor's look and with a reduced look: sizes, badge, frame and caption line.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>

#include "app/core/richdoc/rich_doc.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/png_bytes.h"
#include "support/screenshot.h"

using namespace app::richdoc;
using namespace app::widgets::editor;

namespace {

const QRgb kBlue = qRgb(0x3B, 0x6E, 0xE8);
const QRgb kPage = qRgb(0xFF, 0xFF, 0xFF);

// The bounding box of the pixels of exactly this colour.
QRect boxOf(const QImage& shot, QRgb color) {
  QRect box;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
  return box;
}

bool greenish(QRgb c) { return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 20; }

InlineImageLook reducedLook() {
  InlineImageLook look;
  look.displaySize = [](std::optional<double>, std::optional<QSizeF> natural) {
    return natural ? *natural / 2 : QSizeF(100, 100);
  };
  look.syncBadge = false;
  look.cornerRadius = 8;
  look.frameAndShadow = false;
  look.captionAsWideAsPicture = true;
  return look;
}

}  // namespace

TEST(InlineImageLook, TheReducedLookDrawsNoBadgeFrameOrShadow) {
  struct Case {
    const char* name;
    bool reduced;
    QSizeF picture;  // the (turned) picture: 300 x 150 turned once
    double frame;    // the frame on every side of the picture
    bool badge;
  };
  const Case cases[] = {
      {"editor", false, {150, 300}, 5, true},
      {"reduced", true, {75, 150}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InlineImagePlaceholder img;
    QImage picture(300, 150, QImage::Format_RGB32);
    picture.fill(kBlue);
    img.dataUri = "data:image/png;base64," + toPngBytes(picture).toBase64().toStdString();
    img.ref = "r1";
    img.rotationTurns = 1;
    img.styles = {"rounded", "border", "shadow"};
    img.caption = "说明文字很长很长很长很长很长很长";
    RichText text("  ");
    text.appendImage(img);
    RichDoc doc;
    doc.nodes.push_back(DocNode::paragraph(RichText("上面一行")));
    doc.nodes.push_back(DocNode::paragraph(text));

    RichTextEditor editor{QString(), QString()};
    editor.resize(700, 600);
    editor.setStyleSheet(QStringLiteral("QTextEdit { background: white; }"));
    loadRichDoc(*editor.document(), doc);
    auto* images = new InlineImageObject(editor.document(), c.reduced ? reducedLook() : InlineImageLook{});
    images->setAvailableSize(680, 600);
    images->setStatusLookup([](const QString&) { return std::optional<ImageMediaStatus>(ImageMediaStatus{"s1", {}}); });
    editor.viewport()->grab();  // starts the decode
    images->waitForDecodes();
    const QImage shot = editor.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    testutil::saveScreenshot(QStringLiteral("inline_image_look_%1").arg(c.name), QPixmap::fromImage(shot));

    QTextCursor at(editor.document());
    at.setPosition(editor.document()->findBlockByNumber(1).position() + 3);  // after the image character
    const InlineImageObject::Geometry g = images->geometryOf(InlineImageView::of(*editor.document(), at.charFormat()));
    EXPECT_EQ(g.picture, c.picture);
    EXPECT_EQ(g.box, c.picture + QSizeF(2 * c.frame, 2 * c.frame));
    // The caption line: as wide as the display width (300) for the editor, as the picture
    // for the reduced look.
    EXPECT_EQ(g.total.width(), c.reduced ? c.picture.width() : 300);

    const QRect blue = boxOf(shot, kBlue);
    ASSERT_FALSE(blue.isEmpty());
    EXPECT_NEAR(blue.width(), c.picture.width(), 2);
    EXPECT_NEAR(blue.height(), c.picture.height(), 2);
    // Just outside the picture's left edge: the frame, or the page.
    const QRgb outside = shot.pixel(blue.left() - 2, blue.center().y());
    EXPECT_EQ((outside & 0xFFFFFF) == (kPage & 0xFFFFFF), c.frame == 0) << std::hex << outside;
    // The synced badge (green) at the box's top-left corner.
    const QPoint badge = blue.topLeft() - QPoint(int(c.frame), int(c.frame)) - QPoint(6, 6) + QPoint(8, 8);
    bool green = false;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) green = green || greenish(shot.pixel(badge + QPoint(dx, dy)));
    EXPECT_EQ(green, c.badge);
  }
}
