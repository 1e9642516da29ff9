/*
 * Sets the id in flash() and clears it when the single-shot timer runs out, emitting changed()
 * after both so that listeners read the new state.
 */
#include "app/modules/phrase/logic/copied_phrase_notifier.h"

namespace app::phrase {

CopiedPhraseNotifier::CopiedPhraseNotifier(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(kMarkMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    state_.reset();
    emit changed();
  });
}

void CopiedPhraseNotifier::flash(const QString& phraseId) {
  state_ = phraseId;
  timer_.start();  // restarts a running timer
  emit changed();
}

}  // namespace app::phrase
