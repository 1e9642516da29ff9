#pragma once
#include <QString>

namespace vorlenta {

// The one folder the host, the app and the updater keep their files in:
//   $LOCALAPPDATA/vorlenta        when LOCALAPPDATA is set and not blank,
//   $XDG_DATA_HOME/vorlenta       when XDG_DATA_HOME is an absolute path,
//   $HOME/.local/share/vorlenta   otherwise.
// Returns an empty string when no base folder can be found (no HOME either).
// The folder is not created here. The system temporary folder is never used.
QString localDataFolder();

// The same rule with the environment passed in (for tests).
struct DataRootEnv {
  QString localAppData;
  QString xdgDataHome;
  QString home;
};
QString localDataFolderFor(const DataRootEnv& env);
DataRootEnv currentDataRootEnv();

}  // namespace vorlenta
