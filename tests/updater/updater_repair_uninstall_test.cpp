// Repair from a package address (served over HTTPS by the fake API server) and the
// uninstall of an installation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include "fake_api_server.h"
#include "support/qt_print.h"
#include "test_pki.h"
#include "tools/updater/repair.h"
#include "updater_test_env.h"

namespace {

using updtest::expectedManifest;
using updtest::manifestOf;

// The fake API server over TLS with a package of `version` at "/pkg/<version>.zip";
// `sha` is the package's SHA-256 and `caEnv` points the updater at the test CA and at
// the server as its API (the test CA counts only with an API address on this computer).
struct PackageServer {
  fakeapi::FakeApiServer server;
  QString sha;
  QString caPemPath;
  QString url;   // the package's address
  QString base;  // the server's address

  void start(updtest::Sandbox& box, const QString& version) {
    QString error;
    const auto pki = fakeapi::makeTestPki(box.root() + "/pki", &error);
    ASSERT_TRUE(pki) << error.toStdString();
    caPemPath = pki->caPemPath;
    ASSERT_TRUE(server.listenTls(pki->serverCertificate, pki->serverKey));
    const QString zip = box.makePackage(box.outside + "/src.zip", updtest::packageEntries(version), &sha);
    QFile zf(zip);
    ASSERT_TRUE(zf.open(QIODevice::ReadOnly));
    const QString path = "/pkg/" + version + ".zip";
    server.putPackage(path, zf.readAll());
    base = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    url = base + path;
  }
  QProcessEnvironment caEnv() const {
    QProcessEnvironment env;
    env.insert("VRLNT_UPDATER_TEST_CA_FILE", caPemPath);
    env.insert("VRLNT_API_BASE_URL", base);
    return env;
  }
};

// Variables set for this process while a test runs (the test CA and the API address for
// what the test calls in process), put back as they were at its end.
struct ScopedEnv {
  explicit ScopedEnv(const QProcessEnvironment& env) {
    for (const QString& k : env.keys()) {
      const QByteArray name = k.toLocal8Bit();
      before.append({name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                       : std::nullopt});
      qputenv(name.constData(), env.value(k).toLocal8Bit());
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : before) {
      if (value) qputenv(name.constData(), *value);
      else qunsetenv(name.constData());
    }
  }
  QList<std::pair<QByteArray, std::optional<QByteArray>>> before;
};

void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

TEST(UpdaterRepair, DownloadsChecksAndInstalls) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1");
  box.fillDataRoot();
  const auto dataBefore = manifestOf(box.dataRoot);
  PackageServer pkg;
  ASSERT_NO_FATAL_FAILURE(pkg.start(box, "1.0.2"));
  const QString& sha = pkg.sha;
  const QString& url = pkg.url;
  const QProcessEnvironment hook = pkg.caEnv();
  const QStringList base = {"--repair", "--silent", "--install-to=" + box.installDir};

  const auto mismatch = box.run(base + QStringList{"--url=" + url, "--sha256=abcdef"}, hook);
  EXPECT_NE(mismatch.exitCode, 0);
  EXPECT_EQ(mismatch.err, QStringLiteral("下载失败：sha256 不匹配（期望 abcdef… 实际 %1…）\n").arg(sha.left(12)));

  const auto notFound = box.run(base + QStringList{"--url=" + url + "x", "--sha256=" + sha}, hook);
  EXPECT_EQ(notFound.err, QStringLiteral("下载失败：HTTP 404\n"));

  const auto plain = box.run(base + QStringList{"--url=http://127.0.0.1:1/p.zip", "--sha256=" + sha}, hook);
  EXPECT_NE(plain.exitCode, 0);
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.1"));

  const auto ok = box.run(base + QStringList{"--url=" + url, "--sha256=" + sha.toUpper()}, hook);
  EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
  EXPECT_EQ(box.settledHosts("1.0.2").size(), 1);
  EXPECT_EQ(manifestOf(box.dataRoot), dataBefore);
  EXPECT_TRUE(QDir(box.runtimeDir).entryList({"vorlenta-repair-*"}, QDir::AllEntries).isEmpty());
}

// The test CA cannot weaken an installed updater: with an API address elsewhere than on
// this computer it is not trusted, so the test server's package is refused. With the API
// on this computer (plain http there) the same switches let the repair run.
TEST(UpdaterRepair, TestCaNeedsAnApiOnThisComputer) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1");
  PackageServer pkg;
  ASSERT_NO_FATAL_FAILURE(pkg.start(box, "1.0.2"));
  QProcessEnvironment env = pkg.caEnv();
  env.insert("VRLNT_API_BASE_URL", "https://api.example.invalid");
  const auto refused =
      box.run({"--repair", "--silent", "--install-to=" + box.installDir, "--url=" + pkg.url, "--sha256=" + pkg.sha}, env);
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_TRUE(refused.err.startsWith(QStringLiteral("下载失败："))) << refused.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.1"));

  fakeapi::FakeApiServer plainApi;
  ASSERT_TRUE(plainApi.listen());
  plainApi.setPublicConfig(
      "linux", fakeapi::Json{{"update",
                              {{"version", "1.0.2"}, {"url", pkg.url.toStdString()}, {"sha256", pkg.sha.toStdString()}}}});
  env.insert("VRLNT_API_BASE_URL", plainApi.baseUrl());
  const auto ok = box.run({"--repair", "--silent", "--install-to=" + box.installDir}, env);
  EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
}

TEST(UpdaterRepair, TakesTheAddressFromThePublicConfiguration) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1");
  PackageServer pkg;
  ASSERT_NO_FATAL_FAILURE(pkg.start(box, "1.0.3"));
  const QString& sha = pkg.sha;
  const QString& base = pkg.base;
  pkg.server.setPublicConfig(
      "linux",
      fakeapi::Json{
          {"announcement", "\"update\": {\"url\": \"https://127.0.0.1:1/evil.zip\"}"},
          {"update",
           {{"version", "1.0.3"}, {"url", (base + "/pkg/1.0.3.zip").toStdString()}, {"sha256", sha.toStdString()}}},
      });
  QProcessEnvironment env = pkg.caEnv();
  env.insert("VRLNT_API_BASE_URL", base);
  // A --sha256 without --url is ignored: the configuration's value counts.
  const auto r = box.run({"--repair", "--silent", "--sha256=00", "--install-to=" + box.installDir}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.3"));
}

// A configuration answer that is not valid JSON (trailing commas) still names the package.
TEST(UpdaterRepair, ConfigurationWithTrailingCommasStillGivesTheAddress) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1");
  PackageServer pkg;
  ASSERT_NO_FATAL_FAILURE(pkg.start(box, "1.0.3"));
  fakeapi::Fault raw;
  raw.status = 200;
  raw.body = QStringLiteral(R"({"data":{"update":{"version":"1.0.3","url":"%1","sha256":"%2",},}})")
                 .arg(pkg.url, pkg.sha)
                 .toUtf8();
  pkg.server.setFault("GET", "/api/v1/config/public*", raw);
  const auto r = box.run({"--repair", "--silent", "--install-to=" + box.installDir}, pkg.caEnv());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.3"));
}

TEST(UpdaterRepair, WithoutAnAddressFromTheServer) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1");
  QProcessEnvironment env;
  env.insert("VRLNT_API_BASE_URL", "https://127.0.0.1:1");
  const auto r = box.run({"--repair", "--silent", "--install-to=" + box.installDir}, env);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("拿不到下载地址 ✗\n请到 "))) << r.err.toStdString();
}

// The download in this process, with a small limit: an answer other than 200 is given up
// at its status, its body never taken in; a body beyond the limit, announced or not, is
// broken off; a failed download leaves no file. What the server got rid of shows what
// the client took or held.
TEST(UpdaterRepair, DownloadStopsAtABadStatusOrTheSizeLimit) {
  updtest::Sandbox box;
  PackageServer pkg;
  ASSERT_NO_FATAL_FAILURE(pkg.start(box, "1.0.2"));
  const QByteArray big(300'000, 'b');
  pkg.server.putPackage("/pkg/big.zip", big);
  const ScopedEnv env(pkg.caEnv());

  fakeapi::Fault endless500;
  endless500.status = 500;
  endless500.endlessChunked = true;
  fakeapi::Fault cut;
  cut.cutAfterBytes = 1000;
  fakeapi::Fault endless200 = endless500;
  endless200.status = 200;
  endless200.contentType = "application/zip";
  struct Case {
    const char* what;
    const char* path;
    std::optional<fakeapi::Fault> fault;
    qint64 maxBytes;
    QString error;  // empty: the download succeeds
  };
  const QString tooLarge = QStringLiteral("安装包过大（超过 100000 字节）");
  const Case cases[] = {
      {"an endless 500 answer", "/pkg/broken.zip", endless500, vorlenta::update::kMaxPackageBytes,
       QStringLiteral("HTTP 500")},
      {"a 200 that announces more than the limit", "/pkg/big.zip", std::nullopt, 100'000, tooLarge},
      {"an endless 200 body", "/pkg/endless.zip", endless200, 100'000, tooLarge},
      {"a 200 cut off mid-body", "/pkg/big.zip", cut, big.size(), QStringLiteral("Connection closed")},
      {"a 200 at the limit", "/pkg/big.zip", std::nullopt, big.size(), QString()},
  };
  // The connection's buffers on both sides hold a few MB; taking the body in would be
  // hundreds.
  constexpr qint64 kMostSent = 16 << 20;
  const QString target = box.outside + "/download.zip";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pkg.server.clearFaults();
    if (c.fault) pkg.server.setFault("GET", c.path, *c.fault);
    const qint64 sentBefore = pkg.server.bytesSent();
    updater::DownloadLimits limits;
    limits.maxBytes = c.maxBytes;
    limits.timeLimitMs = 30'000;  // only ends a hung test
    const QString error = updater::downloadFile(pkg.base + c.path, target, {}, limits);
    EXPECT_EQ(error, c.error);
    if (c.error.isEmpty()) {
      QFile f(target);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), big);
    } else {
      EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_LT(pkg.server.bytesSent() - sentBefore, kMostSent);
  }
}

// The public configuration is read like any answer of the API: within its bound, however
// much the server sends; an answer past the bound names no package and is not taken in.
TEST(UpdaterRepair, ConfigurationAnswerIsReadWithinTheApiBound) {
  updtest::Sandbox box;
  PackageServer pkg;
  ASSERT_NO_FATAL_FAILURE(pkg.start(box, "1.0.2"));
  const ScopedEnv env(pkg.caEnv());
  const QByteArray config = QStringLiteral(R"({"data":{"update":{"url":"%1","sha256":"%2"}}})")
                                .arg(pkg.url, pkg.sha)
                                .toUtf8();
  fakeapi::Fault plain;
  plain.status = 200;
  plain.body = config;
  fakeapi::Fault padded = plain;
  padded.body = config + QByteArray(200'000, ' ');
  fakeapi::Fault endless;
  endless.status = 200;
  endless.endlessChunked = true;
  endless.endlessPrefix = config.left(config.size() - 1);
  endless.body = QByteArray(64 * 1024, ' ');
  struct Case {
    const char* what;
    fakeapi::Fault fault;
    qint64 maxBytes;
    bool named;  // the answer names the package
  };
  const Case cases[] = {
      {"an answer within the bound", plain, 100'000, true},
      {"an answer that announces more than the bound", padded, 100'000, false},
      {"an answer without end", endless, 100'000, false},
      {"the same endless answer within the API client's bound", endless, vorlenta::net::kMaxApiAnswerBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pkg.server.clearFaults();
    pkg.server.setFault("GET", "/api/v1/config/public*", c.fault);
    const qint64 sentBefore = pkg.server.bytesSent();
    const auto latest = updater::fetchLatestFromApi({c.maxBytes, 60'000});  // the time only ends a hung test
    EXPECT_EQ(latest.url, c.named ? pkg.url : QString());
    EXPECT_EQ(latest.sha256, c.named ? pkg.sha : QString());
    // Beyond the bound only what the connection's buffers hold on both sides.
    EXPECT_LT(pkg.server.bytesSent() - sentBefore, c.maxBytes + (16 << 20));
  }
}

TEST(UpdaterUninstall, RemovesExactlyItsFiles) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1");
  box.fillDataRoot();
  const auto dataBefore = manifestOf(box.dataRoot);
  writeText(box.configHome + "/vorlenta/install.ini", "[General]\nInstallDir=" + box.installDir.toUtf8() + "\n");
  writeText(box.configHome + "/vorlenta/userkey", "key");
  writeText(box.configHome + "/autostart/vorlenta.desktop", "[Desktop Entry]\n");
  writeText(box.configHome + "/autostart/other.desktop", "[Desktop Entry]\n");
  writeText(box.dataHome + "/applications/vorlenta.desktop", "[Desktop Entry]\n");
  writeText(box.dataHome + "/applications/other.desktop", "[Desktop Entry]\n");
  // The updater's own rollback copy (named in its record) goes with the installation; a
  // folder of the user's named like one stays.
  writeText(box.installDir + ".old-100/vorlenta", "old host");
  writeText(box.installDir + ".rollback.json", R"({"old":[")" + box.installDir.toUtf8() + R"(.old-100"]})");
  writeText(box.installDir + ".old-200/mine.txt", "mine");
  box.startInstalledHost();

  const auto r = box.run({"--uninstall", "--silent"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("已卸载")));
  EXPECT_FALSE(QFileInfo::exists(box.installDir));
  EXPECT_FALSE(QFileInfo::exists(box.installDir + ".old-100"));
  EXPECT_FALSE(QFileInfo::exists(box.installDir + ".rollback.json"));
  EXPECT_TRUE(QFileInfo::exists(box.installDir + ".old-200/mine.txt"));
  EXPECT_TRUE(box.runningHosts().isEmpty());
  for (const char* gone : {"/vorlenta/install.ini", "/autostart/vorlenta.desktop"})
    EXPECT_FALSE(QFileInfo::exists(box.configHome + gone)) << gone;
  EXPECT_FALSE(QFileInfo::exists(box.dataHome + "/applications/vorlenta.desktop"));
  for (const char* kept : {"/vorlenta/userkey", "/autostart/other.desktop"})
    EXPECT_TRUE(QFileInfo::exists(box.configHome + kept)) << kept;
  EXPECT_TRUE(QFileInfo::exists(box.dataHome + "/applications/other.desktop"));
  EXPECT_EQ(manifestOf(box.dataRoot), dataBefore);

  const auto again = box.run({"--uninstall", "--silent"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(again.out.contains(QStringLiteral("已卸载")));
}

// A host of the installation that starts while the uninstall waits for the first one to
// end is ended too, before the folder goes.
TEST(UpdaterUninstall, AHostStartedDuringTheWaitIsEndedToo) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1", "saving");
  qputenv("VRLNT_FAKE_HOST_SAVE_MS", "9000");
  const pid_t first = box.startInstalledHost();
  ASSERT_NE(first, 0);
  updtest::LateHost late(box, QStringLiteral("event quitting %1").arg(first));
  QProcessEnvironment hooks;
  hooks.insert("VRLNT_UPDATER_TEST_STOP_STALL_MS", "1000");
  hooks.insert("VRLNT_UPDATER_TEST_STOP_CAP_MS", "20000");
  const auto r = box.run({"--uninstall", "--silent", "--install-to=" + box.installDir}, hooks);
  qunsetenv("VRLNT_FAKE_HOST_SAVE_MS");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_NE(late.pid(), 0) << "the second host was never started";
  const QStringList events = box.hostLogLines();
  EXPECT_TRUE(events.contains(QStringLiteral("event saved %1").arg(first))) << events.join('|').toStdString();
  EXPECT_FALSE(updtest::processAlive(late.pid()));
  EXPECT_TRUE(box.runningHosts().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(box.installDir));
}

TEST(UpdaterUninstall, RefusesAFolderThatIsNoInstallation) {
  updtest::Sandbox box;
  const QString foreign = box.root() + "/documents";
  writeText(foreign + "/thesis.txt", "mine");
  const auto r = box.run({"--uninstall", "--silent", "--install-to=" + foreign});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(QFileInfo::exists(foreign + "/thesis.txt"));
}

}  // namespace
