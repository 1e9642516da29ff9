#include "tools/updater/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "common/platform.h"
#include "common/quit_request.h"
#include "tools/updater/report.h"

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

// What /proc/<pid>/stat tells of a process: its start time (clock ticks after boot),
// which tells it from a later process under the same pid, whether it has ended (a
// zombie, or dead), and the processor time it has used.
struct ProcStat {
  quint64 start = 0;
  bool ended = false;
  quint64 cpu = 0;
};
std::optional<ProcStat> procStat(pid_t pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = f.read(4096);
  // "pid (comm) state ppid ...": the name may hold anything, so fields count from the
  // last ')'. After it: state is field 3, utime 14, stime 15, starttime 22.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return std::nullopt;
  const QList<QByteArray> f3 = text.mid(close + 1).simplified().split(' ');
  if (f3.size() < 20) return std::nullopt;
  ProcStat st;
  st.ended = f3[0] == "Z" || f3[0] == "X" || f3[0] == "x";
  st.cpu = f3[11].toULongLong() + f3[12].toULongLong();
  st.start = f3[19].toULongLong();
  return st;
}

// A process seen as a host, known by pid and start time.
struct Tracked {
  pid_t pid;
  quint64 start;
};

bool gone(const Tracked& t) {
  const std::optional<ProcStat> st = procStat(t.pid);
  return !st || st->ended || st->start != t.start;
}

void reapChildren() {
  // Children of this process (a host it started) are reaped here, or they would linger
  // as zombies.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// The quit count the host holding the quit-request socket answers, when that host is
// one of `hosts` and its quit is under way; the pid it answered for into `pid`.
std::optional<quint64> quitCount(const QList<Tracked>& hosts, pid_t* pid) {
  const QByteArray path = QFile::encodeName(vorlenta::quit_request::socketPath());
  sockaddr_un addr{};
  if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path) return std::nullopt;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  std::optional<quint64> count;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid() &&
      std::any_of(hosts.begin(), hosts.end(), [&](const Tracked& t) { return t.pid == cred.pid; })) {
    const char* line = vorlenta::quit_request::kStatusLine;
    if (::send(fd, line, std::strlen(line), MSG_NOSIGNAL) == ssize_t(std::strlen(line))) {
      QByteArray answer;
      QElapsedTimer waited;
      waited.start();
      while (!answer.endsWith('\n') && answer.size() < 64 && waited.elapsed() < 500) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(500 - waited.elapsed())) <= 0) break;
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, n);
      }
      count = vorlenta::quit_request::quittingCount(answer);
      if (count) *pid = cred.pid;
    }
  }
  ::close(fd);
  return count;
}

QList<Tracked> trackedHosts(const QString& installDir) {
  QList<Tracked> out;
  for (pid_t pid : hostProcesses(installDir))
    if (const std::optional<ProcStat> st = procStat(pid); st && !st->ended) out.append({pid, st->start});
  return out;
}

// Drops the hosts that have gone; true when none is left.
bool dropGone(QList<Tracked>& hosts) {
  reapChildren();
  hosts.removeIf([](const Tracked& t) { return gone(t); });
  return hosts.isEmpty();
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

bool stopHosts(const QString& installDir, const StopTiming& timing) {
  constexpr int kStepMs = 200;
  constexpr quint64 kCpuProgressTicks = 2;  // clock ticks (10 ms each) per look
  QList<Tracked> hosts = trackedHosts(installDir);
  if (hosts.isEmpty()) return true;
  for (const Tracked& t : hosts) ::kill(t.pid, SIGTERM);

  // A host whose quit is under way and going on is not cut off in its save.
  QElapsedTimer sinceTerm, sinceProgress;
  sinceTerm.start();
  sinceProgress.start();
  std::optional<quint64> lastCount;
  QHash<pid_t, quint64> lastCpu;
  bool quitting = false, extensionSaid = false;
  for (;;) {
    if (dropGone(hosts)) return true;
    pid_t answered = 0;
    const std::optional<quint64> count = quitCount(hosts, &answered);
    quitting = count.has_value();
    if (quitting) {
      const std::optional<ProcStat> st = procStat(answered);
      const quint64 cpu = st ? st->cpu : 0;
      const auto before = lastCpu.constFind(answered);
      // Processor time counts when the host used a fair share of a core since the last
      // look (its event loop held by work of its own); a waiting process uses next to none.
      if ((lastCount && *count != *lastCount) || (before != lastCpu.cend() && cpu >= *before + kCpuProgressTicks))
        sinceProgress.restart();
      lastCount = count;
      lastCpu.insert(answered, cpu);
    }
    const qint64 elapsed = sinceTerm.elapsed();
    if (elapsed >= StopTiming::kGraceMs) {
      if (!quitting || sinceProgress.elapsed() >= timing.stallMs || elapsed >= timing.capMs) break;
      if (!extensionSaid) {
        extensionSaid = true;
        printOut(QStringLiteral("主程序仍在退出并保存数据 → 继续等待（最长 %1 秒）").arg(timing.capMs / 1000));
      }
    }
    QThread::msleep(kStepMs);
  }
  if (quitting)
    printOut(QStringLiteral("主程序退出停滞或超时 → 强制结束"));

  for (const Tracked& t : hosts) ::kill(t.pid, SIGKILL);
  for (int waited = 0; waited < StopTiming::kGraceMs; waited += kStepMs) {
    if (dropGone(hosts)) return true;
    QThread::msleep(kStepMs);
  }
  return dropGone(hosts);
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
