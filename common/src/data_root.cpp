/*
 * Chooses the data folder from three environment values, tried in a fixed order after trimming; a
 * blank one counts as unset.
 */
#include "common/data_root.h"

#include <QDir>
#include <QtGlobal>

namespace vorlenta {

QString localDataFolderFor(const DataRootEnv& env) {
  const QString local = env.localAppData.trimmed();
  if (!local.isEmpty()) return QDir::cleanPath(local + QStringLiteral("/vorlenta"));
  const QString xdg = env.xdgDataHome.trimmed();
  // A relative path here is passed over, and the choice falls through to the home folder.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg + QStringLiteral("/vorlenta"));
  const QString home = env.home.trimmed();
  if (!home.isEmpty()) return QDir::cleanPath(home + QStringLiteral("/.local/share/vorlenta"));
  return {};
}

DataRootEnv currentDataRootEnv() {
  DataRootEnv env;
  env.localAppData = qEnvironmentVariable("LOCALAPPDATA");
  env.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
  env.home = qEnvironmentVariable("HOME");
  // QDir::homePath() falls back to the root folder when no home is known; that counts as no home.
  if (env.home.isEmpty()) env.home = QDir::homePath() == QDir::rootPath() ? QString() : QDir::homePath();
  return env;
}

QString localDataFolder() { return localDataFolderFor(currentDataRootEnv()); }

}  // namespace vorlenta
