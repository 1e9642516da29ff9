#include "app/core/foundation/debug_log.h"

#include <QDateTime>
#include <cstdio>
#include <mutex>

namespace app {

void dlog(const QString& message) {
  static std::mutex mutex;
  const QByteArray line =
      (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + message).toUtf8();
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(stderr, "%s\n", line.constData());
}

}  // namespace app
