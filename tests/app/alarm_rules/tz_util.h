#pragma once
// Time-zone helpers of the repeat-rule tests. The test main sets TZ to
// Asia/Shanghai before anything reads the local time; TzScope switches to another
// zone for one test and back.

#include <QDateTime>
#include <QString>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace alarm_test {

inline void setZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

class TzScope {
 public:
  explicit TzScope(const char* tz) {
    const char* old = getenv("TZ");
    if (old) old_ = old;
    setZone(tz);
  }
  ~TzScope() { setZone(old_ ? old_->c_str() : "Asia/Shanghai"); }
  TzScope(const TzScope&) = delete;
  TzScope& operator=(const TzScope&) = delete;

 private:
  std::optional<std::string> old_;
};

// A local moment from "yyyy-MM-dd HH:mm[:ss[.zzz]]".
inline QDateTime local(const QString& text) {
  for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
    const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(f));
    if (dt.isValid()) return dt;
  }
  return QDateTime();
}

// Epoch seconds as local "yyyy-MM-dd HH:mm:ss", or "none".
inline std::string localText(std::optional<qint64> seconds) {
  if (!seconds) return "none";
  return QDateTime::fromSecsSinceEpoch(*seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

}  // namespace alarm_test
