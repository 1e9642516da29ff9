/*
 * Funnels the ways a quit can end (an answer, a silent app, an overlong wait) through one function
 * that acts on the first and ignores the rest. run() opens the wait and makes the call, a
 * repeating timer checks both limits, and appBusy() restarts only the silence limit. quitting_
 * guards the wait; once it ends, destroyPosted_ keeps run() from starting another.
 */
#include "host/quit_sequence.h"

#include <QPointer>

#include "common/channels/app_lifecycle.h"
#include "host/native_log.h"

namespace host {

QuitSequence::QuitSequence(engine::MethodChannel* channel, std::function<void()> destroyWindow, int silenceMs,
                           int hangMs, QObject* parent)
    : QObject(parent), channel_(channel), destroyWindow_(std::move(destroyWindow)), silence_(silenceMs),
      hang_(hangMs) {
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
  // Set before the call goes out: onQuitTimeout drops whatever arrives while this is false, so an
  // answer given during invokeMethod would otherwise be lost.
  quitting_ = true;
  silence_.restart();
  hang_.restart();
  tick_.start();
  if (progress_) progress_();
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
  silence_.restart();
  if (progress_) progress_();
  if (busyLogged_) return;
  busyLogged_ = true;
  NativeLog("[SYS] quit: app busy saving, waiting for its answer");
}

void QuitSequence::onTick() {
  if (!quitting_) return;
  if (progress_) progress_();
  if (silence_.hasExpired()) onQuitTimeout(End::silence);
  else if (hang_.hasExpired()) onQuitTimeout(End::hang);
}

void QuitSequence::onQuitTimeout(End end) {
  if (!quitting_) return;
  // Cleared before anything else, so a later caller stops at the guard above. If silence ends the
  // wait and the answer still comes afterwards, no second destruction is posted.
  quitting_ = false;
  tick_.stop();
  // Without an answer the app may not have closed its data layer.
  switch (end) {
    case End::answered:
      NativeLog("[SYS] quit: beforeExit answered");
      break;
    case End::silence:
      NativeLog("[SYS] quit: no answer to beforeExit within %d ms", int(silence_.limitMs()));
      break;
    case End::hang:
      NativeLog("[SYS] quit: app still busy after %d ms, quitting without its answer", int(hang_.limitMs()));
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
