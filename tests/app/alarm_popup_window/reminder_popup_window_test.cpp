// The pop-up's content widget: what its controls send, its texts (user titles as
// plain text), and screenshots of the plain, muted, snooze-menu, countdown and
// detail states in light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>
#include <QTextEdit>
#include <QToolButton>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QTextBlock>

#include "app/modules/alarm/popup_window/reminder_popup_window.h"
#include "app/platform/desktop/animation_switch.h"
#include "app/widgets/controls/theme_fade.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/code_block_layout.h"
#include "app/widgets/editor/media/inline_image_object.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/fake_motion_source.h"
#include "support/png_bytes.h"
#include "support/pool_gate.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::alarm;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// One message from the pop-up: the action name and its arguments, such as the minutes of a snooze
// or the data of an image to save.
struct Sent {
  QString action;
  EncodableMap extra;
};

// The white diagonal gives the picture a direction, so a turn can be seen in a screenshot. The
// painter is ended before the image is encoded, because painting must be finished when the pixels
// are read.
QString pngDataUri(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(QPen(Qt::white, 6));
  p.drawLine(0, 0, w, h);
  p.end();
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(toPngBytes(image).toBase64());
}

// Noise does not compress: a 400 x 400 picture is about 480 KB of PNG, 640 KB as a data URI.
QString noisePng(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  // The fixed seed makes the same picture, and so nearly the same data size, on each run.
  quint32 seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The multiplication wraps at 32 bits by design. The low bits of such a generator repeat
      // after short periods, so the shift drops the lowest 8 and leaves 24 bits, one byte for each
      // colour channel.
      seed = seed * 1664525u + 1013904223u;
      image.setPixel(x, y, seed >> 8);
    }
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(toPngBytes(image).toBase64());
}

// One flat colour without a line, so that boxOf() can measure the drawn picture. It also
// compresses well, which keeps a detail holding it far below the size that is read on a worker.
QString solidPng(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(toPngBytes(image).toBase64());
}

// A 1000 x 500 JPEG whose first segment (APP1) holds the frame header of a 160 x 120
// thumbnail, where a scan that does not skip segments meets it first.
QString jpegWithThumbnailFrame() {
  // The picture would show as 260 x 130. If the thumbnail's 160 x 120 were taken for the real
  // size, the result would differ, so the size test can tell which header was used.
  QImage image(1000, 500, QImage::Format_RGB32);
  image.fill(QColor(0x3B6EE8));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  const QByteArray thumbnailFrame = QByteArray::fromHex("ffc000110800780" "0a003012200021101031101");
  QByteArray app1 = QByteArray::fromHex("ffe1");
  // A JPEG segment length counts its own two bytes but not the marker: 2 + 6 for the Exif tag + 19
  // for the frame makes 27, written high byte first. A wrong length would send a segment-skipping
  // reader to the wrong place.
  const int length = 2 + 6 + thumbnailFrame.size();
  // The tag's length is given explicitly because it ends in two zero bytes, at which a plain C
  // string would stop.
  app1.append(char(length >> 8)).append(char(length & 0xFF)).append("Exif\0\0", 6).append(thumbnailFrame);
  // Offset 2 is right after the start-of-image marker, so this segment comes before those the
  // encoder wrote.
  jpeg.insert(2, app1);
  return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

// The document positions of the detail's inline images, in order.
QList<int> imagePositions(const QTextDocument& doc) {
  // An image takes one position in the document. Neighbours with the same format can share one
  // fragment, so each position in a fragment's length is listed, not just its start.
  QList<int> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().objectType() == app::widgets::editor::imageObjectType)
        for (int i = 0; i < it.fragment().length(); ++i) out << it.fragment().position() + i;
  return out;
}

QTextCharFormat formatAt(const QTextDocument& doc, int position) {
  // The cursor needs a non-const document but only reads here. QTextCursor::charFormat() describes
  // the character before the cursor, so the cursor ends at position + 1 to get the one at
  // position. The position must therefore not be the last in the document.
  QTextCursor c(const_cast<QTextDocument*>(&doc));
  c.setPosition(position);
  c.setPosition(position + 1, QTextCursor::KeepAnchor);
  return c.charFormat();
}

// The bounding box of the pixels of one colour.
QRect boxOf(const QImage& image, QRgb color) {
  // Alpha is ignored and the colour must match exactly, so blended edge pixels do not count and
  // callers allow a small tolerance. The result is an empty rectangle when the colour is absent.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
  return box;
}

// One delta with a heading, inline formats, a list, a quote, a rule, a code block and two
// pictures, the second turned. The pictures stand at the end, so a window of normal size has to be
// scrolled to show them.
QString richDetail() {
  const QString image = pngDataUri(220, 120, QColor(0x3B6EE8));
  const QString tall = pngDataUri(300, 900, QColor(0xE8863C));
  return QStringLiteral(R"([{"insert":"本周安排"},{"insert":"\n","attributes":{"header":1}},)"
                        R"({"insert":"整理周报，"},{"insert":"加粗部分","attributes":{"bold":true}},{"insert":"和"},)"
                        R"({"insert":"inline_code","attributes":{"code":true}},{"insert":"写完再提交。\n"},)"
                        R"({"insert":"第一项"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                        R"({"insert":"第二项"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                        R"({"insert":"引用的一句话"},{"insert":"\n","attributes":{"blockquote":true}},)"
                        R"({"insert":{"horizontal_rule":true}},)"
                        R"({"insert":"int main() {"},{"insert":"\n","attributes":{"code-block":true}},)"
                        R"({"insert":"  return 0;"},{"insert":"\n","attributes":{"code-block":true}},)"
                        R"({"insert":"}"},{"insert":"\n","attributes":{"code-block":true}},)"
                        R"({"insert":{"image":"%1","style":["rounded"],"caption":"圆角图片"}},{"insert":" "},)"
                        R"({"insert":{"image":"%2","rotation":1,"caption":"转了一下"}},{"insert":"\n"}])")
      .arg(image, tall);
}

// A complete, ordinary reminder with an empty detail, so that each test names only what it
// changes.
PopupContent content(EncodableMap extra = {}) {
  EncodableMap map{{EncodableValue("windowId"), EncodableValue(int64_t(3))},
                   {EncodableValue("title"), EncodableValue("提交周报")},
                   {EncodableValue("icon"), EncodableValue("📝")},
                   {EncodableValue("priority"), EncodableValue(3)},
                   {EncodableValue("priorityText"), EncodableValue("高")},
                   {EncodableValue("categoryName"), EncodableValue("工作")},
                   {EncodableValue("groupName"), EncodableValue("周报")},
                   {EncodableValue("cycleText"), EncodableValue("每周五")},
                   {EncodableValue("triggerText"), EncodableValue("17:30")},
                   {EncodableValue("advanceText"), EncodableValue("提前10分钟")},
                   {EncodableValue("detailDelta"), EncodableValue("[]")}};
  // An extra replaces the default under the same key. To blank a default, pass an empty text: a
  // key cannot be removed this way.
  for (auto& [k, v] : extra) map[k] = v;
  return PopupContent::fromPayload(EncodableValue(map));
}

// The pop-up reports through two callbacks, which are recorded here. They capture the fixture, so
// a window must not outlive it; the windows made in the test bodies are locals and go first.
class PopupWindowTest : public testing::Test {
 protected:
  // Showing the window and running the events lets the layout finish, so positions and sizes can
  // be read as soon as this returns. The size is the pop-up's uncapped 600 x 600.
  std::unique_ptr<ReminderPopupWindow> make(PopupContent c, bool dark = false) {
    auto w = std::make_unique<ReminderPopupWindow>(
        std::move(c), dark, [this](const QString& a, const EncodableMap& e) { sent.push_back({a, e}); },
        [this] { ++drags; });
    w->resize(600, 600);
    w->show();
    QApplication::processEvents();
    return w;
  }
  QStringList actions() const {
    QStringList out;
    for (const auto& s : sent) out << s.action;
    return out;
  }
  template <class T>
  static T* find(QWidget& w, const char* name) {
    // Looks a control up by object name and type and gives null when either does not match.
    // Renaming a control in the pop-up therefore breaks these tests, often at the first use of the
    // pointer.
    return w.findChild<T*>(QString::fromLatin1(name));
  }
  std::vector<Sent> sent;
  int drags = 0;
};

// The mute button's text names what the next press does, so it reads "取消静音" while muted. Pressing
// edit also mutes the window, but sends only "edit": a separate "mute" would show up as a fifth
// action in the list.
TEST_F(PopupWindowTest, ButtonsSendTheirActions) {
  auto w = make(content());
  auto* primary = find<QPushButton>(*w, "primary");
  auto* mute = find<QPushButton>(*w, "mute");
  EXPECT_EQ(primary->text(), "完成");
  EXPECT_EQ(mute->text(), "静音");
  mute->click();
  EXPECT_EQ(mute->text(), "取消静音");
  mute->click();
  EXPECT_EQ(mute->text(), "静音");
  find<QPushButton>(*w, "edit")->click();
  EXPECT_EQ(mute->text(), "取消静音");
  primary->click();
  EXPECT_EQ(actions(), (QStringList{"mute", "unmute", "edit", "complete"}));

  w->setMuted(false);  // the main engine restores it after a cancelled edit
  EXPECT_EQ(mute->text(), "静音");
}

TEST_F(PopupWindowTest, SnoozeMenuFollowsTheOffer) {
  EncodableMap offer{{EncodableValue("5"), EncodableValue(true)}, {EncodableValue("10"), EncodableValue(false)}};
  auto w = make(content({{EncodableValue("canSnooze"), EncodableValue(offer)}}));
  auto* snooze = find<QToolButton>(*w, "snooze");
  EXPECT_TRUE(snooze->isEnabled());
  // Durations that are not offered stay in the menu as disabled entries, so the index stands for a
  // fixed duration: 0 is 5 minutes, 1 is 10 and 4 is 60.
  const QList<QAction*> entries = w->snoozeMenu()->actions();
  ASSERT_EQ(entries.size(), 5);
  EXPECT_EQ(entries[0]->text(), "5 分钟");
  EXPECT_TRUE(entries[0]->isEnabled());
  EXPECT_FALSE(entries[1]->isEnabled());
  EXPECT_TRUE(entries[4]->isEnabled());  // not named: offered
  // Triggering the action takes the path of a chosen entry without opening the menu. The minutes
  // go out as the integer 5, although the offer used text keys.
  entries[0]->trigger();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].action, "snooze");
  EXPECT_EQ(sent[0].extra.at(EncodableValue("minutes")), EncodableValue(5));

  // With nothing left to choose the button itself is disabled, so no menu full of dead entries can
  // be opened.
  EncodableMap none;
  for (const char* m : {"5", "10", "20", "30", "60"}) none[EncodableValue(m)] = EncodableValue(false);
  auto closed = make(content({{EncodableValue("canSnooze"), EncodableValue(none)}}));
  EXPECT_FALSE(find<QToolButton>(*closed, "snooze")->isEnabled());
}

// Follows the system action from the automatic start through pause and resume to the press that
// carries it out. The pop-up's real timer runs here, so the expectations compare states and never
// a fixed number of seconds.
TEST_F(PopupWindowTest, ShutdownCountdownFiresOnceAndDisablesTheButton) {
  auto w = make(content({{EncodableValue("sysAction"), EncodableValue("shutdown")},
                         {EncodableValue("shutdownText"), EncodableValue("即将关机")}}));
  auto* primary = find<QPushButton>(*w, "primary");
  // The seconds left, counted by a real timer: a loaded machine may have passed a tick
  // while the window was shown.
  auto shownSeconds = [&] { return QStringLiteral("立即关机 %1").arg(w->countdown().remaining()); };
  // Only the range is certain: the count starts at 60 and may already have dropped.
  EXPECT_GT(w->countdown().remaining(), 0);
  EXPECT_LE(w->countdown().remaining(), 60);
  EXPECT_EQ(primary->text(), shownSeconds());
  EXPECT_TRUE(w->countdownTimer().isActive());
  EXPECT_EQ(find<QLabel>(*w, "shutdownText")->text(), "即将关机");
  find<QPushButton>(*w, "edit")->click();  // pauses
  EXPECT_FALSE(w->countdownTimer().isActive());
  w->resumeCountdown();
  EXPECT_TRUE(w->countdownTimer().isActive());
  // The first click sends the action at once, without waiting for the count. The second must add
  // nothing, since a system action sent twice would be carried out twice.
  primary->click();
  primary->click();
  EXPECT_EQ(actions(), (QStringList{"edit", "executeSystem"}));
  EXPECT_FALSE(primary->isEnabled());
  EXPECT_FALSE(w->countdownTimer().isActive());
  // A resume that arrives after the action was sent must not start the timer again.
  w->resumeCountdown();
  EXPECT_FALSE(w->countdownTimer().isActive());
}

// QLabel detects rich text by default, so a title with tags would be rendered as markup unless the
// format is set to plain. The tags must appear as typed. The detail is not valid JSON on purpose:
// the window must still be built.
TEST_F(PopupWindowTest, UserTextsArePlainAndLongTitlesAreCut) {
  const QString html = QStringLiteral("<b>粗</b><img src=x onerror=1>") + QString(10000, QChar(u'长'));
  auto w = make(content({{EncodableValue("title"), EncodableValue(html.toStdString())},
                         {EncodableValue("detailDelta"), EncodableValue("not json at all")}}));
  auto* title = find<QLabel>(*w, "title");
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_TRUE(title->text().startsWith("<b>粗</b>"));
  // One line break at most means two lines at most. The 200 is a loose bound that shows the 10000
  // characters were cut, and U+2026 is the ellipsis that marks the cut.
  EXPECT_LE(title->text().count('\n'), 1);
  EXPECT_LT(title->text().size(), 200);
  EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
}

TEST_F(PopupWindowTest, DragStartsBeyondFivePixels) {
  auto w = make(content());
  QWidget* bar = find<QWidget>(*w, "titleBar");
  // Sends press and move events straight to the title bar, with both local and global positions
  // filled in as a real event would have them.
  auto press = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
  };
  press(QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton);
  press(QEvent::MouseMove, {54, 20}, Qt::LeftButton);
  EXPECT_EQ(drags, 0);
  // The distances are taken from the press at x = 50: 54 is 4 away and does nothing, 60 is 10 away
  // and starts the drag, and 90 belongs to the same press, so the count stays at 1.
  press(QEvent::MouseMove, {60, 20}, Qt::LeftButton);
  press(QEvent::MouseMove, {90, 20}, Qt::LeftButton);
  EXPECT_EQ(drags, 1);
}

// Checks the laid-out size of one image per case. 1000 x 500 in the 260 x 210 box is limited by
// its width: 0.26 gives 260 x 130. The turn is applied after the fit, so a turned picture becomes
// 130 x 260 and may be higher than the box. Where stored natural sizes exist they win over the
// picture's real ones, and 100 x 80 then needs no scaling.
TEST_F(PopupWindowTest, DetailImagesFollowTheReminderSizes) {
  const QString wide = solidPng(1000, 500, QColor(0x3B6EE8));
  struct Case {
    const char* name;
    QString insert;  // the image object's JSON
    QSizeF picture;
    bool placeholder;
  };
  const Case cases[] = {
      {"wide picture fitted into 260 x 210", QStringLiteral(R"({"image":"%1"})").arg(wide), {260, 130}, false},
      {"a quarter turn swaps the sides", QStringLiteral(R"({"image":"%1","rotation":1})").arg(wide), {130, 260}, false},
      {"three quarter turns", QStringLiteral(R"({"image":"%1","rotation":3})").arg(wide), {130, 260}, false},
      {"width fraction of 520", QStringLiteral(R"({"image":"%1","width":0.001})").arg(wide), {5, 2.5}, false},
      {"stored natural size wins", QStringLiteral(R"({"image":"%1","nw":100,"nh":80})").arg(wide), {100, 80}, false},
      {"jpeg: the decoder corrects the header scan", QStringLiteral(R"({"image":"%1"})").arg(jpegWithThumbnailFrame()),
       {260, 130}, false},
      {"data that does not decode", QStringLiteral(R"({"image":"data:image/png;base64,AAAA"})"), {20, 20}, true},
      {"no data URI", QStringLiteral(R"({"image":""})"), {20, 20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text on both sides puts the image in the middle of a line, as a single object at position 1.
    const QString delta = QStringLiteral(R"([{"insert":"前"},{"insert":%1},{"insert":"后\n"}])").arg(c.insert);
    auto w = make(content({{EncodableValue("detailDelta"), EncodableValue(delta.toStdString())}}));
    w->grab();  // paints, which starts the decodes
    // Must follow the painting and come before the geometry is read: until the decodes are done, a
    // size can still rest on the header alone.
    w->detailImages()->waitForDecodes();
    const QTextDocument& doc = *w->detail()->document();
    const QList<int> at = imagePositions(doc);
    ASSERT_EQ(at.size(), 1);
    const auto view = app::widgets::editor::InlineImageView::of(doc, formatAt(doc, at[0]));
    const app::widgets::editor::InlineImageObject::Geometry g = w->detailImages()->geometryOf(view);
    // The whole geometry is judged by two values: the picture's size, 20 x 20 for a placeholder,
    // and the flag that marks it as missing.
    EXPECT_EQ(g.picture, c.picture);
    EXPECT_EQ(g.missing, c.placeholder);
  }
}

// Measures the pixels on the screen, where the test above reads only the computed geometry. The
// flat blue is the ruler: it must not occur elsewhere in the detail, or the box would grow.
TEST_F(PopupWindowTest, DetailImageIsDrawnTurnedRoundedAndCaptioned) {
  const QRgb blue = qRgb(0x3B, 0x6E, 0xE8);
  const QString delta = QStringLiteral(R"([{"insert":{"image":"%1","rotation":1,"style":["rounded"],"caption":"示意图"}},{"insert":"\n"}])")
                            .arg(solidPng(1000, 500, QColor(blue)));
  auto w = make(content({{EncodableValue("detailDelta"), EncodableValue(delta.toStdString())}}));
  // The first grab only starts the decoding. The picture is measured in the second grab, taken
  // after the wait.
  w->grab();
  w->detailImages()->waitForDecodes();
  const QImage shot = w->detail()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect box = boxOf(shot, blue);
  ASSERT_FALSE(box.isEmpty());
  // Turned: 130 wide and 260 high.
  EXPECT_NEAR(box.width(), 130, 2);
  // Two pixels of tolerance cover the smoothed edges, whose blended colours boxOf() does not
  // count.
  EXPECT_NEAR(box.height(), 260, 2);
  // Rounded corners: the corner pixel is the page, the middle of the edge is the picture.
  EXPECT_NE(shot.pixel(box.topLeft()) & 0xFFFFFF, blue & 0xFFFFFF);
  EXPECT_EQ(shot.pixel(box.left(), box.center().y()) & 0xFFFFFF, blue & 0xFFFFFF);
  // The caption line under the picture has ink, within the picture's width.
  bool ink = false;
  // The page colour is sampled beside the caption, 20 px right of the picture, and not assumed, so
  // the check does not depend on the theme.
  const QRgb page = shot.pixel(box.right() + 20, box.bottom() + 10) & 0xFFFFFF;
  // Searches the strip from 4 to 23 px below the picture and stops at the bottom of the shot,
  // because reading a pixel outside the image is not valid.
  for (int y = box.bottom() + 4; y < std::min(shot.height(), box.bottom() + 24); ++y)
    for (int x = box.left(); x <= box.right(); ++x) ink = ink || (shot.pixel(x, y) & 0xFFFFFF) != page;
  EXPECT_TRUE(ink);
}

// The pop-up adds its own margins to the document, and both a finished load and a theme change
// restyle it. Each case therefore checks the margins twice, before and after the switch to dark.
// The picture sits inside the body paragraph, so the blocks are in the same order in both cases:
// heading, paragraph, list item, code line.
TEST_F(PopupWindowTest, DetailKeepsTheReaderSpacingAcrossThemeChanges) {
  struct Case {
    const char* name;
    QString inParagraph;  // inserts in the body paragraph
    bool large;           // read on a worker: shown once the load has finished
  };
  const Case cases[] = {
      {"small detail", QString(), false},
      {"large detail with a picture",
       QStringLiteral(R"({"insert":{"image":"%1","caption":"大图"}},)").arg(noisePng(400, 400)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString delta = QStringLiteral(
        R"([{"insert":"标题"},{"insert":"\n","attributes":{"header":1}},{"insert":"正文"},%1{"insert":"\n"},)"
        R"({"insert":"第一项"},{"insert":"\n","attributes":{"list":"bullet"}},)"
        R"({"insert":"int a;"},{"insert":"\n","attributes":{"code-block":true}}])").arg(c.inParagraph);
    // Makes sure that each case really takes its intended path. The limit is 262144 characters and
    // the noise picture alone gives about 640000; if it ever shrank below the limit, the worker
    // path would go untested without a sign.
    ASSERT_EQ(delta.size() > 256 * 1024, c.large);
    auto w = make(content({{EncodableValue("detailDelta"), EncodableValue(delta.toStdString())}}));
    // A small detail is there from the start; a large one after its load.
    if (!c.large) EXPECT_FALSE(w->detail()->isLoading());
    // Returns at once for the small detail. The large one needs the event loop to run until the
    // worker's result has been put in.
    ASSERT_TRUE(testutil::waitUntil([&] { return !w->detail()->isLoading(); }));
    testutil::drainEvents();  // what the editor does after the load and the restyle has run
    EXPECT_EQ(w->detail()->document()->begin().text(), QStringLiteral("标题"));
    if (c.large) {
      // The picture is laid out by the pop-up's own image handler, at the pop-up's size.
      const QTextDocument& doc = *w->detail()->document();
      const QList<int> at = imagePositions(doc);
      ASSERT_EQ(at.size(), 1);
      const auto view = app::widgets::editor::InlineImageView::of(doc, formatAt(doc, at[0]));
      const app::widgets::editor::InlineImageObject::Geometry g = w->detailImages()->geometryOf(view);
      // A square of 400 is limited by the height of the 260 x 210 box: 210 / 400 is 0.525, so both
      // sides become 210.
      EXPECT_EQ(g.picture, QSizeF(210, 210));
      EXPECT_FALSE(g.missing);
      // The document must be higher than the picture alone, which shows that the layout reserved
      // room for it.
      EXPECT_GT(w->detail()->document()->documentLayout()->documentSize().height(), 210);
    }
    // Walks the first four blocks in order, so a change to the delta above has to be matched here.
    // The label tells which of the two runs failed.
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      const QTextDocument& doc = *w->detail()->document();
      const QTextBlock heading = doc.begin();
      EXPECT_EQ(heading.blockFormat().topMargin(), 40);  // a heading keeps its space, also first
      EXPECT_GE(doc.documentLayout()->blockBoundingRect(heading).top(), 40);  // and is drawn with it
      const QTextBlock paragraph = heading.next();
      EXPECT_EQ(paragraph.blockFormat().leftMargin(), 12);
      EXPECT_EQ(paragraph.blockFormat().rightMargin(), 12);
      const QTextBlock item = paragraph.next();
      EXPECT_EQ(item.blockFormat().rightMargin(), 12);
      EXPECT_GT(item.blockFormat().leftMargin(), 12);  // its marker column stays
      EXPECT_TRUE(app::widgets::editor::isCodeLine(item.next()));
      // Margins and colours are set by the pop-up and not by the reader, so they must leave
      // nothing on the undo stack.
      EXPECT_FALSE(w->detail()->document()->isUndoAvailable());
    };
    check("light");
    // Kept to be compared exactly after the switch. The check above only asks for more than 12,
    // which would also pass if each restyle added the margin once more.
    const qreal itemLeft = w->detail()->document()->begin().next().next().blockFormat().leftMargin();
    w->setDark(true);
    QApplication::processEvents();
    EXPECT_TRUE(w->detail()->looksDark());  // the editor restyled the document
    check("after switching to dark");
    EXPECT_EQ(w->detail()->document()->begin().next().next().blockFormat().leftMargin(), itemLeft);
    // The code line's text is drawn light on the dark frame.
    const QTextBlock code = w->detail()->document()->lastBlock();
    ASSERT_TRUE(app::widgets::editor::isCodeLine(code));
    w->detail()->verticalScrollBar()->setValue(w->detail()->verticalScrollBar()->maximum());  // the picture may push it down
    // The layout gives document coordinates and the shot shows the viewport, so the line is moved
    // up by the scroll offset.
    const QRectF line = w->detail()->document()->documentLayout()->blockBoundingRect(code).translated(
        0, -w->detail()->verticalScrollBar()->value());
    const QImage shot = w->detail()->viewport()->grab().toImage();
    // Counts the light pixels in the rows of the code line. On a dark frame these come from the
    // text; ten is a low bar that dark text would still miss. The test for y >= 0 stands before
    // the pixel read, so rows scrolled off the top are skipped.
    int light = 0;
    for (int y = int(line.top()); y < int(line.bottom()) && y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) light += y >= 0 && QColor(shot.pixel(x, y)).lightness() > 160;
    EXPECT_GT(light, 10);
  }
}

// The window is destroyed while the reading of its detail is still waiting in the thread pool.
// There is nothing to compare at the end: the test passes when the late result arrives without
// touching the destroyed widget.
TEST_F(PopupWindowTest, ClosingDuringTheLoadOfALargeDetail) {
  const QString delta =
      QStringLiteral(R"([{"insert":"前"},{"insert":{"image":"%1"}},{"insert":"后\n"}])").arg(noisePng(400, 400));
  ASSERT_GT(delta.size(), 256 * 1024);
  auto gate = std::make_unique<PoolGate>();  // the reading waits, so the load is certainly pending
  auto w = make(content({{EncodableValue("detailDelta"), EncodableValue(delta.toStdString())}}));
  // While the load is pending the document is empty, and painting it in that state must work too.
  EXPECT_TRUE(w->detail()->isLoading());
  EXPECT_TRUE(w->detail()->document()->toPlainText().isEmpty());
  w->grab();
  // The order matters: the window goes first, then the gate opens. The other way round the reading
  // could finish in time and the case would not be tested.
  w.reset();
  gate->release();
  // Waits until the worker has finished, so that its result is already queued when the events are
  // drained.
  QThreadPool::globalInstance()->waitForDone();
  testutil::drainEvents();  // the finished reading finds no pop-up and changes nothing
}

TEST_F(PopupWindowTest, FollowsTheDesktopLightOrDarkMode) {
  // As in the window engine, the pop-up lies in the engine's view.
  QWidget view;
  // The view is the parent and would delete the pop-up, but only after the animation switch
  // declared further down is gone. That is why the test deletes it by hand at the end, which also
  // takes it off the view's list of children.
  auto w = new ReminderPopupWindow(content({{EncodableValue("sysAction"), EncodableValue("shutdown")}}), false,
                                   [](const QString&, const EncodableMap&) {}, [] {}, &view);
  view.resize(600, 600);
  view.show();
  QApplication::processEvents();
  auto* title = find<QLabel>(*w, "title");
  auto* primary = find<QPushButton>(*w, "primary");
  ASSERT_FALSE(w->dark());
  // Kept to show that the way back restores exactly the same style and not just some light one.
  const QString lightTitle = title->styleSheet();
  EXPECT_TRUE(primary->styleSheet().contains("#E5484D"));
  // The change is cross-faded while the desktop's animations are on.
  testutil::FakeMotionDesktop desktop{true, {}};
  app::platform::AnimationSwitch motion(desktop.source());
  w->setAnimations(&motion);
  // Counts how often the fade's clock starts to run. An instant change leaves the number as it
  // was, which tells the two kinds of change apart.
  int fades = 0;
  QObject::connect(&w->themeFade()->clock(), &QAbstractAnimation::stateChanged, w,
                   [&](QAbstractAnimation::State now) { fades += now == QAbstractAnimation::Running; });
  // The palette belongs to the whole application and so to the tests that run after this one. It
  // has to be put back before the test ends.
  const QPalette original = QApplication::palette();
  QPalette dark = original;
  // Only the window colour is changed, and that alone must be enough for the pop-up to count the
  // desktop as dark.
  dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
  QApplication::setPalette(dark);
  QApplication::processEvents();
  EXPECT_EQ(fades, 1);
  EXPECT_TRUE(w->dark());
  EXPECT_NE(title->styleSheet(), lightTitle);
  EXPECT_TRUE(primary->styleSheet().contains("#F2555A"));
  EXPECT_TRUE(w->styleSheet().contains("#ff1e1e21"));
  // The countdown goes on as it was.
  EXPECT_TRUE(w->countdownTimer().isActive());
  EXPECT_EQ(primary->text(), QStringLiteral("立即关机 %1").arg(w->countdown().remaining()));
  // With the desktop's animations off the way back is instant.
  desktop.report(false);
  // The animations were reported off before this palette change. In the other order the change
  // back would be faded too and the count would reach 2.
  QApplication::setPalette(original);
  QApplication::processEvents();
  EXPECT_EQ(fades, 1);
  EXPECT_FALSE(w->themeFade()->fading());
  EXPECT_FALSE(w->dark());
  EXPECT_EQ(title->styleSheet(), lightTitle);
  delete w;  // before the switch it follows
}

// The detail's right-click menus, with the menu answered by the test.
TEST_F(PopupWindowTest, DetailSecondaryClickMenus) {
  // Small enough to fit unscaled, so there is text close by on both sides of the image in the same
  // line.
  const QString image = solidPng(40, 30, QColor(0x3B6EE8));
  const QString delta = QStringLiteral(R"([{"insert":"图前"},{"insert":{"image":"%1","caption":"截图"}},{"insert":"图后\n"},)"
                                       R"({"insert":"第二段\n"},{"insert":{"horizontal_rule":true}},{"insert":"末段\n"}])")
                            .arg(image);
  auto w = make(content({{EncodableValue("detailDelta"), EncodableValue(delta.toStdString())}}));
  QStringList shown;
  bool choose = true;
  // Stands in for opening the menu, which would wait for a user. It records the entries, joined by
  // a bar, and answers with the first one as if it had been clicked.
  w->setMenuOpener([&](QMenu& menu, const QPoint&) -> QAction* {
    QStringList entries;
    for (QAction* a : menu.actions()) entries << a->text();
    shown << entries.join('|');
    return choose ? menu.actions().value(0) : nullptr;
  });
  auto* editor = w->detail();
  QTextDocument& doc = *editor->document();
  // Turns a document position into a point in the viewport. The point lies one pixel right of the
  // caret line, so the click falls to the right of that offset.
  auto pointAt = [&](int position) {
    QTextCursor c(&doc);
    c.setPosition(position);
    return editor->cursorRect(c).center() + QPoint(1, 0);
  };
  // The fallback of -1 makes a missing image fail at the next check instead of sending the clicks
  // to a wrong place.
  const int imageAt = imagePositions(doc).value(0, -1);
  ASSERT_GE(imageAt, 0);

  // Just after the image (offset o with the image at o - 1): the image menu.
  w->detailSecondaryClick(pointAt(imageAt + 1));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], "另存为…");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].action, "saveImage");
  EXPECT_EQ(sent[0].extra.at(EncodableValue("dataUri")), EncodableValue(image.toStdString()));
  // The suggested file name is the caption with an ending that fits the image's type, and the data
  // goes out as the unchanged URI from the delta.
  EXPECT_EQ(sent[0].extra.at(EncodableValue("name")), EncodableValue("截图.png"));

  // Far from the image without a selection: "复制" copies the clicked block only.
  const QTextBlock second = doc.begin().next();
  w->detailSecondaryClick(pointAt(second.position() + 1));
  EXPECT_EQ(shown.last(), "复制");
  EXPECT_EQ(QApplication::clipboard()->text(), "第二段");
  // Emptied so that the next check can pass only through a new copy and not through text left over
  // from this one.
  QApplication::clipboard()->clear();
  const QTextBlock first = doc.begin();
  // A block's length includes its separator, so length - 1 is the end of the text. Here the first
  // two characters are at 0 and 1, the image at 2, the next two at 3 and 4, and the click at 5.
  // That is two characters past the image, so the text menu opens. The image is copied as U+FFFC.
  w->detailSecondaryClick(pointAt(first.position() + first.length() - 1));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("图前") + QChar(0xFFFC) + QStringLiteral("图后"));

  // With a selection over two blocks: the selection.
  QTextCursor selection(&doc);
  // Starts at offset 3, just after the image, and runs two characters into the second block.
  selection.setPosition(first.position() + first.length() - 3);
  selection.setPosition(second.position() + 2, QTextCursor::KeepAnchor);
  editor->setTextCursor(selection);
  w->detailSecondaryClick(pointAt(second.position() + 1));
  // Qt separates the blocks of a selection with U+2029, but the clipboard must hold an ordinary
  // line break.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("图后\n第二"));

  // A rule has no menu.
  QTextBlock rule = second.next();
  // Makes sure the block really is the rule. Otherwise the missing menu below could have another
  // cause.
  ASSERT_EQ(app::widgets::editor::nodeOf(rule.blockFormat()).kind, app::richdoc::NodeKind::horizontalRule);
  const int before = int(shown.size());
  w->detailSecondaryClick(editor->cursorRect(QTextCursor(rule)).center());
  EXPECT_EQ(shown.size(), before);
  EXPECT_EQ(sent.size(), 1u);
}

// The code block's header is drawn and not made of widgets, so its buttons are pressed through
// mouse events at the places that geometry() gives. The document has a block of two lines, a
// paragraph, and a last block with nothing after it.
TEST_F(PopupWindowTest, CodeBlockHeaderCopiesAndCollapses) {
  const QString delta = QStringLiteral(
      R"([{"insert":"int a;"},{"insert":"\n","attributes":{"code-block":true}},)"
      R"({"insert":"int b;"},{"insert":"\n","attributes":{"code-block":true}},)"
      R"({"insert":"之后的段落\n"},)"
      R"({"insert":"last();"},{"insert":"\n","attributes":{"code-block":true}}])");
  auto w = make(content({{EncodableValue("detailDelta"), EncodableValue(delta.toStdString())}}));
  auto* editor = w->detail();
  QTextDocument& doc = *editor->document();
  auto* frames = editor->codeBlocks();
  QPoint menuAt;
  QStringList shown;
  // Notes where the menu is to open and which entry comes first, then chooses that entry.
  w->setMenuOpener([&](QMenu& menu, const QPoint& at) -> QAction* {
    menuAt = at;
    shown << menu.actions().value(0)->text();
    return menu.actions().value(0);
  });
  // Takes a point in document coordinates and subtracts the scroll offset to reach the viewport.
  // Press and release are both sent, as for a real click, so the editor is not left with a button
  // held down.
  auto press = [&](QPointF docPoint) {
    const QPointF at = docPoint - QPointF(0, editor->verticalScrollBar()->value());
    QMouseEvent e(QEvent::MouseButtonPress, at, editor->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &e);
    QMouseEvent up(QEvent::MouseButtonRelease, at, editor->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &up);
  };
  const QTextBlock code = doc.begin();
  ASSERT_TRUE(app::widgets::editor::isCodeLine(code));

  // The more button: one entry under the button; it copies all lines of the block.
  const app::widgets::editor::CodeBlockGeometry g = frames->geometry(code);
  press(g.more.center());
  ASSERT_EQ(shown, QStringList{"复制代码"});
  // Both lines are copied, joined by a line break and without one at the end.
  EXPECT_EQ(QApplication::clipboard()->text(), "int a;\nint b;");
  // The position rule works in window coordinates, so the button is mapped from the viewport to
  // the window, and the result then to the screen. The scroll offset is not subtracted, so this
  // holds only while the detail stands at its top, as it does here.
  const QPoint buttonInWindow = editor->viewport()->mapTo(w->window(), g.more.topLeft().toPoint());
  const QPointF expected = codeMenuPosition(QRectF(buttonInWindow, g.more.size()), w->window()->width());
  EXPECT_EQ(menuAt, w->window()->mapToGlobal(expected.toPoint()));

  // Collapsing the block that holds the caret moves it to the next paragraph's start.
  QTextCursor caret(code.next());
  // Puts the selection in the second line of the block, so both its ends are about to be hidden.
  caret.setPosition(code.next().position() + 2, QTextCursor::KeepAnchor);
  editor->setTextCursor(caret);
  // The geometry is asked for again before each press and not reused, because collapsing a block
  // changes the layout.
  press(frames->geometry(code).arrow.center());
  EXPECT_TRUE(frames->isCollapsed(code));
  const QTextBlock paragraph = code.next().next();
  EXPECT_EQ(editor->textCursor().position(), paragraph.position());
  EXPECT_FALSE(editor->textCursor().hasSelection());

  // The last code block ends the document, no text follows it: collapsing clears the
  // selection.
  const QTextBlock last = doc.lastBlock();
  ASSERT_TRUE(app::widgets::editor::isCodeLine(last));
  QTextCursor inLast(last);
  inLast.setPosition(last.position() + 3, QTextCursor::KeepAnchor);
  editor->setTextCursor(inLast);
  press(frames->geometry(last).arrow.center());
  // Here there is no following paragraph to move to, so only the loss of the selection is checked.
  EXPECT_TRUE(frames->isCollapsed(last));
  EXPECT_FALSE(editor->textCursor().hasSelection());
  press(frames->geometry(last).arrow.center());
  EXPECT_FALSE(frames->isCollapsed(last));

  // A press below the last code block adds nothing to the read-only document.
  const int blocks = doc.blockCount();
  // An editable document might offer a new line below a final code block. The block count shows
  // whether one was added.
  press(QPointF(50, frames->geometry(last).frame.bottom() + 60));
  EXPECT_EQ(doc.blockCount(), blocks);
}

// Six long names cannot fit in one row, so the chips have to wrap. The second half saves two of
// them to show which reference is sent.
TEST_F(PopupWindowTest, AttachmentChipsWrapAndSaveByTheirReference) {
  QStringList items;
  for (int i = 0; i < 6; ++i) {
    // Only the first attachment has a server reference; the others have a local one alone.
    const QString server = i == 0 ? QStringLiteral(R"("serverRef":"srv-0",)") : QString();
    items << QStringLiteral(R"({"localRef":"loc-%1",%2"name":"第%1个附件的文件名比较长一些.pdf","mime":"application/pdf","size":%3,"sort":%1})")
                 .arg(i)
                 .arg(server)
                 .arg(1024 * (i + 1));
  }
  auto w = make(content({{EncodableValue("attachments"), EncodableValue(("[" + items.join(',') + "]").toStdString())}}));
  // The answer to each chip's menu is its first entry, the one that saves.
  w->setMenuOpener([](QMenu& menu, const QPoint&) { return menu.actions().value(0); });
  const QList<QLabel*> chips = w->findChildren<QLabel*>("attachmentChip");
  ASSERT_EQ(chips.size(), 6);
  QSet<int> rows;
  for (QLabel* chip : chips) {
    const QRect at(chip->mapTo(w.get(), QPoint(0, 0)), chip->size());
    // Chips in one row share their top edge, so the number of different tops is the number of
    // rows.
    rows.insert(at.top());
    EXPECT_LE(at.right(), w->width() - 20) << chip->text().toStdString();  // none runs off the panel
    EXPECT_GE(at.width(), chip->sizeHint().width());                       // none squeezed
  }
  EXPECT_GT(rows.size(), 1);
  // The signal is what a right-click on the chip leads to, so sending it directly opens the same
  // menu. Chip 0 has both references and chip 3 only the local one.
  for (int i : {0, 3}) {
    emit chips[i]->customContextMenuRequested(QPoint(5, 5));
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].action, "saveAttachment");
  // The server reference comes first when there is one; otherwise the local reference is sent, as
  // for the other chip.
  EXPECT_EQ(sent[0].extra.at(EncodableValue("refKey")), EncodableValue("srv-0"));
  EXPECT_EQ(sent[1].extra.at(EncodableValue("refKey")), EncodableValue("loc-3"));
  EXPECT_EQ(sent[1].extra.at(EncodableValue("name")), EncodableValue("第3个附件的文件名比较长一些.pdf"));
  EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_attachments_light", *w).isEmpty());
}

// The pop-up capped at the work area of a scaled screen (its logical height there):
// the button bar stays whole inside the window whatever the reminder holds, and what
// does not fit above it scrolls.
TEST_F(PopupWindowTest, ButtonsStayInsideAWindowCappedAtASmallWorkArea) {
  // Enough chips for several rows. Together with the long title, the rich detail and the system
  // action they ask for far more height than the window has.
  QStringList items;
  for (int i = 0; i < 6; ++i)
    items << QStringLiteral(R"({"localRef":"loc-%1","name":"第%1个附件的文件名比较长一些.pdf","mime":"application/pdf","size":1024,"sort":%1})")
                 .arg(i);
  const QString title = QStringLiteral("一个很长很长的提醒标题，").repeated(6);
  const struct {
    const char* name;
    PopupContent content;
  } contents[] = {
      {"plain", content()},
      {"full", content({{EncodableValue("title"), EncodableValue(title.toStdString())},
                        {EncodableValue("detailDelta"), EncodableValue(richDetail().toStdString())},
                        {EncodableValue("sysAction"), EncodableValue("shutdown")},
                        {EncodableValue("attachments"), EncodableValue(("[" + items.join(',') + "]").toStdString())}})},
  };
  // 600 logical pixels high at scale 1; 1080, 768 and 720 screen pixels at scale 2.
  for (int height : {600, 540, 384, 360}) {
    // Each combination gets its own window, which is first laid out at 600 x 600 and then shrunk,
    // so no earlier size can affect the result.
    for (const auto& c : contents) {
      SCOPED_TRACE(std::string(c.name) + " at 600x" + std::to_string(height));
      auto w = make(c.content);
      w->resize(600, height);
      QApplication::processEvents();
      for (const char* name : {"primary", "mute", "edit", "snooze"}) {
        // Looked up as a plain QWidget because the snooze control is a tool button and the other
        // three are push buttons.
        auto* button = find<QWidget>(*w, name);
        ASSERT_NE(button, nullptr) << name;
        const QRect at(button->mapTo(w.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible()) << name;
        // The whole button has to lie inside, not just a part of it. The message gives its top and
        // bottom so that a failure shows how far it ran out.
        EXPECT_TRUE(w->rect().contains(at)) << name << " at " << at.y() << ".." << at.bottom() << " of " << height;
        // Staying inside must not be achieved by squeezing the buttons flat.
        EXPECT_GE(at.height(), 32) << name;
      }
      if (height == 360)
        EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("reminder_popup_capped_%1_600x360").arg(c.name), *w).isEmpty());
    }
  }
}

// Screenshots for people to look at (build-*/screenshots/reminder_popup_*.png).
TEST_F(PopupWindowTest, Screenshots) {
  // Only the saving of each file is checked; how the pictures look is left to the reader. Each
  // state is taken in both themes.
  for (bool dark : {false, true}) {
    const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    auto plain = make(content(), dark);
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_plain" + suffix, *plain).isEmpty());

    auto muted = make(content({{EncodableValue("muteState"), EncodableValue(true)},
                               {EncodableValue("title"), EncodableValue(std::string(
                                   "一个很长很长的提醒标题，用来看看两行之后是否会被省略号截断，"
                                   "后面还有更多更多的文字，一直写下去直到超出两行的宽度为止，真的很长"))}}),
                      dark);
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_muted_long_title" + suffix, *muted).isEmpty());

    // The snooze menu opened under its button, drawn over the window.
    auto menuOpen = make(content(), dark);
    // An open menu is a window of its own and would be missing from a grab of the pop-up. It is
    // therefore grabbed separately and painted into the shot.
    QPixmap shot = menuOpen->grab();
    QMenu* menu = menuOpen->snoozeMenu();
    // The menu has not been shown, so its size has to be settled before it can be grabbed.
    menu->adjustSize();
    menu->ensurePolished();
    const QPixmap menuShot = menu->grab();
    QWidget* snooze = menuOpen->findChild<QWidget*>("snooze");
    QPainter p(&shot);
    const QPoint at = snooze->mapTo(menuOpen.get(), QPoint(0, 0));
    // The menu's lower edge ends 4 px above the button's top, since the button sits at the bottom
    // of the window.
    p.drawPixmap(at.x(), at.y() - menuShot.height() - 4, menuShot);
    p.end();
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_snooze_menu" + suffix, shot).isEmpty());

    // The empty texts replace the defaults of content(), so this state also shows the layout
    // without icon, priority, group and lead time.
    auto shutdown = make(content({{EncodableValue("sysAction"), EncodableValue("shutdown")},
                                  {EncodableValue("shutdownText"), EncodableValue("即将关机")},
                                  {EncodableValue("icon"), EncodableValue("")},
                                  {EncodableValue("title"), EncodableValue("每晚关机")},
                                  {EncodableValue("priorityText"), EncodableValue("")},
                                  {EncodableValue("categoryName"), EncodableValue("定时关机")},
                                  {EncodableValue("groupName"), EncodableValue("")},
                                  {EncodableValue("cycleText"), EncodableValue("每天")},
                                  {EncodableValue("triggerText"), EncodableValue("23:30")},
                                  {EncodableValue("advanceText"), EncodableValue("")}}),
                         dark);
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_shutdown" + suffix, *shutdown).isEmpty());

    auto detail = make(content({{EncodableValue("detailDelta"), EncodableValue(richDetail().toStdString())},
                                {EncodableValue("attachments"),
                                 EncodableValue(R"([{"localRef":"a1","name":"周报模板.docx","mime":"application/msword","size":48213,"sort":0}])")}}),
                       dark);
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_detail" + suffix, *detail).isEmpty());
    // The same detail scrolled to its end, where the inline image is.
    auto* editor = detail->findChild<QTextEdit*>("detail");
    ASSERT_NE(editor, nullptr);
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    QApplication::processEvents();
    detail->grab();  // the images in view start decoding
    // Without the wait the picture could be saved before the images are in it.
    detail->detailImages()->waitForDecodes();
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_detail_image" + suffix, *detail).isEmpty());
    // Switched to the other theme while open.
    detail->setDark(!dark);
    // Lets the pending layout and paint events of the theme change run before the shot is taken.
    QApplication::processEvents();
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_detail_switched" + suffix, *detail).isEmpty());
  }
}

}  // namespace
