#pragma once
// ChimeEngine: plays the hourly chime. One precise one-shot timer aims at 150 ms after
// the next full hour; when it fires, the engine reads the configuration from the
// preferences (so changes apply from the next hour on), takes the current local hour
// (0 counts as 24), plays "内置:" + chimeResourceFor(voice, hour) + ".mp3" once when
// the chime is enabled and that hour is selected, and arms again for the next full
// hour, whatever happened. It does not look at the minutes: a timer that fires late
// (after a sleep) chimes the hour current then, once.
//
// A chime never takes the player from another sound: while the host plays something
// (an alarm or a preview, both of which rank above a chime), the hour stays silent.
//
// The app gate starts it once ready and stops it when it goes; the main engine's
// reminders own the one of the engine.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/clock.h"

namespace app {
class SharedPreferences;
}

namespace app::alarm {

struct ChimeConfig;

// How the engine reaches the sound output (the SoundArbiter in the app).
class ChimeSound {
 public:
  virtual ~ChimeSound() = default;
  // Calls `done` with whether a sound plays now.
  virtual void isPlaying(std::function<void(bool)> done) = 0;
  virtual void play(const QString& source) = 0;
};

class ChimeEngine : public QObject {
  Q_OBJECT

 public:
  static constexpr int kLateMs = 150;  // after the full hour

  // Reads its configuration from `prefs` (which must outlive it) and sounds through
  // `sound` (the engine's SoundArbiter::chimeSound()).
  ChimeEngine(const vorlenta::Clock& clock, SharedPreferences& prefs, std::shared_ptr<ChimeSound> sound,
              QObject* parent = nullptr);
  ~ChimeEngine() override;

  // Marks it started and arms the timer; does nothing when started already.
  void start();
  // Cancels the timer and clears the started flag.
  void stop();
  bool isStarted() const { return started_; }

 private:
  void scheduleNext();
  void onChime();

  const vorlenta::Clock& clock_;
  SharedPreferences& prefs_;
  std::shared_ptr<ChimeSound> sound_;
  QTimer timer_{this};  // a child, so that tests can find it by name
  bool started_ = false;
};

}  // namespace app::alarm
