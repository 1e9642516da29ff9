#pragma once
// Small secrets of the main engine (the access and refresh tokens, under the keys
// "access_token" and "refresh_token"), one protected file per key:
// "secure/<key>.bin" in the data root, independent of the account scope. A
// process-wide read cache remembers values and absences.
//
// All operations are asynchronous and never fail: they run one after another on
// one worker thread of the store, in the order they were called. `remove` is the
// delete operation (`delete` is a C++ keyword).
//
// A delete that keeps failing cuts the file to zero length, so the secret does not
// come back in a later process either. A write that fails on disk is logged
// ("[secure] 写失败（不阻断）: ") and changes nothing: the old file, if any, stays as
// it was and the cache keeps what it had, so this process never answers a value
// that is not stored. Two writes are kept for this process only: when the value
// cannot be protected (no file is written and an older one is removed) and when
// there is no data root at all (the whole run lives in memory then).

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "app/core/security/protected_data.h"

namespace app {

class SecureStore {
 public:
  // `dataRoot` answers the data root folder; empty means none (nothing is stored on disk).
  SecureStore(std::function<QString()> dataRoot, ProtectedData protector);
  ~SecureStore();  // waits for queued work

  SecureStore(const SecureStore&) = delete;
  SecureStore& operator=(const SecureStore&) = delete;

  void setDataRoot(std::function<QString()> dataRoot);

  QFuture<std::optional<QString>> read(const QString& key);
  QFuture<void> write(const QString& key, const QString& value);
  QFuture<void> remove(const QString& key);

  // Seams for tests: how a file is deleted, and the pause between delete attempts (150 ms).
  using RemoveFn = std::function<bool(const QString& path, QString* error)>;
  void setRemoveFunction(RemoveFn fn);
  void setRetryDelay(std::chrono::milliseconds delay);

  // The file of a key; empty without a data root or for a key that is not a plain file name.
  QString fileFor(const QString& key) const;

 private:
  std::optional<QString> readNow(const QString& key);
  void writeNow(const QString& key, const QString& value);
  void removeNow(const QString& key);

  mutable std::mutex mutex_;
  std::function<QString()> dataRoot_;
  ProtectedData protector_;
  RemoveFn removeFn_;
  std::chrono::milliseconds retryDelay_{150};
  std::map<QString, std::optional<QString>> cache_;
  QThreadPool worker_;
};

}  // namespace app
