#pragma once
// The wall clock of a program a test starts, moved by the test: the program runs with
// libfaketime preloaded and reads its offset from a file of the test's own, so a test can
// bring a due minute near instead of waiting for it. Timers (the monotonic clock) and
// file times are left alone; the offset is read again every second.
#include <QDateTime>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace testprogram {

class ProgramClock {
 public:
  explicit ProgramClock(const QString& dir) : file_(dir + QStringLiteral("/faketime.rc")) { writeOffset(0); }

  // False when libfaketime is not installed: the program then runs on the real clock.
  bool available() const { return QFile::exists(library()); }

  void addTo(QProcessEnvironment& env) const {
    if (!available()) return;
    env.insert(QStringLiteral("LD_PRELOAD"), library());
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), file_);
    env.insert(QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
  }

  // From within a second on, the program's clock reads `programNow` and runs on from
  // there. False, with the clock left as it is, when it cannot be moved: no libfaketime,
  // or `programNow` already passed (the clock never runs backwards).
  bool jumpTo(const QDateTime& programNow) {
    const qint64 seconds = QDateTime::currentDateTime().secsTo(programNow);
    if (!available() || seconds < 0) return false;
    return writeOffset(seconds);
  }

 private:
  static QString library() {
    return QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
  }
  bool writeOffset(qint64 seconds) {
    QFile f(file_);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray line = (seconds >= 0 ? "+" : "") + QByteArray::number(seconds) + "\n";
    return f.write(line) == line.size();
  }

  QString file_;
};

}  // namespace testprogram
