/*
 * Holds the process-wide version text behind a mutex, with "0.0.0" standing for a version not yet
 * known.
 */
#include "app/core/foundation/app_version.h"

#include <mutex>

namespace app {
namespace {

std::mutex& versionMutex() {
  static std::mutex m;
  return m;
}

QString& versionValue() {
  static QString v = QStringLiteral("0.0.0");
  return v;
}

}  // namespace

void AppVersion::init(const std::string& buildVersion) {
  const QString v = QString::fromUtf8(buildVersion.data(), static_cast<qsizetype>(buildVersion.size())).trimmed();
  // A blank version leaves the current value alone; " 1.4.2\n" is stored as "1.4.2".
  if (v.isEmpty()) return;
  std::lock_guard<std::mutex> lock(versionMutex());
  versionValue() = v;
}

QString AppVersion::value() {
  std::lock_guard<std::mutex> lock(versionMutex());
  return versionValue();
}

bool AppVersion::known() {
  // Works on a copy, because value() takes the lock itself and the mutex is not recursive.
  const QString v = value();
  return !v.isEmpty() && v != QLatin1String("0.0.0");
}

}  // namespace app
