#include "host/quit_sequence.h"

#include <QPointer>
#include <algorithm>

#include "common/channels/app_lifecycle.h"
#include "host/native_log.h"

namespace host {

QuitSequence::QuitSequence(engine::MethodChannel* channel, std::function<void()> destroyWindow, int silenceMs,
                           int hangMs, QObject* parent)
    : QObject(parent), channel_(channel), destroyWindow_(std::move(destroyWindow)), silenceMs_(silenceMs),
      hangMs_(hangMs) {
  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, [this] { onTick(); });
}

void QuitSequence::run() {
  if (quitting_ || destroyPosted_) return;
  inputBlock_ = std::make_unique<vorlenta::UserInputBlock>();
  if (!channel_) {
    postDestroy();
    return;
  }
  quitting_ = true;
  silentMs_ = 0;
  sinceTick_.start();
  sinceStart_.start();
  tick_.start();
  QPointer<QuitSequence> self(this);
  auto answered = [self] {
    if (self) self->onQuitTimeout(End::answered);
  };
  channel_->invokeMethod(
      vorlenta::channels::app_lifecycle::kBeforeExit, engine::EncodableValue(),
      std::make_unique<engine::CallbackMethodResult>(
          [answered](const engine::EncodableValue*) { answered(); },
          [answered](const std::string&, const std::string&, const engine::EncodableValue*) { answered(); },
          answered));
}

void QuitSequence::appBusy() {
  if (!quitting_) return;
  silentMs_ = 0;
  if (busyLogged_) return;
  busyLogged_ = true;
  NativeLog("[SYS] quit: app busy saving, waiting for its answer");
}

void QuitSequence::onTick() {
  if (!quitting_) return;
  silentMs_ += std::min<qint64>(sinceTick_.restart(), kTickCountsAtMostMs);
  if (silentMs_ >= silenceMs_) onQuitTimeout(End::silence);
  else if (sinceStart_.elapsed() >= hangMs_) onQuitTimeout(End::hang);
}

void QuitSequence::onQuitTimeout(End end) {
  if (!quitting_) return;
  quitting_ = false;
  tick_.stop();
  // Without an answer the app may not have closed its data layer.
  switch (end) {
    case End::answered:
      NativeLog("[SYS] quit: beforeExit answered");
      break;
    case End::silence:
      NativeLog("[SYS] quit: no answer to beforeExit within %d ms", silenceMs_);
      break;
    case End::hang:
      NativeLog("[SYS] quit: app still busy after %d ms, quitting without its answer", hangMs_);
      break;
  }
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
