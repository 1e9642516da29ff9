// Renders the editor's media for people to look at: images with their styles, the
// handles of a selected image, the link menu and popup, the find bar, the viewer; and
// checks that the link panels and the find bar draw their text and glyphs readably in
// both themes, whatever the desktop's own palette.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/media/find_replace.h"
#include "app/widgets/editor/media/image_viewer.h"
#include "app/widgets/editor/media/link_widgets.h"
#include "media_fixture.h"
#include "support/desktop_palette.h"
#include "support/pixel_contrast.h"
#include "support/screenshot.h"

#include <QToolButton>
#include <optional>

using namespace mediatest;

namespace {

// The width is a fraction (0.28 for 28 percent) and turns are quarter turns, so 1 gives the 90° of
// the first caption. The ref is what the status lookup is asked with; left out, the image has
// none.
InlineImagePlaceholder styled(std::string uri, double width, int turns, std::vector<std::string> styles,
                              std::string caption, std::optional<std::string> ref = std::nullopt) {
  InlineImagePlaceholder i = image(std::move(uri));
  i.widthPercent = width;
  i.rotationTurns = turns;
  i.styles = std::move(styles);
  i.caption = std::move(caption);
  i.ref = std::move(ref);
  return i;
}

// Both tests rely on the order here: block 0 is a plain title, blocks 1 and 2 hold the images, and
// the last block holds the link. Moving the link, or changing the text before it, breaks the caret
// offsets used to hover it.
RichDoc gallery() {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("图片样式：旋转、边框、圆角、阴影和说明文字")));
  RichText row;
  row.append("A ");
  row.appendImage(styled(pngUri(300, 200), 0.28, 1, {"border"}, "旋转 90° 加边框", "synced"));
  row.append("  ");
  row.appendImage(styled(pngUri(300, 200, QColor(0xE8, 0x6B, 0x3B)), 0.32, 0, {"rounded", "shadow"}, "圆角和阴影",
                         "failed"));
  row.append(" B");
  doc.nodes.push_back(DocNode::paragraph(row));
  RichText row2;
  row2.appendImage(styled(pngUri(300, 200, QColor(0x6B, 0x3B, 0xE8)), 0.3, 2, {"rounded", "border"}, ""));
  row2.append("  ");
  // The uri is no data URI, so it carries no picture that could be decoded.
  row2.appendImage(styled("missing", 0.3, 0, {}, "本机没有这张图片"));
  row2.append("  ");
  row2.appendImage(styled("data:image/png;base64,bm90IGFuIGltYWdl", 0.15, 0, {}, ""));
  doc.nodes.push_back(DocNode::paragraph(row2));
  TextStyle link;
  link.link = "https://example.com/docs";
  RichText text("带链接的文字：");
  text.append("示例文档", link);
  text.append("，以及更多文字。");
  doc.nodes.push_back(DocNode::paragraph(text));
  return doc;
}

}  // namespace

// Little is checked by value here: the link menu must be visible and the find bar must reach the
// expected match. The screenshots only have to be written, as judging them is left to people.
TEST(EditorMediaScreens, ImagesHandlesLinkMenuFindBarAndViewer) {
  Editor e(gallery(), QSize(820, 900));
  // The refs are those given in gallery(): one has a server id, one an error text, and any other
  // ref has no status.
  e.media->images()->setStatusLookup([](const QString& ref) -> std::optional<ImageMediaStatus> {
    if (ref == "synced") return ImageMediaStatus{"srv-1", {}};
    if (ref == "failed") return ImageMediaStatus{{}, "网络错误"};
    return std::nullopt;
  });
  // The constructor has already shown the editor without the lookup, so it is painted again here;
  // settle() then waits for decodes that are still running.
  e.widget->viewport()->grab();
  e.settle();
  // Block 1, offset 2: "A " takes offsets 0 and 1 of the first image row, so this is the rotated
  // image with the border.
  e.media->selectImage("1#2");
  e.settle();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_images", *e.widget).isEmpty());

  // The link menu over the link in the last paragraph.
  const QTextBlock last = e.widget->document()->lastBlock();
  QTextCursor c(e.widget->document());
  // The text before the link is 7 characters long, so the link starts at offset 7 and offset 8
  // lies just behind its first character.
  c.setPosition(last.position() + 8);
  QTest::mouseMove(e.widget->viewport(), e.widget->cursorRect(c).center());
  EXPECT_TRUE(e.media->linkMenu()->isVisible());
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_link_menu", *e.widget).isEmpty());

  LinkInputPopup popup("示例文档", "https://example.com/docs");
  popup.adjustSize();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_link_popup", popup).isEmpty());

  // The find bar above an editor with matches, the second one current.
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("查找替换会在每个段落里查找文字。")));
  doc.nodes.push_back(DocNode::paragraph(RichText("第二段也有要查找的文字，查找不跨段落。")));
  Editor f(doc, QSize(820, 200));
  QWidget frame;
  auto* column = new QVBoxLayout(&frame);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new FindReplaceBar(f.widget.get(), &frame);
  column->addWidget(bar);
  f.widget->setParent(&frame);
  column->addWidget(f.widget.get());
  frame.resize(820, 240);
  frame.show();
  bar->queryField()->setText("查找");
  bar->replacementField()->setText("搜索");
  // The query occurs four times, twice in each paragraph. From no current match the two calls go
  // to index 0 and then 1, and Return in the query field steps on to 2.
  bar->find().next();
  bar->find().next();
  QTest::keyClick(bar->queryField(), Qt::Key_Return);
  EXPECT_EQ(bar->find().current(), 2);
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_find_bar", frame).isEmpty());
  // The frame deletes its children when it is destroyed, and it goes before f, whose unique_ptr
  // also owns this widget. Without taking the widget out first it would be deleted twice.
  f.widget->setParent(nullptr);

  QWidget host;
  host.resize(800, 500);
  host.show();
  // The prefix "data:image/png;base64," is 22 characters long; what follows it is the bare base64
  // of the PNG.
  ImageViewer viewer(QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(pngUri(600, 400).substr(22)))),
                     &host);
  viewer.setGeometry(host.rect());
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_viewer", host).isEmpty());
  // The viewer lives on the stack, so closing it must not make Qt delete it.
  viewer.setAttribute(Qt::WA_DeleteOnClose, false);
}

TEST(EditorMediaScreens, LinkPanelsAndFindBarTakeBackgroundAndTextFromTheTheme) {
  using app::widgets::Brightness;
  const struct {
    const char* name;
    Brightness brightness;
    std::optional<QPalette> desktop;  // none: the platform's own (light) palette
  } cases[] = {{"light", Brightness::light, std::nullopt},
               {"dark", Brightness::dark, testutil::breezeDarkPalette()},
               // A light theme chosen while the desktop is dark: nothing may take the
               // desktop's colours either.
               {"light_on_dark_desktop", Brightness::light, testutil::breezeDarkPalette()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testutil::DesktopPalette> desktop;
    // Set before any widget of this round is built, and declared before them so that it also
    // outlives them.
    if (c.desktop) desktop.emplace(*c.desktop);
    Editor e(gallery(), QSize(820, 900));
    app::widgets::setThemeBrightness(e.widget.get(), c.brightness);
    e.widget->viewport()->grab();
    e.settle();
    // Each region needs a contrast of at least 2.2. Where its background is grey, that background
    // must also have a luminance below 0.2 in the dark theme and not in the light one; coloured
    // backgrounds skip this second check. An ASSERT in here leaves only the lambda, so an empty
    // region list fails the test but the remaining panels are still examined.
    auto check = [&](const QString& shot, QWidget& root, const std::vector<testutil::TextRegion>& regions) {
      const QImage image = root.grab().toImage();
      testutil::saveScreenshot(QStringLiteral("%1_%2").arg(shot, QLatin1String(c.name)), QPixmap::fromImage(image));
      ASSERT_FALSE(regions.empty());
      for (const auto& region : regions) {
        const auto measured = testutil::logicalRegionContrast(image, region.rect);
        std::printf("contrast %s %s %-36s %5.2f\n", c.name, qPrintable(shot), qPrintable(region.name),
                    measured.ratio);
        EXPECT_GE(measured.ratio, 2.2) << region.name.toStdString();
        // What is behind it is the theme's surface, not the desktop's.
        if (testutil::isGrey(measured.background))
          EXPECT_EQ(testutil::relativeLuminance(measured.background) < 0.2, c.brightness == Brightness::dark)
              << region.name.toStdString() << " on " << QColor(measured.background).name().toStdString();
      }
    };

    // The link input over the editor: panel, labels, both fields and the buttons.
    auto* popup = new LinkInputPopup("示例文档", "https://example.com/docs", e.widget.get());
    popup->popupAt(e.widget.get());
    QCoreApplication::processEvents();
    check(QStringLiteral("link_input"), *popup, testutil::textRegions(popup));
    // As a child of the editor the popup would otherwise live on until the end of the round, while
    // the link menu is being tested.
    delete popup;

    // The link menu: its four glyphs against its own panel.
    const QTextBlock last = e.widget->document()->lastBlock();
    QTextCursor cursor(e.widget->document());
    cursor.setPosition(last.position() + 8);
    // The pointer may still rest where the previous round left it, on the link; going to the
    // corner first makes the next move a real one.
    QTest::mouseMove(e.widget->viewport(), QPoint(2, 2));
    QTest::mouseMove(e.widget->viewport(), e.widget->cursorRect(cursor).center());
    LinkHoverMenu* menu = e.media->linkMenu();
    ASSERT_TRUE(menu->isVisible());
    std::vector<testutil::TextRegion> glyphs;
    // The geometry is relative to the menu, which is also what check() grabs. Cutting 4 pixels off
    // each side keeps the button's edge out of the measurement.
    for (int i = 0; i < 4; ++i) glyphs.push_back({menu->button(i)->toolTip(), menu->button(i)->geometry().adjusted(4, 4, -4, -4)});
    check(QStringLiteral("link_menu"), *menu, glyphs);

    // The find bar with a query and its counter.
    QWidget frame;
    // The frame is a window of its own and not a child of the editor, so the brightness set on the
    // editor does not reach it.
    app::widgets::setThemeBrightness(&frame, c.brightness);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new FindReplaceBar(e.widget.get(), &frame);
    column->addWidget(bar);
    frame.resize(820, 40);
    frame.show();
    // The query occurs once in the gallery, in the link's label, so the counter has a match to
    // count.
    bar->queryField()->setText("示例");
    check(QStringLiteral("find_bar"), *bar, testutil::textRegions(bar));
  }
}
