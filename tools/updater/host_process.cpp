#include "tools/updater/host_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/platform.h"

extern char** environ;

namespace updater {

namespace {

QString hostPath(const QString& installDir) {
  // /proc shows the resolved path of a program, so compare against the resolved folder.
  const QString canonical = QFileInfo(installDir).canonicalFilePath();
  return QDir::cleanPath(canonical.isEmpty() ? installDir : canonical) + QLatin1Char('/') +
         QLatin1String(vorlenta::platform::current().hostExecutable);
}

bool ownedByMe(const QString& procDir) {
  QFile status(procDir + QStringLiteral("/status"));
  if (!status.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = status.readAll().split('\n');
  for (const QByteArray& line : lines) {
    if (!line.startsWith("Uid:")) continue;
    const QList<QByteArray> f = line.mid(4).simplified().split(' ');
    bool ok = false;
    const uint uid = f.value(0).toUInt(&ok);
    return ok && uid == ::getuid();
  }
  return false;
}

}  // namespace

QList<pid_t> hostProcesses(const QString& installDir) {
  const QByteArray want = QFile::encodeName(hostPath(installDir));
  QList<pid_t> pids;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& e : entries) {
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(e.toInt(&ok));
    if (!ok || pid <= 0 || pid == ::getpid()) continue;
    const QByteArray exeLink = QFile::encodeName(QStringLiteral("/proc/") + e + QStringLiteral("/exe"));
    char buf[4096];
    const ssize_t n = ::readlink(exeLink.constData(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    QByteArray exe(buf, static_cast<qsizetype>(n));
    if (exe.endsWith(" (deleted)")) exe.chop(10);
    if (exe != want) continue;
    if (!ownedByMe(QStringLiteral("/proc/") + e)) continue;
    pids.append(pid);
  }
  return pids;
}

bool waitForHostExit(const QString& installDir, int waitMs) {
  for (int waited = 0;; waited += 500) {
    if (hostProcesses(installDir).isEmpty()) return true;
    if (waited >= waitMs) return false;
    QThread::msleep(static_cast<unsigned long>(std::min(500, waitMs - waited)));
  }
}

bool stopHosts(const QString& installDir) {
  for (int sig : {SIGTERM, SIGKILL}) {
    const QList<pid_t> pids = hostProcesses(installDir);
    if (pids.isEmpty()) return true;
    for (pid_t pid : pids) ::kill(pid, sig);
    for (int i = 0; i < 30; ++i) {
      // Children of this process (a host it started) are reaped here, or they would
      // linger as zombies.
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      if (hostProcesses(installDir).isEmpty()) return true;
      QThread::msleep(200);
    }
  }
  return hostProcesses(installDir).isEmpty();
}

pid_t startDetached(const QString& program, const QString& workDir, QString* error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const QByteArray wd = QFile::encodeName(workDir);
  posix_spawn_file_actions_addchdir_np(&actions, wd.constData());
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const QByteArray path = QFile::encodeName(program);
  char* argv[] = {const_cast<char*>(path.constData()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(rc));
    return -1;
  }
  return pid;
}

bool childRunsFor(pid_t pid, int ms) {
  for (int waited = 0;; waited += 50) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return false;
    if (waited >= ms) return true;
    QThread::msleep(50);
  }
}

}  // namespace updater
