#pragma once
// Encryption of the media files in the scope folder (inline images, attachments).
//
// One MediaCrypto lives in each engine's context; only the main engine ever gets a
// key. Files written while no key is set stay plain, and plain and encrypted files
// live side by side: a file is encrypted when it starts with the magic "Q4EM".
//
// Encrypted media file, the whole file:
//   offset 0       4 bytes   magic "Q4EM" (51 34 45 4D)
//   offset 4       1 byte    format version, 1
//   offset 5      12 bytes   nonce
//   offset 17      n bytes   AES-256-GCM ciphertext (n = plaintext length, may be 0)
//   offset 17+n   16 bytes   GCM tag (no associated data)
//
// The cipher work is asked of the host first, over the crypto channel
// (common/channels/crypto.h); when the host answers with an error, has no handler,
// answers null or this engine has no messenger, the same work is done in process
// (common/aes_gcm.h, shared with the host's handler).
//
// All members are called on the GUI thread (file writes run on a worker). Futures
// complete on the GUI thread; failures are MediaError exceptions stored in the future
// (QFuture::result() rethrows them).

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/core/media/media_error.h"
#include "app/core/media/media_key_holder.h"

namespace engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace engine

namespace app::media {

inline constexpr int kMediaFormatVersion = 1;
inline constexpr int kMediaHeaderSize = 17;      // magic, version, nonce
inline constexpr int kMediaMinEncryptedSize = 33;  // header and tag of an empty plaintext

// Error texts of decryption.
inline const QString kErrNoKey = QStringLiteral("媒体文件已加密，但当前没有可用密钥");
inline const QString kErrTooShort = QStringLiteral("媒体文件长度不足，无法解密");
inline QString errBadVersion(int v) { return QStringLiteral("不支持的媒体加密版本: %1").arg(v); }
inline QString errTagMismatch(const QString& cipherMessage) {
  return QStringLiteral("媒体文件校验失败（密钥不符或文件损坏）: ") + cipherMessage;
}

class MediaCrypto : public MediaKeyHolder {
 public:
  // Parses a data key text into 32 bytes (the database key store's parser); on failure
  // returns nullopt and sets `error` to a message that holds no key material.
  using DekParser = std::function<std::optional<QByteArray>(const QString& text, QString* error)>;
  using LogFn = std::function<void(const QString& line)>;

  // `messenger`: this engine's side of its messenger, or null (in-process cipher only).
  // `parseDek`: used by setKeyFromString. `log`: the debug log (app::dlog by default).
  explicit MediaCrypto(engine::BinaryMessenger* messenger = nullptr, DekParser parseDek = {}, LogFn log = {});
  ~MediaCrypto() override;
  MediaCrypto(const MediaCrypto&) = delete;
  MediaCrypto& operator=(const MediaCrypto&) = delete;

  // MediaKeyHolder. Each writes one log line: "[mediacrypto] key 已注入(<n>B)" or
  // "[mediacrypto] key 已清除".
  void setKey(const QByteArray& key) override;
  void setKeyFromString(const QString& dataKeyText) override;
  void scopeSwitchedToGuest() override;

  bool enabled() const { return !key_.isEmpty(); }

  // At least 4 bytes and they are the magic.
  static bool isEncryptedBytes(const QByteArray& bytes);

  // The encrypted file image, or `plain` unchanged when no key is set. The key is read
  // once, at the call.
  QFuture<QByteArray> encryptAsync(const QByteArray& plain) const;

  // The plaintext, or `data` unchanged when it is not an encrypted file. Fails, in this
  // order: no key (State, kErrNoKey); shorter than 33 bytes (Format, kErrTooShort);
  // version not 1 (Format, errBadVersion); tag mismatch (Format, errTagMismatch).
  QFuture<QByteArray> decryptAsync(const QByteArray& data) const;

  // Encrypts (when a key is set) and writes the file, on a worker, through a temporary
  // file in the same folder that replaces `path` only once it is complete and synced to
  // disk. File-system errors fail the future (Io).
  QFuture<void> writeEncrypted(const QString& path, const QByteArray& bytes) const;

  // In-process cipher on whole file images; throw MediaError.
  static QByteArray aesGcmEncrypt(const QByteArray& plain, const QByteArray& key);
  static QByteArray aesGcmDecrypt(const QByteArray& file, const QByteArray& key);

  // The object on whose thread (the GUI thread) this engine's media continuations run;
  // it goes away with the MediaCrypto, so work pending at engine teardown is dropped.
  QObject* context() const { return context_.get(); }

 private:
  // One host cipher call; `done` gets the host's bytes, or null when the in-process
  // cipher must be used (error, no handler, null answer, answer of the wrong length).
  void rawGcm(std::span<const uint8_t> data, bool encrypt, const QByteArray& key, const QByteArray& nonce,
              std::function<void(const std::vector<uint8_t>*)> done) const;

  std::unique_ptr<QObject> context_;
  std::unique_ptr<engine::MethodChannel> channel_;
  DekParser parseDek_;
  LogFn log_;
  QByteArray key_;
};

// Writes `bytes` to `path` through a temporary file and an atomic rename, synced to
// disk. Throws MediaError (Io) on failure; the old file stays untouched then.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// A stored media file's content, decrypted when it is encrypted; nullopt when `path` is
// empty (no such file). A file that cannot be read or decrypted fails the future.
QFuture<std::optional<QByteArray>> readMediaFile(const MediaCrypto& crypto, const QString& path);

}  // namespace app::media
