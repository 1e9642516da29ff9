#pragma once
// For a test main, before anything reads them: the home, data and config folders of
// the run go below `root` (the data root is `root`/vorlenta, created here), and the
// local time zone is `zone`.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <ctime>

namespace testenv {

inline void useZonedHome(const QString& root, const char* zone) {
  const QByteArray path = QFile::encodeName(root);
  setenv("HOME", path.constData(), 1);
  setenv("XDG_DATA_HOME", (path + "/data").constData(), 1);
  setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
  setenv("VRLNT_DATA_DIR", (path + "/vorlenta").constData(), 1);
  unsetenv("LOCALAPPDATA");
  setenv("TZ", zone, 1);
  tzset();
  QDir().mkpath(root + QStringLiteral("/vorlenta"));
}

}  // namespace testenv
