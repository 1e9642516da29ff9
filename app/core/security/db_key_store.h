#pragma once
// The per-account database key.
//
// Every account has one 256-bit data key kept by the server; it encrypts the
// account's database file and its media files. DbKeyStore::resolve finds it in
// this order: the store's memory cache, the protected cache file ".dbkey" in
// the account folder ("accounts/<uuid>" under the data root), the server. A guest
// has no key. Key text and key bytes are never logged, shown or written in clear.
//
// Key text handed out by resolve is always the canonical form: 64 lower-case hex
// digits of the 32 key bytes (the server may send upper-case hex or base64).

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "app/core/security/protected_data.h"
#include "common/futures.h"

namespace app {

enum class DekStatus { noAccount, ready, unavailable };

struct DekResult {
  DekStatus status = DekStatus::noAccount;
  std::optional<QString> dek;      // canonical key text when ready
  std::optional<QString> message;  // reason when unavailable
  bool canOpenEncrypted() const { return status == DekStatus::ready && dek && !dek->isEmpty(); }
};

// A key text that is neither 64 hex digits nor base64 of exactly 32 bytes.
class DekFormatError : public std::runtime_error {
 public:
  explicit DekFormatError(qsizetype decodedLength);
  QString text() const { return QString::fromUtf8(what()); }
};

// The server's answer to the key request (GET "/api/v1/user/dbkey", field "db_key").
struct DbKeyFetchResult {
  std::optional<QString> key;    // none or empty: the server has no key for the account
  std::optional<QString> error;  // set when the request failed (network, server, session)
};

// Where the key comes from when no cache has it. The API client implements it.
class DbKeyServerSource {
 public:
  virtual ~DbKeyServerSource() = default;
  // Asks the server for the logged-in account's key. `done` is called exactly once,
  // on the calling thread's event loop. Error texts must not contain the key.
  virtual void fetchDbKey(std::function<void(DbKeyFetchResult)> done) = 0;
};

class DbKeyStore {
 public:
  // `dataRoot` answers the data root folder (empty: no cache file is used).
  DbKeyStore(std::function<QString()> dataRoot, ProtectedData protector,
             std::shared_ptr<DbKeyServerSource> server = nullptr);

  void setServerSource(std::shared_ptr<DbKeyServerSource> server);
  void setDataRoot(std::function<QString()> dataRoot);

  // Finds the key of an account (none or empty uuid: a guest). Never fails: an
  // unusable key is `unavailable` with a message. The future finishes on the
  // thread that did the last step (the caller's, or a pool thread after writing
  // the cache file): continue with `| futures::then(context, ...)`. The store must outlive
  // the futures it handed out.
  QFuture<DekResult> resolve(const std::optional<QString>& uuid);

  // 64 hex digits (either case) or base64 of exactly 32 bytes, surrounding blanks
  // ignored → the 32 key bytes. Throws DekFormatError otherwise
  // ("DEK 长度应为 32 字节，实际 <n>").
  static QByteArray parseDek(const QString& text);
  // parseDek's bytes as 64 lower-case hex digits; nullopt when the text is not a key.
  static std::optional<QString> canonicalDek(const QString& text);

  // True when the file exists, at least 16 bytes can be read and they do not begin
  // with "SQLite format 3". False otherwise, also on any error.
  static bool isEncryptedFile(const QString& path);

  // ".dbkey" of an account; empty when there is no data root or the uuid is not a
  // plain folder name.
  QString cacheFileFor(const QString& uuid) const;

 private:
  std::optional<QString> readCacheFile(const QString& uuid);
  void writeCacheFile(const QString& uuid, const QString& dek);
  void remember(const QString& uuid, const QString& dek);

  mutable std::mutex mutex_;
  std::function<QString()> dataRoot_;
  ProtectedData protector_;
  std::shared_ptr<DbKeyServerSource> server_;
  std::map<QString, QString> memory_;  // uuid → canonical key text; never shrinks
};

// A uuid (or other reference) that may be used as one folder name.
bool isPlainFolderName(const QString& name);

}  // namespace app
