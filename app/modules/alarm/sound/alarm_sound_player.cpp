/*
 * Passes sound requests to the host over a method channel and receives the host's calls in the
 * handler that the constructor installs. Play and stop run through quietly, so their futures tell
 * when a call is over but not whether it worked. The play-finished callback is the way back: it
 * runs when the host reports the end of a sound.
 */
#include "app/modules/alarm/sound/alarm_sound_player.h"

#include "common/channels/audio.h"
#include "common/futures.h"

namespace app::alarm {
namespace {

namespace audio_wire = vorlenta::channels::audio;
using engine::EncodableMap;
using engine::EncodableValue;

// The call's outcome is not used: errors, a missing handler and a lost engine all
// end in a finished future.
QFuture<void> quietly(QFuture<EncodableValue> call) {
  return call | vorlenta::futures::then([](const EncodableValue&) {}) | vorlenta::futures::onFailed([] {});
}

}  // namespace

AlarmSoundPlayer::AlarmSoundPlayer(engine::BinaryMessenger& messenger) : HostClient(messenger, audio_wire::kChannel) {
  channel().setMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        // Answered before the callback runs, so the host's reply does not depend on what the
        // callback does.
        result->success();
        if (call.method == audio_wire::kPlayFinished && onPlayFinished_) {
          const std::function<void()> callback = onPlayFinished_;  // it may clear the slot
          callback();
        }
      });
}

QString AlarmSoundPlayer::builtinSource(const QString& fileName) {
  return QString::fromUtf8(audio_wire::kBuiltinPrefix) + fileName;
}

QFuture<void> AlarmSoundPlayer::play(const QString& source, int repeat) {
  // Finishes at once and sends no stop, so a sound that is already playing goes on.
  if (source == QLatin1String(kNoSound)) return QtFuture::makeReadyFuture();
  return quietly(callHost(channel(), audio_wire::kPlay,
                          EncodableMap{{audio_wire::kArgSource, source.toStdString()}, {audio_wire::kArgRepeat, repeat}}));
}

QFuture<void> AlarmSoundPlayer::playBuiltin(const QString& fileName, int repeat) {
  return play(builtinSource(fileName), repeat);
}

QFuture<void> AlarmSoundPlayer::stop() { return quietly(callHost(channel(), audio_wire::kStop)); }

QFuture<bool> AlarmSoundPlayer::isPlaying() { return callHostFlag(&channel(), audio_wire::kIsPlaying); }

}  // namespace app::alarm
