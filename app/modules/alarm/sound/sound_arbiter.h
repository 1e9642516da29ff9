#pragma once
// SoundArbiter: the one gate of every sound the main engine plays (reminder alarms,
// the sound previews of the editor and of the chime panel, the hourly chime). The
// host has a single player; the arbiter remembers who started the current sound and
// settles who may take it:
//  - an alarm outranks a preview, a preview outranks a chime;
//  - a party stops only the sound it started (stopping anything else does nothing);
//  - a new alarm takes the player from a chime or a preview; a window opens muted only
//    while another window's alarm rings (openMuted), never because of a chime or a
//    preview;
//  - an alarm or a preview that takes the player from a ringing alarm mutes that
//    window visibly (alarmMuted), so the window's mute button always matches the sound;
//  - a chime never takes the player from anyone: it is skipped while an alarm or a
//    preview owns it.
// The host's "playFinished" clears the owner (previewEnded for a preview). The host's
// `isPlaying` serves only as a health check (checkHealth): an owner whose sound no
// longer plays is cleared, which covers failed passes that never report an end.
//
// Parties never call AlarmSoundPlayer::play/stop or its play-finished slot themselves.
// Lives on the GUI thread of the main engine; every call answers synchronously.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace app::alarm {

class AlarmSoundPlayer;
class ChimeSound;

// How the arbiter reaches the player (AlarmSoundPlayer in the app; tests pass a fake).
// The arbiter's onPlayFinished must be called when the player reports the end of a
// counted sound.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual void play(const QString& source, int repeat) = 0;
  virtual void stop() = 0;
  // Calls `done` with whether a sound plays now.
  virtual void isPlaying(std::function<void(bool)> done) = 0;
};

class SoundArbiter : public QObject {
  Q_OBJECT

 public:
  enum class Owner { None, Alarm, Preview, Chime };

  explicit SoundArbiter(std::shared_ptr<SoundOutput> output, QObject* parent = nullptr);
  // The engine's arbiter over the host's player, which must outlive it; the arbiter
  // takes the player's play-finished slot.
  explicit SoundArbiter(AlarmSoundPlayer& player, QObject* parent = nullptr);
  ~SoundArbiter() override;

  // ---- Alarms (the reminder pop-up bridge; `windowId` is the pop-up's window id) ----
  // Whether a pop-up opening now starts muted: another window's alarm owns the player.
  bool openMuted(int windowId) const;
  // Plays the window's alarm and takes the player (from a chime or a preview, which
  // are stopped; from another alarm, which gets alarmMuted). The "none" source takes
  // nothing and plays nothing. `repeat` 0 or less loops until stopped.
  void playAlarm(int windowId, const QString& source, int repeat);
  // Stops the player only when this window's alarm owns it (complete, snooze, mute,
  // edit, every close of the window).
  void stopAlarm(int windowId);

  // ---- Previews (the editor's sound picker, the chime panel's voice list) ----
  // A fresh token for one preview party (one per button / panel is enough).
  int newPreviewToken();
  // Plays the preview and takes the player: a chime or another preview is stopped
  // (previewEnded for that one), a ringing alarm is muted (alarmMuted). "none" stops
  // this token's own preview and plays nothing.
  void playPreview(int token, const QString& source, int repeat = 1);
  // Stops the player only when this token's preview owns it; no previewEnded.
  void stopPreview(int token);
  bool isPreviewPlaying(int token) const;

  // ---- The hourly chime ----
  // Plays the chime once unless an alarm or a preview owns the player; answers whether
  // it played.
  bool playChime(const QString& source);
  // The chime engine's view of the player through this arbiter.
  std::shared_ptr<ChimeSound> chimeSound();

  // ---- Whole-engine events ----
  // The player reported the end of the current counted sound.
  void onPlayFinished();
  // Asks the player whether the owner's sound still plays; clears the owner when not
  // (unless someone took the player meanwhile). `done` (optional) runs afterwards.
  void checkHealth(std::function<void()> done = {});
  // Scope switch or exit: stops whatever the arbiter started and clears the owner.
  void stopAll();

  Owner owner() const { return owner_; }
  // The owning window id or preview token; 0 for none and chime.
  int ownerId() const { return ownerId_; }

 signals:
  // Another party took the player from this window's ringing alarm: the window must
  // show itself muted.
  void alarmMuted(int windowId);
  // This token's preview ended: it finished by itself, or an alarm or another preview
  // took the player.
  void previewEnded(int token);
  // Whenever the owner changes.
  void ownerChanged();

 private:
  void setOwner(Owner owner, int id);

  std::shared_ptr<SoundOutput> output_;
  Owner owner_ = Owner::None;
  int ownerId_ = 0;
  quint64 generation_ = 0;  // bumped on every owner change (health checks)
  int nextToken_ = 1;
};

}  // namespace app::alarm
