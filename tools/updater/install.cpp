#include "tools/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/atomic_file.h"
#include "common/data_root.h"
#include "common/json.h"
#include "common/package_check.h"
#include "common/platform.h"
#include "common/test_addresses.h"
#include "tools/updater/host_process.h"
#include "tools/updater/repair.h"

#ifndef VORLENTA_WEBSITE_URL
#define VORLENTA_WEBSITE_URL "https://vorlenta.invalid"
#endif

namespace updater {

namespace {

// The most of "version.txt" that is read: it holds a line or two.
constexpr qint64 kVersionTextMax = 1024 * 1024;

QString hostName() { return QString::fromLatin1(vorlenta::platform::current().hostExecutable); }
QString updaterName() { return QString::fromLatin1(vorlenta::platform::current().updaterExecutable); }
QString nowSeconds() { return QString::number(QDateTime::currentSecsSinceEpoch()); }

int envMs(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v >= 0 ? v : fallback;
}

QString readInstallIni(const QString& path) {
  if (!QFileInfo(path).isFile()) return {};
  QSettings ini(path, QSettings::IniFormat);
  return ini.value(QStringLiteral("InstallDir")).toString().trimmed();
}

// Folders named "<dir><infix><digits>" beside `dir`, newest (largest number) first.
QStringList siblings(const QString& dir, const QString& infix) {
  const QFileInfo fi(dir);
  const QString prefix = fi.fileName() + infix;
  QList<QPair<qint64, QString>> found;
  const QStringList names = fi.dir().entryList({prefix + QLatin1Char('*')},
                                               QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
  for (const QString& n : names) {
    bool ok = false;
    const qint64 s = n.mid(prefix.size()).toLongLong(&ok);
    if (ok) found.append({s, fi.dir().filePath(n)});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QStringList out;
  for (const auto& f : found) out << f.second;
  return out;
}

bool renamePath(const QString& from, const QString& to, QString* error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

// A name of the form "<base>.<tag>-<s>" not yet taken.
QString freshSibling(const QString& dir, const char* tag) {
  QString path = dir + QLatin1Char('.') + QLatin1String(tag) + QLatin1Char('-') + nowSeconds();
  for (int i = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++i)
    path = dir + QLatin1Char('.') + QLatin1String(tag) + QLatin1Char('-') +
           QString::number(QDateTime::currentSecsSinceEpoch() + i);
  return path;
}

// The rollback record: "<dir>.rollback.json", {"old":[<path>, ...]}, the rollback
// copies ("<dir>.old-<s>") this updater has made of `dir` and not yet removed. Written
// (atomically) before the copy is made, so a kill at any point leaves no copy that the
// record does not name; only the copies it names are ever removed, and only once a new
// host has passed its start check. A folder that merely looks like one is never touched.
QString rollbackRecordPath(const QString& dir) { return dir + QStringLiteral(".rollback.json"); }

bool isRollbackName(const QString& dir, const QString& path) {
  const QString prefix = dir + QStringLiteral(".old-");
  if (!path.startsWith(prefix) || path.size() == prefix.size()) return false;
  for (qsizetype i = prefix.size(); i < path.size(); ++i)
    if (!path.at(i).isDigit()) return false;
  return true;
}

// The copies the record names (only names of the rollback form), oldest first.
QStringList recordedRollbacks(const QString& dir) {
  bool missing = false;
  QString error;
  const auto text = vorlenta::fileio::readSmallFile(rollbackRecordPath(dir), 64 * 1024, &missing, &error);
  if (!text) return {};
  const auto json = vorlenta::json::parse(std::string_view(text->constData(), size_t(text->size())));
  if (!json || !json->is_object()) return {};
  const auto list = json->find("old");
  if (list == json->end() || !list->is_array()) return {};
  QStringList out;
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    const QString path = QString::fromStdString(item.get<std::string>());
    if (isRollbackName(dir, path) && !out.contains(path)) out << path;
  }
  return out;
}

bool writeRollbacks(const QString& dir, const QStringList& paths) {
  QString error;
  if (paths.isEmpty()) return vorlenta::fileio::removeFile(rollbackRecordPath(dir), &error);
  vorlenta::json::Json list = vorlenta::json::Json::array();
  for (const QString& p : paths) list.push_back(p.toStdString());
  const vorlenta::json::Json record{{"old", list}};
  return vorlenta::fileio::writeFileAtomic(rollbackRecordPath(dir), QByteArray::fromStdString(vorlenta::json::dump(record)),
                                           0644, true, &error);
}

bool recordRollback(const QString& dir, const QString& old) {
  QStringList paths = recordedRollbacks(dir);
  if (!paths.contains(old)) paths << old;
  return writeRollbacks(dir, paths);
}

void forgetRollback(const QString& dir, const QString& old) {
  QStringList paths = recordedRollbacks(dir);
  if (paths.removeAll(old) > 0 || paths.isEmpty()) writeRollbacks(dir, paths);
}

// After a new host has passed its start check: every rollback copy of `dir` that this
// updater made goes, and the record with them.
void removeRollbacks(const QString& dir, const QString& current) {
  QStringList paths = recordedRollbacks(dir);
  if (!current.isEmpty() && !paths.contains(current)) paths << current;
  for (const QString& p : paths) {
    const QFileInfo fi(p);
    if (fi.isDir() && !fi.isSymLink()) QDir(p).removeRecursively();
  }
  QString error;
  vorlenta::fileio::removeFile(rollbackRecordPath(dir), &error);
}

bool isExecutableFile(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

struct Pending {
  QString zip, installDir, sha256;
};

QString pendingPath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("pending-update.json")); }

// The pending-update record written by the app; empty error when read.
QString readPending(const QString& folder, Pending* out) {
  const QString path = pendingPath(folder);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("读不到待更新信息 %1").arg(path);
  const auto json = vorlenta::json::parse(f.read(1024 * 1024).toStdString());
  if (!json || !json->is_object()) return QStringLiteral("待更新信息格式错误 %1").arg(path);
  auto text = [&](const char* key, QString* value) {
    for (auto it = json->begin(); it != json->end(); ++it) {
      if (QString::fromStdString(it.key()).compare(QLatin1String(key), Qt::CaseInsensitive) != 0) continue;
      if (!it.value().is_string()) return false;
      *value = QString::fromStdString(it.value().get<std::string>());
    }
    return true;
  };
  if (!text("zip", &out->zip) || !text("installDir", &out->installDir) || !text("sha256", &out->sha256))
    return QStringLiteral("待更新信息格式错误 %1").arg(path);
  if (out->zip.trimmed().isEmpty()) return QStringLiteral("待更新信息缺少包路径 %1").arg(path);
  return {};
}

void cleanPending(const QString& folder) {
  if (folder.trimmed().isEmpty()) return;
  QFile::remove(pendingPath(folder));
}

// Deletes the package when it lies in the app's download cache (<data root>/updates),
// then its version folder when that is empty.
void cleanClientCache(const QString& zipPath) {
  const QString root = vorlenta::localDataFolder();
  if (root.isEmpty()) return;
  const QString cache = QDir::cleanPath(root + QStringLiteral("/updates")) + QLatin1Char('/');
  const QString pkg = QDir::cleanPath(QFileInfo(zipPath).absoluteFilePath());
  if (!pkg.startsWith(cache)) return;
  const QFileInfo fi(pkg);
  if (fi.isSymLink() || !fi.isFile()) return;
  if (QFile::remove(pkg)) printOut(QStringLiteral("🧹 已清理下载缓存"));
  const QString folder = fi.absolutePath();
  if (folder + QLatin1Char('/') != cache) QDir().rmdir(folder);
}

}  // namespace

QString websiteUrl() { return QStringLiteral(VORLENTA_WEBSITE_URL); }

QString configHome() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

Timing timingFromEnvironment() {
  Timing t;
  // Test hooks: shorter waits for the test suite. Only tests set these, and they can only
  // shorten a wait, never skip it: the host always has kMinHostExitWaitMs to end by
  // itself before it is ended by force, and a new host is watched for kMinVerifyMs.
  t.hostExitWaitMs =
      std::clamp(envMs("VRLNT_UPDATER_TEST_HOST_WAIT_MS", t.hostExitWaitMs), kMinHostExitWaitMs, t.hostExitWaitMs);
  t.verifyMs = std::clamp(envMs("VRLNT_UPDATER_TEST_VERIFY_MS", t.verifyMs), kMinVerifyMs, t.verifyMs);
  t.stop.stallMs =
      std::clamp(envMs("VRLNT_UPDATER_TEST_STOP_STALL_MS", t.stop.stallMs), kMinStopStallMs, t.stop.stallMs);
  t.stop.capMs = std::clamp(envMs("VRLNT_UPDATER_TEST_STOP_CAP_MS", t.stop.capMs), StopTiming::kGraceMs, t.stop.capMs);
  return t;
}

void killPoint(const char* step) {
  // Test hook: the crash tests end the updater at a chosen step of the install. Like the
  // test CA it works only while the API address is on this computer, as in a test run:
  // an installed updater never stops halfway because of its environment.
  if (qEnvironmentVariable("VRLNT_UPDATER_TEST_KILL_AT") != QLatin1String(step)) return;
  if (vorlenta::net::isLoopbackAddress(apiBaseUrl())) ::raise(SIGKILL);
}

QString resolveInstallDir(const Options& o) {
  if (!o.installTo.isEmpty()) return QDir::cleanPath(QDir(o.installTo).absolutePath());
  for (const QString& ini :
       {configHome() + QStringLiteral("/vorlenta/install.ini"), QStringLiteral("/etc/xdg/vorlenta/install.ini")}) {
    const QString dir = readInstallIni(ini);
    if (!dir.isEmpty()) return QDir::cleanPath(dir);
  }
  const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  const QString temp = QDir::cleanPath(QDir::tempPath());
  if (!exeDir.isEmpty() && QDir::cleanPath(exeDir) != temp && !exeDir.startsWith(temp + QLatin1Char('/')) &&
      QFileInfo(QDir(exeDir).filePath(hostName())).isFile())
    return QDir::cleanPath(exeDir);
  return QDir::homePath() + QStringLiteral("/.local/opt/vorlenta");
}

QString installDirProblem(const QString& dir) {
  const QString d = QDir::cleanPath(dir);
  auto within = [](const QString& inner, const QString& outer) {
    return inner == outer || inner.startsWith(outer == QLatin1String("/") ? outer : outer + QLatin1Char('/'));
  };
  const QString home = QDir::cleanPath(QDir::homePath());
  const QString data = vorlenta::localDataFolder();
  if (!QDir::isAbsolutePath(d) || d == QLatin1String("/") || d == home)
    return QStringLiteral("安装目录不可用：%1").arg(dir);
  if (!data.isEmpty() && (within(d, data) || within(data, d))) return QStringLiteral("安装目录不可用：%1").arg(dir);
  const QFileInfo fi(d);
  if (fi.isSymLink() || (fi.exists() && !fi.isDir())) return QStringLiteral("安装目录不可用：%1").arg(dir);
  if (fi.isDir() && !QDir(d).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) &&
      !QFileInfo(QDir(d).filePath(hostName())).isFile())
    return QStringLiteral("安装目录里没有 %1，拒绝改动：%2").arg(hostName(), dir);
  return {};
}

void recoverInstall(const QString& dir) {
  QStringList recorded = recordedRollbacks(dir);
  if (!QFileInfo::exists(dir)) {
    // The newest copy this updater recorded; without one the newest that looks like one.
    QStringList candidates;
    for (auto it = recorded.crbegin(); it != recorded.crend(); ++it)
      if (QFileInfo(*it).isDir()) candidates << *it;
    candidates += siblings(dir, QStringLiteral(".old-"));
    if (!candidates.isEmpty() && renamePath(candidates.first(), dir, nullptr)) {
      printOut(QStringLiteral("已恢复上次中断更新前的安装目录"));
      forgetRollback(dir, candidates.first());
      recorded.removeAll(candidates.first());
    }
  }
  // Copies that are gone leave the record; those still there stay until a new host has
  // passed its start check.
  QStringList present;
  for (const QString& p : recorded)
    if (QFileInfo(p).isDir()) present << p;
  if (present != recorded) writeRollbacks(dir, present);
  const QStringList leftovers = siblings(dir, QStringLiteral(".staging-")) + siblings(dir, QStringLiteral(".failed-"));
  for (const QString& p : leftovers) QDir(p).removeRecursively();
}

void removeInstallRollbacks(const QString& dir) { removeRollbacks(dir, QString()); }

QString checkPkgFormat(const QString& folder) {
  bool missing = false;
  QString error;
  const auto text =
      vorlenta::fileio::readSmallFile(QDir(folder).filePath(QStringLiteral("version.txt")), kVersionTextMax, &missing, &error);
  if (!text) return QStringLiteral("包内缺少 version.txt ✗（该包不完整或格式不符）");
  if (!text->contains("pkg_format=1")) return QStringLiteral("包格式不符（需要 pkg_format=1）✗ 请到官网下载完整安装包");
  return {};
}

QString sha256Mismatch(const QString& expected, const QString& actual) {
  if (expected.compare(actual, Qt::CaseInsensitive) == 0) return {};
  return QStringLiteral("sha256 不匹配（期望 %1… 实际 %2…）").arg(expected.left(12), actual.left(12));
}

InstallResult installFromZip(const QString& zipPath, const QString& dir, const QString& expectedSha256) {
  InstallResult r;
  // One open file for the hash, the format check and the unpacking: a package swapped
  // on disk meanwhile cannot slip in.
  const int fd = ::open(QFile::encodeName(zipPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    r.error = QStringLiteral("解压失败：%1").arg(QStringLiteral("无法读取更新包 %1").arg(zipPath));
    return r;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  const QString viaFd = QStringLiteral("/proc/self/fd/%1").arg(fd);

  QString hashError;
  const auto actual = vorlenta::update::sha256OfFile(viaFd, &hashError);
  if (!actual) {
    r.error = hashError;
    return r;
  }
  r.error = sha256Mismatch(expectedSha256.trimmed(), *actual);
  if (!r.error.isEmpty()) return r;

  const QString staging = freshSibling(dir, "staging");
  QDir(staging).removeRecursively();
  QString unpackError = vorlenta::update::unpackZip(fd, staging);
  if (!unpackError.isEmpty()) unpackError = QStringLiteral("解压失败：%1").arg(unpackError);
  if (unpackError.isEmpty()) {
    // Programs must stay runnable whatever the archive's mode bits say.
    for (const QString& exe : {hostName(), updaterName()}) {
      const QString p = QDir(staging).filePath(exe);
      struct stat es {};
      if (::lstat(QFile::encodeName(p).constData(), &es) == 0 && S_ISREG(es.st_mode))
        ::chmod(QFile::encodeName(p).constData(), 0755);
    }
    unpackError = checkPkgFormat(staging);
    if (unpackError.isEmpty() && !isExecutableFile(QDir(staging).filePath(hostName())))
      unpackError = QStringLiteral("包内没有可执行的 %1").arg(hostName());
  }
  if (!unpackError.isEmpty()) {
    QDir(staging).removeRecursively();
    r.error = unpackError;
    return r;
  }
  // The unpacked files reach the disk before the swap makes them the installation.
  if (const int sd = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); sd >= 0) {
    ::syncfs(sd);
    ::close(sd);
  }
  killPoint("after-extract");

  if (!stopHosts(dir, timingFromEnvironment().stop)) {
    QDir(staging).removeRecursively();
    r.error = QStringLiteral("主程序无法结束，未替换安装目录");
    return r;
  }

  if (QFileInfo::exists(dir)) {
    const QString old = freshSibling(dir, "old");
    // Recorded before it exists: a kill after the rename still leaves it named.
    if (!recordRollback(dir, old)) printOut(QStringLiteral("回滚记录写入失败：%1").arg(rollbackRecordPath(dir)));
    QString error;
    if (!renamePath(dir, old, &error)) {
      forgetRollback(dir, old);
      QDir(staging).removeRecursively();
      r.error = QStringLiteral("替换安装目录失败：%1").arg(error);
      return r;
    }
    r.oldDir = old;
  }
  killPoint("after-first-rename");

  QString error;
  if (!renamePath(staging, dir, &error)) {
    if (!r.oldDir.isEmpty() && renamePath(r.oldDir, dir, nullptr)) forgetRollback(dir, r.oldDir);
    QDir(staging).removeRecursively();
    r.error = QStringLiteral("替换安装目录失败：%1").arg(error);
    r.oldDir.clear();
    return r;
  }
  killPoint("after-second-rename");
  return r;
}

bool launchAndVerify(const QString& dir, const QString& oldDir, const Options& o, Reporter& reporter) {
  const Timing timing = timingFromEnvironment();
  const QString host = QDir(dir).filePath(hostName());
  killPoint("before-host-start");
  bool runs = false;
  QString failure;
  if (!QFileInfo(host).isFile()) {
    failure = QStringLiteral("安装目录里没有 %1 ✗").arg(hostName());
  } else {
    QString error;
    const pid_t pid = startDetached(host, dir, &error);
    if (pid < 0)
      failure = QStringLiteral("启动失败：%1").arg(error);
    else
      runs = childRunsFor(pid, timing.verifyMs);
  }
  if (runs) {
    removeRollbacks(dir, oldDir);
    return true;
  }

  // The new version does not run: put the previous one back and start it again.
  if (!oldDir.isEmpty()) {
    const QString failed = freshSibling(dir, "failed");
    if (renamePath(dir, failed, nullptr)) {
      if (renamePath(oldDir, dir, nullptr)) {
        forgetRollback(dir, oldDir);
        printOut(QStringLiteral("新版本未能启动，已恢复旧版本"));
        QDir(failed).removeRecursively();
        QString ignored;
        const QString oldHost = QDir(dir).filePath(hostName());
        if (QFileInfo(oldHost).isFile()) startDetached(oldHost, dir, &ignored);
      } else {
        renamePath(failed, dir, nullptr);
      }
    }
  }
  if (!failure.isEmpty()) {
    reporter.fail(failure);
    return false;
  }
  const QString line = QStringLiteral("客户端启动失败，请到 %1 下载完整安装包重装。").arg(websiteUrl());
  if (o.silent || !reporter.boxes()) {
    printErr(line);
    return false;
  }
  const int answer =
      reporter.choose(kProductTitle, QStringLiteral("客户端启动失败。\n\n是否尝试修复？（将重新下载并重新安装）"));
  if (answer == 0) {
    Options repair;
    repair.mode = QStringLiteral("repair");
    repair.installTo = dir;
    return runRepair(repair, reporter) == kExitOk;
  }
  if (answer == 1) openWebsite();
  return false;
}

int runUpdate(const Options& o, Reporter& reporter) {
  QString zip = o.zip;
  QString sha = o.sha256;
  Options opts = o;
  if (zip.isEmpty() && !o.fromPending.isEmpty()) {
    Pending p;
    const QString error = readPending(o.fromPending, &p);
    if (!error.isEmpty()) {
      reporter.fail(error + QStringLiteral(" ✗"));
      return kExitFailed;
    }
    zip = p.zip;
    if (sha.isEmpty()) sha = p.sha256;
    if (opts.installTo.isEmpty() && !p.installDir.trimmed().isEmpty()) opts.installTo = p.installDir;
  }
  // An interrupted earlier run is put right first, whatever this run then does (only in
  // a folder that may be used as the installation).
  const QString dir = resolveInstallDir(opts);
  const QString problem = installDirProblem(dir);
  if (problem.isEmpty()) recoverInstall(dir);
  if (zip.isEmpty()) {
    reporter.fail(QStringLiteral("缺少 --zip 参数 ✗"));
    return kExitFailed;
  }
  if (!QFileInfo::exists(zip)) {
    reporter.fail(QStringLiteral("更新包不存在：%1 ✗").arg(zip));
    return kExitFailed;
  }
  if (sha.trimmed().isEmpty()) {
    reporter.fail(QStringLiteral("缺少 --sha256 参数 ✗"));
    cleanPending(o.fromPending);
    return kExitFailed;
  }
  if (!problem.isEmpty()) {
    reporter.fail(QStringLiteral("更新失败：%1").arg(problem));
    cleanPending(o.fromPending);
    return kExitFailed;
  }
  if (!waitForHostExit(dir, timingFromEnvironment().hostExitWaitMs))
    printOut(QStringLiteral("主程序 60s 未退出 → 强制结束（避免文件占用导致更新失败）"));

  const InstallResult r = installFromZip(zip, dir, sha);
  cleanPending(o.fromPending);
  if (!r.error.isEmpty()) {
    reporter.fail(QStringLiteral("更新失败：%1").arg(r.error));
    // The app has already quit for the update: bring the installed version back up.
    const QString host = QDir(dir).filePath(hostName());
    QString ignored;
    if (QFileInfo(host).isFile() && hostProcesses(dir).isEmpty()) startDetached(host, dir, &ignored);
    return kExitFailed;
  }
  cleanClientCache(zip);
  return launchAndVerify(dir, r.oldDir, opts, reporter) ? kExitOk : kExitFailed;
}

}  // namespace updater
