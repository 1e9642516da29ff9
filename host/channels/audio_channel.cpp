/*
 * Connects the sound service to a method channel in both directions: calls from the app go through
 * HandleCall to the service, and the service's finished sink sends an event back over the same
 * channel. The sink points into this object, so the destructor has to undo the wiring in a fixed
 * order.
 */
#include "host/channels/audio_channel.h"

#include "common/channels/audio.h"

namespace host {

namespace audio_wire = vorlenta::channels::audio;

AudioChannel::AudioChannel(engine::BinaryMessenger& messenger, std::unique_ptr<audio::SoundService> service,
                           QObject* parent)
    : QObject(parent), service_(std::move(service)), channel_(messenger, audio_wire::kChannel) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(*service_, call, std::move(result));
  });
  service_->setFinishedSink([this] { channel_.invokeMethod(audio_wire::kPlayFinished); });
}

AudioChannel::~AudioChannel() {
  // Silence and join the players before the channel their end reports go to.
  service_->setFinishedSink({});
  // Members are destroyed in reverse order of declaration, so without this reset channel_ would go
  // while the service still exists.
  service_.reset();
}

void AudioChannel::HandleCall(audio::SoundService& service, const engine::MethodCall& call,
                              std::unique_ptr<engine::MethodResult> result) {
  if (call.method == audio_wire::kPlay) {
    const engine::EncodableMap* args = call.argumentsMap();
    // A missing source reaches Play as an empty string and a missing repeat as 0; the reply
    // carries no outcome of Play.
    service.Play(engine::GetStringArg(args, audio_wire::kArgSource, {}), engine::GetIntArg(args, audio_wire::kArgRepeat, 0));
    result->success(engine::EncodableValue());
    return;
  }
  if (call.method == audio_wire::kStop) {
    service.Stop();
    result->success(engine::EncodableValue());
    return;
  }
  if (call.method == audio_wire::kIsPlaying) {
    result->success(engine::EncodableValue(service.IsPlaying()));
    return;
  }
  result->notImplemented();
}

std::unique_ptr<HostChannel> CreateAudioChannel(const ChannelContext& context) {
  return ownChannel(std::make_unique<AudioChannel>(
      context.messenger, std::make_unique<audio::SoundService>(audio::SoundService::createDefaultPlayers(),
                                                               audio::SoundService::ExecutableDirectory())));
}

}  // namespace host
