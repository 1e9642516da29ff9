/*
 * Runs the pin toolbar as one engine window that is started once, hidden between uses and shown
 * again by Open. Open works out where the toolbar row goes, remembers it and sends the start
 * values to the app. The app answers over its channel with its size and region, which become the
 * window's rectangle and mask, while its other calls go to the action hook. Window moves, shows
 * and hides pass through place, and a size report counts only between Open and Hide. SetProject
 * must come before the first Prewarm or Open, because no engine starts without a library.
 */
#include "host/pin/pin_toolbar_host.h"

#include <QCoreApplication>
#include <QPalette>
#include <QRectF>
#include <QRegion>
#include <algorithm>
#include <cmath>

#include "common/channels/pin_toolbar.h"
#include "host/native_log.h"
#include "host/pin/pinned_image_manager.h"

namespace host::pin {

namespace pin_toolbar_wire = vorlenta::channels::pin_toolbar;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Size of the window from its start until the first Open places it.
constexpr int kPrewarmW = 640, kPrewarmH = 120;
// Left and top of the parked window, far outside the usual screen area; it is hidden there as
// well.
constexpr int kAway = -10000;

// A frameless window that stays on top and never takes the keyboard focus, so using the toolbar
// does not pull typing away from another window.
class ToolbarWidget : public QWidget {
 public:
  ToolbarWidget()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
    // Without this the palette colour set below would not be painted as the background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(85, 85, 85));
    setPalette(pal);
    setCursor(Qt::ArrowCursor);
  }
};


// A number of the codec (double, 32- or 64-bit integer).
bool numberOf(const EncodableValue& v, double* out) {
  // A whole coordinate may arrive as an integer, so the kinds are tried in turn; `out` stays
  // untouched when none fits.
  if (const auto* d = v.getIf<double>()) *out = *d;
  else if (const auto* i = v.getIf<int32_t>()) *out = *i;
  else if (const auto* l = v.getIf<int64_t>()) *out = double(*l);
  else return false;
  return true;
}

}  // namespace

PinToolbarHost::PinToolbarHost() {
  monitorAt_ = [](platform::PixelPoint p) {
    platform::MonitorRecord r;
    platform::DisplayInfoCache::Instance().MonitorAtPoint(p, &r);
    return r;
  };
}

// A widget must not be destroyed after the application object, so in that case the window is given
// up undeleted and left to the end of the process.
PinToolbarHost::~PinToolbarHost() {
  if (!QCoreApplication::instance()) (void)window_.release();  // the toolkit is gone
}

// Values set here reach only an engine started afterwards; a running one keeps what it was started
// with.
void PinToolbarHost::SetProject(engine::AppLibrary* library, engine::EngineProject project) {
  library_ = library;
  project_ = std::move(project);
}

QWidget* PinToolbarHost::window() const { return window_ ? window_->widget() : nullptr; }
engine::Engine* PinToolbarHost::engine() const { return window_ ? window_->engine() : nullptr; }

// Takes physical pixels and remembers them in placed_, which Hide reads for the size. The toolkit
// wants its own pixels, so the rectangle is converted with the mapping of the screen at its
// top-left corner.
void PinToolbarHost::place(const platform::PixelRect& r, bool shown) {
  if (!window_) return;
  placed_ = r;
  const ScreenMapping s = mappingAtPhysical({r.left, r.top}, toolkitScreens());
  const LogicalRect g = toLogical(r, s);
  QWidget* w = window_->widget();
  w->setGeometry(g.x, g.y, g.width, g.height);
  // The view has to fill the widget; a mere move leaves its size alone and skips this.
  if (QWidget* view = window_->view(); view && view->size() != QSize(g.width, g.height))
    view->setGeometry(0, 0, g.width, g.height);
  if (!shown) {
    // Kept ready: unmapped, so no window manager pulls a part of it onto a screen.
    w->hide();
    return;
  }
  if (!w->isVisible()) w->show();
  w->raise();
  window_->engine()->forceRedraw();
}

// window_ is set only after a successful start, so a failure leaves it as it was and the next
// Prewarm tries again.
bool PinToolbarHost::create() {
  if (!library_) {
    NativeLog("[PINTOOLBAR] engine FAILED");
    return false;
  }
  auto w = std::make_unique<EngineWindow>(std::make_unique<ToolbarWidget>());
  QString error;
  using Result = std::unique_ptr<engine::MethodResult>;
  EngineWindow::Start start;
  start.library = library_;
  start.entrypoint = engine::kEntryPinToolbar;
  start.project = project_;
  start.bootstrapChannel = pin_toolbar_wire::kBootstrapChannel;
  // The app may ask for its start values before any Open, so it gets an empty map here; the real
  // ones follow with kInit.
  start.bootstrapHandler = [](const engine::MethodCall& c, Result r) {
    if (c.method == pin_toolbar_wire::kGetInit) r->success(EncodableValue(EncodableMap{}));
    else r->notImplemented();
  };
  // The handler holds `this`, so the window with its channels must not outlive the host.
  start.setupChannels = [this](EngineWindow& win) {
    win.addChannel(pin_toolbar_wire::kChannel,
                   [this](const engine::MethodCall& c, Result r) { HandleToolbarCall(c, std::move(r)); });
  };
  const bool started = w->start(start, &error);
  if (!started) {
    NativeLog("[PINTOOLBAR] engine FAILED %s", error.toUtf8().constData());
    return false;
  }
  NativeLog("[PINTOOLBAR] engine ok");
  w->view()->setGeometry(0, 0, kPrewarmW, kPrewarmH);
  window_ = std::move(w);
  place({kAway, kAway, kAway + kPrewarmW, kAway + kPrewarmH}, false);
  NativeLog("[PINTOOLBAR] prewarmed offscreen (%dx%d)", kPrewarmW, kPrewarmH);
  return true;
}

// Cheap to repeat: an engine that is already there is kept, and only a missing one is started.
bool PinToolbarHost::Prewarm() {
  if (window_ && window_->engine()) return true;
  return create();
}

void PinToolbarHost::Open(const platform::PixelRect& anchor, int width, int height, int xOffset, bool isDark) {
  if (!Prewarm()) return;
  const ToolbarPlacement p = placePinToolbar(anchor, width, height, xOffset, monitorAt_, scaleAt_);
  place(p.windowRect(), true);
  // From here on resize accepts the size the app reports. The row itself is remembered, not the
  // window with its tip lane: a row at y 500, 48 high, under a lane of 34 has a window from 466 to
  // 548, but toolbarTop_ is 500.
  opened_ = true;
  left_ = p.x;
  toolbarTop_ = p.y;
  toolbarHeight_ = p.h;
  // The app hears the size and the free room on every open, since the same engine serves one pin
  // after another.
  if (engine::MethodChannel* bootstrap = window_->bootstrap()) {
    bootstrap->invokeMethod(
        pin_toolbar_wire::kInit, EncodableValue(EncodableMap{{EncodableValue(pin_toolbar_wire::kIsDark), EncodableValue(isDark)},
                                                 {EncodableValue(pin_toolbar_wire::kW), EncodableValue(p.w)},
                                                 {EncodableValue(pin_toolbar_wire::kH), EncodableValue(p.h)},
                                                 {EncodableValue(pin_toolbar_wire::kRoomBelow), EncodableValue(int64_t(p.roomBelow))},
                                                 {EncodableValue(pin_toolbar_wire::kRoomRight), EncodableValue(int64_t(p.roomRight))},
                                                 {EncodableValue(pin_toolbar_wire::kStackAbove), EncodableValue(p.stackAbove)},
                                                 {EncodableValue(pin_toolbar_wire::kTipLane), EncodableValue(34.0)}}));
  }
  NativeLog("[PINTOOLBAR] open %dx%d at (%d,%d)", p.w, p.h, p.x, p.y);
}

// Clearing opened_ makes a late size report from the app harmless, as it would otherwise show the
// window again. The size is kept and only the position changes.
void PinToolbarHost::Hide() {
  if (!window_) return;
  opened_ = false;
  const int w = placed_.right - placed_.left, h = placed_.bottom - placed_.top;
  place({kAway, kAway, kAway + w, kAway + h}, false);
  NativeLog("[PINTOOLBAR] hide (engine kept)");
}

// Without a window or bootstrap channel the state is dropped, not stored for later.
void PinToolbarHost::RelayState(const EncodableMap& state) {
  if (engine::MethodChannel* bootstrap = window_ ? window_->bootstrap() : nullptr)
    bootstrap->invokeMethod(pin_toolbar_wire::kState, EncodableValue(state));
}

// Not final: a later Open finds no window and starts a new engine.
void PinToolbarHost::Shutdown() {
  opened_ = false;
  window_.reset();  // hidden first, then engine, channels and widget
}

void PinToolbarHost::HandleToolbarCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  static const EncodableMap kEmpty;
  const EncodableMap* map = call.arguments.getIf<EncodableMap>();
  // Calls without a map read as an empty one, so each argument falls back to its default and the
  // action hook still gets a valid map.
  if (!map) map = &kEmpty;
  if (call.method == pin_toolbar_wire::kResize) {
    const int w = engine::GetIntArg(map, pin_toolbar_wire::kW, 0), h = engine::GetIntArg(map, pin_toolbar_wire::kH, 0);
    const bool menuAbove = engine::GetBoolArg(map, pin_toolbar_wire::kMenuAbove, false);
    const double inset = engine::GetNumberArg(map, pin_toolbar_wire::kLeftInset, 0);
    std::vector<std::array<double, 4>> rects;
    // A malformed item is skipped and the others still count. A missing list leaves `rects` empty,
    // which removes the mask.
    if (const auto* list = engine::FindArg(map, pin_toolbar_wire::kRgn) ? engine::FindArg(map, pin_toolbar_wire::kRgn)->getIf<EncodableList>() : nullptr) {
      for (const EncodableValue& item : *list) {
        const auto* r = item.getIf<EncodableList>();
        if (!r || r->size() != 4) continue;
        std::array<double, 4> v{};
        bool ok = true;
        for (size_t i = 0; i < 4 && ok; ++i) ok = numberOf((*r)[i], &v[i]);
        if (ok) rects.push_back(v);
      }
    }
    // The region applies even when resize then ignores the size, as it does before an open or for
    // a width of 0.
    setRegion(rects);
    resize(w, h, menuAbove, inset);
    result->success(EncodableValue(true));
    return;
  }
  NativeLog("[PINBRIDGE] toolbar action '%s' (hook=%s)", call.method.c_str(), action_ ? "yes" : "NULL");
  if (action_) action_(call.method, *map);
  result->success(EncodableValue(true));
}

// Keeps the region in two units: region_ in screen pixels and the widget's mask in the toolkit's.
// At a ratio of 1.5 the rectangle 10, 0, 110, 40 becomes 15, 0, 165, 60 in region_ and stays as it
// is in the mask.
void PinToolbarHost::setRegion(const std::vector<std::array<double, 4>>& rects) {
  if (!window_) return;
  QWidget* w = window_->widget();
  if (rects.empty()) {
    region_.clear();
    w->clearMask();
    return;
  }
  // Measured one pixel inside the row's corner, so the point belongs to the row and not to a
  // screen that ends at its edge.
  const double s = scaleAt_ ? scaleAt_({left_ + 1, toolbarTop_ + 1}) : 1.0;
  region_ = scaledRegion(rects, s > 0 ? s : 1.0);
  // The window's mask is in the toolkit's pixels, which are the app's own: each rectangle
  // as the whole pixels it touches, so that a box drawn from a fraction of a pixel keeps
  // its edges.
  QRegion mask;
  for (const auto& r : rects) {
    // Infinite, NaN or huge values have no usable whole-pixel form and are left out before the
    // conversion to integers.
    if (!std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v) && std::abs(v) < 1e6; })) continue;
    if (r[2] > r[0] && r[3] > r[1]) mask += QRectF(QPointF(r[0], r[1]), QPointF(r[2], r[3])).toAlignedRect();
  }
  // With no usable rectangle the mask already on the window stays in force.
  if (mask.isEmpty()) {
    NativeLog("[PINTOOLBAR] SetWindowRgn FAILED");
    return;
  }
  w->setMask(mask);
  NativeLog("[PINTOOLBAR] region set (%zu rects)", rects.size());
  for (size_t i = 0; i < rects.size(); ++i)
    NativeLog("[PINTOOLBAR]   rgn[%zu] = (%.1f,%.1f)-(%.1f,%.1f)", i, rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
}

void PinToolbarHost::resize(int w, int h, bool menuAbove, double leftInset) {
  if (!window_ || w < 1 || h < 1) return;
  // Before Open there is no row to measure from, and place would show a toolbar nobody asked for.
  if (!opened_) {
    NativeLog("[PINTOOLBAR] resize BEFORE open -> ignored (%dx%d)", w, h);
    return;
  }
  // Starts from the row remembered by Open, not from the current window, so repeated reports, such
  // as a menu opening and closing, do not add up to a drift.
  const platform::PixelRect r = resizePinToolbar(w, h, menuAbove, leftInset, left_, toolbarTop_, toolbarHeight_, monitorAt_, scaleAt_);
  place(r, true);
  NativeLog("[PINTOOLBAR] resize %dx%d at (%d,%d) menuAbove=%d", w, h, r.left, r.top, int(menuAbove));
}

}  // namespace host::pin
