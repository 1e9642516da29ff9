#include "host/quit_sequence.h"

#include <QPointer>

#include "common/channels/app_lifecycle.h"
#include "host/native_log.h"

namespace host {

QuitSequence::QuitSequence(engine::MethodChannel* channel, std::function<void()> destroyWindow, int waitMs,
                           QObject* parent)
    : QObject(parent), channel_(channel), destroyWindow_(std::move(destroyWindow)) {
  timer_.setSingleShot(true);
  timer_.setInterval(waitMs);
  connect(&timer_, &QTimer::timeout, this, [this] { onQuitTimeout(false); });
}

void QuitSequence::run() {
  if (quitting_ || destroyPosted_) return;
  inputBlock_ = std::make_unique<vorlenta::UserInputBlock>();
  if (!channel_) {
    postDestroy();
    return;
  }
  quitting_ = true;
  timer_.start();
  QPointer<QuitSequence> self(this);
  auto answered = [self] {
    if (self) self->onQuitTimeout(true);
  };
  channel_->invokeMethod(
      vorlenta::channels::app_lifecycle::kBeforeExit, engine::EncodableValue(),
      std::make_unique<engine::CallbackMethodResult>(
          [answered](const engine::EncodableValue*) { answered(); },
          [answered](const std::string&, const std::string&, const engine::EncodableValue*) { answered(); },
          answered));
}

void QuitSequence::onQuitTimeout(bool answered) {
  if (!quitting_) return;
  quitting_ = false;
  timer_.stop();
  // Without an answer the app may not have closed its data layer.
  if (answered) NativeLog("[SYS] quit: beforeExit answered");
  else NativeLog("[SYS] quit: no answer to beforeExit within %d ms", timer_.interval());
  postDestroy();
}

void QuitSequence::postDestroy() {
  destroyPosted_ = true;
  QPointer<QuitSequence> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->destroyWindow_) self->destroyWindow_();
  });
}

}  // namespace host
