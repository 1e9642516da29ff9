#pragma once
// The first player of the sound chain: WAV (16-bit PCM or 32-bit float) and MP3, decoded
// here and written as 16-bit stereo to an AudioOutput on a worker thread, once per pass.
// `play` decides from the file's head on the calling thread and answers at once; the
// samples are read from the file by the worker, block by block, so a large file costs
// neither time on the calling thread nor memory. Every pass is played to its end
// (drained) before the next begins or the end is reported.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "host/audio/audio_output.h"
#include "host/audio/sound_player.h"

namespace host::audio {

class SoundFile;

class PcmPlayer : public SoundPlayer {
 public:
  explicit PcmPlayer(AudioOutputFactory output = createPulseAudioOutput);
  ~PcmPlayer() override;

  bool play(const std::string& path, std::int32_t count, std::uint64_t sound) override;
  void stop() override;
  bool isPlaying() const override { return playing_.load(); }
  void setFinishedCallback(FinishedCallback callback) override { finished_ = std::move(callback); }

  // Frames of one WAV block and of one write to the output.
  static constexpr std::size_t kBlockFrames = 4096;

 private:
  bool parseFile();
  void threadMain();
  bool streamOnce(AudioOutput& out);
  bool streamWav(AudioOutput& out);
  bool streamMp3(AudioOutput& out);
  bool writeFrames(AudioOutput& out, const std::int16_t* samples, std::size_t frames, int channels);

  AudioOutputFactory outputFactory_;
  FinishedCallback finished_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> playing_{false};
  // Touched by the worker while it runs, by play() only after it was joined.
  std::int32_t remaining_ = 0;
  std::uint64_t sound_ = 0;
  std::string path_;
  bool isMp3_ = false;
  unsigned sampleRate_ = 0;
  unsigned channels_ = 0;
  std::unique_ptr<SoundFile> file_;
};

}  // namespace host::audio
