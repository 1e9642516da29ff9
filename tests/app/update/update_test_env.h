#pragma once
// Shared pieces of the update tests: an in-memory preferences store, zip packages made
// with libzip, awaiting futures, and an HTTPS fake server hosting packages.

#include <gtest/gtest.h>
#include <zip.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "app/core/api/token_backends.h"
#include "app/core/update/update_downloader.h"
#include "app/core/update/update_info.h"
#include "common/futures.h"
#include "fake_api_server.h"
#include "support/qt_test_util.h"
#include "test_pki.h"

namespace updatetest {

class MemoryPrefs : public app::api::PreferenceStore {
 public:
  std::optional<QString> getString(const QString& key) const override {
    if (!strings.contains(key)) return std::nullopt;
    return strings.value(key);
  }
  std::optional<qint64> getInt(const QString&) const override { return std::nullopt; }
  std::optional<bool> getBool(const QString&) const override { return std::nullopt; }
  QFuture<bool> setString(const QString& key, const QString& value) override {
    strings.insert(key, value);
    ++writes;
    return QtFuture::makeReadyFuture(!failWrites);
  }
  QFuture<bool> setInt(const QString&, qint64) override { return QtFuture::makeReadyFuture(false); }
  QFuture<bool> setBool(const QString&, bool) override { return QtFuture::makeReadyFuture(false); }
  QFuture<bool> remove(const QString& key) override {
    strings.remove(key);
    return QtFuture::makeReadyFuture(true);
  }
  QHash<QString, QString> strings;
  int writes = 0;
  bool failWrites = false;
};

// While it lives, files of the process cannot grow beyond `bytes` (a write beyond
// fails as on a full file system); -1 sets no limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long long bytes) {
    if (bytes < 0) return;
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    l.rlim_cur = rlim_t(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &l) == 0;
  }
  ~FileSizeLimit() {
    if (!active_) return;
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = SIG_DFL;
  bool active_ = false;
};

template <class T>
T await(QFuture<T> f, int timeoutMs = 120000) {
  if (!testutil::waitUntil([&] { return f.isFinished(); }, timeoutMs))
    throw std::runtime_error("future did not finish in time");
  return vorlenta::futures::takeResult(f);
}

inline QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// One entry of a zip made for a test.
struct ZipEntry {
  std::string name;
  QByteArray data;
  bool directory = false;
  bool symlink = false;   // a Unix symbolic link whose target is `data`
  bool stored = false;    // no compression
};

// Writes the entries into a new zip at `path`.
inline void writeZip(const QString& path, const std::vector<ZipEntry>& entries) {
  QFile::remove(path);
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& e : entries) {
    zip_int64_t idx = -1;
    if (e.directory) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(za, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
      if (idx >= 0 && e.stored) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    if (idx < 0) throw std::runtime_error("zip add failed: " + e.name);
    if (e.symlink)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

// A package the app accepts for `version`.
inline std::vector<ZipEntry> goodEntries(const QString& version, const QByteArray& hostBytes = "ELF host") {
  return {{"version.txt", ("pkg_format=1\nversion=" + version + "\n").toUtf8()},
          {"vorlenta", hostBytes},
          {"vorlenta-updater", "ELF updater"},
          {"data/", {}, true},
          {"data/libapp.so", "ELF app"}};
}

inline QByteArray zipBytes(const QString& folder, const std::vector<ZipEntry>& entries) {
  const QString path = QDir(folder).filePath(QStringLiteral("made.zip"));
  writeZip(path, entries);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read zip");
  QByteArray b = f.readAll();
  f.close();
  QFile::remove(path);
  return b;
}

// Bytes that do not compress (so a package is about as large as its content).
inline QByteArray noise(qsizetype n, quint32 seed = 7) {
  QByteArray b(n, Qt::Uninitialized);
  quint32 x = seed * 2654435761u + 1;
  for (qsizetype i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<char>(x & 0xFF);
  }
  return b;
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline void writeAll(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write file");
  f.write(data);
}

// What the process writes on its standard output while it lives.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    if (!file_.open()) return;
    saved_ = ::dup(1);
    ::dup2(file_.handle(), 1);
  }
  ~StdoutCapture() { restore(); }
  QString text() {
    restore();
    return QString::fromUtf8(readAll(file_.fileName()));
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
  }
  QTemporaryFile file_;
  int saved_ = -1;
};

// An HTTPS fake server and a temporary data root; downloads trust the test CA.
class HttpsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QString error;
    auto made = fakeapi::makeTestPki(tmp.filePath(QStringLiteral("pki")), &error);
    ASSERT_TRUE(made) << error.toStdString();
    pki = *made;
    ASSERT_TRUE(server.listenTls(pki.serverCertificate, pki.serverKey));
    dataRoot = tmp.filePath(QStringLiteral("root"));
    QDir().mkpath(dataRoot);
  }

  app::update::DownloaderOptions downloaderOptions() const {
    app::update::DownloaderOptions o;
    o.dataRoot = dataRoot;
    // Limits that only end a hung test; the stalls tests ask for set their own.
    o.headersTimeoutMs = 60000;
    o.chunkTimeoutMs = 60000;
    o.extraCaCertificates = {pki.caCertificate};
    o.freeSpace = [](const QString&) { return std::optional<qint64>(qint64(1) << 40); };
    return o;
  }

  // An entry for the package hosted at `path` (declared hash of `declared`).
  app::update::UpdateInfo entry(const QString& version, const QString& path, const QByteArray& declared) const {
    app::update::UpdateInfo u;
    u.version = version;
    u.url = server.baseUrl() + path;
    u.sha256 = sha256Hex(declared);
    return u;
  }

  QString versionFolder(const QString& version) const { return dataRoot + QStringLiteral("/updates/") + version; }

  QTemporaryDir tmp;
  fakeapi::TestPki pki;
  fakeapi::FakeApiServer server;
  QString dataRoot;
};

}  // namespace updatetest
