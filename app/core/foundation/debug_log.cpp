#include "app/core/foundation/debug_log.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/foundation/app_paths.h"

namespace app {
namespace {

std::mutex& writerMutex() {
  static std::mutex m;
  return m;
}

bool gFailureReported = false;  // guarded by writerMutex()

int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void reportFailure(const QByteArray& path, int err) {
  if (gFailureReported) return;
  gFailureReported = true;
  std::fprintf(stderr, "[dlog] 无法写入调试日志: %s: %s\n", path.constData(), std::strerror(err));
}

// Appends `line` to the log at `path`, rotating first when it is too long.
// Caller holds writerMutex().
void appendLine(const QByteArray& path, const QByteArray& line) {
  struct stat st {};
  if (::stat(path.constData(), &st) == 0 && st.st_size > kDebugLogRotateBytes) {
    const QByteArray previous = path + ".1";
    ::unlink(previous.constData());
    ::rename(path.constData(), previous.constData());  // a failed rename keeps appending
  }
  const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    reportFailure(path, errno);
    return;
  }
  const char* p = line.constData();
  qsizetype left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      reportFailure(path, errno);
      break;
    }
    p += n;
    left -= n;
  }
  if (left == 0) gFailureReported = false;
  ::close(fd);
}

}  // namespace

QByteArray formatDebugLogLine(int64_t microsSinceEpoch, const QString& message) {
  int64_t secs = microsSinceEpoch / 1000000;
  int64_t micros = microsSinceEpoch % 1000000;
  if (micros < 0) {
    micros += 1000000;
    secs -= 1;
  }
  const time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                        static_cast<int>(micros / 1000));
  if (micros % 1000 != 0 && n > 0 && n < static_cast<int>(sizeof buf))
    std::snprintf(buf + n, sizeof buf - n, "%03d", static_cast<int>(micros % 1000));
  QByteArray line(buf);
  line += ' ';
  line += message.toUtf8();
  line += '\n';
  return line;
}

std::optional<QString> debugLogPath() {
  const auto root = AppPaths::dataRootDir();
  if (!root) return std::nullopt;
  return QDir(*root).filePath(QString::fromLatin1(kDebugLogFileName));
}

void dlog(const QString& message) {
  try {
    const QByteArray line = formatDebugLogLine(nowMicros(), message);
    const auto root = AppPaths::globalDirSync();
    if (!root) return;
    const QByteArray path = QFile::encodeName(QDir(*root).filePath(QString::fromLatin1(kDebugLogFileName)));
    std::lock_guard<std::mutex> lock(writerMutex());
    appendLine(path, line);
  } catch (...) {
    // The log never throws to its caller.
  }
}

void dlog(const char* utf8Message) { dlog(QString::fromUtf8(utf8Message ? utf8Message : "")); }

void dlog(const QByteArray& utf8Message) { dlog(QString::fromUtf8(utf8Message)); }

void dlog(const std::string& utf8Message) {
  dlog(QString::fromUtf8(utf8Message.data(), static_cast<qsizetype>(utf8Message.size())));
}

}  // namespace app
