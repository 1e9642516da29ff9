/*
 * Lets media tests run against real files and real AES-GCM without a running host. FakeCryptoHost
 * registers a handler on the messenger it is given, and each call is counted, unpacked, run
 * through the shared cipher code and answered, with the current mode deciding where that path is
 * cut short or altered. ScopeFolder owns the directory tree and supplies its path, while the file
 * helpers write, read and list what lies in it. failureOf turns a failed future into text a test
 * can compare.
 */
#pragma once
// Shared pieces of the media tests: a scope folder in a temporary directory, a fake
// host cipher channel and a way to wait for the media futures.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/core/media/media_crypto.h"
#include "app/core/media/media_files.h"
#include "common/aes_gcm.h"
#include "common/channels/crypto.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/qt_test_util.h"

namespace mediatest {

inline QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
inline QByteArray testKey(char fill = 'k') { return QByteArray(32, fill); }

using testutil::await;

// The message of the MediaError a future fails with, or "" when it succeeds.
template <typename T>
QString failureOf(QFuture<T> f) {
  // Other exception types pass through to the test, and an error with an empty message reads like
  // a success.
  try {
    await(f);
  } catch (const app::media::MediaError& e) {
    return e.message();
  }
  return {};
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  // A file that can't be opened and an empty file both give an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
inline void writeFile(const QString& path, const QByteArray& bytes) {
  // Opening for write creates the file but not its folders.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failure here returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
// Every file below `dir`, relative, sorted.
inline QStringList listFiles(const QString& dir) {
  QStringList out;
  QDir base(dir);
  // Held in a std::function so that the lambda can call itself. Folders are walked but not listed,
  // so an empty one leaves no trace.
  std::function<void(const QString&)> walk = [&](const QString& d) {
    for (const QFileInfo& fi : QDir(d).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
      if (fi.isDir())
        walk(fi.absoluteFilePath());
      else
        out << base.relativeFilePath(fi.absoluteFilePath());
    }
  };
  walk(dir);
  out.sort();
  return out;
}

// The host's crypto channel handler as the host serves it, with switchable faults.
class FakeCryptoHost {
 public:
  enum class Mode { Normal, Error, NoHandler, NullAnswer, WrongLength };

  explicit FakeCryptoHost(engine::BinaryMessenger& hostSide) : channel_(hostSide, vorlenta::channels::crypto::kChannel) { setMode(Mode::Normal); }

  int calls = 0;

  // `calls` is neither reset here nor raised while no handler is set.
  void setMode(Mode mode) {
    mode_ = mode;
    if (mode == Mode::NoHandler) {
      channel_.setMethodCallHandler(nullptr);
      return;
    }
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      ++calls;
      handle(call, *result);
    });
  }

 private:
  void handle(const engine::MethodCall& call, engine::MethodResult& result) {
    namespace c = vorlenta::crypto;
    namespace wire = vorlenta::channels::crypto;
    const auto* map = call.arguments.getIf<engine::EncodableMap>();
    if (!map) return result.error("bad_args", "需要 {key, nonce, data}");
    if (mode_ == Mode::Error) return result.error("crypto_failed", "AES-GCM 失败（参数/认证）");
    if (mode_ == Mode::NullAnswer) return result.success();
    const auto key = engine::GetBytesArg(map, wire::kArgKey);
    const auto nonce = engine::GetBytesArg(map, wire::kArgNonce);
    const auto data = engine::GetBytesArg(map, wire::kArgData);
    std::vector<uint8_t> out;
    if (call.method == wire::kEncryptGcm) {
      auto sealed = c::aesGcmEncrypt(key, nonce, data);
      if (sealed) {
        // The answer is ciphertext followed by tag: 5 bytes of data give 5 + 16 = 21.
        out = sealed->ciphertext;
        out.insert(out.end(), sealed->tag.begin(), sealed->tag.end());
      }
    } else if (call.method == wire::kDecryptGcm) {
      // With fewer than 16 bytes there is no whole tag, and `data.size() - 16` would wrap around.
      if (data.size() >= 16) {
        std::span<const uint8_t> all(data);
        auto plain = c::aesGcmDecrypt(key, nonce, all.first(data.size() - 16), all.last(16));
        if (plain) out = *plain;
      }
    } else {
      return result.notImplemented();
    }
    if (out.empty() && !data.empty()) return result.error("crypto_failed", "AES-GCM 失败（参数/认证）");
    if (mode_ == Mode::WrongLength) out.push_back(0);
    result.success(engine::EncodableValue(out));
  }

  engine::MethodChannel channel_;
  Mode mode_ = Mode::Normal;
};

// A scope folder in a temporary directory that the stores resolve on every call.
struct ScopeFolder {
  QTemporaryDir tmp;
  // Built from `tmp`, which must therefore stay declared first. The folder itself is not created
  // here.
  QString scope = tmp.path() + "/accounts/u1";
  app::media::ScopeDirFn fn() const {
    // The lambda holds its own copy of the path, but the directory still goes away with `tmp`.
    return [s = scope] { return s; };
  }
};

}  // namespace mediatest
