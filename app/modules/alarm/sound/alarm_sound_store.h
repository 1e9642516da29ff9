#pragma once
// AlarmSoundStore: the user's own alarm sounds, files directly in the folder
// "alarm_sounds" of the current scope folder, each referred to by its bare file name.
// The scope folder is looked up on every call, so the sounds follow a scope switch.
//
// A sound name is a plain file name (isValidSoundName); any other name (a path, "..",
// a name from a synced record that would leave the folder) counts as missing and
// touches no file.

#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>

namespace app::alarm {

class AlarmSoundStore {
 public:
  static constexpr const char* kFolderName = "alarm_sounds";
  // The alarm-sound size limit callers pass to addAudio.
  static constexpr qint64 kSizeLimit = 10485760;

  // A plain file name: not empty, not "." or "..", no "/" or "\", no control
  // character, at most 255 bytes of UTF-8.
  static bool isValidSoundName(const QString& name);

  // "alarm_sounds" in the scope folder, created with its parents; none without a scope
  // folder.
  static std::optional<QString> dir();
  // The full path of the sound's file when it exists.
  static std::optional<QString> pathOf(const QString& name);
  // The names of the folder's files with the extension mp3, wav, m4a, aac, ogg or
  // flac (any case), in code-unit order; empty on any error.
  static QFuture<QStringList> listCustom();
  // Copies an "mp3" or "wav" file of at most `byteLimit` bytes into the folder under
  // its own name (replacing a sound of that name) and answers the name; null for a
  // refused file. A failure while copying fails the future.
  static QFuture<std::optional<QString>> addAudio(const QString& file, qint64 byteLimit);
  // Deletes the sound's file when it exists.
  static QFuture<void> deleteAudio(const QString& name);
};

}  // namespace app::alarm
