// The check-update dialog over a real checker: its steps and buttons, the download it
// starts and what happens when the dialog is closed or the download cancelled, the
// automatic start, and "立即更新" when the updater does not start. Screenshots of
// every step in both themes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include "app/modules/update/check_update_dialog.h"
#include "app/widgets/controls/theme_scope.h"
#include "prompts_env.h"
#include "support/screenshot.h"

namespace {

using app::update::CheckStep;
using app::update::CheckUpdateDialog;
using app::widgets::Brightness;
using updatetest::await;

// Adds a host window and the dialog over it to the prompts fixture. A test calls open() first,
// since labels() and press() dereference `dialog`, which is null until then; it then presses
// buttons by their label and awaits `closed`.
class CheckDialog : public updatescreens::PromptsFixture {
 protected:
  void SetUp() override {
    PromptsFixture::SetUp();
    window.resize(900, 600);
    window.show();
  }

  // Shows the dialog over `window` and returns it, or null if none appeared before the wait ran
  // out. Quitting and starting the updater are replaced by recorders, so the test process itself
  // keeps running.
  CheckUpdateDialog* open(bool autoStart = false, Brightness b = Brightness::light) {
    // The brightness has to be set before themeOf() reads the page background for it.
    app::widgets::setThemeBrightness(&window, b);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, app::widgets::themeOf(&window).pageBackground);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    app::update::CheckUpdateServices s;
    s.prompts = prompts.get();
    s.prefs = &prefs;
    s.quit = [this] { ++quits; };
    // Reads `updaterStarts` at the moment of the press, so a test can let one press fail and the
    // next succeed in the same dialog.
    s.runUpdater = [this](const QString& package, const QString&) {
      handedOver << package;
      return QtFuture::makeReadyFuture(updaterStarts);
    };
    // Reset first: in a test that opens several dialogs the wait below would otherwise end at once
    // on the previous one.
    dialog = nullptr;
    closed = app::update::showCheckUpdateDialog(&window, s, autoStart, [this](CheckUpdateDialog* d) { dialog = d; });
    testutil::waitUntil([this] { return dialog != nullptr; });
    return dialog;
  }
  QStringList labels() const {
    QStringList out;
    for (auto* b : dialog->buttons()) out << b->text();
    return out;
  }
  // A missing label fails the test and skips the click, but ASSERT_NE leaves only this helper: the
  // calling test goes on.
  void press(const QString& label) {
    auto* b = dialog->button(label);
    ASSERT_NE(b, nullptr) << label.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  bool waitStep(CheckStep step) {
    return testutil::waitUntil([&] { return dialog && dialog->step() == step; });
  }
  void shoot(const QString& name) {
    testutil::drainEvents();
    EXPECT_FALSE(testutil::saveScreenshot(name, window).isEmpty());
  }

  QWidget window;
  CheckUpdateDialog* dialog = nullptr;
  QFuture<void> closed;
  int quits = 0;
  bool updaterStarts = true;
  QStringList handedOver;
};

TEST_F(CheckDialog, OutsideTheRolloutLooksUpToDate) {
  // 1.0.2 is still announced to a running 1.0.1, so only the rollout of 0 keeps it from being
  // offered.
  info.rollout = 0;
  announce(info);
  open();
  EXPECT_EQ(dialog->step(), CheckStep::upToDate);
  EXPECT_EQ(dialog->contentTexts(), (QStringList{"已是最新版本", "当前版本：1.0.1"}));
  EXPECT_EQ(labels(), QStringList{"关闭"});
  EXPECT_FALSE(prompts->promptedThisRun());
  press("关闭");
  await(closed);
}

TEST_F(CheckDialog, DownloadsThenInstallsOnlyWhenTheUpdaterStarts) {
  open();
  EXPECT_EQ(dialog->step(), CheckStep::hasUpdate);
  EXPECT_EQ(labels(), (QStringList{"取消", "更新"}));
  EXPECT_TRUE(prompts->promptedThisRun()) << "the dialog counts as this run's prompt";
  press("更新");
  EXPECT_EQ(dialog->step(), CheckStep::downloading);
  EXPECT_EQ(labels(), (QStringList{"取消", "关闭"}));
  ASSERT_TRUE(waitStep(CheckStep::done));
  EXPECT_EQ(labels(), (QStringList{"取消", "立即更新"}));

  // The refused start comes first: the dialog has to stay open and usable, so that the second
  // press can go through. `handedOver` is compared before that press, which adds the package
  // again.
  updaterStarts = false;
  press("立即更新");
  // The checks below are that nothing happened, so pending events get their chance to run first.
  testutil::drainEvents();
  EXPECT_EQ(handedOver, QStringList{pkgPath()});
  EXPECT_EQ(quits, 0) << "the program stays when the updater did not start";
  EXPECT_FALSE(closed.isFinished());
  EXPECT_TRUE(dialog->contentTexts().contains("更新程序启动失败，请稍后重试"));

  updaterStarts = true;
  press("立即更新");
  await(closed);
  EXPECT_EQ(quits, 1);
}

TEST_F(CheckDialog, ForcedUpdateOffersOnlyToQuitWhileDownloading) {
  // Stops the transfer at 8 KiB for a second, so the dialog is still downloading while its labels
  // are checked.
  server.setFault("GET", "/pkg/1.0.2.zip", {.pauseAfterBytes = 8 * 1024, .pauseMs = 1000});
  info.force = true;
  announce(info);
  open();
  EXPECT_EQ(labels(), (QStringList{"退出客户端", "立即更新"}));
  EXPECT_TRUE(dialog->contentTexts().contains("此版本需要更新后才能继续使用客户端。"));
  press("立即更新");
  EXPECT_EQ(labels(), QStringList{"退出客户端"});
  EXPECT_FALSE(dialog->contentTexts().contains("你可以关闭此窗口继续工作，下载会在后台继续"));
  press("退出客户端");
  await(closed);
  EXPECT_EQ(quits, 1);
}

TEST_F(CheckDialog, ClosedDuringTheDownloadThenReadyOpensTheWindow) {
  // The pause leaves time to close the dialog before the package is complete. Closing does not
  // stop the download: no window is open right after it, and the "ready" one opens when the
  // package has arrived.
  server.setFault("GET", "/pkg/1.0.2.zip", {.pauseAfterBytes = 8 * 1024, .pauseMs = 1500});
  open();
  press("更新");
  press("关闭");
  await(closed);
  EXPECT_TRUE(windows.isEmpty());
  ASSERT_TRUE(testutil::waitUntil([&] { return !windows.isEmpty(); }));
  EXPECT_EQ(windows.first().mode, "ready");
}

TEST_F(CheckDialog, CancelStopsTheDownloadAndKeepsThePart) {
  server.setFault("GET", "/pkg/1.0.2.zip", {.pauseAfterBytes = 40'000, .pauseMs = 3000});
  open();
  press("更新");
  const QString part = versionFolder("1.0.2") + "/pkg.zip.part";
  // Cancelling before the server's pause would leave a shorter part; from 40,000 bytes on, nothing
  // more arrives for 3 s, so the size below is exact.
  ASSERT_TRUE(testutil::waitUntil([&] { return dialog->progress() && dialog->progress()->received >= 40'000; }));
  press("取消");
  await(closed);
  // The dialog can close before the downloader has stopped, so the part's size is read only after
  // it has.
  ASSERT_TRUE(testutil::waitUntil([&] { return !checker->downloading(); }));
  testutil::drainEvents();
  EXPECT_EQ(QFileInfo(part).size(), 40'000) << "kept for a later resume";
  EXPECT_TRUE(windows.isEmpty());
}

// The downloader reports every read. A burst of reports shows the first at once and the
// latest once the interval has passed, in place; a press and its release 80 ms apart
// while progress keeps coming in meet the same button, so the click counts.
TEST_F(CheckDialog, ButtonsTakeClicksWhileProgressArrives) {
  server.setFault("GET", "/pkg/1.0.2.zip", {.pauseAfterBytes = 8 * 1024, .pauseMs = 20000});
  // `quits` is the number of quit calls expected after the click: only the forced dialog's button
  // ends the program.
  struct Case {
    bool force;
    QString label;
    int quits;
  };
  const Case cases[] = {{false, "取消", 0}, {false, "关闭", 0}, {true, "退出客户端", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label.toStdString());
    auto offered = info;
    offered.force = c.force;
    announce(offered);
    quits = 0;
    open();
    press(c.force ? "立即更新" : "更新");
    ASSERT_EQ(dialog->step(), CheckStep::downloading);
    // A QPointer turns null when the button is destroyed, so a dialog that rebuilt its buttons
    // between press and release is noticed instead of leaving a dangling pointer.
    QPointer<app::widgets::DialogButton> button = dialog->button(c.label);
    ASSERT_FALSE(button.isNull());
    // The real download has reached the server's pause: the reports below are all there is.
    ASSERT_TRUE(testutil::waitUntil([&] { return dialog->progress() && dialog->progress()->received >= 8 * 1024; },
                                    10000));

    app::update::DownloadProgress p{0, 4'000'000};
    // No events run inside this loop, so the 50 reports (50 × 4096 = 204,800 bytes) arrive as one
    // burst.
    for (int i = 0; i < 50; ++i) {
      p.received += 4096;
      emit checker->progress(p);
    }
    EXPECT_FALSE(dialog->contentTexts().contains(p.text())) << "not every report is shown at once";
    ASSERT_TRUE(testutil::waitUntil([&] { return dialog->contentTexts().contains(p.text()); }));

    QTest::mousePress(button, Qt::LeftButton);
    QElapsedTimer held;
    held.start();
    // Unlike the burst above, qWait() runs the event loop between reports, so the dialog can
    // update itself while the button is held down.
    while (held.elapsed() < 80) {
      p.received += 4096;
      emit checker->progress(p);
      QTest::qWait(10);
    }
    ASSERT_FALSE(button.isNull()) << "the pressed button went away";
    EXPECT_EQ(dialog->button(c.label), button.data());
    // Checked without waiting for the text: progress() must already equal the last report sent.
    EXPECT_TRUE(dialog->progress() == p);
    QTest::mouseRelease(button, Qt::LeftButton);
    await(closed);
    EXPECT_EQ(quits, c.quits);
    // Closing with "关闭" leaves the download running, so it is stopped here, and the wait makes
    // sure that nobody still writes the part when it is removed.
    checker->cancelDownload();
    ASSERT_TRUE(testutil::waitUntil([&] { return !checker->downloading(); }));
    // The next case downloads from the start again: a resumed download would go on past
    // the server's pause and report its own bytes over the ones sent above.
    QFile::remove(versionFolder("1.0.2") + "/pkg.zip.part");
  }
}

// No button is pressed before the download is done. "取消" at that step only closes the dialog; the
// finished package stays recorded as ready.
TEST_F(CheckDialog, AutoStartDownloadsOnce) {
  open(true);
  ASSERT_TRUE(waitStep(CheckStep::done));
  EXPECT_EQ(requests(), 1);
  press("取消");
  await(closed);
  EXPECT_TRUE(state().ready) << "the package stays ready";
}

// Each theme goes through all the steps with one checker and one set of preferences, so what a
// step leaves behind is cleared before the next.
TEST_F(CheckDialog, Screenshots) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const QString theme = b == Brightness::dark ? "dark" : "light";
    auto forced = info;
    forced.force = true;
    announce(forced);
    open(false, b);
    shoot("update_check_has_update_forced_" + theme);
    press("退出客户端");
    await(closed);

    auto plain = info;
    plain.force = false;
    announce(plain);
    server.setFault("GET", "/pkg/1.0.2.zip", {.pauseAfterBytes = 24 * 1024, .pauseMs = 600, .times = 1});
    open(false, b);
    shoot("update_check_has_update_" + theme);
    press("更新");
    // The picture needs a first report, which the server's 600 ms pause then holds on screen.
    testutil::waitUntil([&] { return dialog->progress().has_value(); });
    shoot("update_check_downloading_" + theme);
    ASSERT_TRUE(waitStep(CheckStep::done));
    shoot("update_check_done_" + theme);
    press("取消");
    await(closed);

    {
      // The failing entry is also version 1.0.2, whose package was just downloaded. Its record and
      // file go, so that "更新" has to fetch again.
      app::update::UpdateState s;
      store(s);
      QFile::remove(pkgPath());
    }
    auto missing = info;
    // Nothing was put at this path, hence the 404; the cleared record makes it attempt 1 in both
    // themes.
    missing.url = server.baseUrl() + "/pkg/missing.zip";
    announce(missing);
    open(false, b);
    press("更新");
    ASSERT_TRUE(waitStep(CheckStep::failed));
    EXPECT_EQ(dialog->contentTexts(), (QStringList{"更新下载失败：HTTP 404", "已尝试 1 次，稍后会自动重试"}));
    shoot("update_check_failed_" + theme);
    press("关闭");
    await(closed);

    announce(plain);
    // Drops the record of the failed download before the next dialog.
    app::update::UpdateState s;
    store(s);
    auto current = plain;
    // Equal to the running version, so there is nothing to offer.
    current.version = "1.0.1";
    announce(current);
    open(false, b);
    shoot("update_check_up_to_date_" + theme);
    press("关闭");
    await(closed);
    // announce() also overwrites `info`, from which the next theme copies its entries: without
    // this the dark round would start from 1.0.1.
    announce(plain);
  }
}

}  // namespace
