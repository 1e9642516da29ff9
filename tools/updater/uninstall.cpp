/*
 * Undoes an installation in a fixed order: the folder is checked first, so a refused one ends the
 * run before anything is stopped or deleted, and the hosts are stopped before their files go.
 */
#include "tools/updater/uninstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tools/updater/host_process.h"
#include "tools/updater/install.h"

namespace updater {

namespace {

QString dataHome() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME").trimmed();
  // A relative value is ignored; with a home of /home/u the result is then /home/u/.local/share.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.local/share");
}

}  // namespace

QStringList uninstallFiles() {
  return {dataHome() + QStringLiteral("/applications/vorlenta.desktop"),
          configHome() + QStringLiteral("/autostart/vorlenta.desktop"),
          configHome() + QStringLiteral("/vorlenta/install.ini")};
}

int runUninstall(const Options& o, Reporter& reporter) {
  const QString dir = resolveInstallDir(o);
  if (const QString problem = installDirProblem(dir); !problem.isEmpty()) {
    reporter.fail(problem);
    return kExitFailed;
  }
  stopHosts(dir, timingFromEnvironment().stop);
  for (const QString& f : uninstallFiles()) QFile::remove(f);
  // Comes after the loop because install.ini would keep this folder from being empty.
  QDir().rmdir(configHome() + QStringLiteral("/vorlenta"));  // only when empty
  recoverInstall(dir);
  removeInstallRollbacks(dir);
  const QFileInfo fi(dir);
  // isDir follows symbolic links, so the second test is what keeps a linked folder from being
  // emptied.
  if (fi.isDir() && !fi.isSymLink()) QDir(dir).removeRecursively();
  printOut(QStringLiteral("已卸载"));
  return kExitOk;
}

}  // namespace updater
