/*
 * Encrypts and decrypts whole media files in memory and joins that work to disk access.
 * encryptAsync and decryptAsync take a copy of the key at the call, ask the host through rawGcm,
 * and turn to the in-process cipher when it hands them null. Both ciphers produce the same layout,
 * so files from either can be read by the other. With no key set, writing passes the bytes through
 * unchanged, while reading an encrypted file fails.
 */
#include "app/core/media/media_crypto.h"

#include <QPromise>
#include <QThreadPool>

#include <cstring>
#include <exception>
#include <span>

#include "app/core/foundation/debug_log.h"
#include "app/core/media/media_files.h"
#include "common/aes_gcm.h"
#include "common/atomic_file.h"
#include "common/channels/crypto.h"
#include "common/futures.h"
#include "engine/method_channel.h"

namespace app::media {

using vorlenta::futures::settle;
using vorlenta::futures::settledFuture;

namespace {

namespace crypto_wire = vorlenta::channels::crypto;

// Four characters without a terminating zero, so each use must pass the length 4 itself.
constexpr char kMagic[4] = {'Q', '4', 'E', 'M'};
// Signed copies of the cipher's sizes, so that lengths can be subtracted without wrapping. With
// the magic and the version byte they must add up to the header constants: 4 + 1 + 12 = 17, and 17
// + 16 = 33.
constexpr int kTagSize = static_cast<int>(vorlenta::crypto::kGcmTagSize);
constexpr int kNonceSize = static_cast<int>(vorlenta::crypto::kGcmNonceSize);

// A view, not a copy: the array must stay alive and unchanged while the span is in use.
std::span<const uint8_t> span(const QByteArray& b) {
  return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}

std::vector<uint8_t> toVector(const QByteArray& b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
  return std::vector<uint8_t>(p, p + b.size());
}

QByteArray toBytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Called anew for each encryption, since GCM breaks down when a nonce repeats under the same key.
// Callers compare the length and treat any other size as a failure to get random bytes.
QByteArray randomNonce() { return toBytes(vorlenta::crypto::randomBytes(kNonceSize)); }

// magic, version, nonce, then `parts` (ciphertext and tag) in one buffer.
QByteArray assemble(const QByteArray& nonce, std::initializer_list<std::span<const uint8_t>> parts) {
  // For 100 bytes of plaintext the total is 17 + 100 + 16 = 133. The host delivers ciphertext and
  // tag as one part, the in-process cipher as two; the file comes out the same.
  qsizetype size = kMediaHeaderSize;
  for (auto p : parts) size += static_cast<qsizetype>(p.size());
  QByteArray out;
  out.reserve(size);
  out.append(kMagic, 4);
  out.append(static_cast<char>(kMediaFormatVersion));
  out.append(nonce);
  for (auto p : parts) out.append(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size()));
  return out;
}

// Checks 3 and 4 of decryption, shared by decryptAsync and aesGcmDecrypt.
void checkEncryptedShape(const QByteArray& file) {
  // The length comes first because at(4) needs five bytes, and because later slicing relies on
  // room for header and tag.
  if (file.size() < kMediaMinEncryptedSize) throw MediaError(MediaError::Kind::Format, kErrTooShort);
  const int version = static_cast<uint8_t>(file.at(4));
  if (version != kMediaFormatVersion) throw MediaError(MediaError::Kind::Format, errBadVersion(version));
}

// Removes key material from a parser message before it is logged.
QString safeParseError(const QString& error, const QString& input) {
  // A message that quotes the key text is dropped whole and replaced by a general one. Surrounding
  // whitespace is trimmed first, so a quote without it is still recognised.
  const QString trimmed = input.trimmed();
  if (error.isEmpty()) return QStringLiteral("格式错误");
  if (trimmed.size() >= 8 && error.contains(trimmed)) return QStringLiteral("格式错误");
  return error;
}

}  // namespace

MediaCrypto::MediaCrypto(engine::BinaryMessenger* messenger, DekParser parseDek, LogFn log)
    : context_(std::make_unique<QObject>()), parseDek_(std::move(parseDek)), log_(std::move(log)) {
  // Filled in once here, so later calls of log_ need no null check. A null messenger leaves
  // channel_ empty, which rawGcm takes as the sign to use the in-process cipher.
  if (!log_) log_ = [](const QString& line) { app::dlog(line); };
  if (messenger) channel_ = std::make_unique<engine::MethodChannel>(*messenger, crypto_wire::kChannel);
}

// Defined here because the header only forward-declares MethodChannel, and destroying the
// unique_ptr needs the complete type.
MediaCrypto::~MediaCrypto() = default;

void MediaCrypto::setKey(const QByteArray& key) {
  key_ = key;  // an empty array means no key
  if (key_.isEmpty())
    log_(QStringLiteral("[mediacrypto] key 已清除"));
  else
    log_(QStringLiteral("[mediacrypto] key 已注入(%1B)").arg(key_.size()));
}

void MediaCrypto::setKeyFromString(const QString& dataKeyText) {
  if (dataKeyText.isEmpty()) {
    setKey({});
    return;
  }
  QString error;
  std::optional<QByteArray> key;
  if (parseDek_) {
    try {
      key = parseDek_(dataKeyText, &error);
    } catch (const std::exception& e) {
      key.reset();
      error = QString::fromUtf8(e.what());
    }
  } else {
    error = QStringLiteral("没有可用的解析器");
  }
  // A failed parse also drops the key set earlier, so later files are stored plain instead of
  // being encrypted under a key that no longer applies. An empty result counts as a failure too.
  if (!key || key->isEmpty()) {
    log_(QStringLiteral("[mediacrypto] DEK 解析失败 → 不加密: ") + safeParseError(error, dataKeyText));
    setKey({});
    return;
  }
  setKey(*key);
}

void MediaCrypto::scopeSwitchedToGuest() { setKey({}); }

bool MediaCrypto::isEncryptedBytes(const QByteArray& bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.constData(), kMagic, 4) == 0;
}

QByteArray MediaCrypto::aesGcmEncrypt(const QByteArray& plain, const QByteArray& key) {
  const QByteArray nonce = randomNonce();
  if (nonce.size() != kNonceSize)
    throw MediaError(MediaError::Kind::Cipher, QStringLiteral("无法生成随机数"));
  auto sealed = vorlenta::crypto::aesGcmEncrypt(span(key), span(nonce), span(plain));
  if (!sealed) throw MediaError(MediaError::Kind::Cipher, QStringLiteral("AES-GCM 加密失败（密钥应为 32 字节）"));
  return assemble(nonce, {sealed->ciphertext, sealed->tag});
}

QByteArray MediaCrypto::aesGcmDecrypt(const QByteArray& file, const QByteArray& key) {
  checkEncryptedShape(file);
  if (key.size() != static_cast<qsizetype>(vorlenta::crypto::kAesKeySize))
    throw MediaError(MediaError::Kind::Cipher, QStringLiteral("AES-GCM 解密失败（密钥应为 32 字节）"));
  const auto all = span(file);
  // For a file of 133 bytes this is 133 - 17 - 16 = 100. The subtraction is unsigned and cannot
  // wrap, since checkEncryptedShape has refused anything under 33 bytes.
  const size_t ctLen = all.size() - kMediaHeaderSize - kTagSize;
  auto plain = vorlenta::crypto::aesGcmDecrypt(span(key), all.subspan(5, kNonceSize),
                                               all.subspan(kMediaHeaderSize, ctLen), all.last(kTagSize));
  // A wrong key and a damaged file cannot be told apart here; in both cases no plaintext is handed
  // out.
  if (!plain) throw MediaError(MediaError::Kind::Format, errTagMismatch(QStringLiteral("GCM 认证标签不符")));
  return toBytes(*plain);
}

void MediaCrypto::rawGcm(std::span<const uint8_t> data, bool encrypt, const QByteArray& key, const QByteArray& nonce,
                         std::function<void(const std::vector<uint8_t>*)> done) const {
  // `done` may run before this method returns, as here, or later when the host answers, so callers
  // must have everything ready before the call.
  if (!channel_) {
    done(nullptr);
    return;
  }
  // The answer must have exactly the length the cipher gives; anything else is not used.
  const qsizetype n = static_cast<qsizetype>(data.size());
  // Encrypting 100 bytes must bring back 116, ciphertext and tag; decrypting those 116 must bring
  // back 100.
  const qsizetype expected = encrypt ? n + kTagSize : n - kTagSize;
  // The callbacks hold copies of the log function and of `done`, not `this`. `done` sits in a
  // shared pointer because the success, error and not-implemented callbacks all need it.
  LogFn log = log_;
  auto onDone = std::make_shared<std::function<void(const std::vector<uint8_t>*)>>(std::move(done));
  auto fail = [log, encrypt, onDone](const QString& why) {
    log(QStringLiteral("[mediacrypto] 原生 GCM(") + (encrypt ? QStringLiteral("加密") : QStringLiteral("解密")) +
        QStringLiteral(") 失败，改用进程内实现: ") + why);
    (*onDone)(nullptr);
  };
  engine::EncodableMap args;
  args[engine::EncodableValue(crypto_wire::kArgKey)] = engine::EncodableValue(toVector(key));
  args[engine::EncodableValue(crypto_wire::kArgNonce)] = engine::EncodableValue(toVector(nonce));
  // The data is copied into the arguments, so the caller's span need not outlive this call.
  args[engine::EncodableValue(crypto_wire::kArgData)] = engine::EncodableValue(std::vector<uint8_t>(data.begin(), data.end()));
  auto result = std::make_unique<engine::CallbackMethodResult>(
      [onDone, fail, expected](const engine::EncodableValue* value) {
        if (!value) {
          (*onDone)(nullptr);  // a null answer: in process, without a log line
          return;
        }
        const auto* bytes = value->getIf<std::vector<uint8_t>>();
        // An answer of another type falls back quietly, as a null answer does.
        if (!bytes) {
          (*onDone)(nullptr);
          return;
        }
        if (static_cast<qsizetype>(bytes->size()) != expected) {
          fail(QStringLiteral("应答长度不符 (%1)").arg(bytes->size()));
          return;
        }
        (*onDone)(bytes);
      },
      [fail](const std::string& code, const std::string& message, const engine::EncodableValue*) {
        fail(QString::fromStdString(code) + QStringLiteral(": ") + QString::fromStdString(message));
      },
      [fail] { fail(QStringLiteral("not implemented")); });
  channel_->invokeMethod(encrypt ? crypto_wire::kEncryptGcm : crypto_wire::kDecryptGcm, engine::EncodableValue(std::move(args)),
                         std::move(result));
}

QFuture<QByteArray> MediaCrypto::encryptAsync(const QByteArray& plain) const {
  const QByteArray key = key_;  // read once: a key change later does not reach this file
  if (key.isEmpty()) return QtFuture::makeReadyFuture(plain);
  // QPromise can only be moved, while std::function needs a copyable callable, hence the shared
  // pointer.
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  QFuture<QByteArray> future = promise->future();
  const QByteArray nonce = randomNonce();
  if (nonce.size() != kNonceSize) {
    settle(*promise, []() -> QByteArray { throw MediaError(MediaError::Kind::Cipher, QStringLiteral("无法生成随机数")); });
    return future;
  }
  rawGcm(span(plain), true, key, nonce, [promise, plain, key, nonce](const std::vector<uint8_t>* host) {
    // `nonce` belongs only to the host's ciphertext and must go into the header with it. The
    // fallback starts over and draws its own nonce inside aesGcmEncrypt.
    settle(*promise, [&] { return host ? assemble(nonce, {*host}) : aesGcmEncrypt(plain, key); });
  });
  return future;
}

QFuture<QByteArray> MediaCrypto::decryptAsync(const QByteArray& data) const {
  // Plain files pass through even when a key is set, because files stored before the key arrived
  // stay plain.
  if (!isEncryptedBytes(data)) return QtFuture::makeReadyFuture(data);
  const QByteArray key = key_;
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  QFuture<QByteArray> future = promise->future();
  // Checked before the shape, so a damaged encrypted file is still reported as a missing key while
  // none is set.
  if (key.isEmpty()) {
    settle(*promise, []() -> QByteArray { throw MediaError(MediaError::Kind::State, kErrNoKey); });
    return future;
  }
  try {
    checkEncryptedShape(data);
  } catch (...) {
    promise->setException(std::current_exception());
    promise->finish();
    return future;
  }
  // The nonce starts at offset 5, after the magic and the version. The host gets everything from
  // offset 17 on, the ciphertext with its tag; the shape check above guarantees both ranges exist.
  const QByteArray nonce = data.mid(5, kNonceSize);
  rawGcm(span(data).subspan(kMediaHeaderSize), false, key, nonce, [promise, data, key](const std::vector<uint8_t>* host) {
    if (host) {
      settle(*promise, [&] { return toBytes(*host); });
      return;
    }
    // The in-process cipher needs no engine state: a file of megabytes is decrypted on a
    // worker, not on the GUI thread.
    QThreadPool::globalInstance()->start([promise, data, key] {
      settle(*promise, [&] { return aesGcmDecrypt(data, key); });
    });
  });
  // Answered on the GUI thread, like every answer of this class.
  return future | vorlenta::futures::then(context(), [](const QByteArray& plain) { return plain; });
}

// Turns the error text into an exception, so that in writeEncrypted a failed write becomes a
// failed future.
void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  QString error;
  if (!vorlenta::fileio::writeFileAtomic(path, bytes, 0666, /*durable=*/true, &error))
    throw MediaError(MediaError::Kind::Io, QStringLiteral("无法写入文件: ") + error);
}

// The key is read during this call, inside encryptAsync, so a key change while the write is
// pending does not affect this file.
QFuture<void> MediaCrypto::writeEncrypted(const QString& path, const QByteArray& bytes) const {
  // The write (synced to disk) runs on a worker: a large picture must not hold the GUI
  // thread for the disk's sake. The answer comes back on the GUI thread, as every answer
  // of this class does.
  return encryptAsync(bytes)
      | vorlenta::futures::thenInPool( [path](const QByteArray& image) { writeFileAtomically(path, image); })
      | vorlenta::futures::then(context(), [] {});
}

QFuture<std::optional<QByteArray>> readMediaFile(const MediaCrypto& crypto, const QString& path) {
  if (path.isEmpty()) return QtFuture::makeReadyFuture(std::optional<QByteArray>());
  QByteArray raw;
  try {
    // The file is read on the calling thread before this function returns; only the decryption is
    // left to the future.
    raw = readWholeFile(path);
  } catch (const MediaError& e) {
    // The error goes into the future instead of being thrown at the caller, so read and decryption
    // failures arrive the same way.
    return settledFuture<std::optional<QByteArray>>([e]() -> std::optional<QByteArray> { throw e; });
  }
  // An existing but empty file gives an optional holding empty bytes, which is distinct from the
  // nullopt of a missing one.
  return crypto.decryptAsync(raw) | vorlenta::futures::then(crypto.context(),
                                       [](const QByteArray& b) { return std::optional<QByteArray>(b); });
}

}  // namespace app::media
