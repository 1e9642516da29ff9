/*
 * Prints diagnostics to standard output as UTF-8, flushing after each line so that it appears at
 * once even through a pipe.
 */
#include "app/modules/home/logic/home_log.h"

#include "common/futures.h"

#include <cstdio>

namespace app::home {

void homeConsoleLog(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

void homeConsoleLogError(const QString& prefix, const std::exception_ptr& error) {
  homeConsoleLog(prefix + vorlenta::futures::errorText(error) + QStringLiteral("\n(no stack)"));
}

}  // namespace app::home
