#include "host/secondary_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "common/channels/secondary_window.h"
#include "host/channels/crypto_channel.h"
#include "host/native_log.h"
#include "host/secondary_window_host.h"

namespace host {

namespace wire = vorlenta::channels::secondary_window;

// Marks the record busy while one of its handlers or events runs.
class BusyScope {
 public:
  explicit BusyScope(SecondaryWindow& w) : w_(w) { ++w_.busy_; }
  ~BusyScope() { --w_.busy_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  SecondaryWindow& w_;
};

SecondaryNativeWindow::SecondaryNativeWindow(SecondaryWindow& record)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), record_(record) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void SecondaryNativeWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  record_.OnCloseRequest();
}

void SecondaryNativeWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) record_.FocusView();
}

SecondaryWindow::SecondaryWindow(int64_t id, engine::EncodableMap data, SecondaryWindowHost& host)
    : id_(id),
      data_(std::move(data)),
      kind_(engine::GetStringArg(&data_, wire::kArgKind, {})),
      windowKind_(SecondaryWindowKindOf(data_)),
      host_(host) {}

SecondaryWindow::~SecondaryWindow() {
  if (window_) window_->hide();
  engine_.reset();  // the app's widgets and its view go with the engine
  windowChannel_.reset();
  bootstrapChannel_.reset();
  window_.reset();
}

void SecondaryWindow::CreateNativeWindow(const LogicalRect& rect) {
  window_ = std::make_unique<SecondaryNativeWindow>(*this);
  window_->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

bool SecondaryWindow::StartEngine(engine::AppLibrary* library, const engine::EngineProject& project) {
  if (library) {
    QString error;
    engine_ = engine::Engine::create(*library, isUpdate() ? engine::kEntryUpdateWindow : engine::kEntryReminderWindow,
                                     project, &error, [this](engine::Engine& e) { SetupChannels(e); });
  }
  if (!engine_ || !engine_->engineView()) {
    NativeLog("[RWIN] open: 2nd engine FAILED id=%lld (engine=%p view=%p)", static_cast<long long>(id_),
              static_cast<void*>(engine_.get()), engine_ ? static_cast<void*>(engine_->engineView()) : nullptr);
    return false;
  }
  NativeLog("[RWIN] 2nd engine ok id=%lld", static_cast<long long>(id_));
  NativeLog("[RWIN] channels set up id=%lld", static_cast<long long>(id_));
  window_->layout()->addWidget(engine_->engineView());
  return true;
}

void SecondaryWindow::SetupChannels(engine::Engine& engine) {
  engine::BinaryMessenger& messenger = engine.hostMessenger();
  CryptoChannel::Register(messenger);
  bootstrapChannel_ = std::make_unique<engine::MethodChannel>(
      messenger, isUpdate() ? wire::kUpdateBootstrapChannel : wire::kReminderBootstrapChannel);
  bootstrapChannel_->setMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleBootstrapCall(call, std::move(result));
      });
  windowChannel_ = std::make_unique<engine::MethodChannel>(messenger, wire::windowChannel(isUpdate(), id_));
  windowChannel_->setMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleWindowCall(call, std::move(result));
      });
}

void SecondaryWindow::ShowAndFocus() {
  window_->show();
  window_->raise();
  window_->activateWindow();
  FocusView();
  engine_->forceRedraw();
}

void SecondaryWindow::FocusView() {
  if (engine_ && engine_->engineView()) engine_->engineView()->setFocus(Qt::ActiveWindowFocusReason);
}

void SecondaryWindow::SetFloating(bool floating) {
  if (!window_) return;
  // Changed on the live window: QWidget::setWindowFlags would hide it.
  window_->overrideWindowFlags(floating ? window_->windowFlags() | Qt::WindowStaysOnTopHint
                                        : window_->windowFlags() & ~Qt::WindowStaysOnTopHint);
  if (QWindow* handle = window_->windowHandle()) handle->setFlags(window_->windowFlags());
}

void SecondaryWindow::HandleBootstrapCall(const engine::MethodCall& call,
                                          std::unique_ptr<engine::MethodResult> result) {
  BusyScope busy(*this);
  if (call.method != wire::kGetInit) {
    result->notImplemented();
    return;
  }
  engine::EncodableMap init = data_;
  init[engine::EncodableValue(wire::kArgWindowId)] = engine::EncodableValue(id_);
  result->success(engine::EncodableValue(std::move(init)));
}

void SecondaryWindow::HandleWindowCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  BusyScope busy(*this);
  const std::string& m = call.method;
  if (m == wire::kAction) {
    const engine::EncodableMap* given = call.argumentsMap();
    engine::EncodableMap action = given ? *given : engine::EncodableMap{};
    action[engine::EncodableValue(wire::kArgWindowId)] = engine::EncodableValue(id_);
    host_.ForwardToMainChannel(wire::kAction, std::move(action));
    result->success();
    return;
  }
  if (isUpdate()) {
    if (m == wire::kClose) {
      result->success();
      host_.Close(id_);
      return;
    }
    if (m == wire::kQuit || m == wire::kUpdate || m == wire::kOpenMainAndDownload || m == wire::kGotoWebsite) {
      host_.ForwardToMainChannel(wire::kUpdateAction, engine::EncodableMap{{wire::kArgAction, m},
                                                                          {wire::kArgWindowId, id_}});
      result->success();
      host_.Close(id_);
      return;
    }
  }
  if (m == wire::kStartDragging) {
    StartDragging();
    result->success();
    return;
  }
  result->notImplemented();
}

void SecondaryWindow::StartDragging() {
  if (!window_) return;
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  // The window manager moves the window with the pressed button until it is
  // released; the call returns at once.
  if (QWindow* handle = window_->windowHandle()) handle->startSystemMove();
}

void SecondaryWindow::OnCloseRequest() {
  BusyScope busy(*this);
  if (isUpdate()) {
    host_.Close(id_);
    return;
  }
  // A reminder window stays: the main engine treats the request as "complete" and
  // closes the window itself.
  host_.ForwardToMainChannel(wire::kAction, engine::EncodableMap{{wire::kArgAction, wire::kActionComplete},
                                                                 {wire::kArgWindowId, id_}});
}

}  // namespace host
