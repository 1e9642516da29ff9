#pragma once
// The last real player of the sound chain, also the only one used for the built-in
// default sound: one sound at a time, played with its own pass count by a decoding
// worker of its own (log tag "[MCI]"); its end report reaches the UI thread through
// the sound service like the others'. A file is taken when it opens as audio.
// (Named after the role it has in the chain.)

#include <cstdint>

#include "host/audio/media_foundation_player.h"
#include "host/audio/sound_player.h"

namespace host::audio {

class MciPlayer : public SoundPlayer {
 public:
  explicit MciPlayer(AudioOutputFactory output = createPulseAudioOutput);

  bool play(const std::string& path, std::int32_t count, std::uint64_t sound) override;
  void stop() override { decoder_.stop(); }
  bool isPlaying() const override { return decoder_.isPlaying(); }
  void setFinishedCallback(FinishedCallback callback) override { decoder_.setFinishedCallback(std::move(callback)); }

 private:
  MediaFoundationPlayer decoder_;
};

}  // namespace host::audio
