/*
 * Seals small byte strings with AES-256-GCM under a master key read from a per-user file. Both
 * directions get the key from masterKey, but only protect lets it create a missing key file. Keys
 * read or created are kept in one process-wide map shared by all instances and guarded by one
 * mutex. Entries are not dropped, so a later change of the key file has no effect on a process
 * that has already used it.
 */
#include "app/core/security/protected_data.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <mutex>

#include "common/aes_gcm.h"
#include "common/atomic_file.h"

namespace app {

namespace fileio = vorlenta::fileio;

namespace {

constexpr char kMark[4] = {1, 0, 0, 0};
constexpr char kMagic[4] = {'V', 'L', 'K', '1'};
// Length of mark and magic together, and so the offset at which the nonce starts.
constexpr int kHeader = 8;

// Master keys already read, by key file path.
std::mutex& keyMutex() {
  // A static inside a function is built on first use, which also works when static objects
  // elsewhere need it during start-up.
  static std::mutex m;
  return m;
}
// To be used only while keyMutex is held, as masterKey does.
std::map<QString, QByteArray>& keyCache() {
  static std::map<QString, QByteArray> cache;
  return cache;
}

// A view without a copy: the array has to outlive the span, which is why unprotect keeps its
// slices in named variables.
std::span<const uint8_t> bytesOf(const QByteArray& b) {
  return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}

QByteArray toQBytes(const vorlenta::crypto::Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

}  // namespace

ProtectedData::ProtectedData(QString keyFile) : keyFile_(std::move(keyFile)) {}

ProtectedData ProtectedData::currentUser() { return ProtectedData(QString()); }

// A relative XDG_CONFIG_HOME is ignored like an unset one. With HOME "/home/u" the result is
// "/home/u/.config/vorlenta/userkey"; without an absolute HOME it is empty, which masterKey
// reports as an error.
QString ProtectedData::defaultKeyFile() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
    base = home + QStringLiteral("/.config");
  }
  return QDir::cleanPath(base) + QStringLiteral("/vorlenta/userkey");
}

bool ProtectedData::hasBlobMark(const QByteArray& bytes) {
  return bytes.size() >= 4 && std::equal(kMark, kMark + 4, bytes.constData());
}

std::optional<QByteArray> ProtectedData::masterKey(bool create, QString* error) const {
  const QString path = keyFile_.isEmpty() ? defaultKeyFile() : keyFile_;
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("no home folder for the user key");
    return std::nullopt;
  }
  // Held through reading and creating, so threads of this process cannot make two keys for one
  // path.
  std::lock_guard<std::mutex> lock(keyMutex());
  if (auto it = keyCache().find(path); it != keyCache().end()) return it->second;

  // The second round serves the case where the file was missing but another process created it
  // first: it reads that process's key.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool missing = false;
    QString readError;
    std::optional<QByteArray> key = fileio::readSmallFile(path, 1024, &missing, &readError);
    if (key) {
      if (key->size() != static_cast<qsizetype>(vorlenta::crypto::kAesKeySize)) {
        // Never replaced: blobs made with the old key could not be opened any more.
        if (error) *error = QStringLiteral("user key file has %1 bytes: %2").arg(key->size()).arg(path);
        return std::nullopt;
      }
      // Stored only after the length check, so an unusable key is not served from the map.
      keyCache()[path] = *key;
      return key;
    }
    if (!missing) {
      if (error) *error = readError;
      return std::nullopt;
    }
    // Decryption ends here without an error text: a new key could not open an existing blob.
    if (!create) return std::nullopt;
    if (!fileio::ensureDir(QFileInfo(path).path(), 0700, error)) return std::nullopt;
    const auto fresh = vorlenta::crypto::randomBytes(vorlenta::crypto::kAesKeySize);
    if (fresh.size() != vorlenta::crypto::kAesKeySize) {
      if (error) *error = QStringLiteral("no random bytes for the user key");
      return std::nullopt;
    }
    switch (fileio::createFileExclusive(path, toQBytes(fresh), 0600, error)) {
      case fileio::CreateResult::Created:
        // Remembered only once the file exists, so nothing is sealed with a key that a later
        // process could not read.
        keyCache()[path] = toQBytes(fresh);
        return toQBytes(fresh);
      case fileio::CreateResult::Exists:
        continue;  // another process was faster: use its key
      case fileio::CreateResult::Failed:
        return std::nullopt;
    }
  }
  if (error) *error = QStringLiteral("user key could not be read: %1").arg(path);
  return std::nullopt;
}

std::optional<QByteArray> ProtectedData::protect(const QByteArray& data, QString* error) const {
  const auto key = masterKey(true, error);
  if (!key) return std::nullopt;
  // Each blob needs a new nonce, because repeating one under the same key breaks the protection of
  // GCM.
  const auto nonce = vorlenta::crypto::randomBytes(vorlenta::crypto::kGcmNonceSize);
  const auto sealed = vorlenta::crypto::aesGcmEncrypt(bytesOf(*key), nonce, bytesOf(data));
  // The nonce length is part of the condition because unprotect cuts out exactly 12 bytes.
  if (!sealed || nonce.size() != vorlenta::crypto::kGcmNonceSize) {
    if (error) *error = QStringLiteral("encryption failed");
    return std::nullopt;
  }
  QByteArray blob;
  blob.reserve(kOverhead + data.size());
  blob.append(kMark, 4).append(kMagic, 4).append(toQBytes(nonce)).append(toQBytes(sealed->ciphertext))
      .append(toQBytes(sealed->tag));
  return blob;
}

std::optional<QByteArray> ProtectedData::unprotect(const QByteArray& blob, QString* error) const {
  // The length test comes first so that the magic and the slices below lie inside the blob.
  // Exactly 36 bytes is valid and means an empty ciphertext.
  if (blob.size() < kOverhead || !hasBlobMark(blob) || !std::equal(kMagic, kMagic + 4, blob.constData() + 4))
    return std::nullopt;
  const auto key = masterKey(false, error);
  if (!key) return std::nullopt;
  const QByteArray nonce = blob.mid(kHeader, 12);
  // In a 100-byte blob the nonce is bytes 8 to 19, the ciphertext the 64 bytes from 20 to 83, and
  // the tag bytes 84 to 99.
  const QByteArray ciphertext = blob.mid(kHeader + 12, blob.size() - kOverhead);
  const QByteArray tag = blob.right(16);
  const auto plain = vorlenta::crypto::aesGcmDecrypt(bytesOf(*key), bytesOf(nonce), bytesOf(ciphertext), bytesOf(tag));
  if (!plain) return std::nullopt;
  return toQBytes(*plain);
}

}  // namespace app
