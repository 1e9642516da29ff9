/*
 * Turns a source into a path, offers it to the players in order and passes on the end of a counted
 * sound. current_ ties this together: an accepted play, a stop and a delivered end each raise it,
 * so an end report counts only while its number still matches. It has no lock and is touched only
 * on the UI thread; player threads merely queue their report to it.
 */
#include "host/audio/sound_service.h"

#include <QCoreApplication>
#include <QPointer>

#include "common/channels/audio.h"
#include "host/audio/mci_player.h"
#include "host/audio/media_foundation_player.h"
#include "host/audio/pcm_player.h"
#include "host/native_log.h"

namespace host::audio {

namespace audio_wire = vorlenta::channels::audio;

SoundService::SoundService(Players players, std::string executableDirectory, QObject* parent)
    : QObject(parent), players_(std::move(players)), executableDirectory_(std::move(executableDirectory)) {
  // A player may be absent; here and in the calls below a null entry is passed over.
  for (SoundPlayer* p : {players_.pcm.get(), players_.mediaFoundation.get(), players_.mci.get()}) {
    if (p) p->setFinishedCallback([this](std::uint64_t sound) { onPlayerFinished(sound); });
  }
}

SoundService::~SoundService() {
  // Workers are joined before the service they report to goes away.
  players_.pcm.reset();
  players_.mediaFoundation.reset();
  players_.mci.reset();
}

std::string SoundService::ExecutableDirectory() {
  const QString dir = QCoreApplication::applicationDirPath();
  // Adding the separator to an empty path would make built-in sounds resolve from the root folder.
  if (dir.isEmpty()) return {};
  return dir.toStdString() + "/";
}

// With the folder /opt/app/, either prefix followed by ding.wav gives /opt/app/resources/ding.wav.
// An absolute path comes back unchanged, and a relative one without a prefix gives an empty
// string, which Play() refuses.
std::string SoundService::ResolveSource(const std::string& source, const std::string& executableDirectory) {
  const std::string_view s(source);
  for (std::string_view prefix : {std::string_view(audio_wire::kBuiltinPrefix), std::string_view(audio_wire::kBuiltinPrefixAscii)}) {
    if (s.substr(0, prefix.size()) == prefix) {
      const std::string_view name = s.substr(prefix.size());
      // A file name of the resources folder, never a way out of it.
      if (name.empty() || name == "." || name.find("..") != std::string_view::npos ||
          name.find_first_of("/\\") != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return {};
      return executableDirectory + "resources/" + std::string(name);
    }
  }
  if (s.empty()) return {};
  if (s[0] == '/') return source;
  // A drive letter and colon: kept as the source is; no player opens it here, so it
  // ends in the default sound.
  if (s.size() >= 2 && s[1] == ':') return source;
  return {};
}

bool SoundService::Play(const std::string& source, std::int32_t repeat) {
  NativeLog("[AUDIO] play source=%s repeat=%d", source.c_str(), repeat);
  const std::string path = ResolveSource(source, executableDirectory_);
  if (path.empty()) {
    NativeLog("[AUDIO] play: bad source (empty path)");
    return false;
  }
  // The player needs the number before it starts, but current_ takes it only on acceptance. Even a
  // very short sound cannot report too early, since its report is queued to the thread that is
  // still inside Play().
  const std::uint64_t sound = current_ + 1;
  auto accepted = [&] {
    current_ = sound;
    return true;
  };
  if (players_.pcm && players_.pcm->play(path, repeat, sound)) {
    NativeLog("[AUDIO] play -> PCM ok");
    return accepted();
  }
  NativeLog("[AUDIO] play -> PCM rejected, try MF");
  if (players_.mediaFoundation && players_.mediaFoundation->play(path, repeat, sound)) {
    NativeLog("[AUDIO] play -> MF ok");
    return accepted();
  }
  NativeLog("[AUDIO] play -> MF failed, try MCI");
  if (playLast(path, repeat, sound)) {
    NativeLog("[AUDIO] play -> MCI ok");
    return accepted();
  }
  NativeLog("[AUDIO] play -> MCI failed, fallback defult");
  // The default sound inherits the repeat count and number, so its end is reported as that of the
  // requested sound.
  if (playLast(executableDirectory_ + "resources/" + audio_wire::kDefaultSoundFile, repeat, sound)) return accepted();
  return false;
}

bool SoundService::playLast(const std::string& path, std::int32_t repeat, std::uint64_t sound) {
  if (!players_.mci) return false;
  // The last player plays alone: every player is silenced before it opens the file.
  stopPlayers();
  return players_.mci->play(path, repeat, sound);
}

void SoundService::stopPlayers() {
  if (players_.pcm) players_.pcm->stop();
  if (players_.mediaFoundation) players_.mediaFoundation->stop();
  if (players_.mci) players_.mci->stop();
}

// Raising the number discards a report already queued: if sound 7 has just ended, current_ becomes
// 8 and the late 7 no longer matches.
void SoundService::Stop() {
  stopPlayers();
  ++current_;
}

bool SoundService::IsPlaying() const {
  for (const SoundPlayer* p : {players_.pcm.get(), players_.mediaFoundation.get(), players_.mci.get()}) {
    if (p && p->isPlaying()) return true;
  }
  return false;
}

// Runs on the player's thread, so it reads no state of the service and only posts the number to
// the service's own thread.
void SoundService::onPlayerFinished(std::uint64_t sound) {
  QMetaObject::invokeMethod(this, [this, sound] { deliverFinished(sound); }, Qt::QueuedConnection);
}

// Numbers may skip: after sound 7 is delivered current_ is 8, and the next accepted sound gets 9.
void SoundService::deliverFinished(std::uint64_t sound) {
  if (sound != current_) return;  // stopped or replaced since
  ++current_;                     // one report per sound
  if (finishedSink_) finishedSink_();
}

SoundService::Players SoundService::createDefaultPlayers() {
  Players players;
  players.pcm = std::make_unique<PcmPlayer>();
  players.mediaFoundation = std::make_unique<MediaFoundationPlayer>();
  players.mci = std::make_unique<MciPlayer>();
  return players;
}

}  // namespace host::audio
