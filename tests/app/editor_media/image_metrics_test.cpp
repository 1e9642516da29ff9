/*
 * Checks the calculations behind images in the editor without any widget or document: properties
 * of loose type are read, data URIs decoded, display sizes and drag steps worked out, and image
 * ids parsed. Each test calls free functions and compares their results, so no state or order
 * links one test to another. The sizing functions take optional inputs, and the tables fix which
 * fallback applies when the stored fraction, the natural size or the layout width is absent.
 */
#include "app/core/editor/media/image_metrics.h"

#include <gtest/gtest.h>

#include <QVariantList>

using namespace app::editor;

TEST(EditorMediaImageKeys, ReadAsTheirTypesAllow) {
  // Numbers are pulled into the range 0.2 to 1.0. A string gives no value even when it spells a
  // number.
  EXPECT_EQ(readWidthPercent(0.1), 0.2);
  EXPECT_EQ(readWidthPercent(1.7), 1.0);
  EXPECT_EQ(readWidthPercent(0.5), 0.5);
  EXPECT_FALSE(readWidthPercent(QStringLiteral("0.5")));
  EXPECT_FALSE(readWidthPercent(QVariant()));

  // The number is cut to a whole one and then wrapped into 0 to 3, so 5 gives 1, 2.9 gives 2 and
  // -1 gives 3. Text counts as no turn.
  EXPECT_EQ(readRotationTurns(5), 1);
  EXPECT_EQ(readRotationTurns(2.9), 2);
  EXPECT_EQ(readRotationTurns(-1), 3);
  EXPECT_EQ(readRotationTurns(QStringLiteral("1")), 0);
  EXPECT_EQ(readRotationTurns(1e300), readRotationTurns(1e15));  // huge numbers do not overflow

  // The match is case-sensitive, and whatever is not exactly left or right reads as centred.
  EXPECT_EQ(readAlignX(QStringLiteral("left")), -1);
  EXPECT_EQ(readAlignX(QStringLiteral("right")), 1);
  EXPECT_EQ(readAlignX(QStringLiteral("Right")), 0);
  EXPECT_EQ(readAlignX(1), 0);

  // Unknown names, values that are not text and repeats are dropped, and the names left keep the
  // order in which they first appear. A single known name is read as a list of one.
  const QVariantList mixed{QStringLiteral("shadow"), QStringLiteral("rounded"), QStringLiteral("shadow"),
                           QStringLiteral("glow"), 3};
  EXPECT_EQ(imageStyleList(mixed), (QStringList{"shadow", "rounded"}));
  EXPECT_EQ(imageStyleList(QStringLiteral("border")), QStringList{"border"});
  EXPECT_TRUE(imageStyleList(QStringLiteral("glow")).isEmpty());
  EXPECT_TRUE(imageStyleList(7).isEmpty());
}

TEST(EditorMediaDataUri, DecodesStrictBase64AfterTheComma) {
  EXPECT_EQ(decodeDataUriImage(u"data:image/png;base64,aGVsbG8="), QByteArray("hello"));
  EXPECT_EQ(decodeDataUriImage(u"aGVsbG8="), QByteArray("hello"));  // no comma: the whole text
  EXPECT_FALSE(decodeDataUriImage(u"data:image/png;base64,@@@not base64"));
  // The prefix reader decodes whole groups only as far as asked.
  EXPECT_EQ(decodeDataUriPrefix(u"data:x;base64,aGVsbG8gd29ybGQ=", 3), QByteArray("hel"));
  // Asking for more than the text holds gives the 11 bytes there are, not a failure.
  EXPECT_EQ(decodeDataUriPrefix(u"data:x;base64,aGVsbG8gd29ybGQ=", 100), QByteArray("hello world"));
}

// The width is multiplied by the scale before rounding: 300 x 1.5 = 450 goes up to 512, while an
// exact 512 stays. A width of 0 or less gives 1, not 0.
TEST(EditorMediaDecodeBucket, RoundsUpToMultiplesOf256) {
  EXPECT_EQ(imageDecodeBucket(100, 1.0), 256);
  EXPECT_EQ(imageDecodeBucket(300, 1.5), 512);
  EXPECT_EQ(imageDecodeBucket(512, 1.0), 512);
  EXPECT_EQ(imageDecodeBucket(0, 2.0), 1);
  EXPECT_EQ(imageDecodeBucket(-5, 1.0), 1);
}

// Without a fraction a picture keeps its natural width up to half the column: 300 stays, 1200
// becomes 400. The tall one gets 40, which makes it 400 high at its 1:10 shape. A stored fraction
// ignores the natural size, and with neither the full 800 is used.
TEST(EditorMediaDisplaySize, BlockImages) {
  EXPECT_EQ(blockImageDisplayWidth(std::nullopt, QSizeF(300, 150), 800), 300);
  EXPECT_DOUBLE_EQ(blockImageDisplayWidth(std::nullopt, QSizeF(1200, 600), 800), 400);
  EXPECT_EQ(blockImageDisplayWidth(std::nullopt, QSizeF(100, 1000), 800), 40);
  EXPECT_EQ(blockImageDisplayWidth(0.5, QSizeF(5000, 10), 800), 400);
  EXPECT_EQ(blockImageDisplayWidth(std::nullopt, std::nullopt, 800), 800);
}

// The free space is split by alignment: (800 - 300) / 2 = 250 when centred, 800 - 300 = 500 at the
// right. A quarter turn keeps the width of 300 and swaps the aspect, so the height is 300 x 300 /
// 150 = 600, and the total with a caption is 600 + 4 + 20 = 624. The unsupported row is a
// full-width box 50 high: 50 + 4 + 18 = 72.
TEST(EditorMediaDisplaySize, BlockImageLayoutPlacesPictureAndCaption) {
  struct Case {
    std::optional<double> fraction;
    std::optional<QSizeF> natural;
    int turns;
    int align;
    double caption;
    bool unsupported;
    QRectF picture;
    double total;
  } cases[] = {
      {std::nullopt, QSizeF(300, 150), 0, 0, 0, false, {250, 0, 300, 150}, 150},      // centred
      {std::nullopt, QSizeF(300, 150), 0, -1, 0, false, {0, 0, 300, 150}, 150},       // left
      {std::nullopt, QSizeF(300, 150), 0, 1, 0, false, {500, 0, 300, 150}, 150},      // right
      {std::nullopt, QSizeF(300, 150), 1, -1, 20, false, {0, 0, 300, 600}, 624},      // turned; caption 4 below
      {0.5, QSizeF(1200, 600), 0, 0, 0, false, {200, 0, 400, 200}, 200},
      {0.5, std::nullopt, 0, 0, 0, false, {200, 0, 400, 0}, 0},                       // no size yet: nothing shown
      {std::nullopt, std::nullopt, 0, 0, 18, true, {0, 0, 800, 50}, 72},              // not a picture
  };
  for (const Case& c : cases) {
    const BlockImageLayout l = blockImageLayout(800, c.fraction, c.natural, c.turns, c.align, c.caption, c.unsupported);
    EXPECT_EQ(l.picture, c.picture) << c.turns << " " << c.align;
    EXPECT_DOUBLE_EQ(l.total.height(), c.total);
    EXPECT_DOUBLE_EQ(l.total.width(), 800);
    // A caption of height 0 gets no rectangle and adds no gap to the total.
    EXPECT_EQ(bool(l.caption), c.caption > 0);
    // The caption takes its left edge and width from the picture, not from the column.
    if (l.caption) EXPECT_EQ(*l.caption, QRectF(c.picture.left(), c.picture.bottom() + 4, c.picture.width(), c.caption));
  }
}

TEST(EditorMediaDisplaySize, InlineImagesTable) {
  struct Case {
    std::optional<double> percent;
    std::optional<QSizeF> natural;
    double w, h;
    QSizeF expected;
  };
  // A fraction is taken of the 600 width: 0.001 would be 0.6 and is raised to 5, and 3.0 stops at
  // 600. Without a natural size the result is square. The 20 x 2000 picture is widened to 40 and
  // keeps its shape at 4000 high, so the height of 500 does not cap it.
  const Case cases[] = {
      {0.5, std::nullopt, 600, 500, {300, 300}},
      {0.001, std::nullopt, 600, 500, {5, 5}},
      {3.0, std::nullopt, 600, 500, {600, 600}},
      {std::nullopt, QSizeF(400, 300), 600, 500, {300, 225}},
      {std::nullopt, std::nullopt, 600, 500, {300, 300}},
      {std::nullopt, QSizeF(20, 2000), 600, 500, {40, 4000}},
      {std::nullopt, QSizeF(100, 50), 600, 500, {100, 50}},   // fits in half: natural size
      {std::nullopt, std::nullopt, 0, 0, {200, 200}},         // no layout yet: 400 wide
  };
  for (const Case& c : cases) {
    const QSizeF s = inlineImageDisplaySize(c.percent, c.natural, c.w, c.h);
    EXPECT_DOUBLE_EQ(s.width(), c.expected.width());
    EXPECT_DOUBLE_EQ(s.height(), c.expected.height());
  }
  EXPECT_EQ(captionWidth(std::nullopt, 800), 240);
  EXPECT_EQ(captionWidth(std::nullopt, 100), 80);
  EXPECT_EQ(captionWidth(std::nullopt, 0), 120);
  EXPECT_EQ(captionWidth(300, 800), 300);
  // The handle follows the picture's shape, 300 x 200 / 400 = 150. With no natural size or a false
  // first argument it falls back to the given 22.
  EXPECT_EQ(inlineHandleHeight(true, QSizeF(400, 200), 300, 22), 150);
  EXPECT_EQ(inlineHandleHeight(true, std::nullopt, 300, 22), 22);
  EXPECT_EQ(inlineHandleHeight(false, QSizeF(400, 200), 300, 22), 22);
}

TEST(EditorMediaResizeDrag, MovesTheFractionByTheWidthAndClamps) {
  // The drag distance is taken as a share of the layout width: 80 of 800 is 0.1. The result stays
  // within 0.05 and 1.0, a lower floor than the 0.2 of readWidthPercent.
  EXPECT_DOUBLE_EQ(dragWidthFraction(0.5, 80, 800), 0.6);
  EXPECT_DOUBLE_EQ(dragWidthFraction(0.5, -80, 800), 0.4);
  EXPECT_DOUBLE_EQ(dragWidthFraction(0.5, -5000, 800), 0.05);
  EXPECT_DOUBLE_EQ(dragWidthFraction(0.5, 5000, 800), 1.0);
  EXPECT_DOUBLE_EQ(dragWidthFraction(0.5, 40, 0), 0.6);  // no layout: 400 wide
  // Without a fraction of its own the image starts from its shown width.
  EXPECT_DOUBLE_EQ(inlineWidthFraction(std::nullopt, std::nullopt, 800, 600), 0.5);
  // A width of 200 fits in half of 800 and is shown as it is, so the drag starts at 200 / 800 =
  // 0.25. A stored fraction wins over the natural size.
  EXPECT_DOUBLE_EQ(inlineWidthFraction(std::nullopt, QSizeF(200, 100), 800, 600), 0.25);
  EXPECT_DOUBLE_EQ(inlineWidthFraction(0.7, QSizeF(200, 100), 800, 600), 0.7);
}

TEST(EditorMediaInlineIds, ParseAndClicks) {
  // An id is the block, a # and the offset. An empty block or an offset that is no number makes it
  // invalid.
  const auto id = parseInlineImageId(u"12#3");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->block, "12");
  EXPECT_EQ(id->offset, 3);
  EXPECT_FALSE(parseInlineImageId(u"#3"));
  EXPECT_FALSE(parseInlineImageId(u"12#x"));
  EXPECT_FALSE(parseInlineImageId(u"12"));
  EXPECT_EQ(inlineImageId("7", 4), "7#4");

  // Opposite corners lie on one diagonal and share a cursor, named after the top corner.
  EXPECT_EQ(resizeCursorFor(u"br"), "tl");
  EXPECT_EQ(resizeCursorFor(u"bl"), "tr");
  EXPECT_EQ(resizeCursorFor(u"x"), "default");

  EXPECT_TRUE(isImageDoubleClick("a#1", 1000, "a#1", 1200));
  EXPECT_FALSE(isImageDoubleClick("a#1", 1000, "a#1", 1350));  // exactly 350 ms: no double click
  EXPECT_FALSE(isImageDoubleClick("a#1", 1000, "b#1", 1200));
  EXPECT_FALSE(isImageDoubleClick("a#1", std::nullopt, "a#1", 1200));
}
