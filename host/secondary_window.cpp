/*
 * Connects one pop-up's native window, its engine and the host that owns its record. The host
 * first creates the native window, then starts the engine, then shows and focuses the window. From
 * then on calls from the window's engine arrive in the two Handle methods, system events arrive
 * through the native window's overrides, and both are answered here or passed to the main engine
 * through the host. Any of these may lead to the window's own closing, so they hold a busy count
 * that makes the host put off destroying the record until they have returned.
 */
#include "host/secondary_window.h"

#include <QCloseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>
#include <algorithm>
#include <QWindow>

#include "common/channels/crypto.h"
#include "common/channels/secondary_window.h"
#include "host/channels/crypto_channel.h"
#include "host/native_log.h"
#include "host/secondary_window_host.h"

namespace host {

namespace secondary_window_wire = vorlenta::channels::secondary_window;

// Marks the record busy while one of its handlers or events runs.
class BusyScope {
 public:
  // A count rather than a flag, because handlers can nest: a close request arriving while a
  // channel call runs takes it from 1 to 2, and the record counts as idle only when both have
  // ended. The record must outlive the scope, whose destructor writes to it.
  explicit BusyScope(SecondaryWindow& w) : w_(w) { ++w_.busy_; }
  ~BusyScope() { --w_.busy_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  SecondaryWindow& w_;
};

// cut_ reads the clamped cornerRadius_, so that field has to stay declared first. A negative
// radius becomes 0 and gives a plain rectangle, neither translucent nor cut.
SecondaryNativeWindow::SecondaryNativeWindow(SecondaryWindow& record, int cornerRadius, bool compositing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      record_(record),
      cornerRadius_(std::max(0, cornerRadius)),
      cut_(cornerRadius_ > 0 && !compositing) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (cornerRadius_ > 0 && compositing) {
    setAttribute(Qt::WA_TranslucentBackground);  // the view's panel draws the window
  } else {
    setAutoFillBackground(true);  // the application palette, which follows the app's scheme
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void SecondaryNativeWindow::closeEvent(QCloseEvent* e) {
  // An accepted close event would hide the widget before the host or the main engine had decided
  // anything.
  e->ignore();
  record_.OnCloseRequest();
}

void SecondaryNativeWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!cut_) return;
  QPainterPath shape;
  // A mask does not follow the widget's size, so it is built again on each resize; a stale one
  // would clip a window that has grown.
  shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void SecondaryNativeWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The window manager activates the top-level window, not the view inside it, so keyboard focus
  // is handed on each time the window becomes active.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) record_.FocusView();
}

// Members initialise in declaration order: data_ takes over the map first, and the two kind fields
// then read data_, as the parameter has already been moved from.
SecondaryWindow::SecondaryWindow(int64_t id, engine::EncodableMap data, SecondaryWindowHost& host)
    : id_(id),
      data_(std::move(data)),
      kind_(engine::GetStringArg(&data_, secondary_window_wire::kArgKind, {})),
      windowKind_(SecondaryWindowKindOf(data_)),
      host_(host) {}

// Done in the body while the other members still exist, since events and calls during teardown can
// reach this record. reset() empties window_ before deleting, so nativeWindow(), engine() and
// FocusView() see null from then on.
SecondaryWindow::~SecondaryWindow() { window_.reset(); }

SecondaryNativeWindow* SecondaryWindow::nativeWindow() const {
  // The cast holds because CreateNativeWindow is the one place that fills window_, and it puts a
  // SecondaryNativeWindow in it.
  return window_ ? static_cast<SecondaryNativeWindow*>(window_->widget()) : nullptr;
}

void SecondaryWindow::CreateNativeWindow(const LogicalRect& rect) {
  const int radius = isUpdate() ? 0 : secondary_window_wire::kReminderCornerRadius;
  window_ = std::make_unique<EngineWindow>(std::make_unique<SecondaryNativeWindow>(*this, radius, host_.compositing()));
  window_->widget()->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

bool SecondaryWindow::StartEngine(engine::AppLibrary* library, const engine::EngineProject& project) {
  EngineWindow::Start start;
  start.library = library;
  start.entrypoint = isUpdate() ? engine::kEntryUpdateWindow : engine::kEntryReminderWindow;
  start.project = project;
  start.bootstrapChannel = isUpdate() ? secondary_window_wire::kUpdateBootstrapChannel : secondary_window_wire::kReminderBootstrapChannel;
  // The handlers capture this without a guard. That works because the record owns the engine
  // window that holds them and can be neither copied nor moved.
  start.bootstrapHandler = [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleBootstrapCall(call, std::move(result));
  };
  start.setupChannels = [this](EngineWindow& w) { SetupChannels(w); };
  const bool started = window_->start(start);
  if (!started) {
    NativeLog("[RWIN] open: 2nd engine FAILED id=%lld (engine=%p view=%p)", static_cast<long long>(id_),
              static_cast<void*>(window_->engine()), static_cast<void*>(window_->view()));
    return false;
  }
  NativeLog("[RWIN] 2nd engine ok id=%lld", static_cast<long long>(id_));
  NativeLog("[RWIN] channels set up id=%lld", static_cast<long long>(id_));
  return true;
}

void SecondaryWindow::SetupChannels(EngineWindow& window) {
  window.addChannel(vorlenta::channels::crypto::kChannel, &CryptoChannel::HandleCall);
  windowChannel_ = &window.addChannel(
      secondary_window_wire::windowChannel(isUpdate(), id_),
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleWindowCall(call, std::move(result));
      });
}

void SecondaryWindow::ShowAndFocus() {
  QWidget* w = nativeWindow();
  w->show();
  w->raise();
  w->activateWindow();
  // Activation can come later or be refused by the window manager, so focus is set now and again
  // from changeEvent when the window becomes active.
  FocusView();
  engine()->forceRedraw();
}

void SecondaryWindow::FocusView() {
  if (QWidget* view = window_ ? window_->view() : nullptr) view->setFocus(Qt::ActiveWindowFocusReason);
}

void SecondaryWindow::SetFloating(bool floating) {
  QWidget* w = nativeWindow();
  if (!w) return;
  // Changed on the live window: QWidget::setWindowFlags would hide it.
  w->overrideWindowFlags(floating ? w->windowFlags() | Qt::WindowStaysOnTopHint
                                  : w->windowFlags() & ~Qt::WindowStaysOnTopHint);
  // overrideWindowFlags only records the flags in the widget; the window on screen changes through
  // its QWindow, which is null until the native window has been created.
  if (QWindow* handle = w->windowHandle()) handle->setFlags(w->windowFlags());
}

void SecondaryWindow::HandleBootstrapCall(const engine::MethodCall& call,
                                          std::unique_ptr<engine::MethodResult> result) {
  BusyScope busy(*this);
  if (call.method != secondary_window_wire::kGetInit) {
    result->notImplemented();
    return;
  }
  // Works on a copy, so data_ stays as it was opened. The id is written last and replaces any
  // value the opener had put under that key.
  engine::EncodableMap init = data_;
  init[engine::EncodableValue(secondary_window_wire::kArgWindowId)] = engine::EncodableValue(id_);
  result->success(engine::EncodableValue(std::move(init)));
}

void SecondaryWindow::HandleWindowCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  BusyScope busy(*this);
  const std::string& m = call.method;
  if (m == secondary_window_wire::kAction) {
    const engine::EncodableMap* given = call.argumentsMap();
    engine::EncodableMap action = given ? *given : engine::EncodableMap{};
    // Overwrites an id sent by the window, so the main engine always learns which window really
    // reported.
    action[engine::EncodableValue(secondary_window_wire::kArgWindowId)] = engine::EncodableValue(id_);
    host_.ForwardToMainChannel(secondary_window_wire::kAction, std::move(action));
    result->success();
    return;
  }
  if (isUpdate()) {
    if (m == secondary_window_wire::kClose) {
      result->success();
      // The busy scope keeps the count above zero, so Close only hides the window and queues the
      // record. Without it the record, and the engine this call came from, would be destroyed
      // under the running handler.
      host_.Close(id_);
      return;
    }
    if (m == secondary_window_wire::kQuit || m == secondary_window_wire::kUpdate || m == secondary_window_wire::kOpenMainAndDownload || m == secondary_window_wire::kGotoWebsite) {
      // The four methods share one message, with the method name as the action. A kQuit call from
      // window 3 reaches the main engine as kUpdateAction with action kQuit and window id 3, and
      // then window 3 closes.
      host_.ForwardToMainChannel(secondary_window_wire::kUpdateAction, engine::EncodableMap{{secondary_window_wire::kArgAction, m},
                                                                          {secondary_window_wire::kArgWindowId, id_}});
      result->success();
      host_.Close(id_);
      return;
    }
  }
  if (m == secondary_window_wire::kStartDragging) {
    StartDragging();
    result->success();
    return;
  }
  result->notImplemented();
}

void SecondaryWindow::StartDragging() {
  QWidget* w = nativeWindow();
  if (!w) return;
  // A widget still holding the mouse grab would keep the pointer from the window manager, which
  // needs it for the move.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  // The window manager moves the window with the pressed button until it is
  // released; the call returns at once.
  if (QWindow* handle = w->windowHandle()) handle->startSystemMove();
}

void SecondaryWindow::OnCloseRequest() {
  BusyScope busy(*this);
  if (isUpdate()) {
    host_.Close(id_);
    return;
  }
  // A reminder window stays: the main engine treats the request as "complete" and
  // closes the window itself.
  host_.ForwardToMainChannel(secondary_window_wire::kAction, engine::EncodableMap{{secondary_window_wire::kArgAction, secondary_window_wire::kActionComplete},
                                                                 {secondary_window_wire::kArgWindowId, id_}});
}

}  // namespace host
