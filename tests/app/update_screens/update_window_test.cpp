// The update window's engine: the bootstrap retries, the form each mode shows, and the
// methods its buttons send on the window's own channel. Screenshots of every mode.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTest>

#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/error_hooks.h"
#include "app/modules/update/update_window_main.h"
#include "app/modules/update/update_window_mode.h"
#include "app/modules/update/update_window_view.h"
#include "app/widgets/controls/app_palette.h"
#include "app/widgets/controls/theme_scope.h"
#include "common/channels/secondary_window.h"
#include "support/fake_host.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

namespace app::update {
namespace {

namespace wire = vorlenta::channels::secondary_window;
using engine::EncodableMap;
using engine::EncodableValue;

EncodableValue startData(const std::string& mode, const std::string& changelog, int64_t id) {
  return EncodableValue(EncodableMap{
      {EncodableValue("kind"), EncodableValue("update")},
      {EncodableValue("mode"), EncodableValue(mode)},
      {EncodableValue("version"), EncodableValue("1.0.2")},
      {EncodableValue("force"), EncodableValue(false)},
      {EncodableValue("currentVersion"), EncodableValue("1.0.1")},
      {EncodableValue("changelog"), EncodableValue(changelog)},
      {EncodableValue("height"), EncodableValue(235.0)},
      {EncodableValue(wire::kArgWindowId), EncodableValue(id)},
  });
}

// The host around one update window: the bootstrap fails `failures` times, then answers
// `data`; the window's channel of `id` records the methods it receives.
struct WindowHost {
  WindowHost(int failures, EncodableValue data, int64_t id)
      : context(engine::kEntryUpdateWindow),
        bootstrap(context.hostMessenger(), wire::kUpdateBootstrapChannel),
        window(context.hostMessenger(), wire::windowChannel(true, id)) {
    bootstrap.setMethodCallHandler(
        [this, failures, data](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) {
          if (++asked <= failures) return r->error("unavailable", "not yet");
          r->success(data);
        });
    window.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      methods << QString::fromStdString(call.method);
      r->success();
    });
    context.view()->resize(380, 235);
    context.view()->show();
    app = runUpdateWindow(context);
  }
  UpdateWindowView* view() { return context.view()->findChild<UpdateWindowView*>(); }
  bool started() {
    return testutil::waitUntil([this] { return view() != nullptr; });
  }

  testhost::FakeEngineContext context;
  engine::MethodChannel bootstrap;
  engine::MethodChannel window;
  std::unique_ptr<engine::AppInstance> app;
  int asked = 0;
  QStringList methods;
};

TEST(UpdateWindowEngine, StartsWithTheTwentiethAnswer) {
  WindowHost host(19, startData("confirm", "修复若干问题", 7), 7);
  ASSERT_TRUE(host.started());
  EXPECT_EQ(host.asked, 20);
  EXPECT_EQ(host.view()->texts(), (QStringList{"发现新版本 - 栖木工作台", "最新版本：1.0.2", "当前版本：1.0.1",
                                               "发现新版本，是否现在更新？", "更新日志：", "修复若干问题"}));
  QTest::mouseClick(host.view()->primaryButton(), Qt::LeftButton);
  QTest::mouseClick(host.view()->primaryButton(), Qt::LeftButton);
  QTest::mouseClick(host.view()->secondaryButton(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return host.methods.size() == 3; }));
  EXPECT_EQ(host.methods, (QStringList{"openMainAndDownload", "openMainAndDownload", "close"}))
      << "on vorlenta/update/7; a second press sends again";
}

TEST(UpdateWindowEngine, NoStartDataGivesTheReadyFormOnWindowZero) {
  WindowHost host(20, startData("confirm", "", 7), 0);
  ASSERT_TRUE(host.started());
  EXPECT_EQ(host.asked, 20);
  EXPECT_EQ(host.view()->texts(), (QStringList{"新版本已就绪 - 栖木工作台", "最新版本：", "当前版本：",
                                               "新版本已就绪，请重启客户端以完成更新！"}));
  QTest::mouseClick(host.view()->primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(testutil::waitUntil([&] { return !host.methods.isEmpty(); }));
  EXPECT_EQ(host.methods, QStringList{"update"}) << "on vorlenta/update/0";
}

TEST(UpdateWindowEngine, ModesTable) {
  struct Case {
    std::string mode;
    QString secondary, primary, primaryMethod;
    bool versionsShown;
  };
  const Case cases[] = {
      {"ready", "稍后", "立即更新", "update", true},
      {"confirm", "取消", "更新", "openMainAndDownload", true},
      {"failed", "取消", "去官网", "gotoWebsite", false},
      {"force", "退出客户端", "立即更新", "openMainAndDownload", true},
      {"forceReady", "退出客户端", "立即更新", "update", true},
      {"FORCE", "稍后", "立即更新", "update", true},
  };
  int64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WindowHost host(0, startData(c.mode, "1. 新增农历提醒\n2. 修复同步偶发失败\n3. 优化启动速度", ++id), id);
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.view()->secondaryButton()->text(), c.secondary);
    EXPECT_EQ(host.view()->primaryButton()->text(), c.primary);
    EXPECT_EQ(host.view()->texts().contains("最新版本：1.0.2"), c.versionsShown);
    EXPECT_EQ(host.view()->texts().contains("更新日志："), c.versionsShown) << "the change log goes with the versions";
    ASSERT_NE(host.view()->findChild<QWidget*>("update-window-logo"), nullptr);
    QTest::mouseClick(host.view()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(testutil::waitUntil([&] { return !host.methods.isEmpty(); }));
    EXPECT_EQ(host.methods, QStringList{c.primaryMethod});
    // The height the prompts give this change log (three lines of about 12 characters).
    host.context.view()->resize(380, c.mode == "failed" ? 174 : 252);
    testutil::drainEvents();
    EXPECT_FALSE(testutil::saveScreenshot(QString::fromStdString("update_window_" + c.mode), *host.context.view())
                     .isEmpty());
  }
}

// The window opens in the program's scheme (the application palette the main engine
// keeps in the app's theme) from its first frame, and follows a switch while open.
TEST(UpdateWindowEngine, OpensInTheProgramsSchemeAndFollowsASwitch) {
  using widgets::Brightness;
  struct Restore {
    ~Restore() { widgets::restoreDesktopPalette(); }
  } restore;
  int64_t id = 40;
  for (Brightness program : {Brightness::light, Brightness::dark}) {
    const Brightness other = program == Brightness::dark ? Brightness::light : Brightness::dark;
    const char* name = program == Brightness::dark ? "dark" : "light";
    SCOPED_TRACE(name);
    widgets::applyThemePalette(program);
    WindowHost host(0, startData("confirm", "修复若干问题", ++id), id);
    ASSERT_TRUE(host.started());
    UpdateWindowView* view = host.view();
    // The panel's colour at its left margin, as the window shows it.
    auto panel = [&] { return view->grab().toImage().pixelColor(8, view->height() / 2); };
    EXPECT_EQ(view->brightness(), program) << "the first frame is in the program's scheme";
    EXPECT_EQ(panel(), widgets::AppTheme::of(program).palette.surface);
    host.context.view()->resize(380, 235);
    EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("update_window_confirm_%1").arg(QLatin1String(name)),
                                          *host.context.view())
                     .isEmpty());
    widgets::applyThemePalette(other);
    EXPECT_TRUE(testutil::waitUntil([&] {
      return view->brightness() == other && panel() == widgets::AppTheme::of(other).palette.surface;
    })) << "follows the switch";
  }
}

// The window capped at a small work area, lower than its form: the buttons stay whole
// inside it, and the texts above them scroll; in a window of its own height they fit and
// show no scroll bar.
TEST(UpdateWindowEngine, TheButtonsStayInsideAWindowCappedLowerThanItsForm) {
  const QString changelog = QStringLiteral("1. 新增农历提醒，支持闰月与节气\n2. 修复同步偶发失败\n3. 优化启动速度\n"
                                           "4. 调整界面\n5. 修复若干问题\n6. 其他改进");
  WindowHost host(0, startData("confirm", changelog.toStdString(), 7), 7);
  ASSERT_TRUE(host.started());
  // The height the window opens at for this changelog, as the main program asks for it.
  const int opened = int(computeUpdateWindowHeight(int(changelog.size()), changelogLines(changelog), true));
  for (int height : {460, opened, 300, 180, 120}) {
    SCOPED_TRACE(height);
    host.context.view()->resize(380, height);
    testutil::drainEvents();
    for (QWidget* button : {static_cast<QWidget*>(host.view()->primaryButton()), static_cast<QWidget*>(host.view()->secondaryButton())}) {
      const QRect at(button->mapTo(host.context.view(), QPoint(0, 0)), button->size());
      EXPECT_TRUE(host.context.view()->rect().contains(at)) << at.y() << ".." << at.bottom() << " of " << height;
      EXPECT_GE(at.height(), button->minimumSizeHint().height());
    }
    auto* texts = host.view()->findChild<QAbstractScrollArea*>("textScroll");
    ASSERT_NE(texts, nullptr);
    if (height <= 180) EXPECT_GT(texts->verticalScrollBar()->maximum(), 0) << "the texts scroll";
    // Where the texts fit, nothing scrolls and no scroll bar shows.
    if (height >= 460 || height == opened) {
      EXPECT_EQ(texts->verticalScrollBar()->maximum(), 0);
      EXPECT_FALSE(texts->verticalScrollBar()->isVisible());
    }
  }
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("update_window_capped_380x120"), *host.context.view()).isEmpty());
}

// The window of a six-line changelog on screens of scale 1, 1.25, 1.5 and 2: the host
// makes it the asked height times the scale in whole device pixels (truncated), which at
// 1.25 comes back a pixel lower than asked. The texts fit there as they fit the height
// asked: nothing scrolls and no scroll bar shows. Saved as the 1.25 screen shows it.
TEST(UpdateWindowEngine, AFittingChangelogDoesNotScrollAtAnyScale) {
  const QString changelog = QStringLiteral("1. 新增农历提醒，支持闰月与节气\n2. 修复同步偶发失败\n3. 优化启动速度\n"
                                           "4. 调整界面\n5. 修复若干问题\n6. 其他改进");
  WindowHost host(0, startData("confirm", changelog.toStdString(), 8), 8);
  ASSERT_TRUE(host.started());
  const double asked = computeUpdateWindowHeight(int(changelog.size()), changelogLines(changelog), true);
  auto* texts = host.view()->findChild<QAbstractScrollArea*>("textScroll");
  ASSERT_NE(texts, nullptr);
  for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    const int device = int(asked * scale);
    const int height = int(std::lround(device / scale));
    if (scale == 1.25) EXPECT_EQ(height, int(asked) - 1) << "the case of a pixel lost to the scale";
    host.context.view()->resize(380, height);
    // Laid out at the new height: the scroll range and the bar agree with the texts' height.
    auto* scroll = static_cast<QScrollArea*>(texts);
    QScrollBar* bar = texts->verticalScrollBar();
    ASSERT_TRUE(testutil::waitUntil([&] {
      const int overflow = std::max(0, scroll->widget()->height() - texts->viewport()->height());
      return host.view()->height() == height && bar->maximum() == overflow && bar->isVisible() == (overflow > 0);
    }));
    EXPECT_EQ(texts->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(texts->verticalScrollBar()->isVisible());
    if (scale == 1.25) {
      QImage image((QSizeF(host.context.view()->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(scale);
      image.fill(Qt::transparent);
      host.context.view()->render(&image);
      EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("update_window_six_lines_at_125"), QPixmap::fromImage(image)).isEmpty());
    }
  }
}

// A start that throws leaves its trace in the window's log file, then goes on to the
// platform error hooks; the window's own start writes its lines to the same file.
TEST(UpdateWindowEngine, AStartThatThrowsIsLoggedThenReported) {
  {
    WindowHost host(0, startData("ready", "", 3), 3);
    ASSERT_TRUE(host.started());
  }
  QStringList reported;
  const PlatformErrorHook previous = setPlatformErrorHook([&](const QString& error, const QString&) {
    reported << error;
    return true;
  });
  runAppLogged([] { throw std::runtime_error("no view for the window"); });
  setPlatformErrorHook(previous);
  EXPECT_EQ(reported, QStringList{"no view for the window"});

  const std::optional<QString> root = AppPaths::dataRootDir();
  ASSERT_TRUE(root);
  QFile file(QDir(*root).filePath("update_window.log"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "));
  QStringList entries;  // the lines that start with a time stamp, without it
  for (const QString& line : text.split('\n'))
    if (const auto m = stamp.match(line); m.hasMatch()) entries << line.mid(m.capturedLength());
  EXPECT_TRUE(entries.contains("runApp done windowId=3")) << text.toStdString();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.last(), "runApp THREW: no view for the window") << text.toStdString();
}

}  // namespace
}  // namespace app::update
