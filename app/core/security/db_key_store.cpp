/*
 * Looks up an account's database key stage by stage and hands it out through a future. Each hit
 * beyond the memory map is put into that map, so later calls for the same uuid end at the first
 * step; a key from the server is also sealed into the cache file on a pool thread before the
 * future finishes. One mutex guards the map, the data root function and the server source, and it
 * is released before file work and before the server is asked. The server callback and the pool
 * job hold a plain pointer to the store, which therefore has to stay alive until they are done.
 */
#include "app/core/security/db_key_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/foundation/app_paths.h"
#include "app/core/security/secret_log.h"
#include "common/atomic_file.h"

namespace app {

namespace fileio = vorlenta::fileio;

namespace {

// The accepted texts follow from this size: 64 hex digits, or base64 that decodes to 32 bytes (44
// characters with padding).
constexpr qsizetype kKeyBytes = 32;

// Checked by hand because QByteArray::fromHex skips characters that are not hex instead of
// failing. An empty string passes, so parseDek compares the length first.
bool isHexDigits(const QString& s) {
  for (QChar c : s) {
    const ushort u = c.unicode();
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!hex) return false;
  }
  return true;
}

QFuture<DekResult> ready(DekResult r) { return QtFuture::makeReadyFuture(std::move(r)); }

DekResult readyResult(const QString& dek) { return DekResult{DekStatus::ready, dek, std::nullopt}; }

// The key stays unset here, so canOpenEncrypted answers false for this result.
DekResult unavailable(const QString& message) { return DekResult{DekStatus::unavailable, std::nullopt, message}; }

}  // namespace

// The length is 0 both for text that does not decode at all and for empty text. The message is
// stored as UTF-8, which text() relies on when it reads it back.
DekFormatError::DekFormatError(qsizetype decodedLength)
    : std::runtime_error(QStringLiteral("DEK 长度应为 32 字节，实际 %1").arg(decodedLength).toStdString()) {}

// The pattern has no dot and no slash, so ".." and "a/b" do not match and a uuid cannot lead out
// of the accounts folder.
bool isPlainFolderName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(name).hasMatch();
}

DbKeyStore::DbKeyStore(std::function<QString()> dataRoot, ProtectedData protector,
                       std::shared_ptr<DbKeyServerSource> server)
    : dataRoot_(std::move(dataRoot)), protector_(std::move(protector)), server_(std::move(server)) {}

// Takes effect for the next resolve; a call that has already copied the old source goes on with
// it.
void DbKeyStore::setServerSource(std::shared_ptr<DbKeyServerSource> server) {
  std::lock_guard<std::mutex> lock(mutex_);
  server_ = std::move(server);
}

// The memory map is not cleared, so keys found earlier are still answered without a look under the
// new root.
void DbKeyStore::setDataRoot(std::function<QString()> dataRoot) {
  std::lock_guard<std::mutex> lock(mutex_);
  dataRoot_ = std::move(dataRoot);
}

// Hex has to be tried before base64: 64 hex digits are also valid base64 characters and would
// decode to 48 bytes, so a good key would be refused for its length.
QByteArray DbKeyStore::parseDek(const QString& text) {
  const QString t = text.trimmed();
  if (t.size() == 2 * kKeyBytes && isHexDigits(t)) return QByteArray::fromHex(t.toLatin1());
  bool latin = true;
  for (QChar c : t) latin = latin && c.unicode() < 0x80;
  // Text outside ASCII is refused before toLatin1 can replace characters it cannot represent.
  if (!latin) throw DekFormatError(0);
  // Without the abort option Qt skips illegal characters, and a damaged text could still pass as
  // some other key.
  const auto decoded = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw DekFormatError(0);
  // The real length goes into the message: base64 of a 16-byte key, 24 characters long, is
  // reported as 16.
  if (decoded.decoded.size() != kKeyBytes) throw DekFormatError(decoded.decoded.size());
  return decoded.decoded;
}

std::optional<QString> DbKeyStore::canonicalDek(const QString& text) {
  try {
    return QString::fromLatin1(parseDek(text).toHex());
  } catch (const DekFormatError&) {
    return std::nullopt;
  }
}

bool DbKeyStore::isEncryptedFile(const QString& path) {
  const auto head = fileio::readPrefix(path, 16);
  if (!head || head->size() < 16) return false;
  // The literal has 15 characters, so the sixteenth byte is required to exist but is not compared.
  // Any other content of 16 bytes or more counts as encrypted, while an empty or new file does
  // not.
  return !head->startsWith("SQLite format 3");
}

QString DbKeyStore::cacheFileFor(const QString& uuid) const {
  QString root;
  {
    // dataRoot_ is only replaced under the lock; copy it out to call it unlocked.
    std::function<QString()> f;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f = dataRoot_;
    }
    if (f) root = f();
  }
  if (root.isEmpty() || !isPlainFolderName(uuid)) return {};
  // With root "/data/" and uuid "u1" this gives "/data/accounts/u1/.dbkey"; cleanPath drops the
  // trailing slash.
  return QDir::cleanPath(root) + QStringLiteral("/accounts/") + uuid + QStringLiteral("/.dbkey");
}

void DbKeyStore::remember(const QString& uuid, const QString& dek) {
  std::lock_guard<std::mutex> lock(mutex_);
  memory_[uuid] = dek;
}

// Every failure here is only a cache miss, after which resolve turns to the server. A missing file
// is the normal first-run case and is not logged.
std::optional<QString> DbKeyStore::readCacheFile(const QString& uuid) {
  const QString path = cacheFileFor(uuid);
  if (path.isEmpty()) return std::nullopt;
  bool missing = false;
  QString error;
  // The limit is far above the need: a sealed key takes 100 bytes, 64 hex digits plus 36 bytes of
  // blob overhead.
  const auto bytes = fileio::readSmallFile(path, 64 * 1024, &missing, &error);
  if (!bytes) {
    if (!missing) seclog::write(QStringLiteral("[dbkey] 读缓存失败: ") + error);
    return std::nullopt;
  }
  if (bytes->size() < 8 || !ProtectedData::hasBlobMark(*bytes)) return std::nullopt;
  QString keyError;
  const auto plain = protector_.unprotect(*bytes, &keyError);
  if (!plain) {
    // keyError stays empty when the blob is damaged or sealed with another key, so that case is a
    // quiet miss.
    if (!keyError.isEmpty()) seclog::write(QStringLiteral("[dbkey] 加载用户主密钥失败: ") + keyError);
    return std::nullopt;
  }
  // A cache that does not hold a well-formed key counts as no cache.
  return canonicalDek(QString::fromUtf8(*plain));
}

// Failures are logged and not returned, because resolve has already put the key into memory. The
// cost is another server request in the next process.
void DbKeyStore::writeCacheFile(const QString& uuid, const QString& dek) {
  const QString path = cacheFileFor(uuid);
  if (path.isEmpty()) return;
  QString error;
  if (!fileio::ensureDir(QFileInfo(path).path(), 0700, &error)) {
    seclog::write(QStringLiteral("[dbkey] 写缓存失败（不影响本次使用）: ") + error);
    return;
  }
  const auto blob = protector_.protect(dek.toUtf8(), &error);
  if (!blob) {
    // Without protection nothing is written: the key lives in memory for this process.
    seclog::write(QStringLiteral("[dbkey] 加载用户主密钥失败: ") + error);
    return;
  }
  if (!fileio::writeFileAtomic(path, *blob, 0600, true, &error, fileio::ReplacedMode::Given))
    seclog::write(QStringLiteral("[dbkey] 写缓存失败（不影响本次使用）: ") + error);
}

QFuture<DekResult> DbKeyStore::resolve(const std::optional<QString>& uuidArg) {
  // A default DekResult has the status noAccount, which is the answer for a guest.
  if (!uuidArg || uuidArg->isEmpty()) return ready(DekResult{});
  const QString uuid = *uuidArg;

  std::shared_ptr<DbKeyServerSource> server;
  {
    // One lock covers both the lookup and the copy of the source. Requests in progress are not
    // tracked, so two calls for the same new uuid may both go on to the file or the server.
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = memory_.find(uuid); it != memory_.end()) return ready(readyResult(it->second));
    server = server_;
  }
  if (auto cached = readCacheFile(uuid)) {
    remember(uuid, *cached);
    return ready(readyResult(*cached));
  }
  if (!server) {
    const QString error = QStringLiteral("no key service");
    seclog::write(QStringLiteral("[dbkey] 拉取失败: ") + error);
    return ready(unavailable(QStringLiteral("取密钥失败（") + error + QStringLiteral("）")));
  }

  // QPromise can only be moved, but std::function needs a copyable callable, so the callback
  // shares the promise through a pointer.
  auto promise = std::make_shared<QPromise<DekResult>>();
  QFuture<DekResult> future = promise->future();
  promise->start();
  // Each path through the callback below ends in one call of finish; a path that skipped it would
  // leave the caller without a result.
  auto finish = [promise](DekResult r) {
    promise->addResult(std::move(r));
    promise->finish();
  };
  server->fetchDbKey([this, uuid, finish](DbKeyFetchResult fetched) {
    if (fetched.error) {
      seclog::write(QStringLiteral("[dbkey] 拉取失败: ") + *fetched.error);
      finish(unavailable(QStringLiteral("取密钥失败（") + *fetched.error + QStringLiteral("）")));
      return;
    }
    // Trimming first makes a text of blanks count as "no key configured" and not as a malformed
    // key of length 0.
    if (!fetched.key || fetched.key->trimmed().isEmpty()) {
      finish(unavailable(QStringLiteral("服务端未配置密钥")));
      return;
    }
    QString dek;
    try {
      dek = QString::fromLatin1(parseDek(*fetched.key).toHex());
    } catch (const DekFormatError& e) {
      // A key the database cannot take is no key: nothing is cached or written.
      seclog::write(QStringLiteral("[dbkey] 拉取失败: ") + e.text());
      finish(unavailable(QStringLiteral("取密钥失败（") + e.text() + QStringLiteral("）")));
      return;
    }
    // Done before the disk write, so a resolve that arrives during the write is answered from
    // memory, and a failed write still ends in a ready result.
    remember(uuid, dek);
    // The answer waits for the cache file; the write runs off the caller's thread.
    (void)QtConcurrent::run([this, uuid, dek, finish] {
      writeCacheFile(uuid, dek);
      finish(readyResult(dek));
    });
  });
  return future;
}

}  // namespace app
