/*
 * Works out the data root and the scope folder below it, and creates them on request. The account
 * scope is the one piece of state that steers the result: it sits behind a mutex and is read again
 * for each scope folder asked for. Lookups build on each other, from the override or the platform
 * folder to the root and then to the guest or account folder, and a none at one stage is passed on
 * to the next.
 */
#include "app/core/foundation/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <mutex>

#include "app/core/foundation/debug_log.h"
#include "common/atomic_file.h"
#include "common/data_root.h"

namespace app {
namespace {

// A function-local static is built on first use, so the scope can be used even while other globals
// are being initialised.
std::mutex& scopeMutex() {
  static std::mutex m;
  return m;
}

std::optional<QString>& scopeValue() {
  static std::optional<QString> scope;
  return scope;
}

// Creates `dir` with parents, private to the user (0700) whoever comes first.
// Reports a failure on stderr once per folder (this runs underneath the debug log,
// so it cannot log there).
void ensureDir(const QString& dir) {
  // A folder that already exists is accepted as it is; its mode is not changed here.
  if (QFileInfo(dir).isDir()) return;
  if (vorlenta::fileio::ensureDir(dir, kPrivateDirMode, nullptr)) return;
  static std::mutex m;
  static QSet<QString> reported;
  // Guards the set of reported folders, since several threads may fail on the same folder at once.
  std::lock_guard<std::mutex> lock(m);
  if (reported.contains(dir)) return;
  reported.insert(dir);
  std::fprintf(stderr, "[paths] 无法创建数据目录: %s\n", dir.toUtf8().constData());
}

}  // namespace

QString AppPaths::overrideDir() { return qEnvironmentVariable("VRLNT_DATA_DIR").trimmed(); }

std::optional<QString> AppPaths::dataRootDir() {
  const QString over = overrideDir();
  if (!over.isEmpty()) return over;
  const QString base = vorlenta::localDataFolder();
  if (base.isEmpty()) return std::nullopt;
  return base;
}

std::optional<QString> AppPaths::globalDirSync() {
  auto root = dataRootDir();
  if (root) ensureDir(*root);
  return root;
}

// Refusing '/' and '.' keeps a name such as "../x" from leading out of "accounts/". A name of 64
// characters passes, one of 65 does not.
bool AppPaths::isSafeScopeName(const QString& uuid) {
  if (uuid.isEmpty() || uuid.size() > 64) return false;
  for (const QChar c : uuid) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!ok) return false;
  }
  return true;
}

static std::optional<QString> scopeFolderUnder(const std::optional<QString>& root) {
  if (!root) return std::nullopt;
  const auto scope = AppPaths::accountScope();
  if (!scope) return QDir(*root).filePath(QStringLiteral("guest"));
  // Answers none rather than "guest", so an account with an unusable name does not end up in the
  // guest's files.
  if (!AppPaths::isSafeScopeName(*scope)) return std::nullopt;
  return QDir(*root).filePath(QStringLiteral("accounts/") + *scope);
}

std::optional<QString> AppPaths::dataDir() { return scopeFolderUnder(dataRootDir()); }

std::optional<QString> AppPaths::dataDirSync() {
  auto dir = scopeFolderUnder(globalDirSync());
  if (dir) ensureDir(*dir);
  return dir;
}

void AppPaths::setAccountScope(const std::optional<QString>& uuid) {
  std::optional<QString> next;
  if (uuid && !uuid->isEmpty()) next = *uuid;
  {
    std::lock_guard<std::mutex> lock(scopeMutex());
    scopeValue() = next;
  }
  // Logged after the lock is released, so readers of the scope do not wait for the log file.
  if (next && !isSafeScopeName(*next))
    dlog(QStringLiteral("[paths] 账号 uuid 不是合法的目录名 → 该账号没有范围目录"));
}

std::optional<QString> AppPaths::accountScope() {
  std::lock_guard<std::mutex> lock(scopeMutex());
  return scopeValue();
}

}  // namespace app
