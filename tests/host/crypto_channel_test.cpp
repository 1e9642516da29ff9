// The host's AES-GCM channel over a real messenger pair.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/aes_gcm.h"
#include "common/channels/crypto.h"
#include "engine/method_channel.h"
#include "host/channels/crypto_channel.h"
#include "host/native_log.h"
#include "support/qt_test_util.h"

using namespace engine;
using Bytes = std::vector<uint8_t>;
namespace wire = vorlenta::channels::crypto;

namespace {

// What one call came to, whichever of the three callbacks ran. An empty `code` together with
// `notImplemented` false reads as success, so the tests tell the outcomes apart by these fields.
struct Answer {
  bool done = false;
  bool notImplemented = false;
  std::string code, message;
  EncodableValue value;
};

// Sends one request from the engine side and blocks until the host side has answered, so that
// tests can read the result as a plain return value.
Answer call(const std::string& method, EncodableValue args) {
  // Link and host channel are built on the first call and shared by all later ones. The link is
  // declared first because statics are destroyed in reverse order, so it outlives the channel that
  // was created on it.
  static MessengerLink link;
  static const std::unique_ptr<host::HostChannel> served = host::CreateCryptoChannel({link.hostSide()});
  MethodChannel app(link.engineSide(), wire::kChannel);
  // Shared with the callbacks, so an answer that comes after the wait has given up still writes to
  // live memory.
  auto a = std::make_shared<Answer>();
  app.invokeMethod(method, std::move(args),
                   std::make_unique<CallbackMethodResult>(
                       [a](const EncodableValue* v) {
                         a->done = true;
                         // A success without a value leaves `value` default-constructed, which
                         // `bytesOf` turns into no bytes.
                         if (v) a->value = *v;
                       },
                       [a](const std::string& c, const std::string& m, const EncodableValue*) {
                         a->done = true;
                         a->code = c;
                         a->message = m;
                       },
                       [a] {
                         a->done = true;
                         a->notImplemented = true;
                       }));
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  // After a timeout the test goes on with an unfilled answer.
  EXPECT_TRUE(testutil::waitUntil([&] { return a->done; }));
  return *a;
}

EncodableValue args(const Bytes& key, const Bytes& nonce, EncodableValue data) {
  return EncodableValue(EncodableMap{{EncodableValue(wire::kArgKey), EncodableValue(key)},
                                     {EncodableValue(wire::kArgNonce), EncodableValue(nonce)},
                                     {EncodableValue(wire::kArgData), std::move(data)}});
}

// 32 bytes select AES-256; the 12-byte nonce is the 96-bit size GCM normally takes.
const Bytes kKey(32, 0x11);
const Bytes kNonce(12, 0x22);

// A missing or differently typed value gives an empty vector too, so check `code` as well where an
// empty result is expected.
Bytes bytesOf(const Answer& a) {
  auto* b = a.value.getIf<Bytes>();
  return b ? *b : Bytes{};
}

}  // namespace

TEST(CryptoChannel, EncryptsAndDecryptsInteroperably) {
  const Bytes plain{'p', 'l', 'a', 'i', 'n'};
  const Answer enc = call(wire::kEncryptGcm, args(kKey, kNonce, EncodableValue(plain)));
  ASSERT_TRUE(enc.code.empty()) << enc.message;
  const Bytes sealed = bytesOf(enc);
  // 5 bytes of ciphertext and the 16-byte tag: 21.
  ASSERT_EQ(sealed.size(), plain.size() + 16);
  // Any AES-256-GCM with a 96-bit nonce and the tag appended reads it.
  auto other = vorlenta::crypto::aesGcmDecrypt(kKey, kNonce, std::span(sealed).first(plain.size()),
                                               std::span(sealed).subspan(plain.size()));
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, plain);
  EXPECT_EQ(bytesOf(call(wire::kDecryptGcm, args(kKey, kNonce, EncodableValue(sealed)))), plain);
}

TEST(CryptoChannel, EdgeCases) {
  QTemporaryDir dir;
  // Set before the log path is asked for, so that the log goes to the temporary directory.
  qputenv("LOCALAPPDATA", dir.path().toUtf8());
  const QString logPath = host::nativeLogPath();
  // A log that does not exist yet reads as empty text.
  auto logText = [&] {
    QFile f(logPath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };

  const Bytes tagOnly = bytesOf(call(wire::kEncryptGcm, args(kKey, kNonce, EncodableValue(Bytes{}))));
  EXPECT_EQ(tagOnly.size(), 16u);  // empty data: the tag alone
  Bytes sealed = bytesOf(call(wire::kEncryptGcm, args(kKey, kNonce, EncodableValue(Bytes{1, 2, 3}))));
  ASSERT_EQ(sealed.size(), 19u);
  Bytes tampered = sealed;
  // Ciphertext comes first and the tag last, so byte 0 is ciphertext; flipping one bit keeps the
  // length valid and only authentication can fail.
  tampered[0] ^= 1;

  // One request and its expected outcome. The rows run in order against the same host channel and
  // log.
  struct Case {
    const char* name;
    std::string method;
    EncodableValue argument;
    std::string code;          // expected error code ("" = success)
    size_t answerSize = 0;     // on success
    bool logsAuthFailure = false;
  } cases[] = {
      {"empty plaintext decrypts to nothing: reported as failure", wire::kDecryptGcm, args(kKey, kNonce, EncodableValue(tagOnly)), "crypto_failed"},
      {"AES-128 key with data", wire::kEncryptGcm, args(Bytes(16, 1), kNonce, EncodableValue(Bytes{1})), "crypto_failed"},
      {"AES-128 key without data", wire::kEncryptGcm, args(Bytes(16, 1), kNonce, EncodableValue(Bytes{})), "", 0},
      {"8-byte nonce", wire::kDecryptGcm, args(kKey, Bytes(8, 1), EncodableValue(sealed)), "crypto_failed"},
      {"changed ciphertext byte", wire::kDecryptGcm, args(kKey, kNonce, EncodableValue(tampered)), "crypto_failed", 0, true},
      {"1 to 15 bytes", wire::kDecryptGcm, args(kKey, kNonce, EncodableValue(Bytes(15, 7))), "crypto_failed"},
      {"null argument", wire::kEncryptGcm, EncodableValue(), "bad_args"},
      {"list argument, any method", "whatever", EncodableValue(EncodableList{1}), "bad_args"},
      {"data as numbers counts as empty", wire::kEncryptGcm, args(kKey, kNonce, EncodableValue(EncodableList{1, 2})), "", 16},
  };
  for (const auto& c : cases) {
    // Counted in characters of the decoded text, not in bytes, so that it is the right offset for
    // `mid` below.
    const qsizetype before = logText().size();
    const Answer a = call(c.method, c.argument);
    EXPECT_EQ(a.code, c.code) << c.name;
    if (c.code == "bad_args") EXPECT_EQ(a.message, "需要 {key, nonce, data}") << c.name;
    if (c.code == "crypto_failed") EXPECT_EQ(a.message, "AES-GCM 失败（参数/认证）") << c.name;
    if (c.code.empty()) EXPECT_EQ(bytesOf(a).size(), c.answerSize) << c.name;
    const QString added = logText().mid(before);
    // Compares both ways: a row without the flag fails if the line does appear, as for a wrong
    // nonce size or input shorter than a tag.
    EXPECT_EQ(added.contains("[CRYPTO] BCryptDecrypt(GCM) 认证失败"), c.logsAuthFailure) << c.name;
  }
  // The arguments must be well formed here: with a list as argument, an unknown method gets
  // "bad_args" instead, as the table shows.
  EXPECT_TRUE(call("other", args(kKey, kNonce, EncodableValue(Bytes{}))).notImplemented);
  qunsetenv("LOCALAPPDATA");
}
