/*
 * Runs a cycle on one timer: scheduleNext arms it, onChime decides whether to sound and then calls
 * scheduleNext again. The started flag lets a late answer about the sound output see that the
 * engine was stopped.
 */
#include "app/modules/alarm/sound/chime_engine.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

#include "app/core/foundation/shared_preferences.h"
#include "app/modules/alarm/sound/alarm_sound_player.h"
#include "app/modules/alarm/sound/chime_config.h"

namespace app::alarm {

ChimeEngine::ChimeEngine(const vorlenta::Clock& clock, SharedPreferences& prefs, std::shared_ptr<ChimeSound> sound,
                         QObject* parent)
    : QObject(parent), clock_(clock), prefs_(prefs), sound_(std::move(sound)) {
  timer_.setObjectName(QStringLiteral("chimeTimer"));
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &ChimeEngine::onChime);
}

ChimeEngine::~ChimeEngine() = default;

void ChimeEngine::start() {
  if (started_) return;
  started_ = true;
  scheduleNext();
}

void ChimeEngine::stop() {
  timer_.stop();
  started_ = false;
}

void ChimeEngine::scheduleNext() {
  timer_.stop();
  // Measured from the clock anew for each hour, so a late firing does not shift the later ones.
  const QDateTime now = clock_.nowLocal();
  // At 14:59:50 this is 10000 + 150 = 10150 ms. The margin keeps a slightly early timer from
  // reading the old hour.
  const qint64 delay = now.msecsTo(nextChimeBoundary(now)) + kLateMs;
  timer_.start(int(std::clamp<qint64>(delay, 0, 2 * 3600 * 1000)));
}

void ChimeEngine::onChime() {
  const ChimeConfig config = ChimeConfig::load(prefs_);
  int hour = clock_.nowLocal().time().hour();
  if (hour == 0) hour = 24;
  if (config.enabled && config.hours.count(hour)) {
    const QString source =
        AlarmSoundPlayer::builtinSource(chimeResourceFor(config.voice, hour) + QStringLiteral(".mp3"));
    // The answer may come after the engine is destroyed.
    QPointer<ChimeEngine> self(this);
    sound_->isPlaying([self, source](bool playing) {
      // Stopped meanwhile, or another sound plays: this hour stays silent.
      if (!self || !self->started_ || playing) return;
      self->sound_->play(source);
    });
  }
  // Armed again whatever happens to the sound.
  scheduleNext();
}

}  // namespace app::alarm
