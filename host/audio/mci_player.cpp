/*
 * Hands its work to a MediaFoundationPlayer that logs under its own tag.
 */
#include "host/audio/mci_player.h"

#include "host/native_log.h"

namespace host::audio {

MciPlayer::MciPlayer(AudioOutputFactory output) : decoder_(std::move(output), "[MCI]") {}

bool MciPlayer::play(const std::string& path, std::int32_t count, std::uint64_t sound) {
  // Stopped before the new file is checked, so a refused file still ends the previous sound.
  decoder_.stop();
  if (!decoder_.play(path, count, sound)) return false;
  NativeLog("[AUDIO] MCI playing ok (repeat=%d)", count);
  return true;
}

}  // namespace host::audio
