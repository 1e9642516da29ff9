/*
 * Writes the debug log: a message is stamped and formatted, the data root is resolved and created
 * if needed, and the line is appended under one process-wide mutex. The size check and rotation
 * happen under that same mutex, so two threads cannot rotate at once. Trouble with the file goes
 * to stderr and never back through dlog, which would lock the same mutex again.
 */
#include "app/core/foundation/debug_log.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

#include "app/core/foundation/app_paths.h"
#include "common/atomic_file.h"

namespace app {
namespace {

namespace fileio = vorlenta::fileio;

std::mutex& writerMutex() {
  static std::mutex m;
  return m;
}

bool gFailureReported = false;  // guarded by writerMutex()

int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void reportFailure(const QString& error) {
  if (gFailureReported) return;
  gFailureReported = true;
  std::fprintf(stderr, "[dlog] 无法写入调试日志: %s\n", error.toLocal8Bit().constData());
}

// Appends `line` to the log at `path`, rotating first when it is too long.
// Caller holds writerMutex().
void appendLine(const QString& path, const QByteArray& line) {
  struct stat st {};
  // A missing file makes stat fail, which skips rotation. A log of exactly kDebugLogRotateBytes is
  // not rotated yet; one byte more is.
  if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size > kDebugLogRotateBytes) {
    const QString previous = path + QStringLiteral(".1");
    // The older predecessor goes first, so only one rotated log is kept.
    fileio::removeFile(previous, nullptr);
    fileio::renameFile(path, previous, nullptr);  // a failed rename keeps appending
  }
  QString error;
  if (!fileio::appendFile(path, line, 0600, /*durable=*/false, &error)) {
    reportFailure(error);
    return;
  }
  // A successful write re-arms the report, so a later failure is printed again.
  gFailureReported = false;
}

}  // namespace

QByteArray formatDebugLogLine(int64_t microsSinceEpoch, const QString& message) {
  int64_t secs = microsSinceEpoch / 1000000;
  int64_t micros = microsSinceEpoch % 1000000;
  // The remainder is negative for times before 1970: -1 becomes second -1 with 999999
  // microseconds.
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
  // 123456 microseconds print as ".123456", while 123000 print as ".123".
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
    // The time is taken before the lock, so lines from different threads can land slightly out of
    // time order.
    const QByteArray line = formatDebugLogLine(nowMicros(), message);
    const auto root = AppPaths::globalDirSync();
    if (!root) return;
    const QString path = QDir(*root).filePath(QString::fromLatin1(kDebugLogFileName));
    std::lock_guard<std::mutex> lock(writerMutex());
    appendLine(path, line);
  } catch (...) {
    // The log never throws to its caller.
  }
}

// A null pointer is logged as an empty message.
void dlog(const char* utf8Message) { dlog(QString::fromUtf8(utf8Message ? utf8Message : "")); }

void dlog(const QByteArray& utf8Message) { dlog(QString::fromUtf8(utf8Message)); }

void dlog(const std::string& utf8Message) {
  dlog(QString::fromUtf8(utf8Message.data(), static_cast<qsizetype>(utf8Message.size())));
}

}  // namespace app
