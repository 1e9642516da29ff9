#include "host/startup_probe.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace host {
namespace {

// Milliseconds since this process started; -1 when the system does not say.
long long msSinceProcessStart() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The fields after the command name (which may hold spaces), from field 3 on.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return -1;
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  constexpr int kStartTime = 22 - 3;
  if (fields.size() <= kStartTime) return -1;
  bool ok = false;
  const long long ticks = fields[kStartTime].toLongLong(&ok);
  const long hz = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  if (!ok || hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  return (now.tv_sec * 1000LL + now.tv_nsec / 1000000) - ticks * 1000LL / hz;
}

}  // namespace

void startupProbeFirstFramePainted() {
  const QByteArray mode = qgetenv("VRLNT_STARTUP_PROBE");
  if (mode.isEmpty()) return;
  std::printf("[startup] first frame painted %lld\n", msSinceProcessStart());
  std::fflush(stdout);
  if (mode == "exit") std::_Exit(0);
}

}  // namespace host
