#pragma once
// What the sound service needs of each player of its chain: play a file a number of
// times (0 or less: until stopped), stop (returns when the player is silent), and
// whether it plays. Each accepted sound carries the service's number for it; a player
// reports the end of a counted sound with that number, so a report that arrives after
// the sound was replaced or stopped can be told apart from one for the current sound.

#include <cstdint>
#include <functional>
#include <string>

namespace host::audio {

class SoundPlayer {
 public:
  // Called once after the last pass of a counted sound; for worker-threaded players on
  // their worker thread.
  using FinishedCallback = std::function<void(std::uint64_t sound)>;

  virtual ~SoundPlayer() = default;
  // `path` is UTF-8. True when the player took the file.
  virtual bool play(const std::string& path, std::int32_t count, std::uint64_t sound) = 0;
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual void setFinishedCallback(FinishedCallback callback) = 0;
};

}  // namespace host::audio
