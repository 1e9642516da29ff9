// The pop-up's content widget: what its controls send, its texts (user titles as
// plain text), and screenshots of the plain, muted, snooze-menu, countdown and
// detail states in light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

#include "app/modules/alarm/popup_window/reminder_popup_window.h"
#include "support/png_bytes.h"
#include "support/screenshot.h"

using namespace app::alarm;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

struct Sent {
  QString action;
  EncodableMap extra;
};

QString pngDataUri(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(QPen(Qt::white, 6));
  p.drawLine(0, 0, w, h);
  p.end();
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(toPngBytes(image).toBase64());
}

QString richDetail() {
  const QString image = pngDataUri(220, 120, QColor(0x3B6EE8));
  return QStringLiteral(R"([{"insert":"本周安排"},{"insert":"\n","attributes":{"header":1}},)"
                        R"({"insert":"整理周报，"},{"insert":"加粗部分","attributes":{"bold":true}},{"insert":"写完再提交。\n"},)"
                        R"({"insert":"第一项"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                        R"({"insert":"第二项"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                        R"({"insert":"引用的一句话"},{"insert":"\n","attributes":{"blockquote":true}},)"
                        R"({"insert":"int main() { return 0; }"},{"insert":"\n","attributes":{"code-block":true}},)"
                        R"({"insert":{"image":"%1"}},{"insert":"\n"}])")
      .arg(image);
}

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
  for (auto& [k, v] : extra) map[k] = v;
  return PopupContent::fromPayload(EncodableValue(map));
}

class PopupWindowTest : public testing::Test {
 protected:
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
    return w.findChild<T*>(QString::fromLatin1(name));
  }
  std::vector<Sent> sent;
  int drags = 0;
};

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
  const QList<QAction*> entries = w->snoozeMenu()->actions();
  ASSERT_EQ(entries.size(), 5);
  EXPECT_EQ(entries[0]->text(), "5 分钟");
  EXPECT_TRUE(entries[0]->isEnabled());
  EXPECT_FALSE(entries[1]->isEnabled());
  EXPECT_TRUE(entries[4]->isEnabled());  // not named: offered
  entries[0]->trigger();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].action, "snooze");
  EXPECT_EQ(sent[0].extra.at(EncodableValue("minutes")), EncodableValue(5));

  EncodableMap none;
  for (const char* m : {"5", "10", "20", "30", "60"}) none[EncodableValue(m)] = EncodableValue(false);
  auto closed = make(content({{EncodableValue("canSnooze"), EncodableValue(none)}}));
  EXPECT_FALSE(find<QToolButton>(*closed, "snooze")->isEnabled());
}

TEST_F(PopupWindowTest, ShutdownCountdownFiresOnceAndDisablesTheButton) {
  auto w = make(content({{EncodableValue("sysAction"), EncodableValue("shutdown")},
                         {EncodableValue("shutdownText"), EncodableValue("即将关机")}}));
  auto* primary = find<QPushButton>(*w, "primary");
  EXPECT_EQ(primary->text(), "立即关机 60");
  EXPECT_TRUE(w->countdownTimer().isActive());
  EXPECT_EQ(find<QLabel>(*w, "shutdownText")->text(), "即将关机");
  find<QPushButton>(*w, "edit")->click();  // pauses
  EXPECT_FALSE(w->countdownTimer().isActive());
  w->resumeCountdown();
  EXPECT_TRUE(w->countdownTimer().isActive());
  primary->click();
  primary->click();
  EXPECT_EQ(actions(), (QStringList{"edit", "executeSystem"}));
  EXPECT_FALSE(primary->isEnabled());
  EXPECT_FALSE(w->countdownTimer().isActive());
  w->resumeCountdown();
  EXPECT_FALSE(w->countdownTimer().isActive());
}

TEST_F(PopupWindowTest, UserTextsArePlainAndLongTitlesAreCut) {
  const QString html = QStringLiteral("<b>粗</b><img src=x onerror=1>") + QString(10000, QChar(u'长'));
  auto w = make(content({{EncodableValue("title"), EncodableValue(html.toStdString())},
                         {EncodableValue("detailDelta"), EncodableValue("not json at all")}}));
  auto* title = find<QLabel>(*w, "title");
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_TRUE(title->text().startsWith("<b>粗</b>"));
  EXPECT_LE(title->text().count('\n'), 1);
  EXPECT_LT(title->text().size(), 200);
  EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
}

TEST_F(PopupWindowTest, DragStartsBeyondFivePixels) {
  auto w = make(content());
  QWidget* bar = find<QWidget>(*w, "titleBar");
  auto press = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
  };
  press(QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton);
  press(QEvent::MouseMove, {54, 20}, Qt::LeftButton);
  EXPECT_EQ(drags, 0);
  press(QEvent::MouseMove, {60, 20}, Qt::LeftButton);
  press(QEvent::MouseMove, {90, 20}, Qt::LeftButton);
  EXPECT_EQ(drags, 1);
}

// Screenshots for people to look at (build-*/screenshots/reminder_popup_*.png).
TEST_F(PopupWindowTest, Screenshots) {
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
    QPixmap shot = menuOpen->grab();
    QMenu* menu = menuOpen->snoozeMenu();
    menu->adjustSize();
    menu->ensurePolished();
    const QPixmap menuShot = menu->grab();
    QWidget* snooze = menuOpen->findChild<QWidget*>("snooze");
    QPainter p(&shot);
    const QPoint at = snooze->mapTo(menuOpen.get(), QPoint(0, 0));
    p.drawPixmap(at.x(), at.y() - menuShot.height() - 4, menuShot);
    p.end();
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_snooze_menu" + suffix, shot).isEmpty());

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
    EXPECT_FALSE(testutil::saveScreenshot("reminder_popup_detail_image" + suffix, *detail).isEmpty());
  }
}

}  // namespace
