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

// The state letter of a /proc stat text ("pid (comm) state ..."): the name may hold
// anything, so fields count from the last ')'. Empty when the text is not such a line.
QByteArray statState(const QByteArray& text) {
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return {};
  return text.mid(close + 1).simplified().split(' ').value(0);
}

bool endedState(const QByteArray& state) { return state == "Z" || state == "X" || state == "x"; }

// True when no thread of process `pid` runs any more: each of its tasks is a zombie or
// dead, or the process is not there at all. Its leader alone being a zombie is not
// enough: a leader thread can end before the others, which keep the process (its files
// and sockets) alive.
bool allTasksEnded(pid_t pid) {
  const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
  const QStringList tasks = QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& tid : tasks) {
    QFile f(taskDir + QLatin1Char('/') + tid + QStringLiteral("/stat"));
    if (!f.open(QIODevice::ReadOnly)) continue;  // gone meanwhile
    if (!endedState(statState(f.read(4096)))) return false;
  }
  return true;
}

// What /proc/<pid>/stat tells of a process: its start time (clock ticks after boot),
// which tells it from a later process under the same pid, whether the whole process has
// ended (every thread of it a zombie or dead), and the processor time it has used.
struct ProcStat {
  quint64 start = 0;
  bool ended = false;
  quint64 cpu = 0;
};
std::optional<ProcStat> procStat(pid_t pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = f.read(4096);
  // After the name: state is field 3, utime 14, stime 15, starttime 22.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return std::nullopt;
  const QList<QByteArray> f3 = text.mid(close + 1).simplified().split(' ');
  if (f3.size() < 20) return std::nullopt;
  ProcStat st;
  st.ended = endedState(f3[0]) && allTasksEnded(pid);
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
  // The program of a process: its leader's link, or, once the leader thread has ended
  // while others run on, a running thread's.
  const auto programOf = [](const QString& procDir) -> std::optional<QByteArray> {
    QStringList links{procDir + QStringLiteral("/exe")};
    const QStringList tasks = QDir(procDir + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tasks) links << procDir + QStringLiteral("/task/") + tid + QStringLiteral("/exe");
    for (const QString& link : links) {
      char buf[4096];
      const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf - 1);
      if (n <= 0) continue;
      QByteArray exe(buf, static_cast<qsizetype>(n));
      if (exe.endsWith(" (deleted)")) exe.chop(10);
      return exe;
    }
    return std::nullopt;
  };
  QList<pid_t> pids;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& e : entries) {
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(e.toInt(&ok));
    if (!ok || pid <= 0 || pid == ::getpid()) continue;
    const QString procDir = QStringLiteral("/proc/") + e;
    if (programOf(procDir) != want) continue;
    if (!ownedByMe(procDir)) continue;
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
  QList<Tracked> hosts;
  // The installation's hosts not tracked yet (the first look's, and any started since the
  // last look) are taken in and sent `sig`.
  const auto takeInNew = [&](int sig) {
    for (const Tracked& t : trackedHosts(installDir)) {
      if (std::any_of(hosts.begin(), hosts.end(), [&](const Tracked& h) { return h.pid == t.pid && h.start == t.start; }))
        continue;
      ::kill(t.pid, sig);
      hosts.append(t);
    }
  };
  takeInNew(SIGTERM);
  if (hosts.isEmpty()) return true;

  // A host whose quit is under way and going on is not cut off in its save. A host that
  // has said it is quitting counts as quitting while its process lives; it goes on while
  // its count grows or it uses any processor time (a save that gets little of a core
  // still moves; a host held in a wait uses none).
  QElapsedTimer sinceTerm, sinceProgress;
  sinceTerm.start();
  sinceProgress.start();
  std::optional<quint64> lastCount;
  QHash<pid_t, quint64> quittingCpu;  // hosts that said they are quitting -> their processor time at the last look
  bool quitting = false, extensionSaid = false;
  for (;;) {
    takeInNew(SIGTERM);
    if (dropGone(hosts)) return true;
    pid_t answered = 0;
    if (const std::optional<quint64> count = quitCount(hosts, &answered)) {
      if (lastCount && *count != *lastCount) sinceProgress.restart();
      lastCount = count;
      if (!quittingCpu.contains(answered)) {
        const std::optional<ProcStat> st = procStat(answered);
        quittingCpu.insert(answered, st ? st->cpu : 0);
      }
    }
    for (auto it = quittingCpu.begin(); it != quittingCpu.end();) {
      const bool tracked = std::any_of(hosts.begin(), hosts.end(), [&](const Tracked& t) { return t.pid == it.key(); });
      const std::optional<ProcStat> st = tracked ? procStat(it.key()) : std::nullopt;
      if (!st) {
        it = quittingCpu.erase(it);
        continue;
      }
      if (st->cpu > it.value()) sinceProgress.restart();
      it.value() = st->cpu;
      ++it;
    }
    quitting = !quittingCpu.isEmpty();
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

  // Hosts started meanwhile go too.
  takeInNew(SIGKILL);
  dropGone(hosts);
  for (const Tracked& t : hosts) ::kill(t.pid, SIGKILL);
  for (int waited = 0; waited < StopTiming::kGraceMs; waited += kStepMs) {
    takeInNew(SIGKILL);
    if (dropGone(hosts)) return true;
    QThread::msleep(kStepMs);
  }
  takeInNew(SIGKILL);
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
