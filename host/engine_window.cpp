/*
 * Builds a window around an engine and takes it apart again in a fixed order. The callback that
 * start hands to Engine::create records the messenger first, because addChannel builds each
 * channel on it, and then adds the channels. Only after creation is the view moved into the
 * widget.
 */
#include "host/engine_window.h"

#include <QLayout>

namespace host {

EngineWindow::EngineWindow(std::unique_ptr<QWidget> widget) : widget_(std::move(widget)) {}

EngineWindow::~EngineWindow() {
  if (widget_) widget_->hide();
  engine_.reset();  // the app's widgets and its view go with the engine
  while (!channels_.empty()) channels_.pop_back();
  widget_.reset();
}

bool EngineWindow::start(const Start& run, QString* error) {
  if (!run.library) return false;
  engine_ = engine::Engine::create(*run.library, run.entrypoint, run.project, error, [&](engine::Engine& e) {
    messenger_ = &e.hostMessenger();
    bootstrap_ = &addChannel(run.bootstrapChannel, run.bootstrapHandler);
    if (run.setupChannels) run.setupChannels(*this);
  });
  // The callback may have run before creation failed, so the messenger pointer must not be left
  // pointing into an engine that is gone.
  if (!engine_) {
    messenger_ = nullptr;
    bootstrap_ = nullptr;
  }
  if (!engine_ || !engine_->engineView()) return false;
  QWidget* view = engine_->takeView();
  if (QLayout* layout = widget_->layout()) layout->addWidget(view);
  else view->setParent(widget_.get());
  return true;
}

engine::MethodChannel& EngineWindow::addChannel(const std::string& name, engine::MethodCallHandler handler) {
  channels_.push_back(std::make_unique<engine::MethodChannel>(*messenger_, name));
  channels_.back()->setMethodCallHandler(std::move(handler));
  return *channels_.back();
}

QWidget* EngineWindow::view() const { return engine_ ? engine_->engineView() : nullptr; }

}  // namespace host
