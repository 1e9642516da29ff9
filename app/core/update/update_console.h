#pragma once
// Diagnostics of the update pipeline go to standard output, one line each (they are
// not entries of the debug log).
#include <QString>
#include <cstdio>

namespace app::update {

inline void consoleLine(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace app::update
