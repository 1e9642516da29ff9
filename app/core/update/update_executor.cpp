/*
 * Hands a downloaded package over to the separate updater program and answers, through a future,
 * whether that handover started. The package path and hash are checked first, then the updater is
 * located in the install folder and write access is probed there and in the parent folder. When
 * both are writable the updater is started directly with command-line arguments; otherwise the
 * same facts go into a JSON record and a task is triggered, with the direct start as fallback.
 * Refusals and failures print a console line and end as false. The options can replace the clock,
 * the probe and the process start, among others.
 */
#include "app/core/update/update_executor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <chrono>

#include "app/core/foundation/app_paths.h"
#include "app/core/foundation/app_version.h"
#include "app/core/update/update_console.h"
#include "app/core/update/update_info.h"
#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/futures.h"
#include "common/json.h"
#include "common/platform.h"

namespace app::update {

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

// The child is detached, so it outlives both this local QProcess and the application. Its standard
// streams go to the null device, so it does not depend on the application's own.
bool startDetachedProcess(const QString& program, const QStringList& arguments, const QString& workingDir) {
  QProcess p;
  p.setProgram(program);
  p.setArguments(arguments);
  p.setWorkingDirectory(workingDir);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  return p.startDetached();
}

QString versionOf(const ExecutorOptions& o) {
  return o.runningVersion ? o.runningVersion() : AppVersion::value();
}

// The record is written, then the task is run. True when the task started.
bool runElevated(const QString& pkg, const QString& installDir, const QString& sha256, const ExecutorOptions& o) {
  QString root = o.dataRoot;
  if (root.isEmpty()) root = AppPaths::dataRootDir().value_or(QString());
  if (root.isEmpty()) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 提权更新异常: %1").arg(QStringLiteral("no data root")));
    return false;
  }
  const QString record = QDir(root).filePath(QString::fromLatin1(kPendingUpdateFileName));
  const int64_t now = (o.clock ? o.clock : &vorlenta::Clock::system())->nowMs();
  QString error;
  // The record must be complete before the task runs: runTask takes no arguments, so this code
  // passes the package, folder and hash only through the file. The folder is created first, and
  // the short-circuit keeps the error text of whichever step failed.
  if (!vorlenta::fileio::ensureDir(root, kPrivateDirMode, &error) ||
      !vorlenta::fileio::writeFileAtomic(record, UpdateExecutor::buildPendingUpdateJson(installDir, now, versionOf(o), pkg, sha256),
                                         kPrivateFileMode, true, &error,
                                         vorlenta::fileio::ReplacedMode::Given)) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 提权更新异常: %1").arg(error));
    return false;
  }
  consoleLine(QStringLiteral("[UPDATE_EXEC] 已写待更新指针: %1").arg(record));
  // An unset runTask and one that answers nothing are treated alike: false, which sends runInstall
  // on to the direct start.
  const std::optional<TaskRun> task = o.runTask ? o.runTask() : std::nullopt;
  if (!task) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 提权更新异常: %1").arg(QStringLiteral("no update task on this system")));
    return false;
  }
  if (task->exitCode != 0) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 提权任务启动失败(%1): %2").arg(task->exitCode).arg(task->standardError));
    return false;
  }
  consoleLine(QStringLiteral("[UPDATE_EXEC] 已触发提权更新任务 %1 ✓").arg(QString::fromLatin1(kUpdateTaskName)));
  return true;
}

// Answers whether the updater was started; `started` is false when nothing was.
bool runInstall(const QString& pkg, const QString& sha256, const ExecutorOptions& o) {
  // cleanPath drops a trailing slash, which the parent lookup below relies on: for "C:/App/"
  // absolutePath would give "C:/App" itself, for "C:/App" it gives "C:/".
  const QString installDir =
      QDir::cleanPath(o.installDir.isEmpty() ? QCoreApplication::applicationDirPath() : o.installDir);
  const QString updater =
      QDir(installDir).filePath(QString::fromLatin1(vorlenta::platform::current().updaterExecutable));
  if (!QFileInfo(updater).isFile()) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 找不到更新器: %1").arg(updater));
    return false;
  }
  const auto canWrite = o.canWrite ? o.canWrite : &UpdateExecutor::canWriteDir;
  const bool dirOk = canWrite(installDir);
  const bool parentOk = canWrite(QFileInfo(installDir).absolutePath());
  // One refused probe is enough: dir=true with parent=false still takes the elevated route.
  const bool elevate = !(dirOk && parentOk);
  consoleLine(QStringLiteral("[UPDATE_EXEC] Windows 写权限探测：dir=%1 parent=%2 → %3")
                  .arg(QLatin1String(boolText(dirOk)), QLatin1String(boolText(parentOk)),
                       elevate ? QStringLiteral("走提权计划任务") : QStringLiteral("直接启动")));
  if (elevate) {
    // Returning here keeps the updater from also being started directly once the task has been
    // triggered.
    if (runElevated(pkg, installDir, sha256, o)) return true;
    consoleLine(QStringLiteral("[UPDATE_EXEC] 提权任务不可用 → 回退直接启动（无权限时会失败，更新器会弹提示 ✓）"));
  }
  const QStringList args = UpdateExecutor::updaterArguments(pkg, installDir, sha256);
  consoleLine(QStringLiteral("[UPDATE_EXEC] 执行: %1 %2").arg(updater, args.join(QLatin1Char(' '))));
  const bool started = o.startDetached ? o.startDetached(updater, args, installDir)
                                       : startDetachedProcess(updater, args, installDir);
  if (!started) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 异常: %1").arg(QStringLiteral("updater could not be started")));
    return false;
  }
  return true;
}

}  // namespace

// `version` is the version now running, as runElevated passes it, not the package's; `tsMs` is in
// milliseconds.
QByteArray UpdateExecutor::buildPendingUpdateJson(const QString& installDir, int64_t tsMs, const QString& version,
                                                  const QString& packagePath, const QString& sha256) {
  vorlenta::json::Json o = vorlenta::json::Json::object();
  o["zip"] = packagePath.toStdString();
  o["installDir"] = installDir.toStdString();
  o["version"] = version.toStdString();
  o["ts"] = tsMs;
  o["sha256"] = sha256.toStdString();
  return QByteArray::fromStdString(vorlenta::json::dump(o));
}

QStringList UpdateExecutor::updaterArguments(const QString& packagePath, const QString& installDir,
                                             const QString& sha256) {
  // Each value shares one argument with its flag, so a path with spaces stays whole.
  return {QStringLiteral("--update"), QStringLiteral("--zip=") + packagePath, QStringLiteral("--install-to=") + installDir,
          QStringLiteral("--sha256=") + sha256};
}

bool UpdateExecutor::canWriteDir(const QString& folder) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const QString probe = QDir(folder).filePath(QString::fromLatin1(kWriteProbePrefix) + QString::number(us));
  QString error;
  // Access is tested by really creating a file. Exclusive creation never overwrites an existing
  // one, and a probe that cannot be removed again also counts as not writable.
  if (vorlenta::fileio::createFileExclusive(probe, QByteArrayLiteral("x"), 0600, &error) !=
      vorlenta::fileio::CreateResult::Created)
    return false;
  return QFile::remove(probe);
}

QFuture<bool> UpdateExecutor::run(const QString& packagePath, const QString& sha256, const ExecutorOptions& options) {
  using namespace vorlenta::futures;
  if (packagePath.trimmed().isEmpty()) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 包路径为空，放弃"));
    return QtFuture::makeReadyFuture(false);
  }
  if (!QFileInfo(packagePath).isFile()) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 包不存在: %1").arg(packagePath));
    return QtFuture::makeReadyFuture(false);
  }
  // Normalized before the check, so upper-case or padded hashes are accepted and the record and
  // arguments both carry the lower-case form.
  const QString sha = sha256.trimmed().toLower();
  if (!isSha256Hex(sha)) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 缺少 sha256，放弃"));
    return QtFuture::makeReadyFuture(false);
  }
  bool started = false;
  try {
    started = runInstall(packagePath, sha, options);
  } catch (const std::exception& e) {
    consoleLine(QStringLiteral("[UPDATE_EXEC] 异常: %1").arg(QString::fromUtf8(e.what())));
    started = false;
  }
  if (!started) return QtFuture::makeReadyFuture(false);
  auto p = makePromise<bool>();
  // Success is reported only after settleMs, on the application object's thread, and needs its
  // event loop running; failures are answered at once.
  QTimer::singleShot(options.settleMs, QCoreApplication::instance(), [p] { resolve(p, true); });
  return p->future();
}

}  // namespace app::update
