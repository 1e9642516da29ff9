// The annotate window's save dialog on the X11 test display with its window manager:
// the dialog and its overwrite question open above the override-redirect capture
// overlay and take real mouse clicks; after a cancelled save the overlay has the focus
// and the keyboard again and Escape ends the capture; a written file ends it too, and
// the keyboard is held exactly while the overlay shows. A popup or a tool tip of the
// dialog that closes leaves the keyboard with the dialog; during a pin edit a closing
// tool tip leaves the focus where it is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QAbstractItemView>
#include <QCompleter>
#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <xcb/xcb.h>

#include "common/channels/annotate.h"
#include "host/capture/annotate_window_host.h"
#include "host/pin/pin_toolbar_host.h"
#include "host/pin/pinned_image_manager.h"
#include "host/platform/linux/x11_connection.h"
#include "host_test_util.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace host;
using engine::EncodableValue;

namespace {

const QColor kOverlayColor(200, 30, 160);

// The app's side of the annotate engine: one focusable page in the overlay's colour
// that ends the capture on Escape, as the capture overlay does, and the channel.
class OverlayPage : public QWidget {
 public:
  explicit OverlayPage(std::function<void()> onEscape) : onEscape_(std::move(onEscape)) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kOverlayColor);
    setPalette(pal);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    typed += e->text();
    if (e->key() == Qt::Key_Escape) onEscape_();
  }

 public:
  QString typed;  // every key's text, Escape's included

 private:
  std::function<void()> onEscape_;
};

struct AnnotateAppInstance : engine::AppInstance {
  explicit AnnotateAppInstance(engine::EngineContext& ctx) : channel(ctx.messenger(), "vorlenta/annotate") {
    channel.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) { r->success(); });
    page = new OverlayPage([this] { call("captureCancelled"); });
    auto* layout = new QVBoxLayout(ctx.view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    ctx.scheduleFrame();
  }
  // Calls the host; `answer` takes the reply when it comes.
  void call(const std::string& method, EncodableValue args = {}, std::optional<EncodableValue>* answer = nullptr) {
    channel.invokeMethod(method, std::move(args),
                         std::make_unique<engine::CallbackMethodResult>(
                             [answer](const EncodableValue* v) {
                               if (answer) *answer = v ? *v : EncodableValue();
                             },
                             nullptr, nullptr));
  }
  engine::MethodChannel channel;
  OverlayPage* page = nullptr;
};

// The pin toolbar's app: one button that counts its clicks.
class ToolbarApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override { return name == engine::kEntryPinToolbar; }
  std::unique_ptr<engine::AppInstance> start(const std::string&, engine::EngineContext& ctx) override {
    button = new QPushButton(QString::fromUtf8("文字"), ctx.view());
    button->setGeometry(10, 40, 120, 30);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    ctx.scheduleFrame();
    return std::make_unique<engine::AppInstance>();
  }
  QPushButton* button = nullptr;
  int clicks = 0;
};

class AnnotateApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override { return name == engine::kEntryAnnotateWindow; }
  std::unique_ptr<engine::AppInstance> start(const std::string&, engine::EngineContext& ctx) override {
    auto app = std::make_unique<AnnotateAppInstance>(ctx);
    instance = app.get();
    return app;
  }
  AnnotateAppInstance* instance = nullptr;
};

// Steps run one after another from a timer, in whatever event loop runs (the dialogs
// run their own): each waits for its condition and then acts once. A step that never
// comes fails the test and closes the dialogs, so that their loops end.
class Script : public QObject {
 public:
  struct Step {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)), deadline_(60000) {
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(20);
  }
  bool done() const { return next_ == steps_.size(); }

 private:
  void tick() {
    if (busy_ || done()) return;
    busy_ = true;
    if (steps_[next_].ready()) {
      steps_[next_].act();
      ++next_;
      deadline_ = QDeadlineTimer(60000);
    } else if (deadline_.hasExpired()) {
      ADD_FAILURE() << "never came: " << steps_[next_].what;
      next_ = steps_.size();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    }
    busy_ = false;
  }
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool busy_ = false;
  QDeadlineTimer deadline_;
  QTimer timer_;
};

// Another X client's view of the server.
class XClient {
 public:
  XClient() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~XClient() { xcb_disconnect(c_); }
  // Where `w` lies among the top-level windows, from the bottom; -1 when it is not one
  // of them (a window the window manager framed).
  int stackIndex(xcb_window_t w) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return -1;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    int at = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
      if (kids[i] == w) at = i;
    free(tree);
    return at;
  }
  // A window of this client on the screen, given the input focus (as a terminal the user
  // clicked into has it); its key presses are counted by `keysReceived`.
  xcb_window_t focusedWindow(xcb_window_t ownFocus(), int x, int y) {
    if (!window_) {
      window_ = xcb_generate_id(c_);
      const uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, int16_t(x), int16_t(y), 300, 200, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
      xcb_map_window(c_, window_);
      xcb_flush(c_);
    }
    testutil::waitUntil([&] {
      xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
      std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
      return ownFocus() == window_;
    });
    return window_;
  }
  int keysReceived() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_KEY_PRESS) ++keys_;
      std::free(e);
    }
    return keys_;
  }
  // Whether this client could take the keyboard (given back at once).
  bool keyboardFree() {
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool free_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    if (free_) {
      xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
      xcb_flush(c_);
    }
    return free_;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_window_t window_ = XCB_NONE;
  int keys_ = 0;
};

void clickOn(QWidget* w, const char* button = "1") {
  const QPoint at = w->mapToGlobal(w->rect().center());
  // xdotool's --sync waits for the pointer to leave where it was, for many seconds when
  // it is already at the point: then it only clicks.
  QStringList args{"click", button};
  if (QCursor::pos() != at) args = QStringList{"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())} + args;
  hosttest::runTool("xdotool", args);
}

void typeKeys(const QString& text) { hosttest::runTool("xdotool", {"type", "--delay", "30", text}); }
void pressKey(const QString& key) { hosttest::runTool("xdotool", {"key", key}); }

QWidget* shownToolTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() == Qt::ToolTip && w->isVisible()) return w;
  return nullptr;
}

// The window that has the X server's input focus, asked on the toolkit's own connection
// (so that every focus request it sent before is answered first).
xcb_window_t inputFocus() {
  xcb_connection_t* c = host::platform::x11::display().connection;
  xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t w = r ? r->focus : XCB_NONE;
  std::free(r);
  return w;
}

// Lets every job the event loop has queued so far run.
void turnOnce() {
  bool turned = false;
  QTimer::singleShot(0, [&] { turned = true; });
  EXPECT_TRUE(testutil::waitUntil([&] { return turned; }));
}

template <typename T>
T* shownWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible() && t->windowHandle() && t->windowHandle()->isExposed())
      return t;
  return nullptr;
}

QColor screenPixel(QPoint at) {
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Drawn on the screen above the overlay: the overlay's colour around it, not inside.
bool drawnAboveOverlay(QWidget* w) {
  const QRect g = w->frameGeometry();
  return screenPixel(g.center()) != kOverlayColor && screenPixel(g.topLeft() - QPoint(20, 20)) == kOverlayColor;
}

// Where the focus is, for a failure's message.
std::string focusState(QWidget* overlay, QWidget* page) {
  const QWindow* window = QGuiApplication::focusWindow();
  std::string out = "focus window: ";
  out += !window ? "none" : window == overlay->windowHandle() ? "the overlay" : "another";
  out += ", active window: ";
  out += !QApplication::activeWindow() ? "none" : QApplication::activeWindow() == overlay ? "the overlay" : "another";
  out += ", focus widget: ";
  out += !QApplication::focusWidget() ? "none" : QApplication::focusWidget() == page ? "the page" : "another";
  return out;
}

struct CaptureFixture {
  CaptureFixture() {
    host.SetProject(&app, {});
    host.SetOpenCloseCallbacks([this] { ++opens; }, [this] { ++closes; });
  }
  ~CaptureFixture() { host.Shutdown(); }
  AnnotateApp app;
  pin::PinToolbarHost toolbar;
  pin::PinnedImageManager pins{[] {
    pin::PinEnv env;
    env.showWindows = false;
    return env;
  }()};
  AnnotateWindowHost host{toolbar, pins};
  int opens = 0, closes = 0;
};

// A capture shown as the app shows it (its page takes the focus before it reports
// ready): true once the overlay shows with the focus on the page.
bool showCapture(AnnotateAppInstance& app, QWidget* overlay) {
  app.page->setFocus();
  app.call("overlayReady");
  return testutil::waitUntil([&] {
    return overlay->isVisible() && overlay->windowHandle()->isExposed() && QApplication::focusWidget() == app.page;
  });
}

// The overlay's window has the focus, and in it the page.
bool pageFocused(QWidget* overlay, QWidget* page) {
  QWindow* focus = QGuiApplication::focusWindow();
  return focus && (focus == overlay->windowHandle() || overlay->windowHandle()->isAncestorOf(focus)) &&
         QApplication::focusWidget() == page;
}

// The app's `save` with `steps` run while the host answers it; the answer, none when
// it never came.
std::optional<EncodableValue> saveWith(AnnotateAppInstance& app, const std::vector<uint8_t>& png,
                                       std::vector<Script::Step> steps) {
  Script script(std::move(steps));
  std::optional<EncodableValue> answer;
  app.call(vorlenta::channels::annotate::kSave, EncodableValue(png), &answer);
  testutil::waitUntil([&] { return answer.has_value(); }, 120000);
  EXPECT_TRUE(script.done());
  return answer;
}

// The capture ended: the overlay hidden, the keyboard given back with it, and the
// toolkit's focus gone from it (it lets the focus of a hidden window go a moment later).
void expectCaptureEnded(CaptureFixture& f, QWidget* overlay, XClient& x) {
  ASSERT_TRUE(testutil::waitUntil([&] { return !f.host.overlayShown() && !overlay->isVisible(); }));
  EXPECT_TRUE(testutil::waitUntil([&] { return x.keyboardFree(); }));
  EXPECT_TRUE(testutil::waitUntil([&] { return QGuiApplication::focusWindow() != overlay->windowHandle(); }));
}

// A capture's host over the app above, on the X11 test display.
class AnnotateSaveDialogX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X11 test display";
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(f.host.EnsureEngine());
    ASSERT_NE(f.app.instance, nullptr);
    appInstance = f.app.instance;
    overlay = f.host.window();
  }
  const QString pictures = QDir::homePath() + "/Pictures";
  CaptureFixture f;
  XClient x;
  AnnotateAppInstance* appInstance = nullptr;
  QWidget* overlay = nullptr;
  const QByteArray png{"\x89PNG capture", 12};
  const std::vector<uint8_t> pngBytes{png.begin(), png.end()};
};

}  // namespace

TEST_F(AnnotateSaveDialogX11, OpensAboveTheOverlayAndLeavesItAnsweringTheKeyboard) {
  AnnotateAppInstance& app = *appInstance;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "cancelled" : "written over an existing file");
    ASSERT_TRUE(showCapture(app, overlay)) << focusState(overlay, app.page);
    EXPECT_EQ(f.opens, round + 1);
    ASSERT_TRUE(testutil::waitUntil([&] { return !x.keyboardFree(); }));  // the capture has the keyboard

    std::vector<Script::Step> steps{
        {"the save dialog above the overlay",
         [&] {
           QFileDialog* d = shownWindow<QFileDialog>();
           return d && x.stackIndex(xcb_window_t(d->winId())) > x.stackIndex(xcb_window_t(overlay->winId())) &&
                  drawnAboveOverlay(d);
         },
         [&] {
           QFileDialog* d = shownWindow<QFileDialog>();
           EXPECT_EQ(d->windowTitle(), QString::fromUtf8("保存截图"));
           EXPECT_FALSE(x.keyboardFree());  // still held while the overlay shows
           testutil::saveScreenScreenshot(round == 0 ? "capture_save_dialog_over_overlay"
                                                     : "capture_save_dialog_before_overwrite");
           auto* buttons = d->findChild<QDialogButtonBox*>();
           ASSERT_NE(buttons, nullptr);
           if (round == 0) {
             clickOn(buttons->button(QDialogButtonBox::Cancel));
             return;
           }
           d->findChild<QLineEdit*>("fileNameEdit")->setText("shot.png");
           clickOn(buttons->button(QDialogButtonBox::Save));
         }},
    };
    if (round == 1) {
      QFile existing(pictures + "/shot.png");
      ASSERT_TRUE(existing.open(QIODevice::WriteOnly) && existing.write("old") == 3);
      existing.close();
      steps.push_back({"the overwrite question above the dialog",
                       [&] {
                         QMessageBox* q = shownWindow<QMessageBox>();
                         QFileDialog* d = shownWindow<QFileDialog>();
                         return q && d &&
                                x.stackIndex(xcb_window_t(q->winId())) > x.stackIndex(xcb_window_t(d->winId())) &&
                                screenPixel(q->frameGeometry().center()) != kOverlayColor;
                       },
                       [&] {
                         testutil::saveScreenScreenshot("capture_save_overwrite_question_over_overlay");
                         QMessageBox* q = shownWindow<QMessageBox>();
                         clickOn(q->button(QMessageBox::Yes));
                       }});
    }
    const std::optional<EncodableValue> answer = saveWith(app, pngBytes, std::move(steps));
    ASSERT_TRUE(answer.has_value());

    if (round == 0) {
      EXPECT_EQ(*answer, EncodableValue(false));
      // The overlay still shows, with the focus and the keyboard: Escape ends the capture.
      ASSERT_TRUE(testutil::waitUntil([&] { return pageFocused(overlay, app.page); })) << focusState(overlay, app.page);
      EXPECT_TRUE(overlay->isVisible());
      EXPECT_FALSE(x.keyboardFree());
      EXPECT_EQ(f.closes, 0);  // the hotkeys stay suspended while it shows
      hosttest::runTool("xdotool", {"key", "Escape"});
    } else {
      EXPECT_EQ(*answer, EncodableValue(true));
      QFile saved(pictures + "/shot.png");
      ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
      EXPECT_EQ(saved.readAll(), png);
    }
    expectCaptureEnded(f, overlay, x);
    EXPECT_EQ(f.closes, round + 1);
  }
}

// What the user does with the dialog's own popups and tips, then the key that ends the
// dialog: typed keys keep landing in the name field, Return saves what was typed and
// Escape cancels, after which the overlay has the keyboard again.
TEST_F(AnnotateSaveDialogX11, ThePopupsAndTipsOfTheDialogLeaveItTheKeyboard) {
  for (const char* name : {"/keyboard_a.png", "/keyboard_b.png"}) {
    QFile file(pictures + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  AnnotateAppInstance& app = *appInstance;

  QLineEdit* edit = nullptr;
  const auto nameField = [&] {
    QFileDialog* d = shownWindow<QFileDialog>();
    return d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
  };
  struct Case {
    const char* what;
    std::function<void()> open;  // with the name field empty and focused
    std::function<bool()> shown;
    std::function<void()> close;
    std::function<bool()> closed;
    QString left;  // in the field once it closed
    QString typedAfter;
    QString endKey;
  };
  const std::vector<Case> cases{
      {"the list of names the field completes", [] { typeKeys("keyb"); },
       [&] { return edit->completer() && edit->completer()->popup()->isVisible(); },
       [] { typeKeys("x"); },  // no name starts so: the list closes
       [&] { return !edit->completer()->popup()->isVisible(); }, "keybx", "yz", "Return"},
      {"the name field's own menu", [&] { clickOn(edit, "3"); },
       [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, [] { pressKey("Escape"); },
       [] { return !QApplication::activePopupWidget(); }, "", "menu", "Escape"},
      {"a tool tip of the name field",
       [&] { QToolTip::showText(edit->mapToGlobal(edit->rect().center()), "tip", edit); },
       [] { return shownToolTip() != nullptr; }, [] { QToolTip::hideText(); }, [] { return !shownToolTip(); }, "", "tip",
       "Escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(showCapture(app, overlay)) << focusState(overlay, app.page);
    ASSERT_TRUE(testutil::waitUntil([&] { return !x.keyboardFree(); }));

    std::vector<Script::Step> steps{
        {"the dialog with its files, the name field focused",
         [&] {
           QFileDialog* d = shownWindow<QFileDialog>();
           auto* list = d ? d->findChild<QListView*>("listView") : nullptr;
           return d && nameField() && QApplication::focusWidget() == nameField() && list && list->model() &&
                  list->model()->rowCount(list->rootIndex()) >= 2 && drawnAboveOverlay(d);
         },
         [&] {
           edit = nameField();
           edit->clear();
           c.open();
         }},
        {"the popup", c.shown, c.close},
        {"the popup closed", [&] { return c.closed() && edit->text() == c.left; }, [&] { typeKeys(c.typedAfter); }},
        {"the keys typed after it in the field", [&] { return edit->text() == c.left + c.typedAfter; },
         [&] { pressKey(c.endKey); }},
    };
    const std::optional<EncodableValue> answer = saveWith(app, pngBytes, std::move(steps));
    ASSERT_TRUE(answer.has_value());

    if (c.endKey == "Return") {
      EXPECT_EQ(*answer, EncodableValue(true));
      QFile saved(pictures + "/keybxyz.png");
      ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
      EXPECT_EQ(saved.readAll(), png);
    } else {
      EXPECT_EQ(*answer, EncodableValue(false));
      ASSERT_TRUE(testutil::waitUntil([&] { return pageFocused(overlay, app.page); })) << focusState(overlay, app.page);
      EXPECT_FALSE(x.keyboardFree());
      pressKey("Escape");
    }
    expectCaptureEnded(f, overlay, x);
  }
}

// During a pin edit the program has no grab: a tool tip that closes, of the pin or of
// another window, leaves the focus with the window the user works in. The pin's save
// dialog, cancelled, gives the focus back to the pin.
TEST_F(AnnotateSaveDialogX11, APinEditLeavesTheFocusWhereTheUserWorks) {
  AnnotateAppInstance& app = *appInstance;
  app.page->setFocus();
  f.host.ShowOverlay(host::platform::PixelRect{100, 100, 500, 400});
  ASSERT_TRUE(testutil::waitUntil([&] { return overlay->isVisible() && overlay->windowHandle()->isExposed(); }));

  QWidget other;
  other.setWindowTitle("another window");
  auto* field = new QLineEdit(&other);
  other.setGeometry(600, 200, 300, 120);
  other.show();
  ASSERT_TRUE(testutil::waitUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }));
  other.activateWindow();
  ASSERT_TRUE(testutil::waitUntil([&] { return QGuiApplication::focusWindow() == other.windowHandle(); }));
  EXPECT_TRUE(x.keyboardFree());

  for (QWidget* owner : {static_cast<QWidget*>(app.page), static_cast<QWidget*>(field)}) {
    SCOPED_TRACE(owner == field ? "a tip of the other window" : "a tip of the pin");
    QToolTip::showText(owner->mapToGlobal(owner->rect().center()), "tip", owner);
    ASSERT_TRUE(testutil::waitUntil([] { return shownToolTip() != nullptr; }));
    QToolTip::hideText();
    ASSERT_TRUE(testutil::waitUntil([] { return !shownToolTip(); }));
    turnOnce();
    EXPECT_EQ(inputFocus(), xcb_window_t(other.winId()));
    EXPECT_EQ(QGuiApplication::focusWindow(), other.windowHandle());
  }

  // The user clicks into the pin and saves it from there.
  clickOn(app.page);
  const std::optional<EncodableValue> answer =
      saveWith(app, {0x89, 'P'},
               {{"the pin's save dialog with the focus",
                 [&] {
                   QFileDialog* d = shownWindow<QFileDialog>();
                   return d && QGuiApplication::focusWindow() == d->windowHandle();
                 },
                 [&] {
                   clickOn(shownWindow<QFileDialog>()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
                 }}});
  EXPECT_EQ(answer, std::optional<EncodableValue>(EncodableValue(false)));
  EXPECT_TRUE(testutil::waitUntil([&] { return pageFocused(overlay, app.page); })) << focusState(overlay, app.page);
  f.host.Hide();
}

// The pin edit is past the window manager, so no click focuses it by itself: a press into
// the pin or into its toolbar gives it the keyboard though another client's window (a
// terminal) had the focus. The text tool picked in the toolbar and then a click into the
// pin: the letters reach the pin, and Escape ends the edit; a click into the pin alone:
// Escape ends it. The other window gets no key. (A tool tip that closes still moves no
// focus: APinEditLeavesTheFocusWhereTheUserWorks.)
TEST_F(AnnotateSaveDialogX11, APressIntoThePinEditGivesItTheKeyboard) {
  ToolbarApp toolbarApp;
  f.toolbar.SetProject(&toolbarApp, {});
  ASSERT_TRUE(f.toolbar.Prewarm());
  ASSERT_NE(toolbarApp.button, nullptr);
  AnnotateAppInstance& app = *appInstance;
  const host::platform::PixelRect pinRect{100, 100, 500, 400};
  for (const bool viaToolbar : {true, false}) {
    SCOPED_TRACE(viaToolbar ? "the text tool, then the pin" : "the pin alone");
    app.page->typed.clear();
    app.page->setFocus();
    f.host.ShowOverlay(pinRect);
    f.toolbar.Open(pinRect, 426, 34, 0, false);
    ASSERT_TRUE(testutil::waitUntil([&] {
      return overlay->isVisible() && overlay->windowHandle()->isExposed() && f.toolbar.window()->windowHandle()->isExposed();
    }));
    const xcb_window_t other = x.focusedWindow(inputFocus, 700, 500);
    ASSERT_EQ(inputFocus(), other) << "the other window never had the focus";
    const int otherKeys = x.keysReceived();

    if (viaToolbar) {
      const int clicks = toolbarApp.clicks;
      clickOn(toolbarApp.button);
      ASSERT_TRUE(testutil::waitUntil([&] { return toolbarApp.clicks > clicks; }));
      EXPECT_TRUE(testutil::waitUntil([&] { return inputFocus() == xcb_window_t(overlay->winId()); }))
          << "a press into the toolbar left the focus elsewhere";
      EXPECT_TRUE(f.toolbar.window()->windowHandle() != QGuiApplication::focusWindow());
    }
    clickOn(app.page);
    ASSERT_TRUE(testutil::waitUntil([&] {
      return inputFocus() == xcb_window_t(overlay->winId()) && pageFocused(overlay, app.page);
    })) << focusState(overlay, app.page);
    if (viaToolbar) {
      typeKeys("ab");
      EXPECT_TRUE(testutil::waitUntil([&] { return app.page->typed == "ab"; })) << app.page->typed.toStdString();
    }
    pressKey("Escape");
    EXPECT_TRUE(testutil::waitUntil([&] { return !f.host.overlayShown(); })) << "Escape did not end the edit";
    f.toolbar.Hide();
    EXPECT_EQ(x.keysReceived(), otherKeys) << "keys went to the other window";
  }
  f.toolbar.Shutdown();  // its engine goes before the app it runs
}

namespace {
// Counts the pointer's entries into a window: one handled means every press sent before
// it was handled too.
class EnterCounter : public QObject {
 public:
  int entries = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Enter) ++entries;
    return false;
  }
};
}  // namespace

// While the pin's save dialog is up the keyboard stays the dialog's: a press on the pin
// or on its toolbar moves no focus, and what the user types next lands in the dialog's
// name field. Cancelled, the dialog gives the keyboard back to the pin.
TEST_F(AnnotateSaveDialogX11, UnderItsSaveDialogAPressOnThePinEditLeavesTheDialogTheKeyboard) {
  ToolbarApp toolbarApp;
  f.toolbar.SetProject(&toolbarApp, {});
  ASSERT_TRUE(f.toolbar.Prewarm());
  AnnotateAppInstance& app = *appInstance;
  // Larger than the dialog, so that a corner of the pin stays clear of it.
  const host::platform::PixelRect pinRect{40, 40, 1240, 840};
  app.page->setFocus();
  f.host.ShowOverlay(pinRect);
  f.toolbar.Open(pinRect, 426, 34, 0, false);
  ASSERT_TRUE(testutil::waitUntil([&] {
    return overlay->windowHandle()->isExposed() && f.toolbar.window()->windowHandle()->isExposed();
  }));
  EnterCounter entered;
  ASSERT_TRUE(testutil::waitUntil([&] { return pageFocused(overlay, app.page); })) << focusState(overlay, app.page);

  QFileDialog* dialog = nullptr;
  QLineEdit* edit = nullptr;
  const std::optional<EncodableValue> answer = saveWith(
      app, {0x89, 'P'},
      {{"the pin's save dialog with the focus in its name field",
        [&] {
          dialog = shownWindow<QFileDialog>();
          edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
          return edit && QApplication::focusWidget() == edit && inputFocus() == xcb_window_t(dialog->winId());
        },
        [&] {
          edit->clear();
          const QRect d = dialog->frameGeometry().adjusted(-2, -2, 2, 2);
          const QPoint corner = app.page->mapToGlobal(QPoint(10, 10));
          const QPoint button = toolbarApp.button->mapToGlobal(toolbarApp.button->rect().center());
          ASSERT_FALSE(d.contains(corner) || d.contains(button)) << "the dialog covers the pin's corner or the toolbar";
          for (const QPoint& at : {corner, button})
            hosttest::runTool("xdotool",
                              {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
          // Then the pointer goes into the dialog.
          dialog->windowHandle()->installEventFilter(&entered);
          const QPoint middle = dialog->frameGeometry().center();
          hosttest::runTool("xdotool", {"mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y())});
        }},
       {"every press handled", [&] { return entered.entries > 0; },
        [&] {
          EXPECT_EQ(inputFocus(), xcb_window_t(dialog->winId())) << "a press took the keyboard from the dialog";
          typeKeys("kept");
        }},
       {"the keys in the name field", [&] { return edit->text() == "kept"; }, [] { pressKey("Escape"); }}});
  EXPECT_EQ(answer, std::optional<EncodableValue>(EncodableValue(false)));
  EXPECT_TRUE(testutil::waitUntil([&] { return pageFocused(overlay, app.page); })) << focusState(overlay, app.page);
  f.host.Hide();
  f.toolbar.Hide();
  f.toolbar.Shutdown();  // its engine goes before the app it runs
}
