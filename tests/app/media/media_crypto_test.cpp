// The encrypted media file format, the order of decryption errors, the host cipher
// channel with its fallback, and the key's life cycle.
#include <gtest/gtest.h>

#include <QThread>

#include "media_test_support.h"
#include "support/pool_gate.h"
#include "common/futures.h"

using app::media::MediaCrypto;
using app::media::MediaError;
using mediatest::await;
using mediatest::failureOf;
using mediatest::FakeCryptoHost;
using mediatest::hex;
using mediatest::testKey;

namespace {

// Exercises MediaCrypto from the byte layout of its files up to writing them to disk. An encrypted
// file is the magic Q4EM, a version byte, a 12-byte nonce, the ciphertext and a 16-byte tag, and
// the tests cut and damage files at those offsets. Given a null link the cipher runs in-process;
// the MediaCryptoHost fixture connects a fake host, with the in-process cipher as the fallback.
// Whether new data is encrypted depends on the key set beforehand. LogCapture collects log lines,
// so the tests can check what is reported and what is kept out.
struct LogCapture {
  QStringList lines;
  // The returned function holds a pointer to this object, so the capture must outlive the
  // MediaCrypto that logs to it; the tests declare it first for that reason.
  MediaCrypto::LogFn fn() {
    return [this](const QString& l) { lines << l; };
  }
};

// AES-256-GCM test case 15 of the published GCM test vectors (no associated data).
const QByteArray kNistKey = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
// Twelve bytes, the same length as the nonce field of the file format.
const QByteArray kNistIv = hex("cafebabefacedbaddecaf888");
const QByteArray kNistPlain = hex(
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
    "ba637b391aafd255");
const QByteArray kNistCipher = hex(
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
    "bcc9f662898015ad");
const QByteArray kNistTag = hex("b094dac5d93471bdec1a502270e3cc6c");

// Assembles a file by hand, so that a vector can be decrypted without going through our own
// encryption. The body is the ciphertext followed by its tag, and the version goes in as one raw
// byte, not as a digit.
QByteArray fileImage(int version, const QByteArray& nonce, const QByteArray& body) {
  return QByteArray("Q4EM") + char(version) + nonce + body;
}

TEST(MediaCryptoFormat, EmptyPlaintextIs33BytesAndNoncesAreFresh) {
  LogCapture log;
  MediaCrypto crypto(nullptr, {}, log.fn());
  crypto.setKey(testKey());
  const QByteArray a = await(crypto.encryptAsync({}));
  const QByteArray b = await(crypto.encryptAsync({}));
  // The fixed overhead with no ciphertext: 4 magic + 1 version + 12 nonce + 16 tag = 33.
  ASSERT_EQ(a.size(), 33);
  EXPECT_EQ(a.left(5), QByteArray("Q4EM\x01"));
  // A GCM nonce must not repeat under one key, so two encryptions of the same input have to differ
  // here.
  EXPECT_NE(a.mid(5, 12), b.mid(5, 12));
  EXPECT_NE(a, b);
  EXPECT_EQ(await(crypto.decryptAsync(a)), QByteArray());

  const QByteArray big(100000, 'x');
  const QByteArray enc = await(crypto.encryptAsync(big));
  // GCM does not pad, so the file grows by the same 33 bytes whatever the input's length.
  EXPECT_EQ(enc.size(), big.size() + 33);
  EXPECT_EQ(await(crypto.decryptAsync(enc)), big);
}

TEST(MediaCryptoFormat, KnownAnswerVectorsDecrypt) {
  // The layout pinned by published vectors: magic, version, nonce, ciphertext, tag.
  EXPECT_EQ(MediaCrypto::aesGcmDecrypt(fileImage(1, kNistIv, kNistCipher + kNistTag), kNistKey), kNistPlain);
  // Test case 13: zero key and nonce, empty plaintext, the tag alone.
  EXPECT_EQ(MediaCrypto::aesGcmDecrypt(fileImage(1, QByteArray(12, 0), hex("530f8afbc74536b9a963b4f1c4cb738b")),
                                       QByteArray(32, 0)),
            QByteArray());
  // Encryption draws its own nonce; cut at the fixed offsets, its file gives the
  // standard cipher's output for that nonce.
  const QByteArray ours = MediaCrypto::aesGcmEncrypt(kNistPlain, kNistKey);
  // The nonce starts after the 4-byte magic and the version byte, at offset 5, and the ciphertext
  // at 5 + 12 = 17.
  const QByteArray nonce = ours.mid(5, 12);
  // Sealing the same plaintext again with the nonce taken from our file makes the random result
  // comparable byte for byte.
  const auto sealed = vorlenta::crypto::aesGcmEncrypt(
      std::span(reinterpret_cast<const uint8_t*>(kNistKey.constData()), 32),
      std::span(reinterpret_cast<const uint8_t*>(nonce.constData()), 12),
      std::span(reinterpret_cast<const uint8_t*>(kNistPlain.constData()), size_t(kNistPlain.size())));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(ours.mid(17), QByteArray(reinterpret_cast<const char*>(sealed->ciphertext.data()), kNistPlain.size()) +
                              QByteArray(reinterpret_cast<const char*>(sealed->tag.data()), 16));
  EXPECT_EQ(MediaCrypto::aesGcmDecrypt(ours, kNistKey), kNistPlain);
}

TEST(MediaCryptoFormat, PlainInputPassesThroughUnchanged) {
  MediaCrypto noKey(nullptr, {}, [](const QString&) {});
  MediaCrypto withKey(nullptr, {}, [](const QString&) {});
  withKey.setKey(testKey());
  // Near misses of the magic: nothing, three of its four bytes, and a wrong fourth byte. They
  // count as plain data, so neither a missing nor a present key may cause an error.
  for (const QByteArray& plain : {QByteArray(), QByteArray("Q4E"), QByteArray("Q4E\x01"), QByteArray("\x89PNG....")}) {
    EXPECT_FALSE(MediaCrypto::isEncryptedBytes(plain));
    EXPECT_EQ(await(noKey.decryptAsync(plain)), plain);
    EXPECT_EQ(await(withKey.decryptAsync(plain)), plain);
  }
  EXPECT_EQ(await(noKey.encryptAsync("abc")), QByteArray("abc"));  // no key: written plain
}

TEST(MediaCryptoFormat, DecryptionErrorsComeInTheirOrder) {
  MediaCrypto other(nullptr, {}, [](const QString&) {});
  other.setKey(testKey('o'));
  const QByteArray good = await(other.encryptAsync("hello media"));
  QByteArray badTag = good;
  // The tag is at the end of the file, so flipping one bit of the last byte damages only the tag.
  badTag[badTag.size() - 1] = char(badTag.at(badTag.size() - 1) ^ 1);
  QByteArray badCipher = good;
  // Ciphertext starts at offset 17 and "hello media" has 11 bytes, so it covers 17 to 27 and index
  // 20 is its fourth byte.
  badCipher[20] = char(badCipher.at(20) ^ 0x80);
  QByteArray version2 = good;
  // Index 4 is the version byte, right after the magic.
  version2[4] = 2;
  const QString tagMismatch = app::media::errTagMismatch("GCM 认证标签不符");

  struct Case {
    const char* what;
    QByteArray input;
    bool withKey;
    QString error;
  };
  // The checks run in the order key, length, version, tag, and inputs with two faults pin that
  // order. The first 20 bytes without a key give the key error, and the five bytes with version 2
  // give the length error. 32 bytes is one less than the smallest complete file.
  const Case cases[] = {
      {"magic only, no key", "Q4EM", false, app::media::kErrNoKey},
      {"short and no key: the key error first", good.left(20), false, app::media::kErrNoKey},
      {"magic only", "Q4EM", true, app::media::kErrTooShort},
      {"32 bytes", good.left(32), true, app::media::kErrTooShort},
      {"version 2", version2, true, "不支持的媒体加密版本: 2"},
      {"short file with version 2: the length first", QByteArray("Q4EM\x02"), true, app::media::kErrTooShort},
      {"wrong tag", badTag, true, tagMismatch},
      {"changed ciphertext", badCipher, true, tagMismatch},
      {"other key", good, true, tagMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaCrypto crypto(nullptr, {}, [](const QString&) {});
    if (c.withKey) crypto.setKey(testKey());
    EXPECT_EQ(failureOf(crypto.decryptAsync(c.input)), c.error);
  }
  // The loop compares only the error texts; here the exception itself is caught to check its kind.
  try {
    MediaCrypto crypto(nullptr, {}, [](const QString&) {});
    await(crypto.decryptAsync(good));
    FAIL() << "no error";
  } catch (const MediaError& e) {
    EXPECT_EQ(e.kind(), MediaError::Kind::State);
  }
}

// Two ciphers with the same key, one going through the fake host and one without it, so that each
// can check the other's files. Members are built in this order: the link comes before the host and
// the cipher that use it, and the log before the cipher that writes to it.
class MediaCryptoHost : public ::testing::Test {
 protected:
  engine::MessengerLink link;
  FakeCryptoHost host{link.hostSide()};
  LogCapture log;
  MediaCrypto crypto{&link.engineSide(), {}, log.fn()};
  MediaCrypto inProcess{nullptr, {}, [](const QString&) {}};
  void SetUp() override {
    crypto.setKey(testKey());
    inProcess.setKey(testKey());
    // setKey logs a line of its own, so the log is emptied for the tests to see only what their
    // calls cause.
    log.lines.clear();
  }
};

TEST_F(MediaCryptoHost, HostAndInProcessFilesInteroperate) {
  const QByteArray plain("attachment body");
  const QByteArray viaHost = await(crypto.encryptAsync(plain));
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(await(inProcess.decryptAsync(viaHost)), plain);
  const QByteArray viaProcess = await(inProcess.encryptAsync(plain));
  EXPECT_EQ(await(crypto.decryptAsync(viaProcess)), plain);
  // One call for the encryption and one for the decryption; inProcess has no link and adds none.
  EXPECT_EQ(host.calls, 2);
  EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(MediaCryptoHost, FailingHostFallsBackWithOneLogLine) {
  struct Case {
    FakeCryptoHost::Mode mode;
    bool logs;
  };
  // In each of these modes the host gives no usable result and the call must still succeed
  // in-process. A null answer is the one case that falls back without logging.
  for (Case c : {Case{FakeCryptoHost::Mode::Error, true}, Case{FakeCryptoHost::Mode::NoHandler, true},
                 Case{FakeCryptoHost::Mode::WrongLength, true}, Case{FakeCryptoHost::Mode::NullAnswer, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    host.setMode(c.mode);
    log.lines.clear();
    const QByteArray enc = await(crypto.encryptAsync("x"));
    // Decrypting without the host shows that the fallback wrote a regular file. This cipher has
    // its own silent logger, so it adds nothing to the captured lines.
    EXPECT_EQ(await(inProcess.decryptAsync(enc)), QByteArray("x"));
    EXPECT_EQ(await(crypto.decryptAsync(enc)), QByteArray("x"));
    if (c.logs) {
      // One line for the encryption and one for the decryption. The assertion protects the two
      // index accesses below.
      ASSERT_EQ(log.lines.size(), 2);
      EXPECT_TRUE(log.lines[0].startsWith("[mediacrypto] 原生 GCM(加密)")) << log.lines[0].toStdString();
      EXPECT_TRUE(log.lines[1].startsWith("[mediacrypto] 原生 GCM(解密)")) << log.lines[1].toStdString();
    } else {
      EXPECT_TRUE(log.lines.isEmpty());
    }
  }
  // A wrong key: the host's refusal is logged, then the in-process tag error.
  host.setMode(FakeCryptoHost::Mode::Normal);
  // Sealed under the fixture's key before crypto changes to another one, so the tag cannot match.
  const QByteArray enc = await(inProcess.encryptAsync("y"));
  crypto.setKey(testKey('z'));
  log.lines.clear();
  EXPECT_EQ(failureOf(crypto.decryptAsync(enc)), app::media::errTagMismatch("GCM 认证标签不符"));
  // Only the host's refusal is logged; the in-process failure reaches the caller as the error.
  EXPECT_EQ(log.lines.size(), 1);
}

TEST_F(MediaCryptoHost, KeyIsReadOnceAtTheStartOfEachCall) {
  // The future is left pending so that the key can change in between. inProcess still holds the
  // first key, so its decryption would fail if the call had picked up the second one.
  QFuture<QByteArray> pending = crypto.encryptAsync("first");
  crypto.setKey(testKey('2'));  // changes while the host call is on its way
  const QByteArray enc = await(pending);
  EXPECT_EQ(await(inProcess.decryptAsync(enc)), QByteArray("first"));
}

TEST(MediaCryptoKey, SetKeyLogsAndGuestScopeClears) {
  LogCapture log;
  MediaCrypto crypto(nullptr, {}, log.fn());
  crypto.setKey(testKey());
  EXPECT_TRUE(crypto.enabled());
  crypto.setKey(QByteArray());
  EXPECT_FALSE(crypto.enabled());
  crypto.setKey(testKey());
  crypto.scopeSwitchedToGuest();
  EXPECT_FALSE(crypto.enabled());
  // The switch to guest logs the same line as clearing the key with an empty array.
  EXPECT_EQ(log.lines, QStringList({"[mediacrypto] key 已注入(32B)", "[mediacrypto] key 已清除",
                                    "[mediacrypto] key 已注入(32B)", "[mediacrypto] key 已清除"}));
  // After the switch to guest new files are plain again.
  EXPECT_EQ(await(crypto.encryptAsync("guest")), QByteArray("guest"));
}

TEST(MediaCryptoKey, SetKeyFromStringUsesTheParserAndNeverLogsTheKey) {
  const QString goodText = QString(64, 'a');
  const QString badText = "c2VjcmV0LWtleS1tYXRlcmlhbA";  // not 32 bytes
  // Stands in for the key parser: it returns the 32 key bytes, or no value and a message through
  // the error pointer.
  auto parser = [&](const QString& text, QString* error) -> std::optional<QByteArray> {
    if (text == goodText) return QByteArray(32, char(0xaa));
    *error = "bad input " + text;  // a careless parser message that quotes its input
    return std::nullopt;
  };
  LogCapture log;
  MediaCrypto crypto(nullptr, parser, log.fn());
  crypto.setKeyFromString(goodText);
  EXPECT_TRUE(crypto.enabled());
  // A text that fails to parse also drops the key set before it, so the old key does not stay in
  // use.
  crypto.setKeyFromString(badText);
  EXPECT_FALSE(crypto.enabled());
  crypto.setKeyFromString(goodText);
  crypto.setKeyFromString(QString());
  EXPECT_FALSE(crypto.enabled());
  // Set, parse failure, cleared, set, cleared: the bad text adds two lines and each other call
  // one.
  ASSERT_EQ(log.lines.size(), 5);
  EXPECT_TRUE(log.lines[1].startsWith("[mediacrypto] DEK 解析失败 → 不加密: "));
  EXPECT_EQ(log.lines[2], "[mediacrypto] key 已清除");
  // The parser's message quotes its input, so copying that message into the log would reveal the
  // key text.
  for (const QString& line : log.lines) EXPECT_FALSE(line.contains(badText)) << line.toStdString();
}

// The key belongs to the object and not to the process: setting it on one instance leaves the
// other without a key, and that one cannot read the first one's files.
TEST(MediaCryptoKey, EachEngineHasItsOwnKey) {
  MediaCrypto mainEngine(nullptr, {}, [](const QString&) {});
  MediaCrypto reminderEngine(nullptr, {}, [](const QString&) {});
  mainEngine.setKey(testKey());
  EXPECT_FALSE(reminderEngine.enabled());
  const QByteArray enc = await(mainEngine.encryptAsync("secret"));
  EXPECT_EQ(failureOf(reminderEngine.decryptAsync(enc)), app::media::kErrNoKey);
}

TEST(MediaCryptoWrite, WritesAtomicallyAndReportsFileSystemErrors) {
  QTemporaryDir dir;
  MediaCrypto crypto(nullptr, {}, [](const QString&) {});
  crypto.setKey(testKey());
  const QString path = dir.filePath("a");
  await(crypto.writeEncrypted(path, "one"));
  EXPECT_TRUE(MediaCrypto::isEncryptedBytes(mediatest::readFile(path)));
  // Writing over an existing file replaces its whole content.
  await(crypto.writeEncrypted(path, "two"));
  EXPECT_EQ(await(crypto.decryptAsync(mediatest::readFile(path))), QByteArray("two"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a"}));  // no temporary file left

  // A path that cannot be written (its folder is a file): the error reaches the caller.
  const QString blocked = dir.filePath("a/b");
  EXPECT_FALSE(failureOf(crypto.writeEncrypted(blocked, "three")).isEmpty());
  // The failed write below "a" must leave the file "a" as it was.
  EXPECT_EQ(await(crypto.decryptAsync(mediatest::readFile(path))), QByteArray("two"));
}

// A large picture's write (with its sync to disk) must not hold the GUI thread: it waits
// for a worker while the GUI thread goes on, and its answer still comes back on the GUI
// thread, with or without a key.
TEST(MediaCryptoWrite, WritesOnAWorkerAndAnswersOnTheGuiThread) {
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "with a key" : "without a key");
    QTemporaryDir dir;
    MediaCrypto crypto(nullptr, {}, [](const QString&) {});
    if (keyed) crypto.setKey(testKey());
    const QString path = dir.filePath("picture");
    // Stays null until the continuation has run, which the wait further down relies on.
    QThread* answeredOn = nullptr;
    QFuture<void> written;
    {
      // Holds the workers until the end of this block. Awaiting the write inside the block would
      // wait for a worker that cannot become free.
      PoolGate busy;  // every worker is taken
      written = crypto.writeEncrypted(path, "pixels");
      // Attached while the write is still pending, so it records the thread on which the answer is
      // delivered.
      written | vorlenta::futures::then([&answeredOn] { answeredOn = QThread::currentThread(); });
      // Runs the events already queued; a write done on the GUI thread would show up in the two
      // checks below.
      testutil::drainEvents();
      EXPECT_FALSE(QFile::exists(path));
      EXPECT_FALSE(written.isFinished());
    }
    await(written);
    // The continuation may run a little after await returns, so its result is waited for
    // separately.
    ASSERT_TRUE(testutil::waitUntil([&] { return answeredOn != nullptr; }));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    const QByteArray stored = mediatest::readFile(path);
    EXPECT_EQ(MediaCrypto::isEncryptedBytes(stored), keyed);
    // Works in both passes, because decryption hands plain data back unchanged.
    EXPECT_EQ(await(crypto.decryptAsync(stored)), QByteArray("pixels"));
  }
}

}  // namespace
