/*
 * Keeps named text values, each sealed in its own file under "secure", with a memory cache in
 * front. The public calls only queue work on a pool with a single thread, and the functions ending
 * in Now do it there, so operations on one store do not overlap. The mutex protects the cache and
 * the settings that other threads may change, and it is not held during file work. A cache entry
 * without a value is an answer too: it says that the key has none.
 */
#include "app/core/security/secure_store.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <thread>

#include "app/core/foundation/app_paths.h"
#include "app/core/security/secret_log.h"
#include "common/atomic_file.h"

namespace app {

namespace fileio = vorlenta::fileio;

namespace {

// The first character cannot be a dot, which rules out "." and "..", and no slash is allowed, so
// the file stays in its folder. "a.b" is accepted.
bool isKeyName(const QString& key) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,63}$"));
  return re.match(key).hasMatch();
}

}  // namespace

SecureStore::SecureStore(std::function<QString()> dataRoot, ProtectedData protector)
    : dataRoot_(std::move(dataRoot)), protector_(std::move(protector)), removeFn_(&fileio::removeFile) {
  worker_.setMaxThreadCount(1);  // one queue: operations complete in call order
}

// Queued jobs use the store through a plain pointer, so all of them have to finish before its
// members are destroyed.
SecureStore::~SecureStore() { worker_.waitForDone(); }

// The cache is kept, so values already read or written are still answered after the root changes.
void SecureStore::setDataRoot(std::function<QString()> dataRoot) {
  std::lock_guard<std::mutex> lock(mutex_);
  dataRoot_ = std::move(dataRoot);
}

void SecureStore::setRemoveFunction(RemoveFn fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function restores the normal removal, so removeFn_ can be called without a check.
  removeFn_ = fn ? std::move(fn) : RemoveFn(&fileio::removeFile);
}

void SecureStore::setRetryDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  retryDelay_ = delay;
}

QString SecureStore::fileFor(const QString& key) const {
  std::function<QString()> root;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    root = dataRoot_;
  }
  const QString dir = root ? root() : QString();
  if (dir.isEmpty() || !isKeyName(key)) return {};
  // Root "/data" and key "token" give "/data/secure/token.bin".
  return QDir::cleanPath(dir) + QStringLiteral("/secure/") + key + QStringLiteral(".bin");
}

QFuture<std::optional<QString>> SecureStore::read(const QString& key) {
  return QtConcurrent::run(&worker_, [this, key] { return readNow(key); });
}

QFuture<void> SecureStore::write(const QString& key, const QString& value) {
  return QtConcurrent::run(&worker_, [this, key, value] { writeNow(key, value); });
}

QFuture<void> SecureStore::remove(const QString& key) {
  return QtConcurrent::run(&worker_, [this, key] { removeNow(key); });
}

std::optional<QString> SecureStore::readNow(const QString& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry without a value also ends the read here, without touching the disk.
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  const QString path = fileFor(key);
  std::optional<QString> value;
  if (!path.isEmpty()) {
    bool missing = false;
    QString error;
    const auto bytes = fileio::readSmallFile(path, 1024 * 1024, &missing, &error);
    if (!bytes && !missing) {
      seclog::write(QStringLiteral("[secure] 读失败: ") + error);
      return std::nullopt;  // not cached: the next read tries again
    }
    // Content without the mark, such as a file cut to zero length by removeNow, counts as no value
    // and not as an error.
    if (bytes && bytes->size() >= 4 && ProtectedData::hasBlobMark(*bytes)) {
      QString keyError;
      const auto plain = protector_.unprotect(*bytes, &keyError);
      if (!keyError.isEmpty()) seclog::write(QStringLiteral("[secure] 加载用户主密钥失败: ") + keyError);
      if (plain && !plain->isEmpty()) value = QString::fromUtf8(*plain);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Also stores "no value", so further reads of a missing key stay off the disk until a write or
  // remove changes the entry.
  cache_[key] = value;
  return value;
}

// Failures are logged and do not reach the caller's future. The cache is normally updated last, so
// after a folder or write error it still holds what it held before.
void SecureStore::writeNow(const QString& key, const QString& value) {
  // The cache takes the value only where this process is meant to answer it.
  auto remember = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_[key] = value;
  };
  const QString path = fileFor(key);
  if (path.isEmpty()) {
    seclog::write(QStringLiteral("[secure] 写失败（不阻断）: no file for key %1").arg(key));
    // Without a data root nothing of this run reaches the disk; a key that names no
    // file is refused.
    if (isKeyName(key)) remember();
    return;
  }
  QString error;
  if (!fileio::ensureDir(QFileInfo(path).path(), 0700, &error)) {
    seclog::write(QStringLiteral("[secure] 写失败（不阻断）: ") + error);
    return;
  }
  const auto blob = protector_.protect(value.toUtf8(), &error);
  if (!blob) {
    // Kept for this process only; an older file must not be read back later.
    seclog::write(QStringLiteral("[secure] 加载用户主密钥失败: ") + error);
    fileio::removeFile(path, nullptr);
    remember();
    return;
  }
  if (!fileio::writeFileAtomic(path, *blob, 0600, true, &error, fileio::ReplacedMode::Given)) {
    seclog::write(QStringLiteral("[secure] 写失败（不阻断）: ") + error);
    return;
  }
  remember();
}

void SecureStore::removeNow(const QString& key) {
  RemoveFn removeFn;
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Dropped first, so after a successful removal the next read looks at the disk and finds
    // nothing.
    cache_.erase(key);
    // Copied so that the removal and the pauses below run without the lock.
    removeFn = removeFn_;
    delay = retryDelay_;
  }
  const QString path = fileFor(key);
  if (path.isEmpty()) return;
  QString error;
  // Three attempts with two pauses between them. The pauses hold up the only worker thread, so
  // operations queued behind this one wait as well.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (!fileio::exists(path)) return;
    if (removeFn(path, &error)) return;
    if (attempt < 3) std::this_thread::sleep_for(delay);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The file could not be removed, and this entry hides it: reads in this process answer "no
    // value" until a write replaces it.
    cache_[key] = std::nullopt;
  }
  // The 2 counts the retries after the first attempt and has to follow the loop limit of 3.
  seclog::write(QStringLiteral("[secure] 删失败（已重试 %1 次，本进程不再提供该值）: ").arg(2) + error);
  // The file stays; without content it holds no secret for a later process either.
  QString truncError;
  if (!fileio::truncateFile(path, &truncError))
    seclog::write(QStringLiteral("[secure] 清空失败（下次启动可能仍读到旧值）: ") + truncError);
}

}  // namespace app
