/*
 * Keeps sound files in one folder and turns bare names into paths. The folder is resolved on the
 * caller's thread; listing and copying then run on the thread pool with that path captured, so a
 * scope switch does not redirect a running job. Lookup and deletion work directly on the caller's
 * thread.
 */
#include "app/modules/alarm/sound/alarm_sound_store.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>

#include "app/core/foundation/app_paths.h"
#include "common/atomic_file.h"

namespace app::alarm {
namespace {

namespace fileio = vorlenta::fileio;

// "Bell.MP3" is listed; "mp3" without a dot is not.
bool listedSuffix(const QString& name) {
  static const QStringList kListed{"mp3", "wav", "m4a", "aac", "ogg", "flac"};
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && kListed.contains(name.mid(dot + 1).toLower());
}

// The extension addAudio goes by: the text after the last dot of the whole path.
QString pathExtension(const QString& path) {
  // A dot in a folder name counts too: "/a.b/song" gives "b/song", which addAudio refuses.
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

// The name is checked before it is joined to the folder, so a name with a separator is never
// looked up on disk.
std::optional<QString> fileIn(const QString& dir, const QString& name) {
  if (!AlarmSoundStore::isValidSoundName(name)) return std::nullopt;
  const QString path = dir + QLatin1Char('/') + name;
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

}  // namespace

bool AlarmSoundStore::isValidSoundName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  // Counts bytes, not characters: 85 Chinese characters of three bytes each make 255 and pass, 86
  // make 258 and fail.
  if (name.toUtf8().size() > 255) return false;
  return std::none_of(name.begin(), name.end(), [](QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
  });
}

std::optional<QString> AlarmSoundStore::dir() {
  const std::optional<QString> scope = AppPaths::dataDir();
  if (!scope) return std::nullopt;
  const QString path = *scope + QLatin1Char('/') + QLatin1String(kFolderName);
  QString error;
  fileio::ensureDir(path, kPrivateDirMode, &error);  // a failure shows in the file operations
  return path;
}

std::optional<QString> AlarmSoundStore::pathOf(const QString& name) {
  if (!isValidSoundName(name)) return std::nullopt;
  const std::optional<QString> folder = dir();
  return folder ? fileIn(*folder, name) : std::nullopt;
}

QFuture<QStringList> AlarmSoundStore::listCustom() {
  const std::optional<QString> folder = dir();
  if (!folder) return QtFuture::makeReadyFuture(QStringList());
  return QtConcurrent::run([folder = *folder] {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
      // The second test leaves out files that pathOf would refuse, so a listed name can be looked
      // up again.
      if (listedSuffix(name) && isValidSoundName(name)) names << name;
    }
    std::sort(names.begin(), names.end());  // UTF-16 code units
    return names;
  });
}

// A refused file gives an empty optional, a failed copy an exception. The checks up to here run at
// once on the caller's thread; the size is checked again while reading, as the file may change in
// between.
QFuture<std::optional<QString>> AlarmSoundStore::addAudio(const QString& file, qint64 byteLimit) {
  const QString ext = pathExtension(file);
  const QFileInfo source(file);
  const QString name = source.fileName();
  // Only a regular file is read: a folder or a pipe of that name is refused.
  if ((ext != QLatin1String("mp3") && ext != QLatin1String("wav")) || !source.isFile() ||
      source.size() > byteLimit || !isValidSoundName(name))
    return QtFuture::makeReadyFuture(std::optional<QString>());
  const std::optional<QString> folder = dir();
  if (!folder)
    return QtFuture::makeExceptionalFuture<std::optional<QString>>(
        std::make_exception_ptr(std::runtime_error("no scope folder for alarm sounds")));
  return QtConcurrent::run([file, byteLimit, name, target = *folder + QLatin1Char('/') + name] {
    bool missing = false, tooLarge = false;
    QString error;
    const std::optional<QByteArray> data = fileio::readSmallFile(file, byteLimit, &missing, &error, &tooLarge);
    // Tested before the missing data, because an oversized file is a refusal and not an error.
    if (tooLarge) return std::optional<QString>();  // grew past the limit meanwhile
    if (!data) throw std::runtime_error(error.toStdString());
    if (!fileio::writeFileAtomic(target, *data, kPrivateFileMode, true, &error, fileio::ReplacedMode::Given))
      throw std::runtime_error(error.toStdString());
    return std::optional<QString>(name);
  });
}

QFuture<void> AlarmSoundStore::deleteAudio(const QString& name) {
  // The result of the removal is dropped: the future is finished either way.
  if (const std::optional<QString> path = pathOf(name)) QFile::remove(*path);
  return QtFuture::makeReadyFuture();
}

}  // namespace app::alarm
