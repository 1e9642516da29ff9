#pragma once
// The second player of the sound chain: any file the media decoder (FFmpeg) can read
// (AAC, Ogg, Opus, FLAC, WMA, and WAV or MP3 that the PCM player refused). Each pass
// opens the file, decodes it, converts to 16-bit stereo at the file's rate and writes
// it to an AudioOutput on a worker thread, then drains the output.
// (Named after the role it has in the chain; log lines carry the "[MF]" tag.)

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "host/audio/audio_output.h"
#include "host/audio/sound_player.h"

namespace host::audio {

// Whether the decoder opens `path` and finds an audio stream it can decode; on failure
// the decoder's error code in `code`.
bool probeAudioFile(const std::string& path, int* code);

class MediaFoundationPlayer : public SoundPlayer {
 public:
  // `logTag` starts every log line of this player.
  explicit MediaFoundationPlayer(AudioOutputFactory output = createPulseAudioOutput, const char* logTag = "[MF]");
  ~MediaFoundationPlayer() override;

  bool play(const std::string& path, std::int32_t count, std::uint64_t sound) override;
  void stop() override;
  bool isPlaying() const override { return playing_.load(); }
  void setFinishedCallback(FinishedCallback callback) override { finished_ = std::move(callback); }

 private:
  void threadMain();
  bool streamOnce(bool* opened);
  void joinWorker();

  AudioOutputFactory outputFactory_;
  FinishedCallback finished_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> playing_{false};
  std::int32_t remaining_ = 0;
  std::uint64_t sound_ = 0;
  std::string path_;
  const char* tag_;
};

}  // namespace host::audio
