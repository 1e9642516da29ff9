/*
 * Gives the one sound output to a single owner at a time: an alarm window, a preview or the chime.
 * A new alarm or preview takes over from whoever has it, while a chime gives way to both. The
 * owner and its id decide who may stop the sound, and the generation number tells a late health
 * answer whether the owner has changed since. The signals to a displaced owner are emitted last,
 * after the output has its new orders.
 */
#include "app/modules/alarm/sound/sound_arbiter.h"

#include <QCoreApplication>
#include <QPointer>

#include "app/modules/alarm/sound/alarm_sound_player.h"
#include "app/modules/alarm/sound/chime_engine.h"
#include "common/futures.h"

namespace app::alarm {
namespace {

// The host's player; every play re-takes its play-finished slot, so that the end of a
// counted sound reaches the arbiter.
class PlayerOutput : public SoundOutput {
 public:
  PlayerOutput(SoundArbiter* arbiter, AlarmSoundPlayer& player) : arbiter_(arbiter), player_(player) {}
  void play(const QString& source, int repeat) override {
    // The callback stays in the player's slot and may be called after the arbiter is gone.
    QPointer<SoundArbiter> arbiter = arbiter_;
    player_.setOnPlayFinished([arbiter] {
      if (arbiter) arbiter->onPlayFinished();
    });
    player_.play(source, repeat);
  }
  void stop() override { player_.stop(); }
  void isPlaying(std::function<void(bool)> done) override {
    // The context is the application object, so done may run after the arbiter is gone;
    // checkHealth guards its own callback for this.
    player_.isPlaying() | vorlenta::futures::then(QCoreApplication::instance(), [done](bool playing) { done(playing); });
  }

 private:
  SoundArbiter* arbiter_;
  AlarmSoundPlayer& player_;
};

class ArbiterChimeSound : public ChimeSound {
 public:
  explicit ArbiterChimeSound(SoundArbiter* arbiter) : arbiter_(arbiter) {}
  void isPlaying(std::function<void(bool)> done) override {
    // Answered at once from the owner, without asking the host. A chime that still plays does not
    // count as busy.
    const bool busy = arbiter_ && (arbiter_->owner() == SoundArbiter::Owner::Alarm ||
                                   arbiter_->owner() == SoundArbiter::Owner::Preview);
    done(busy);
  }
  void play(const QString& source) override {
    if (arbiter_) arbiter_->playChime(source);
  }

 private:
  QPointer<SoundArbiter> arbiter_;
};

}  // namespace

SoundArbiter::SoundArbiter(std::shared_ptr<SoundOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {}

SoundArbiter::SoundArbiter(AlarmSoundPlayer& player, QObject* parent)
    : QObject(parent), output_(std::make_shared<PlayerOutput>(this, player)) {}

SoundArbiter::~SoundArbiter() = default;

void SoundArbiter::setOwner(Owner owner, int id) {
  // Replaying for the same owner and id keeps the generation and emits nothing.
  if (owner == owner_ && id == ownerId_) return;
  owner_ = owner;
  ownerId_ = id;
  ++generation_;
  emit ownerChanged();
}

bool SoundArbiter::openMuted(int windowId) const { return owner_ == Owner::Alarm && ownerId_ != windowId; }

void SoundArbiter::playAlarm(int windowId, const QString& source, int repeat) {
  // Leaves the current owner and its sound alone, unlike a silent preview, which stops its own.
  if (source == QLatin1String(kNoSound)) return;
  // Kept before setOwner overwrites it. If window 3 rings and window 5 plays, the owner becomes 5
  // and alarmMuted(3) follows; if window 3 plays again, no alarmMuted is emitted.
  const Owner previous = owner_;
  const int previousId = ownerId_;
  setOwner(Owner::Alarm, windowId);
  // The new sound replaces the old one in the player; a looping sound is stopped first
  // so that nothing of it lingers.
  if (previous != Owner::None) output_->stop();
  output_->play(source, repeat);
  if (previous == Owner::Alarm && previousId != windowId) emit alarmMuted(previousId);
  if (previous == Owner::Preview) emit previewEnded(previousId);
}

void SoundArbiter::stopAlarm(int windowId) {
  // A window that was displaced can still call this without silencing its successor.
  if (owner_ != Owner::Alarm || ownerId_ != windowId) return;
  setOwner(Owner::None, 0);
  output_->stop();
}

int SoundArbiter::newPreviewToken() { return nextToken_++; }

void SoundArbiter::playPreview(int token, const QString& source, int repeat) {
  if (source == QLatin1String(kNoSound)) {
    stopPreview(token);
    return;
  }
  const Owner previous = owner_;
  const int previousId = ownerId_;
  setOwner(Owner::Preview, token);
  if (previous != Owner::None) output_->stop();
  output_->play(source, repeat);
  if (previous == Owner::Alarm) emit alarmMuted(previousId);
  if (previous == Owner::Preview && previousId != token) emit previewEnded(previousId);
}

void SoundArbiter::stopPreview(int token) {
  // A token that lost the output changes nothing. For the current one previewEnded is not emitted,
  // as the caller ended it itself.
  if (owner_ != Owner::Preview || ownerId_ != token) return;
  setOwner(Owner::None, 0);
  output_->stop();
}

bool SoundArbiter::isPreviewPlaying(int token) const { return owner_ == Owner::Preview && ownerId_ == token; }

bool SoundArbiter::playChime(const QString& source) {
  // A chime may replace a chime; the owner then stays the same and no stop is sent first.
  if (owner_ == Owner::Alarm || owner_ == Owner::Preview) return false;
  setOwner(Owner::Chime, 0);
  output_->play(source, 1);
  return true;
}

std::shared_ptr<ChimeSound> SoundArbiter::chimeSound() { return std::make_shared<ArbiterChimeSound>(this); }

void SoundArbiter::onPlayFinished() {
  // Read before the owner is cleared, since previewEnded needs the old token. The end of an alarm
  // shows through ownerChanged alone.
  const Owner previous = owner_;
  const int previousId = ownerId_;
  setOwner(Owner::None, 0);
  if (previous == Owner::Preview) emit previewEnded(previousId);
}

void SoundArbiter::checkHealth(std::function<void()> done) {
  if (owner_ == Owner::None) {
    if (done) done();
    return;
  }
  // If the generation is 7 now and a preview makes it 8 before the answer, "not playing" concerns
  // the old sound and is ignored.
  const quint64 asked = generation_;
  QPointer<SoundArbiter> self = this;
  output_->isPlaying([self, asked, done](bool playing) {
    if (self && !playing && self->generation_ == asked) self->onPlayFinished();
    if (done) done();
  });
}

void SoundArbiter::stopAll() {
  if (owner_ == Owner::None) return;
  const Owner previous = owner_;
  const int previousId = ownerId_;
  setOwner(Owner::None, 0);
  output_->stop();
  // A preview is told that it ended; for an alarm there is no alarmMuted here.
  if (previous == Owner::Preview) emit previewEnded(previousId);
}

}  // namespace app::alarm
