#include "host/native_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/data_root.h"

namespace host {

QString nativeLogPath() {
  const QString folder = vorlenta::localDataFolder();
  if (folder.isEmpty()) return {};
  return folder + QStringLiteral("/native_debug.log");
}

std::string formatNativeLogLine(int hour, int minute, int second, int millis, unsigned long threadId,
                                const char* message) {
  char line[kNativeLogLineMax + 1];
  std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d [%lu] %s\n", hour, minute, second, millis, threadId,
                message);
  return line;
}

void NativeLog(const char* format, ...) {
  char message[kNativeLogMessageMax + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  const auto tid = static_cast<unsigned long>(syscall(SYS_gettid));
  const std::string line = formatNativeLogLine(local.tm_hour, local.tm_min, local.tm_sec,
                                               static_cast<int>(ts.tv_nsec / 1000000), tid, message);

  const QString folder = vorlenta::localDataFolder();
  if (folder.isEmpty()) return;
  const QByteArray folderBytes = folder.toLocal8Bit();
  const QByteArray path = folderBytes + "/native_debug.log";
  // A path the system cannot take is skipped rather than cut (a cut path would
  // write somewhere else).
  if (path.size() >= PATH_MAX) return;
  // Create the folder and its parents; failures show up when opening the file.
  for (int i = 1; i <= folderBytes.size(); ++i) {
    if (i == folderBytes.size() || folderBytes[i] == '/') {
      const QByteArray part = folderBytes.left(i);
      ::mkdir(part.constData(), 0700);
    }
  }
  // Opened and closed per line: the log survives a crash and can be deleted at any time.
  // Only the user reads it, like every other file of the folder; only a regular file
  // is written (a FIFO there never holds the caller).
  const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);  // a file from an earlier version
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= size_t(n);
    }
  }
  ::close(fd);
}

}  // namespace host
