/*
 * Owns the one annotate window and its engine, and shows it either as a full-screen capture
 * overlay or as the editor of a pinned image. EnsureEngine builds the window hidden and warms it
 * up; a capture session or pin edit then sends its picture, and the page's answer leads to
 * ShowOverlay. Page calls arrive through the channel handlers as the AnnotateActions methods of
 * this class. Hide ends the session but keeps the engine for the next one, while Shutdown and a
 * display change destroy it. `window_` is null until a start has succeeded, and `overlayShown_`
 * keeps the open and close callbacks paired.
 */
#include "host/capture/annotate_window_host.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include "common/channels/annotate.h"
#include "common/clock.h"
#include "host/capture/capture_save_as.h"
#include "host/capture/window_list.h"
#include "host/native_log.h"
#include "host/pin/pin_toolbar_host.h"
#include "host/pin/pinned_image_manager.h"
#include "host/platform/clipboard_access.h"
#include "host/platform/display_info.h"
#include "host/platform/screen_mapping.h"

namespace host {

namespace annotate_wire = vorlenta::channels::annotate;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// 1 × 1, 8-bit RGBA, fully transparent: the picture of the start-up `open`.
const std::vector<uint8_t> kTransparentPixelPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00,
    0x01, 0xe9, 0xfa, 0xdc, 0xd8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

EncodableValue rectValue(const platform::PixelRect& r) {
  // The page gets edges, not a size: left, top, right, bottom.
  return EncodableValue(EncodableList{EncodableValue(r.left), EncodableValue(r.top), EncodableValue(r.right),
                                      EncodableValue(r.bottom)});
}

EncodableValue key(const char* k) { return EncodableValue(k); }

// The top-level annotate window: a close request (Alt+F4) hides it instead.
class AnnotateWidget : public QWidget {
 public:
  // Bypassing the window manager lets the overlay cover the whole virtual screen without being
  // placed or decorated, but it also means that keyboard focus has to be obtained by the host
  // itself.
  explicit AnnotateWidget(std::function<void()> onClose)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint),
        onClose_(std::move(onClose)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(85, 85, 85));
    setPalette(pal);
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps the widget alive, since the host still holds it and its engine; the
    // callback then runs the normal Hide with all its cleanup.
    e->ignore();
    if (onClose_) onClose_();
  }

 private:
  std::function<void()> onClose_;
};

// Physical pixels of the virtual screen to the toolkit's logical ones, as the toolkit
// maps the screen at the rectangle's top-left corner.
QRect logicalRect(const platform::PixelRect& r) {
  const platform::LogicalRect g =
      platform::toLogical(r, platform::mappingAtPhysical({r.left, r.top}, platform::toolkitScreens()));
  return QRect(g.x, g.y, g.width, g.height);
}

}  // namespace

// The callbacks given to the session and the cursors capture `this` and look up the window and
// channel when they run. No pointer to a window is stored in them, so they go on working after the
// window has been rebuilt.
AnnotateWindowHost::AnnotateWindowHost(pin::PinToolbarHost& toolbar, pin::PinnedImageManager& pins)
    : toolbar_(toolbar),
      pins_(pins),
      session_(vorlenta::Clock::system(),
               capture::CaptureSessionDeps{
                   [this] { return EnsureEngine(); },
                   [] { return platform::DisplayInfoCache::Instance().VirtualScreenRect(); },
                   [] { return platform::DisplayInfoCache::Instance().GetMonitors(true); },
                   [this]() -> platform::ScreenGrabber* {
                     // The grabber is created at first use and shared with the pin edit's
                     // `captureRect`. If creation yields null, the next request tries again.
                     if (!grabber_) grabber_ = platform::createScreenGrabber();
                     return grabber_.get();
                   },
                   [this](EncodableMap&& args) {
                     if (!annotateChannel()) return false;
                     annotateChannel()->invokeMethod(annotate_wire::kShowCapture, EncodableValue(std::move(args)));
                     return true;
                   },
                   [](const std::string& line) { NativeLog("%s", line.c_str()); },
                   true}),
      cursors_([this](const std::optional<QCursor>& cursor) {
        // The cursor is set on the engine's view, not on the top-level widget, and Hide has to
        // unset it on the same one.
        QWidget* w = window_ ? window_->view() : nullptr;
        if (!w) return;
        if (cursor)
          w->setCursor(*cursor);
        else
          w->unsetCursor();
      }) {
  installPinEdit();
}

// Gives the pin edit session its access to the window, toolbar, screen and pins as a set of
// callbacks. The session is created last because the filled ports are moved into it.
void AnnotateWindowHost::installPinEdit() {
  pin::PinEditPorts ports;
  ports.ensureEngine = [this] { return EnsureEngine() && window_; };
  ports.hasChannel = [this] { return annotateChannel() != nullptr; };
  ports.send = [this](const char* method, EncodableValue args) { send(method, std::move(args)); };
  ports.prepareOffscreen = [this](int w, int h) {
    if (!window_) return;
    // Places the window far outside the screens but at its final size, so the page can be laid out
    // for the pin before it is seen. An 800 × 600 pin gets the physical rectangle -10000, -10000,
    // -9200, -9400.
    const QRect g = logicalRect({-10000, -10000, -10000 + w, -10000 + h});
    QWidget* view = window_->view();
    // The view is resized separately from the window around it, here as in ShowOverlay, and only
    // when the size differs.
    if (view && view->size() != g.size()) {
      view->setGeometry(QRect(QPoint(0, 0), g.size()));
      NativeLog("[ANNOTATE] pin pre-resize child -> %dx%d", w, h);
    }
    window_->widget()->setGeometry(g);
  };
  // Passing a rectangle is what makes ShowOverlay treat the window as a pin edit.
  ports.showAt = [this](const platform::PixelRect& r) { ShowOverlay(std::optional<platform::PixelRect>(r)); };
  ports.moveTo = [this](int left, int top) {
    if (!window_) return;
    // The 1 × 1 rectangle serves only to convert the corner to logical coordinates; move() leaves
    // the window's size as it is.
    const QRect g = logicalRect({left, top, left + 1, top + 1});
    window_->widget()->move(g.topLeft());
    window_->widget()->raise();
  };
  ports.captureRect = [this](const platform::PixelRect& r, int* w, int* h) {
    if (!grabber_) grabber_ = platform::createScreenGrabber();
    if (!grabber_) return std::vector<uint8_t>{};
    return pin::captureScreenRect(*grabber_, r, platform::DisplayInfoCache::Instance().GetMonitors(true), w, h);
  };
  ports.openToolbar = [this](const platform::PixelRect& anchor, int w, int h) {
    toolbar_.Open(anchor, w, h, 0, false);
  };
  ports.hideToolbar = [this] { toolbar_.Hide(); };
  ports.monitorAt = [](platform::PixelPoint p) {
    platform::MonitorRecord r;
    platform::DisplayInfoCache::Instance().MonitorAtPoint(p, &r);
    return r;
  };
  ports.scaleAt = &platform::toolkitRatioAt;
  ports.updateFromEdit = [this](pin::Pin* p, const std::vector<uint8_t>& png) {
    // This QByteArray constructor copies the bytes, so the result does not depend on the lifetime
    // of `png`.
    return pins_.UpdateFromEdit(p, QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
  };
  ports.editResume = [this](pin::Pin* p) { pins_.EditResume(p); };
  pinEdit_ = std::make_unique<pin::PinEditSession>(std::move(ports));
}

bool AnnotateWindowHost::OpenForPin(const std::vector<uint8_t>& png, int w, int h, double scale, pin::Pin* pin,
                                    const platform::PixelRect& pinRect, int margin) {
  return pinEdit_->OpenForPin(png, w, h, scale, pin, pinRect, margin);
}

void AnnotateWindowHost::OnPinMoved(pin::Pin* pin, int left, int top, bool finished) {
  pinEdit_->OnPinMoved(pin, left, top, finished);
}

void AnnotateWindowHost::ForwardPinToolbarAction(const std::string& method, const EncodableMap& map) {
  if (!annotateChannel()) {
    NativeLog("[PINBRIDGE] FORWARD FAILED (ctrl=%p channel=%p) action='%s'", static_cast<void*>(window_.get()),
              static_cast<void*>(annotateChannel()), method.c_str());
    return;
  }
  NativeLog("[PINBRIDGE] forward '%s' -> annotate window", method.c_str());
  // The caller's map is const, so a copy gets the "action" entry. An entry already stored under
  // that key is replaced by the method name.
  EncodableMap args = map;
  args[EncodableValue(std::string("action"))] = EncodableValue(method);
  send(annotate_wire::kPinToolbarAction, EncodableValue(std::move(args)));
}

AnnotateWindowHost::~AnnotateWindowHost() {
  // At process exit without a shutdown the toolkit may be gone: its widgets can no
  // longer be deleted.
  if (!QCoreApplication::instance()) (void)window_.release();
}

// The library is kept as a bare pointer and must stay valid while windows can still be built.
// Until it is set, createWindow fails and no session can start.
void AnnotateWindowHost::SetProject(engine::AppLibrary* library, engine::EngineProject project) {
  library_ = library;
  project_ = std::move(project);
}

void AnnotateWindowHost::SetOpenCloseCallbacks(std::function<void()> open, std::function<void()> close) {
  open_ = std::move(open);
  close_ = std::move(close);
}

QWidget* AnnotateWindowHost::window() const { return window_ ? window_->widget() : nullptr; }
engine::Engine* AnnotateWindowHost::engine() const { return window_ ? window_->engine() : nullptr; }
// `annotate_` points to a channel that belongs to the window, so it is handed out only while
// `window_` exists.
engine::MethodChannel* AnnotateWindowHost::annotateChannel() const { return window_ ? annotate_ : nullptr; }

// A message without a channel is dropped silently; callers that must know check annotateChannel()
// first.
void AnnotateWindowHost::send(const char* method, EncodableValue args) {
  if (engine::MethodChannel* channel = annotateChannel()) channel->invokeMethod(method, std::move(args));
}

// Builds the window in a local variable and stores it in `window_` only after the engine has
// started. On failure the half-built window is destroyed on return and the members stay unchanged,
// so a later EnsureEngine can try again.
bool AnnotateWindowHost::createWindow() {
  const platform::PixelRect v = platform::DisplayInfoCache::Instance().VirtualScreenRect();
  NativeLog("[ANNOTATE] create window virtual=%dx%d @ (%d,%d)", v.right - v.left, v.bottom - v.top, v.left, v.top);
  if (!library_) {
    NativeLog("[ANNOTATE] 2nd engine FAILED");
    return false;
  }
  auto w = std::make_unique<EngineWindow>(std::make_unique<AnnotateWidget>([this] { Hide(); }));
  engine::MethodChannel* annotate = nullptr;
  QString error;
  using Result = std::unique_ptr<engine::MethodResult>;
  EngineWindow::Start start;
  start.library = library_;
  start.entrypoint = engine::kEntryAnnotateWindow;
  start.project = project_;
  start.bootstrapChannel = annotate_wire::kBootstrapChannel;
  // The answer comes from BootstrapInit, which reads only the pin edit session, so it does not
  // need `window_`, still null during the start.
  start.bootstrapHandler = [this](const engine::MethodCall& c, Result r) {
    capture::HandleBootstrapCall(*this, c, std::move(r));
  };
  // This callback holds a reference to the local `annotate` and so must not run after createWindow
  // returns. The channel handlers inside it capture only `this` and may live as long as the
  // window.
  start.setupChannels = [this, &annotate](EngineWindow& win) {
    win.addChannel(annotate_wire::kCursorChannel,
                   [this](const engine::MethodCall& c, Result r) { cursors_.HandleCursorCall(c, std::move(r)); });
    annotate = &win.addChannel(annotate_wire::kChannel, [this](const engine::MethodCall& c, Result r) {
      capture::HandleAnnotateCall(*this, c, std::move(r));
    });
  };
  const bool started = w->start(start, &error);
  if (!started) {
    NativeLog("[ANNOTATE] 2nd engine FAILED %s", error.toUtf8().constData());
    return false;
  }
  NativeLog("[ANNOTATE] 2nd engine ok");
  // The view's position is relative to its parent, hence the origin (0, 0) with the size alone;
  // the widget gets the position on the virtual screen.
  w->view()->setGeometry(QRect(QPoint(0, 0), logicalRect(v).size()));
  w->widget()->setGeometry(logicalRect(v));
  window_ = std::move(w);
  annotate_ = annotate;
  return true;
}

void AnnotateWindowHost::destroyWindow() {
  // The guard was given this widget in ShowOverlay, so it has to end before the widget is deleted.
  // The channel pointer is cleared afterwards, as its target goes with the window.
  guard_.end();
  window_.reset();  // hidden first, then engine, channels and widget
  annotate_ = nullptr;
}

// Makes sure a usable window exists and returns true at once when there is one and no rebuild is
// pending. Capture sessions and pin edits both come through here, which makes it the one place
// where a stale window is replaced.
bool AnnotateWindowHost::EnsureEngine() {
  if (rebuildPending_ && window_) {
    NativeLog("[ANNOTATE] display changed -> destroy + rebuild window");
    if (overlayShown_) {
      // An overlay on show is reported closed before its window is destroyed, so a later
      // ShowOverlay calls `open_` again.
      overlayShown_ = false;
      if (close_) close_();
    }
    destroyWindow();
    session_.End();
  }
  // Also clears a mark set while no window existed: createWindow reads the current screen geometry
  // anyway.
  rebuildPending_ = false;
  if (window_) return true;
  NativeLog("[ANNOTATE] ensure engine (prewarm)");
  if (!createWindow()) return false;
  // The app prepares its screens without asking to be shown; the window stays hidden
  // until a capture or a pin edit shows it. Without the channel there is nobody to warm.
  if (annotateChannel()) {
    // The warm-up sends a one-pixel picture with an empty selection, followed by the same hide
    // message that Hide sends, so the page is back in its hidden state before the first real
    // session.
    send(annotate_wire::kOpen,
         EncodableValue(EncodableMap{{key(annotate_wire::kPng), EncodableValue(kTransparentPixelPng)},
                                     {key(annotate_wire::kWarmup), EncodableValue(true)},
                                     {key(annotate_wire::kSelLeft), EncodableValue(0)},
                                     {key(annotate_wire::kSelTop), EncodableValue(0)},
                                     {key(annotate_wire::kSelW), EncodableValue(0)},
                                     {key(annotate_wire::kSelH), EncodableValue(0)}}));
    send(annotate_wire::kHide, EncodableValue(false));
    NativeLog("[ANNOTATE] pre-rendered warmup done");
  }
  NativeLog("[ANNOTATE] engine prewarmed");
  return true;
}

// Only sets a mark. The window on show stays usable, and the rebuild happens at the next
// EnsureEngine.
void AnnotateWindowHost::MarkForRebuild() {
  rebuildPending_ = true;
  NativeLog("[ANNOTATE] marked for rebuild (display changed)");
}

// Without a rectangle this shows a capture over the whole virtual screen and grabs the keyboard;
// with one it shows a pin edit at that place, without the grab. It may be called again while the
// overlay is shown: geometry and focus are renewed, but `open_` is called only on the change from
// hidden to shown.
void AnnotateWindowHost::ShowOverlay(std::optional<platform::PixelRect> rect) {
  if (!window_) return;
  if (!overlayShown_) {
    overlayShown_ = true;
    if (open_) open_();
  }
  const QRect target = logicalRect(rect ? *rect : platform::DisplayInfoCache::Instance().VirtualScreenRect());
  QWidget* view = window_->view();
  if (view && view->size() != target.size()) {
    view->setGeometry(QRect(QPoint(0, 0), target.size()));
    NativeLog("[ANNOTATE] child resized -> %dx%d", target.width(), target.height());
  }
  QWidget* widget = window_->widget();
  // The geometry is set before show(), so the window does not appear first at its old or
  // off-screen place.
  widget->setGeometry(target);
  // Must precede the grab below, because windowHandle() can be null until the native window has
  // been created.
  widget->show();
  widget->raise();
  widget->activateWindow();
  focusView();
  // A capture takes the keyboard for as long as it is shown (an override-redirect
  // window gets no focus from the window manager). A grab of the native window: the
  // keys still reach the focused widget inside it. A pin edit leaves the keyboard to
  // the pin toolbar as well.
  if (QWindow* native = widget->windowHandle(); !rect && native && !native->setKeyboardGrabEnabled(true))
    NativeLog("[ANNOTATE] keyboard grab refused");
  // A pin edit takes the keyboard when the user presses into it or into its toolbar.
  guard_.begin(widget, !rect, [this] { focusView(); }, rect ? toolbar_.window() : nullptr);
  window_->engine()->forceRedraw();
}

void AnnotateWindowHost::focusView() {
  if (!window_) return;
  // The app has already given the focus to its overlay or page inside the view; only
  // a view without a focused child takes the focus itself.
  QWidget* view = window_->view();
  // focusWidget() names the child that last received the focus, even while the window is inactive.
  // Setting the focus on it again thus brings the keyboard back to the same place.
  QWidget* focused = window_->widget()->focusWidget();
  if (view && focused != view && !view->isAncestorOf(focused)) view->setFocus();
  else if (focused) focused->setFocus();
}

void AnnotateWindowHost::OnReady() {
  // Only a pin edit waits for `ready` (once per open); capture sessions are shown by
  // `overlayReady`, and the start-up warm-up is never shown.
  if (window_ && pinEdit_->OnReady()) NativeLog("[ANNOTATE] ready->shown dt=%llu ms (since open)", pinEdit_->msSinceOpen());
}

// Ends whatever session is running and may be called with nothing shown. The session, cursor
// choice and pin edit are reset even without a window. A finished edit must have been handed over
// by PinDone before this.
void AnnotateWindowHost::Hide() {
  session_.End();
  cursors_.ClearCurrent();
  pinEdit_->Hidden();  // a pin under edit comes back unchanged
  if (!window_) return;
  NativeLog("[ANNOTATE] hide (engine kept)");
  guard_.end();
  if (QWindow* native = window_->widget()->windowHandle()) native->setKeyboardGrabEnabled(false);
  window_->widget()->hide();
  // ClearCurrent above only forgot the choice; this takes the cursor off the view.
  if (QWidget* view = window_->view()) view->unsetCursor();
  if (overlayShown_) {
    // Cleared before the callback, so a Hide called from within `close_` does not report the
    // closing twice.
    overlayShown_ = false;
    if (close_) close_();
  }
  send(annotate_wire::kHide, EncodableValue(false));
}

// Unlike Hide, this destroys the engine, so the page gets no hide message. `close_` runs after the
// window is gone, and a callback that asks for window() gets null.
void AnnotateWindowHost::Shutdown() {
  session_.End();
  if (!window_) return;
  NativeLog("[ANNOTATE] shutdown");
  destroyWindow();
  if (overlayShown_) {
    overlayShown_ = false;
    if (close_) close_();
  }
}

void AnnotateWindowHost::BeginCapture() { session_.BeginCapture(); }

void AnnotateWindowHost::RelayPinToolbarState(const EncodableMap& state) {
  toolbar_.RelayState(state);
}

void AnnotateWindowHost::PinCancel() { pinEdit_->Cancel(); }

void AnnotateWindowHost::PinDone(const std::vector<uint8_t>& png) {
  if (!pinEdit_->pin()) NativeLog("[ANNOTATE] pinDone: no pin under edit (%zu bytes)", png.size());
  pinEdit_->Done(png);
}

bool AnnotateWindowHost::CopyPng(const std::vector<uint8_t>& png) { return platform::CopyPngToClipboard(png); }

bool AnnotateWindowHost::SaveAs(const std::vector<uint8_t>& png) {
  const bool saved =
      capture::saveCaptureAs(QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())), window());
  // A save that wrote nothing leaves the window shown: it answers the keyboard again
  // (a written file ends the session, and with it the grab).
  if (!saved) guard_.restore();
  return saved;
}

// Creates a new pin and does not touch the pin edit session; the channel handler hides the window
// afterwards.
void AnnotateWindowHost::Paste(const std::vector<uint8_t>& png, int width, int height) {
  pins_.CreateFromPng(QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())), width, height);
}

EncodableValue AnnotateWindowHost::ListWindows() {
  if (!stack_) stack_ = platform::createWindowStack();
  std::vector<uint64_t> own;
  // The overlay's own window is left out, otherwise it would cover the windows under it. The
  // visibility test comes first because winId() would create a native window if there were none
  // yet.
  if (QWidget* w = window(); w && w->isVisible()) own.push_back(uint64_t(w->winId()));
  // Without a window stack the list is empty, but the monitors still go into pickableRects.
  const std::vector<platform::StackedWindow> stacked = stack_ ? stack_->windows(own) : std::vector<platform::StackedWindow>{};
  platform::DisplayInfoCache& cache = platform::DisplayInfoCache::Instance();
  const std::vector<platform::MonitorRecord> monitors = cache.GetMonitors();
  size_t trays = 0, count = 0;
  const std::vector<platform::PixelRect> rects = capture::pickableRects(stacked, monitors, &trays, &count);
  NativeLog("[ANNOTATE] listWindows count=%zu trays=%zu", count, trays);
  // Desktop rectangles are what remains after windows and trays: 12 rectangles with 9 windows and
  // 1 tray leave 2.
  NativeLog("[ANNOTATE] listWindows desktops=%zu (monitors=%zu)", rects.size() - count - trays, monitors.size());
  NativeLog("[ANNOTATE] listWindows total=%zu", rects.size());
  EncodableList list;
  for (const platform::PixelRect& r : rects) list.push_back(rectValue(r));
  platform::MonitorRecord atCursor;
  cache.MonitorAtCursor(&atCursor);
  return EncodableValue(EncodableMap{{key(annotate_wire::kWindows), EncodableValue(std::move(list))},
                                     {key(annotate_wire::kWorkArea), rectValue(atCursor.workArea)}});
}

EncodableValue AnnotateWindowHost::WindowAtPoint(int x, int y) {
  if (!window_) return EncodableValue(false);
  // The stack is created once, but its windows are read anew for each call, so the answer follows
  // windows that have moved or closed. No hit is answered with false, not with an empty rectangle.
  if (!stack_) stack_ = platform::createWindowStack();
  std::vector<uint64_t> own;
  if (QWidget* w = window(); w && w->isVisible()) own.push_back(uint64_t(w->winId()));
  const std::optional<platform::PixelRect> r =
      stack_ ? capture::windowRectAt(stack_->windows(own), x, y) : std::nullopt;
  if (!r) {
    NativeLog("[ANNOTATE] wndAtPoint (%d,%d) -> none", x, y);
    return EncodableValue(false);
  }
  // The log shows a size, the answer carries edges: 100, 50, 500, 350 is logged as [100,50
  // 400x300].
  NativeLog("[ANNOTATE] wndAtPoint (%d,%d) -> [%d,%d %dx%d]", x, y, r->left, r->top, r->right - r->left,
            r->bottom - r->top);
  return rectValue(*r);
}

std::vector<std::string> AnnotateWindowHost::ListSystemFonts() { return capture::systemFontFamilies(); }

EncodableMap AnnotateWindowHost::BootstrapInit() {
  // The session stores the selection as edges while the page expects a size, hence the
  // subtractions: edges 100, 50, 500, 350 become left 100, top 50, width 400, height 300.
  const platform::PixelRect sel = pinEdit_->selection();
  return {{key(annotate_wire::kPng), EncodableValue(pinEdit_->pinPng())},
          {key(annotate_wire::kSelLeft), EncodableValue(sel.left)},
          {key(annotate_wire::kSelTop), EncodableValue(sel.top)},
          {key(annotate_wire::kSelW), EncodableValue(sel.right - sel.left)},
          {key(annotate_wire::kSelH), EncodableValue(sel.bottom - sel.top)}};
}

}  // namespace host
