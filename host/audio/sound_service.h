#pragma once
// The host's sound front for the app: turns a source into a file path and offers it
// to the players in a fixed order until one takes it (the PCM player, the decoding
// player, the last real player, and last the built-in default sound through the last
// player); stops and queries them; and reports the end of a counted sound.
//
// Every accepted sound gets a number. A player reports its end with that number from
// whatever thread it runs on; the report is handed to the UI thread and sent as
// `playFinished` only when that sound is still the current one, so a stop or a newer
// sound makes an end report that is already on its way harmless.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/audio/sound_player.h"

namespace host::audio {

class SoundService : public QObject {
 public:
  struct Players {
    std::unique_ptr<SoundPlayer> pcm;              // WAV and MP3, decoded here
    std::unique_ptr<SoundPlayer> mediaFoundation;  // any file the media decoder reads
    std::unique_ptr<SoundPlayer> mci;              // the last real player, also for the default sound
  };

  // `executableDirectory` ends in a separator; built-in sounds are in its "resources".
  SoundService(Players players, std::string executableDirectory, QObject* parent = nullptr);
  ~SoundService() override;

  // The real players of this system.
  static Players createDefaultPlayers();
  // The folder of the running executable, ending in "/".
  static std::string ExecutableDirectory();
  // A built-in name, an absolute path, or "" when the source is unusable.
  static std::string ResolveSource(const std::string& source, const std::string& executableDirectory);

  // All on the UI thread. Play's result is only logged by the caller's side.
  bool Play(const std::string& source, std::int32_t repeat);
  void Stop();
  bool IsPlaying() const;

  // Sends `playFinished` to the app; called on the UI thread.
  void setFinishedSink(std::function<void()> sink) { finishedSink_ = std::move(sink); }

 private:
  void onPlayerFinished(std::uint64_t sound);  // any thread
  void deliverFinished(std::uint64_t sound);   // UI thread
  void stopPlayers();
  bool playLast(const std::string& path, std::int32_t repeat, std::uint64_t sound);

  Players players_;
  std::string executableDirectory_;
  std::function<void()> finishedSink_;
  std::uint64_t current_ = 0;  // the number of the current sound; raised by every accepted play and stop
};

}  // namespace host::audio
