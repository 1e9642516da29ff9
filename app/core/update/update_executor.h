#pragma once
// UpdateExecutor: hands a verified package over to the updater program
// ("vorlenta-updater" beside the host executable) and returns; the caller then asks
// the host to quit so the updater can replace the installed program.
//
// When the installation folder and its parent are writable, the updater is started
// directly (detached, no shell, no standard streams) with exactly four arguments:
//   --update  --zip=<package>  --install-to=<installation folder>  --sha256=<hex>
// each one argument whatever blanks it holds. Otherwise the pending-update record
// "pending-update.json" is written in the data root (one JSON object, keys zip,
// installDir, version, ts, sha256 in that order) and the elevated update task is run;
// when no task can be run (there is none on Linux) the updater is started directly.
// The declared sha256 travels with the package so the updater checks it again right
// before it installs; a package without one is never handed over.
//
// Names: `_runWindows` is runInstall, `_runWindowsElevated` runElevated, `_canWriteDir`
// canWriteDir.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace vorlenta {
class Clock;
}

namespace app::update {

inline constexpr const char* kPendingUpdateFileName = "pending-update.json";
inline constexpr const char* kUpdateTaskName = "vorlenta-update";
inline constexpr const char* kWriteProbePrefix = ".vrlnt-write-probe-";

struct TaskRun {
  int exitCode = 0;
  QString standardError;
};

struct ExecutorOptions {
  QString installDir;  // empty: the folder of the running executable
  QString dataRoot;    // empty: the app's data root
  std::function<QString()> runningVersion;  // empty: AppVersion::value
  // Runs the elevated update task; none when it cannot be started at all. Empty: no
  // task on this platform.
  std::function<std::optional<TaskRun>()> runTask;
  // Starts `program` detached with `arguments`; false when it could not be started.
  // Empty: QProcess (no shell, standard streams on the null device).
  std::function<bool(const QString& program, const QStringList& arguments, const QString& workingDir)> startDetached;
  // Whether a folder can be written; empty: canWriteDir (a probe file).
  std::function<bool(const QString& folder)> canWrite;
  int settleMs = 300;
  const vorlenta::Clock* clock = nullptr;  // none: the system clock
};

class UpdateExecutor {
 public:
  // True when the updater was started (directly or through the task).
  static QFuture<bool> run(const QString& packagePath, const QString& sha256, const ExecutorOptions& options = {});

  static QByteArray buildPendingUpdateJson(const QString& installDir, int64_t tsMs, const QString& version,
                                           const QString& packagePath, const QString& sha256);
  static QStringList updaterArguments(const QString& packagePath, const QString& installDir, const QString& sha256);
  // Writes and deletes a probe file in `folder`; true when both succeed.
  static bool canWriteDir(const QString& folder);
};

}  // namespace app::update
