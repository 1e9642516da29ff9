// The small host channels of the main engine, driven through their handlers on a
// messenger: cursor, URL launcher, file selector, screen retriever; and the tray
// menu's debounce.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include "common/channels/cursor.h"
#include "common/channels/file_selector.h"
#include "common/channels/screen_retriever.h"
#include "common/channels/url_launcher.h"
#include "engine/binary_messenger.h"
#include "host/channels/cursor_channel.h"
#include "host/channels/file_selector_channel.h"
#include "host/channels/screen_retriever_channel.h"
#include "host/channels/url_launcher_channel.h"
#include "host/platform/cursor_service.h"
#include "host/tray_icon.h"
#include "host_test_util.h"

using namespace host;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using platform::CursorShape;

namespace {

// Both ends of one messenger, as an engine has them.
struct Link {
  // A channel made from host() works on this link's messenger, so the tests declare the Link
  // before the channel, which is then destroyed first.
  engine::MessengerLink link;
  engine::BinaryMessenger& host() { return link.hostSide(); }
  // Sends from the engine side, as the app would, and returns the host's answer as a value.
  // Leaving out args sends a null value.
  EncodableValue call(const std::string& channel, const std::string& method, EncodableValue args = {}) {
    return hosttest::invoke(link.engineSide(), channel, method, std::move(args));
  }
};

// Finds the line edit by the object name it has inside Qt's own file dialog, so it works only on a
// non-native dialog. It returns void because ASSERT_NE needs that, and a failed check leaves this
// function only, not the calling test.
void typeName(QFileDialog* d, const QString& name) {
  auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
}

// The answer expected for a method name the channel does not handle. As a map it cannot be
// confused with the null answer of a method that succeeds without a value.
EncodableValue notImplemented() { return EncodableValue(EncodableMap{{"notImplemented", true}}); }

}  // namespace

TEST(CursorChannel, KindsSetOrClearTheOverride) {
  namespace wire = vorlenta::channels::cursor;
  // An empty shape means that the kind must clear the override, and the qt column is then not
  // read. "TL" shows that kinds are case-sensitive; the null and the 3 show that a value that is
  // not text clears as well.
  struct Case { EncodableValue kind; std::optional<CursorShape> shape; Qt::CursorShape qt; } cases[] = {
      {"tl", CursorShape::DiagonalTopLeft, Qt::SizeFDiagCursor},
      {"br", CursorShape::DiagonalTopLeft, Qt::SizeFDiagCursor},
      {"tr", CursorShape::DiagonalTopRight, Qt::SizeBDiagCursor},
      {"bl", CursorShape::DiagonalTopRight, Qt::SizeBDiagCursor},
      {"lr", CursorShape::Horizontal, Qt::SizeHorCursor},
      {"ud", CursorShape::Vertical, Qt::SizeVerCursor},
      {"move", CursorShape::Move, Qt::SizeAllCursor},
      {"pointer", CursorShape::PointingHand, Qt::PointingHandCursor},
      {"text", CursorShape::TextBeam, Qt::IBeamCursor},
      {"default", std::nullopt, Qt::ArrowCursor},
      {"TL", std::nullopt, Qt::ArrowCursor},
      {"rotate", std::nullopt, Qt::ArrowCursor},
      {EncodableValue(), std::nullopt, Qt::ArrowCursor},
      {EncodableValue(3), std::nullopt, Qt::ArrowCursor},
  };
  Link l;
  // No window is given in this context, and the override shows at once. With a window, as in the
  // next test, it also depends on where the pointer is.
  const auto served = CreateCursorChannel({l.host()});
  for (const auto& c : cases) {
    // Start each case from a set override, so that clearing is seen too.
    l.call(wire::kChannel, wire::kSetResizeCursor, "move");
    // An unknown kind still gets the plain null answer, so its effect can be seen only in the
    // state checked below.
    EXPECT_EQ(l.call(wire::kChannel, wire::kSetResizeCursor, c.kind), EncodableValue()) << engine::debugString(c.kind);
    EXPECT_EQ(platform::cursorService().currentOverride(), c.shape) << engine::debugString(c.kind);
    // The service's own record and the cursor Qt really shows are checked separately, because one
    // could change without the other.
    const QCursor* shown = QGuiApplication::overrideCursor();
    if (c.shape) {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->shape(), c.qt);
    } else {
      EXPECT_EQ(shown, nullptr) << "override cleared: " << engine::debugString(c.kind);
    }
  }
  // The last case cleared the override, so this test leaves none set for the tests that follow in
  // the same process.
  EXPECT_EQ(l.call(wire::kChannel, "setCursor", "tl"), notImplemented());
}

// The override is the main window's: shown while the pointer is over it, not over a
// pop-up or another window of the program.
TEST(CursorChannel, OverrideHoldsOnlyOverTheMainWindow) {
  namespace wire = vorlenta::channels::cursor;
  QWidget mainWindow;
  mainWindow.setGeometry(100, 100, 400, 300);
  mainWindow.show();
  // The window spans x 100 to 499 and y 100 to 399, so this point is outside it and the test
  // begins with the pointer away.
  QCursor::setPos(900, 900);  // elsewhere
  Link l;
  ChannelContext context{l.host()};
  context.window = &mainWindow;
  const auto served = CreateCursorChannel(context);
  // The native window exists only once the widget has been shown; before show() this would be
  // null.
  QWindow* window = mainWindow.windowHandle();
  ASSERT_NE(window, nullptr);
  // Plays the pointer's crossing of the window's edge. sendEvent delivers before it returns, so
  // the checks after each call need no event loop. The local point (5, 5) is (105, 105) on the
  // screen because the window was placed at (100, 100).
  auto cross = [window](QEvent::Type type) {
    if (type == QEvent::Enter) {
      QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(105, 105));
      QCoreApplication::sendEvent(window, &e);
    } else {
      QEvent e(QEvent::Leave);
      QCoreApplication::sendEvent(window, &e);
    }
  };
  // The request arrives while the pointer is elsewhere: the service keeps the shape, but Qt shows
  // it only after the Enter below, with no second request.
  l.call(wire::kChannel, wire::kSetResizeCursor, "lr");
  EXPECT_EQ(platform::cursorService().currentOverride(), CursorShape::Horizontal);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the pointer is not over the main window";
  cross(QEvent::Enter);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
  cross(QEvent::Leave);  // on to a pop-up
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  cross(QEvent::Enter);
  // Cleared while the pointer is over the window, so the missing cursor comes from the request and
  // not from a Leave.
  l.call(wire::kChannel, wire::kSetResizeCursor, "default");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Receives the addresses that Qt would otherwise hand to the desktop. Qt calls the slot by its
// name, which is why the class needs Q_OBJECT and the moc include at the end of the file.
class UrlSink : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { opened << url; }

 public:
  QList<QUrl> opened;
};

TEST(UrlLauncherChannel, OpensWellFormedAddressesOnly) {
  namespace wire = vorlenta::channels::url_launcher;
  UrlSink sink;
  // Qt now passes addresses with this scheme to the sink inside the process, so a launch starts no
  // outside program.
  QDesktopServices::setUrlHandler("vltest", &sink, "open");
  Link l;
  UrlLauncherChannel ch(l.host());
  auto args = [](EncodableValue url) { return EncodableValue(EncodableMap{{wire::kArgUrl, std::move(url)}}); };
  EXPECT_EQ(l.call(wire::kChannel, wire::kLaunch, args("vltest://site/page?q=1")), EncodableValue(true));
  ASSERT_EQ(sink.opened.size(), 1);
  EXPECT_EQ(sink.opened[0].toString(), "vltest://site/page?q=1");
  // In order: empty, no scheme, a broken host, a number, and null. Both methods must answer false
  // rather than fail, and the count after the loop shows that none of them reached the sink.
  for (EncodableValue bad : {EncodableValue(""), EncodableValue("no scheme here"), EncodableValue("http://[bad"),
                             EncodableValue(5), EncodableValue()}) {
    EXPECT_EQ(l.call(wire::kChannel, wire::kLaunch, args(bad)), EncodableValue(false)) << engine::debugString(bad);
    EXPECT_EQ(l.call(wire::kChannel, wire::kCanLaunch, args(bad)), EncodableValue(false)) << engine::debugString(bad);
  }
  EXPECT_EQ(sink.opened.size(), 1);
  // Only asked, not launched: no handler is set for https here, so a launch would go to the
  // desktop's browser.
  EXPECT_EQ(l.call(wire::kChannel, wire::kCanLaunch, args("https://example.org/")), EncodableValue(true));
  EXPECT_EQ(l.call(wire::kChannel, "openUrl", args("vltest://x")), notImplemented());
  // The registration holds for the whole process, so it is taken back for later tests.
  QDesktopServices::unsetUrlHandler("vltest");
}

TEST(FileSelectorChannel, TypeGroupsBecomeNameFilters) {
  namespace wire = vorlenta::channels::file_selector;
  auto group = [](EncodableValue label, EncodableList exts) {
    return EncodableValue(EncodableMap{{wire::kGroupLabel, std::move(label)}, {wire::kGroupExtensions, std::move(exts)}});
  };
  // In the third row the second "mp3" is a duplicate, " " is blank, "a b" holds the space that
  // separates patterns in a Qt filter, and 7 is no text, which leaves *.mp3 and *.wav. A leading
  // dot is dropped (".txt" gives *.txt), and "*" stays a bare star. Parentheses leave the label
  // because Qt reads the patterns from between them.
  struct Case { const char* name; EncodableValue groups; QStringList filters; } cases[] = {
      {"one group", EncodableList{group("图片", {"png", "jpg", "jpeg"})}, {"图片 (*.png *.jpg *.jpeg)"}},
      {"two groups, all files", EncodableList{group("支持的文件类型", {"pdf", ".txt"}), group("所有文件", {"*"})},
       {"支持的文件类型 (*.pdf *.txt)", "所有文件 (*)"}},
      {"duplicates, blanks and non-texts dropped", EncodableList{group("音频", {"mp3", "mp3", " ", "a b", 7, "wav"})},
       {"音频 (*.mp3 *.wav)"}},
      {"a group without extensions is skipped", EncodableList{group("空", {}), group("", {"exe"})}, {"*.exe"}},
      {"parentheses in the label", EncodableList{group("x (y)", {"z"})}, {"x y (*.z)"}},
      {"not a list", EncodableValue("png"), {}},
      {"missing", EncodableValue(), {}},
  };
  // A null value is passed as a null pointer, so the "missing" row covers an absent argument,
  // while "not a list" covers one of the wrong type.
  for (const auto& c : cases)
    EXPECT_EQ(FileSelectorChannel::NameFilters(c.groups.isNull() ? nullptr : &c.groups), c.filters) << c.name;
}

TEST(FileSelectorChannel, DialogAnswersWhenItClosesWithoutBlocking) {
  namespace wire = vorlenta::channels::file_selector;
  QTemporaryDir tmp;
  QFile(tmp.path() + "/a.png").open(QIODevice::WriteOnly);
  QFile(tmp.path() + "/b.png").open(QIODevice::WriteOnly);
  QWidget owner;
  Link l;
  FileSelectorChannel ch(l.host(), &owner);

  // Sends one request, waits for its dialog, lets act close it and returns the answer. Link::call
  // does not fit here, since it returns the answer and that comes only after act has run.
  auto ask = [&](const char* method, EncodableValue args, const std::function<void(QFileDialog*)>& act) {
    // Shared with the callback, so that an answer arriving after an early return from ask still
    // has somewhere to go. A null answer leaves the value null.
    auto out = std::make_shared<EncodableValue>();
    auto done = std::make_shared<bool>(false);
    engine::MethodChannel app(l.link.engineSide(), wire::kChannel);
    app.invokeMethod(method, std::move(args), std::make_unique<engine::CallbackMethodResult>(
        [out, done](const EncodableValue* v) { if (v) *out = *v; *done = true; }, nullptr, nullptr));
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(testutil::waitUntil([&] {
      for (QFileDialog* d : owner.findChildren<QFileDialog*>())
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    }));
    // Leaves before act could use a null dialog; the text matches no expected answer, so the
    // caller's check fails too.
    if (!dialog) return EncodableValue("no dialog");
    EXPECT_FALSE(*done) << "answered only when the dialog closes";
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    act(dialog);
    EXPECT_TRUE(testutil::waitUntil([&] { return *done; }));
    // Qt holds deferred deletions back from ordinary event processing at this level, so they are
    // sent explicitly. The old dialog must be gone before the next ask searches the owner's
    // children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the dialog deletes itself
    EXPECT_TRUE(owner.findChildren<QFileDialog*>().isEmpty());
    return *out;
  };
  const EncodableValue args(EncodableMap{{wire::kArgInitialDirectory, tmp.path().toStdString()},
                                         {wire::kArgTitle, "选择图片"},
                                         {wire::kArgTypeGroups, EncodableList{EncodableMap{
                                              {wire::kGroupLabel, "图片"}, {wire::kGroupExtensions, EncodableList{"png"}}}}}});
  EXPECT_EQ(ask(wire::kOpenFile, args, [&](QFileDialog* d) {
    EXPECT_EQ(d->windowTitle(), "选择图片");
    EXPECT_EQ(d->nameFilters(), QStringList{"图片 (*.png)"});
    typeName(d, "a.png");  // as the user types it
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(d)->accept();
  }), EncodableValue((tmp.path() + "/a.png").toStdString()));
  EXPECT_EQ(ask(wire::kOpenFile, args, [](QFileDialog* d) { d->reject(); }), EncodableValue());
  // A cancelled choice of several files answers an empty list, where the single-file method
  // answers null.
  EXPECT_EQ(ask(wire::kOpenFiles, args, [](QFileDialog* d) { d->reject(); }), EncodableValue(EncodableList{}));
  EXPECT_EQ(ask(wire::kGetDirectoryPath, {}, [&](QFileDialog* d) {
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    d->setDirectory(tmp.path());
    typeName(d, tmp.path());
    static_cast<QDialog*>(d)->accept();
  }), EncodableValue(tmp.path().toStdString()));
  // The owner goes away while the dialog is open: answered as cancelled.
  auto owner2 = std::make_unique<QWidget>();
  // A second messenger, because the first link already has a channel serving the same name.
  Link l2;
  FileSelectorChannel ch2(l2.host(), owner2.get());
  // Starts as a text so that the null of a cancelled dialog can be told from no answer at all.
  auto out = std::make_shared<EncodableValue>("unanswered");
  engine::MethodChannel app(l2.link.engineSide(), wire::kChannel);
  app.invokeMethod(wire::kOpenFile, args, std::make_unique<engine::CallbackMethodResult>(
      [out](const EncodableValue* v) { *out = v ? *v : EncodableValue(); }, nullptr, nullptr));
  ASSERT_TRUE(testutil::waitUntil([&] { return owner2->findChild<QFileDialog*>() != nullptr; }));
  // Qt deletes the dialog along with its parent, so no accept or reject comes from a user, yet the
  // caller must still get its answer.
  owner2.reset();
  EXPECT_TRUE(testutil::waitUntil([&] { return out->isNull(); }));
}

TEST(ScreenRetrieverChannel, DisplaysAndCursor) {
  namespace wire = vorlenta::channels::screen_retriever;
  Link l;
  ScreenRetrieverChannel ch(l.host());
  const QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  const EncodableValue display = l.call(wire::kChannel, wire::kGetPrimaryDisplay);
  const auto* m = display.getIf<EncodableMap>();
  ASSERT_NE(m, nullptr);
  // The -1 is returned for a missing key and cannot equal a real width, height or scale, so an
  // absent field fails the check.
  EXPECT_EQ(engine::GetNumberArg(m, wire::kWidth, -1), primary->geometry().width());
  EXPECT_EQ(engine::GetNumberArg(m, wire::kVisibleHeight, -1), primary->availableGeometry().height());
  EXPECT_EQ(engine::GetNumberArg(m, wire::kScaleFactor, -1), primary->devicePixelRatio());
  // Checks the type on the wire as well: a coordinate must be sent as a double even when it is a
  // whole number.
  EXPECT_TRUE(engine::FindArg(m, wire::kX)->is<double>());
  const EncodableValue all = l.call(wire::kChannel, wire::kGetAllDisplays);
  ASSERT_TRUE(all.is<EncodableList>());
  ASSERT_EQ(all.getIf<EncodableList>()->size(), static_cast<size_t>(QGuiApplication::screens().size()));
  EXPECT_EQ(all.getIf<EncodableList>()->front(), display) << "primary first";
  const EncodableValue cursor = l.call(wire::kChannel, wire::kGetCursorScreenPoint);
  ASSERT_TRUE(cursor.is<EncodableMap>());
  EXPECT_TRUE(engine::FindArg(cursor.getIf<EncodableMap>(), wire::kY)->is<double>());
}

TEST(TrayMenu, DebounceAcceptsOnePerTwoHundredMilliseconds) {
  // The wait counts from the last accepted request and its end is included: after 10'000, a
  // request at 10'199 is refused and one at 10'200 is accepted. In the fourth row 10'300 is only
  // 150 ms after the refused request but 300 ms after the accepted one, so it passes.
  struct Case { std::vector<int64_t> at; std::vector<bool> accepted; } cases[] = {
      {{10'000, 10'150}, {true, false}},
      {{10'000, 10'250}, {true, true}},
      {{10'000, 10'199, 10'200}, {true, false, true}},
      {{10'000, 10'150, 10'300}, {true, false, true}},  // a refused request does not restart the wait
      {{100}, {false}},                                 // within 200 ms of the clock's start
  };
  for (const auto& c : cases) {
    // A new object for each row, so that no accepted time carries over.
    TrayMenuDebounce d;
    for (size_t i = 0; i < c.at.size(); ++i) EXPECT_EQ(d.accept(c.at[i]), c.accepted[i]) << i;
  }
}

TEST(TrayMenu, RightClicksOpenTheMenuLeftClickAsksToShow) {
  // The tray reads this variable as its clock, so the test moves time by adding to it. It starts
  // far above 200 because a request within the first 200 ms would be refused.
  int64_t now = 50'000;
  TrayIcon tray([&] { return now; });
  int menus = 0, left = 0, shows = 0, quits = 0;
  QObject::connect(&tray, &TrayIcon::menuShown, [&] { ++menus; });
  QObject::connect(&tray, &TrayIcon::leftClicked, [&] { ++left; });
  QObject::connect(&tray, &TrayIcon::showRequested, [&] { ++shows; });
  QObject::connect(&tray, &TrayIcon::quitRequested, [&] { ++quits; });

  tray.handleActivation(QSystemTrayIcon::Context);
  now += 150;
  tray.handleActivation(QSystemTrayIcon::Context);
  EXPECT_EQ(menus, 1);
  now += 100;  // 250 ms after the first
  tray.handleActivation(QSystemTrayIcon::Context);
  EXPECT_EQ(menus, 2);
  // A double click must not count as a second left click, and neither of these activations opens
  // the menu.
  tray.handleActivation(QSystemTrayIcon::Trigger);
  tray.handleActivation(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(menus, 2);

  const QList<QAction*> actions = tray.menu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "显示主界面");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "退出");
  // trigger() acts like a click on the entry, and the directly connected counters have changed by
  // the time it returns.
  actions[0]->trigger();
  EXPECT_EQ(shows, 1);
  actions[2]->trigger();
  EXPECT_EQ(quits, 1);
  tray.menu()->hide();
}

#include "host_channels_test.moc"
