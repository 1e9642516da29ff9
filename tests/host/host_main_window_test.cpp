// The main window over the fake app: the channels it wires, the quit sequence with
// an app that answers, fails, does not implement or never answers `beforeExit`,
// closing that only puts the window away, the window-manager channel's requests, and the capture
// engines' pre-warm after the first frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <functional>

#include "common/channels/app_lifecycle.h"
#include "common/channels/audio.h"
#include "common/channels/autostart.h"
#include "common/channels/clipboard.h"
#include "common/channels/crypto.h"
#include "common/channels/cursor.h"
#include "common/channels/file_icons.h"
#include "common/channels/file_selector.h"
#include "common/channels/hotkey.h"
#include "common/channels/launch_args.h"
#include "common/channels/screen_retriever.h"
#include "common/channels/screenshot.h"
#include "common/channels/secondary_window.h"
#include "common/channels/shell_menu.h"
#include "common/channels/system.h"
#include "common/channels/url_launcher.h"
#include "common/channels/window_manager.h"
#include "host/capture/capture_hosts.h"
#include "host/channels/app_lifecycle_channel.h"
#include "host/host_main_window.h"
#include "host/native_log.h"
#include "host/quit_sequence.h"
#include "host/tray_icon.h"
#include "host/platform/cursor_service.h"
#include "host_test_util.h"
#include "support/qt_print.h"

using namespace host;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wm = vorlenta::channels::window_manager;
namespace lifecycle = vorlenta::channels::app_lifecycle;

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(hosttest::fakeLibrary(), nullptr); }
  void TearDown() override { window_.reset(); }

  HostMainWindow& create(std::vector<std::string> args = {}) {
    window_ = std::make_unique<HostMainWindow>(hosttest::fakeProject(std::move(args)));
    QObject::connect(window_.get(), &HostMainWindow::destroyRequested, [this] {
      ++destroyRequests_;
      destroyedAfterMs_ = clock_.elapsed();
    });
    EXPECT_TRUE(hosttest::createMainWindow(*window_));
    return *window_;
  }
  engine::Engine& engine() { return *window_->mainEngine(); }
  EncodableValue app(const std::string& method, EncodableValue args = {}) {
    return hosttest::invoke(engine().hostMessenger(), "test/echo", method, std::move(args));
  }
  EncodableValue appCalls(const std::string& channel, const std::string& method, EncodableValue args = {}) {
    return hosttest::appCalls(engine(), channel, method, std::move(args));
  }
  EncodableValue wmCall(const std::string& method, EncodableValue args = {}) {
    return appCalls(wm::kChannel, method, std::move(args));
  }
  int beforeExitCount() { return static_cast<int>(app("beforeExitCount").longValue(-1)); }
  // What the host log gained since `from` (a size of the log file).
  static qint64 logSize() { return QFileInfo(host::nativeLogPath()).size(); }
  static QByteArray logSince(qint64 from) {
    QFile f(host::nativeLogPath());
    return f.open(QIODevice::ReadOnly) && f.seek(from) ? f.readAll() : QByteArray();
  }
  EncodableList events() {
    const EncodableValue v = app("events");
    return v.is<EncodableList>() ? *v.getIf<EncodableList>() : EncodableList{};
  }

  std::unique_ptr<HostMainWindow> window_;
  QElapsedTimer clock_;
  int destroyRequests_ = 0;
  qint64 destroyedAfterMs_ = -1;
};

}  // namespace

TEST_F(MainWindowTest, MainEngineChannelsAnswer) {
  create({"--x"});
  namespace hotkey = vorlenta::channels::hotkey;
  // Every channel of the main engine but the two that open a dialog for any call
  // ("plugin/file_selector", "vorlenta/saveImage").
  struct Case { const char* channel; const char* method; EncodableValue args; } cases[] = {
      {vorlenta::channels::system::kChannel, vorlenta::channels::system::kResolveDisplayName, {}},
      {vorlenta::channels::file_icons::kChannel, vorlenta::channels::file_icons::kGetHidden, {}},
      {vorlenta::channels::shell_menu::kChannel, vorlenta::channels::shell_menu::kRename, {}},
      {vorlenta::channels::audio::kChannel, vorlenta::channels::audio::kIsPlaying, {}},
      {vorlenta::channels::clipboard::kChannel, vorlenta::channels::clipboard::kReadImagePng, {}},
      {vorlenta::channels::secondary_window::kMainChannel, vorlenta::channels::secondary_window::kIsOpen, 0},
      {hotkey::kChannel, hotkey::kUnregisterAll, {}},
      {hotkey::kScreenshotChannel, hotkey::kUnregisterAll, {}},
      {hotkey::kKeyboardChannel, hotkey::kSuspendHotkeys, {}},
      {hotkey::kKeyboardChannel, hotkey::kResumeHotkeys, {}},
      {vorlenta::channels::screenshot::kChannel, vorlenta::channels::screenshot::kIsAccessAllowed, {}},
      {vorlenta::channels::launch_args::kChannel, vorlenta::channels::launch_args::kGetLaunchArgs, {}},
      {vorlenta::channels::autostart::kChannel, vorlenta::channels::autostart::kGet, {}},
      {vorlenta::channels::cursor::kChannel, vorlenta::channels::cursor::kSetResizeCursor, "default"},
      {vorlenta::channels::crypto::kChannel, vorlenta::channels::crypto::kEncryptGcm, {}},
      {vorlenta::channels::screen_retriever::kChannel, vorlenta::channels::screen_retriever::kGetPrimaryDisplay, {}},
      {vorlenta::channels::url_launcher::kChannel, vorlenta::channels::url_launcher::kCanLaunch, {}},
      {wm::kChannel, wm::kIsVisible, {}},
  };
  for (const auto& c : cases) {
    const EncodableValue answer = appCalls(c.channel, c.method, c.args);
    const auto* m = answer.getIf<EncodableMap>();
    ASSERT_NE(m, nullptr) << c.channel;
    EXPECT_NE(engine::GetStringArg(m, "kind", ""), "notImplemented") << c.channel;
  }
  EXPECT_EQ(appCalls(vorlenta::channels::launch_args::kChannel, vorlenta::channels::launch_args::kGetLaunchArgs),
            hosttest::success(EncodableList{"--x"}));
  EXPECT_EQ(appCalls(lifecycle::kChannel, "exit"), EncodableValue(EncodableMap{{"kind", "notImplemented"}, {"value", EncodableValue()}}));
}

TEST_F(MainWindowTest, QuitWaitsForTheFirstAnswerOrTheTimeLimit) {
  // An answer ends the wait, which the host's log tells; without one the limit ends
  // it, and never earlier. How long past the limit depends on the machine's load. An
  // app that reports `exitBusy` is waited for past the limit, until it answers.
  constexpr qint64 kLimit = vorlenta::channels::app_lifecycle::kBeforeExitWaitMs;
  struct Case { const char* mode; bool waitsForTheLimit; } cases[] = {
      {"answer", false},
      {"error", false},
      {"none", false},  // not implemented
      {"never", true},
      {"busy", false},  // answers after twice the limit
  };
  for (const auto& c : cases) {
    create();
    destroyRequests_ = 0;
    app("lifecycleMode", c.mode);
    const qint64 logStart = logSize();
    clock_.start();
    window_->QuitFlow();
    ASSERT_TRUE(testutil::waitUntil([&] { return destroyRequests_ == 1; })) << c.mode;
    if (c.waitsForTheLimit) EXPECT_GE(destroyedAfterMs_, kLimit * 9 / 10) << c.mode;  // a coarse timer may fire up to 5 % early
    if (std::string(c.mode) == "busy") EXPECT_GE(destroyedAfterMs_, 2 * kLimit * 9 / 10);
    const QByteArray log = logSince(logStart);
    EXPECT_EQ(log.contains("[SYS] quit: beforeExit answered"), !c.waitsForTheLimit) << c.mode;
    EXPECT_EQ(log.contains("[SYS] quit: no answer to beforeExit within " + QByteArray::number(kLimit) + " ms"),
              c.waitsForTheLimit)
        << c.mode;
    EXPECT_EQ(beforeExitCount(), std::string(c.mode) == "none" ? 0 : 1) << c.mode;
    window_.reset();
  }
}

// The quit sequence over a lifecycle channel with an app of the test's own (the
// app's `quit` starts it): the app's `exitBusy` keeps the host waiting past its wait
// for a word, also when the app holds the GUI thread for longer than that wait or than
// the hang bound; an app that falls silent is given up after that wait, one that never
// stops reporting after the hang bound. The native log tells which ended the wait.
TEST_F(MainWindowTest, TheQuitsWaitFollowsWhatTheAppReports) {
  constexpr int kSilenceMs = lifecycle::kBeforeExitWaitMs;
  constexpr int kHangMs = 3 * kSilenceMs;  // the program's own bound is far longer
  enum class App {
    reportsThenAnswers,
    holdsTheThreadThenAnswers,
    holdsTheThreadPastTheHangBoundThenSaves,
    reportsOnceThenFallsSilent,
    reportsForever
  };
  const QByteArray answered = "[SYS] quit: beforeExit answered";
  const QByteArray silent = "[SYS] quit: no answer to beforeExit within " + QByteArray::number(kSilenceMs) + " ms";
  const QByteArray hang = "[SYS] quit: app still busy after " + QByteArray::number(kHangMs) + " ms";
  struct Case { const char* name; App app; QByteArray logged; } cases[] = {
      {"reports busy, answers after twice the wait for a word", App::reportsThenAnswers, answered},
      {"holds the GUI thread for twice that wait, then answers", App::holdsTheThreadThenAnswers, answered},
      {"holds the GUI thread past the hang bound, then saves for a while", App::holdsTheThreadPastTheHangBoundThenSaves,
       answered},
      {"reports busy once, then says nothing", App::reportsOnceThenFallsSilent, silent},
      {"reports busy and never answers", App::reportsForever, hang},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::MessengerLink link;
    std::unique_ptr<QuitSequence> sequence;
    AppLifecycleChannel hostSide(link.hostSide(), [&] { sequence->run(); }, [&] { sequence->appBusy(); });
    int destroyed = 0;
    sequence = std::make_unique<QuitSequence>(&hostSide.channel(), [&] { ++destroyed; }, kSilenceMs, kHangMs);

    engine::MethodChannel app(link.engineSide(), lifecycle::kChannel);
    QTimer reports;
    reports.setInterval(lifecycle::kExitBusyReportMs);
    const auto busy = [&app] { app.invokeMethod(lifecycle::kExitBusy); };
    QObject::connect(&reports, &QTimer::timeout, busy);
    std::shared_ptr<engine::MethodResult> held;
    app.setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method != lifecycle::kBeforeExit) return r->success();
      held = std::move(r);
      busy();
      switch (c.app) {
        case App::reportsThenAnswers:
          reports.start();
          QTimer::singleShot(2 * kSilenceMs, &reports, [&] {
            reports.stop();
            held->success(EncodableValue(true));
          });
          break;
        case App::holdsTheThreadThenAnswers:
          // As a large paste laid into an editor does: nothing else runs meanwhile.
          QThread::msleep(2 * kSilenceMs);
          QTimer::singleShot(0, &reports, [&] { held->success(EncodableValue(true)); });
          break;
        case App::holdsTheThreadPastTheHangBoundThenSaves:
          // A paste laid in on a crowded machine, then its save on a worker thread.
          QThread::msleep(kHangMs + kSilenceMs);
          reports.start();
          QTimer::singleShot(kSilenceMs, &reports, [&] {
            reports.stop();
            held->success(EncodableValue(true));
          });
          break;
        case App::reportsOnceThenFallsSilent:
          break;
        case App::reportsForever:
          reports.start();
          break;
      }
    });
    const qint64 logStart = logSize();
    app.invokeMethod(lifecycle::kQuit);
    ASSERT_TRUE(testutil::waitUntil([&] { return destroyed == 1; }, 60000));
    reports.stop();
    const QByteArray log = logSince(logStart);
    EXPECT_TRUE(log.contains(c.logged)) << log.constData();
    int ends = 0;
    for (const QByteArray& end : {answered, silent, hang}) ends += log.contains(end) ? 1 : 0;
    EXPECT_EQ(ends, 1) << log.constData();
    app.setMethodCallHandler(nullptr);
  }
}

TEST_F(MainWindowTest, TwoQuitRequestsSendOneBeforeExit) {
  create();
  app("lifecycleMode", "never");
  clock_.start();
  window_->QuitFlow();
  window_->QuitFlow();
  emit window_->trayIcon()->quitRequested();  // the tray's "退出" meanwhile
  ASSERT_TRUE(testutil::waitUntil([&] { return destroyRequests_ == 1; }, 30000));
  window_->QuitFlow();  // after the sequence ended: nothing more
  testutil::waitUntil([] { return false; }, 300);
  EXPECT_EQ(destroyRequests_, 1);
  EXPECT_EQ(beforeExitCount(), 1);

  // From the start of the quit no window takes input; with the sequence gone, it does again.
  QLineEdit field;
  field.show();
  const auto typeA = [&field] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&field, &key);
  };
  typeA();
  EXPECT_EQ(field.text(), QString());
  window_.reset();
  typeA();
  EXPECT_EQ(field.text(), QStringLiteral("a"));
}

TEST_F(MainWindowTest, AppQuitIsAnsweredThenBeforeExitFollows) {
  create();
  app("lifecycleMode", "answer");
  const qint64 logStart = logSize();
  EXPECT_EQ(appCalls(lifecycle::kChannel, lifecycle::kQuit), hosttest::success(EncodableValue()));
  ASSERT_TRUE(testutil::waitUntil([&] { return destroyRequests_ == 1; }));
  EXPECT_TRUE(logSince(logStart).contains("[SYS] quit: beforeExit answered"));
  EXPECT_EQ(beforeExitCount(), 1);
}

// Here no tray shows the icon: closing the window, or the app's "×" (its `hide`),
// minimises it, so that it stays reachable; nothing ends.
TEST_F(MainWindowTest, ClosingMinimisesWithoutATrayOrAsksTheApp) {
  HostMainWindow& w = create();
  ASSERT_TRUE(testutil::waitUntil([&] { return w.isVisible(); })) << "shown at the first frame";
  EXPECT_TRUE(w.isMaximized());
  ASSERT_FALSE(w.trayIcon()->isShown());
  const std::function<void()> closings[] = {
      [&] { w.close(); },
      [&] { EXPECT_EQ(wmCall(wm::kHide), hosttest::success(EncodableValue())); },
  };
  // Back again by the app's restore, or by its show (what a second start of the
  // program asks for): both undo the minimising and keep the maximised size.
  const char* waysBack[] = {wm::kRestore, wm::kShow};
  for (const auto& closeIt : closings) {
    for (const char* back : waysBack) {
      SCOPED_TRACE(back);
      closeIt();
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(w.isMinimized());
      EXPECT_EQ(destroyRequests_, 0);
      EXPECT_NE(window_, nullptr);
      EXPECT_EQ(wmCall(back), hosttest::success(EncodableValue()));
      EXPECT_FALSE(w.isMinimized());
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(w.isMaximized());
    }
  }

  // While the app prevents closing, a close request becomes the app's close event.
  EXPECT_EQ(wmCall(wm::kShow), hosttest::success(EncodableValue()));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(wmCall(wm::kSetPreventClose, EncodableMap{{wm::kArgPreventClose, true}}), hosttest::success(EncodableValue()));
  EXPECT_EQ(wmCall(wm::kIsPreventClose), hosttest::success(true));
  w.close();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(testutil::waitUntil([&] {
    const EncodableList e = events();
    return std::find(e.begin(), e.end(), EncodableValue(wm::kEventClose)) != e.end();
  }));
  EXPECT_EQ(destroyRequests_, 0);
}

TEST_F(MainWindowTest, WindowManagerRequestsActOnTheWindow) {
  HostMainWindow& w = create({"--autostart"});  // stays hidden: no first-frame show in the way
  ASSERT_TRUE(testutil::waitUntil([&] { return w.suppressShow(); }));
  testutil::drainEvents();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(wmCall(wm::kWaitUntilReadyToShow, EncodableMap{{wm::kArgWidth, 1366},
                                                          {wm::kArgHeight, 768.0},
                                                          {wm::kArgMinimumWidth, 1366},
                                                          {wm::kArgMinimumHeight, int64_t{768}},
                                                          {wm::kArgCenter, true},
                                                          {wm::kArgTitle, "栖木工作台"},
                                                          {wm::kArgTitleBarHidden, true}}),
            hosttest::success(EncodableValue()));
  // Never more than the screen's work area (the test screen may be smaller).
  const QSize work = w.screen()->availableGeometry().size();
  EXPECT_EQ(w.size(), QSize(1366, 768).boundedTo(work));
  EXPECT_EQ(w.minimumSize(), QSize(1366, 768).boundedTo(work));
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(w.isVisible()) << "setting the options does not show the window";
  EXPECT_EQ(wmCall(wm::kSetTitle, EncodableMap{{wm::kArgTitle, "x"}}), hosttest::success(EncodableValue()));
  EXPECT_EQ(w.windowTitle(), "x");
  EXPECT_EQ(wmCall(wm::kSetMinimumSize, EncodableMap{{wm::kArgWidth, "wide"}, {wm::kArgHeight, 500}}),
            hosttest::success(EncodableValue()));
  EXPECT_EQ(w.minimumSize(), QSize(1366, 500).boundedTo(work)) << "a value of another kind keeps the one asked for";

  // Maximising a hidden window keeps it hidden.
  EXPECT_EQ(wmCall(wm::kMaximize), hosttest::success(EncodableValue()));
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(wmCall(wm::kIsMaximized), hosttest::success(true));
  EXPECT_EQ(wmCall(wm::kIsVisible), hosttest::success(false));
  EXPECT_EQ(wmCall(wm::kStartResizing, EncodableMap{{wm::kArgEdge, "nowhere"}}), hosttest::success(EncodableValue()));
  EXPECT_EQ(wmCall("fullscreen"), EncodableValue(EncodableMap{{"kind", "notImplemented"}, {"value", EncodableValue()}}));
}

// Whatever the app asks for, the window and its minimum fit the work area of the screen
// the window is on, the frame included, so its title bar's buttons are on the screen; a
// request that fits is kept as it is. Where the test display has further screens, the
// window moved onto each follows that one's work area. (Run on several screens and
// scale factors: tests/host/CMakeLists.txt.)
TEST_F(MainWindowTest, TheWindowNeverExceedsTheWorkAreaOfItsScreen) {
  struct Case {
    const char* what;
    QSize minimum, size;
  } cases[] = {
      {"the main window's own", {1366, 768}, {1366, 768}},
      {"smaller than most screens", {640, 400}, {1000, 700}},
      {"a first size beyond any screen", {400, 300}, {5000, 4000}},
  };
  HostMainWindow& w = create({"--autostart"});  // shown below, by the app's request
  ASSERT_TRUE(testutil::waitUntil([&] { return w.suppressShow(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wmCall(wm::kWaitUntilReadyToShow, EncodableMap{{wm::kArgWidth, c.size.width()},
                                                            {wm::kArgHeight, c.size.height()},
                                                            {wm::kArgMinimumWidth, c.minimum.width()},
                                                            {wm::kArgMinimumHeight, c.minimum.height()},
                                                            {wm::kArgCenter, true},
                                                            {wm::kArgTitleBarHidden, true}}),
              hosttest::success(EncodableValue()));
    EXPECT_EQ(wmCall(wm::kShow), hosttest::success(EncodableValue()));
    ASSERT_TRUE(testutil::waitUntil([&] { return w.isVisible(); }));
    // As placed by the request: the size asked for where it fits, centred in the work area.
    const QRect work = w.screen()->availableGeometry();
    EXPECT_EQ(w.minimumSize(), c.minimum.boundedTo(work.size()));
    EXPECT_EQ(w.size(), c.size.boundedTo(work.size()));
    EXPECT_TRUE(work.contains(w.frameGeometry())) << "at " << w.frameGeometry().x() << "," << w.frameGeometry().y();
    for (QScreen* screen : QGuiApplication::screens()) {
      if (w.screen() == screen) continue;
      SCOPED_TRACE(screen->name().toStdString());
      // Another screen: the window goes to its middle, as a user would drag it there.
      w.move(screen->availableGeometry().center() - QPoint(w.width() / 2, w.height() / 2));
      ASSERT_TRUE(testutil::waitUntil([&] { return w.screen() == screen; }));
      const QSize fits = screen->availableGeometry().size();
      EXPECT_TRUE(testutil::waitUntil([&] { return w.minimumSize() == c.minimum.boundedTo(fits); }))
          << "minimum " << w.minimumWidth() << "x" << w.minimumHeight() << " on a work area of " << fits.width() << "x"
          << fits.height();
      EXPECT_TRUE(testutil::waitUntil([&] { return w.width() <= fits.width() && w.height() <= fits.height(); }))
          << "window " << w.width() << "x" << w.height() << " on a work area of " << fits.width() << "x"
          << fits.height();
    }
    w.hide();
  }
}

namespace {

// The fake app with the two capture entry points besides: engines that draw at once.
class WithCaptureEngines : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override {
    return name == engine::kEntryAnnotateWindow || name == engine::kEntryPinToolbar ||
           hosttest::fakeLibrary()->hasEntrypoint(name);
  }
  std::unique_ptr<engine::AppInstance> start(const std::string& ep, engine::EngineContext& ctx) override {
    if (ep != engine::kEntryAnnotateWindow && ep != engine::kEntryPinToolbar)
      return hosttest::fakeLibrary()->start(ep, ctx);
    ctx.scheduleFrame();
    return std::make_unique<engine::AppInstance>();
  }
};

}  // namespace

// The capture engines are pre-warmed after the main window's first frame, not while it
// is created; also when the window stays in the tray. A capture that came first keeps
// the engine it made.
TEST_F(MainWindowTest, CaptureEnginesArePrewarmedAfterTheFirstFrame) {
  struct Case { std::vector<std::string> args; bool captureFirst; } cases[] = {
      {{}, false},
      {{"--autostart"}, false},
      {{}, true},
  };
  WithCaptureEngines app;
  for (const auto& c : cases) {
    const std::string name = c.args.empty() ? "normal" : c.args.front();
    HostProject project = hosttest::fakeProject(c.args);
    project.library = &app;
    window_ = std::make_unique<HostMainWindow>(std::move(project));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(hosttest::createMainWindow(*window_)) << name;
    ASSERT_NE(window_->captureHosts(), nullptr) << name;
    AnnotateWindowHost& annotate = window_->captureHosts()->annotate();
    pin::PinToolbarHost& toolbar = window_->captureHosts()->toolbar();
    EXPECT_EQ(annotate.window(), nullptr) << name << ": not while the main window is created";
    EXPECT_EQ(toolbar.window(), nullptr) << name;
    engine::Engine* early = nullptr;
    if (c.captureFirst) {
      // The first ctrl+1 before the pre-warm makes the annotate engine itself.
      ASSERT_TRUE(annotate.EnsureEngine());
      early = annotate.engine();
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return toolbar.window() != nullptr; })) << name;
    EXPECT_GE(clock.elapsed(), HostMainWindow::kCapturePrewarmDelayMs) << name;
    ASSERT_NE(annotate.window(), nullptr) << name;
    EXPECT_FALSE(annotate.window()->isVisible()) << name << ": pre-warmed off-screen";
    if (c.captureFirst) EXPECT_EQ(annotate.engine(), early) << "the capture's engine stays";
    const QPointer<QWidget> annotateWindow = annotate.window();
    const QPointer<QWidget> toolbarWindow = toolbar.window();
    window_.reset();
    EXPECT_TRUE(annotateWindow.isNull()) << name << ": the engines go with the main window";
    EXPECT_TRUE(toolbarWindow.isNull()) << name;
  }
}
