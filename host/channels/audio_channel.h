#pragma once
// The sound channel of the main engine (common/channels/audio.h): `play`, `stop` and
// `isPlaying` served by the sound service, and its `playFinished` sent to the app.

#include <QObject>
#include <memory>

#include "engine/method_channel.h"
#include "host/audio/sound_service.h"
#include "host/host_channel.h"

namespace host {

class AudioChannel : public QObject {
 public:
  AudioChannel(engine::BinaryMessenger& messenger, std::unique_ptr<audio::SoundService> service,
               QObject* parent = nullptr);
  ~AudioChannel() override;

  audio::SoundService& service() { return *service_; }

  static void HandleCall(audio::SoundService& service, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result);

 private:
  std::unique_ptr<audio::SoundService> service_;
  engine::MethodChannel channel_;
};

// "vorlenta/audio" on the engine: the sound service with this platform's players and
// the built-in sounds beside the executable.
std::unique_ptr<HostChannel> CreateAudioChannel(const ChannelContext& context);

}  // namespace host
