#pragma once
// AlarmSoundPlayer: the app's client of the host's sound service on "vorlenta/audio"
// (common/channels/audio.h). Sound problems never surface in the app: `play` and
// `stop` swallow every error, `isPlaying` answers false for anything but true.
//
// Sources: "none" (no sound, nothing is sent), "内置:" + a file name shipped with the
// host, or a full path (a custom sound through AlarmSoundStore::pathOf).

#include <QFuture>
#include <QString>
#include <functional>

#include "app/core/foundation/host_call.h"

namespace app::alarm {

inline constexpr char kNoSound[] = "none";

class AlarmSoundPlayer : public HostClient<AlarmSoundPlayer> {
 public:
  // The client over the main engine's messenger (one per engine, owned by the engine's
  // reminders); it answers the host's calls on the channel: "playFinished" runs the
  // play-finished callback, every call is answered with null.
  explicit AlarmSoundPlayer(engine::BinaryMessenger& messenger);

  // The engine's one play-finished slot (the sound arbiter fills it); an empty function
  // clears it.
  void setOnPlayFinished(std::function<void()> callback) { onPlayFinished_ = std::move(callback); }

  // `repeat` passes; 0 or less loops until stop.
  QFuture<void> play(const QString& source, int repeat);
  QFuture<void> playBuiltin(const QString& fileName, int repeat);
  QFuture<void> stop();
  QFuture<bool> isPlaying();

  // "内置:" + the file name.
  static QString builtinSource(const QString& fileName);

 private:
  std::function<void()> onPlayFinished_;
};

}  // namespace app::alarm
