// The package download: resume with a byte range, verification before "ready",
// clean-up of bad parts, and the failure texts.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "app/core/update/update_downloader.h"
#include "support/file_modes.h"
#include "update_test_env.h"

namespace {

using app::update::DownloadProgress;
using app::update::DownloadResult;
using app::update::UpdateDownloader;
using updatetest::await;
using updatetest::goodEntries;

// Runs UpdateDownloader against a test server that can cut, stall, delay or never end a response.
// A run is judged by its error text, the files on disk, the progress reports and the requests in
// the server's journal. Bytes go into pkg.zip.part, and pkg.zip appears once they are verified. A
// part left by a cut, a stall or a cancel is kept, and the next run asks for the rest with a Range
// header; one that cannot become the package is deleted. The tests at the end need no server: they
// cover size arithmetic, progress texts and the removal of old version folders.
class DownloaderTest : public updatetest::HttpsFixture {
 protected:
  void SetUp() override {
    HttpsFixture::SetUp();
    // The package has to be larger than the cut, pause and file-size points used below, up to
    // 150'000 bytes, and smaller than the 2 MiB cap; otherwise those cases would not reach their
    // fault. The 300 KiB of noise provides for that.
    pkg = updatetest::zipBytes(tmp.path(), goodEntries(QStringLiteral("1.0.2"), updatetest::noise(300 * 1024)));
    server.putPackage(QStringLiteral("/pkg/1.0.2.zip"), pkg);
    info = entry(QStringLiteral("1.0.2"), QStringLiteral("/pkg/1.0.2.zip"), pkg);
  }

  // Clears the reports first, so front() and back() belong to this run. info is read at the call,
  // so a test may change the url, version or hash between runs.
  DownloadResult run(UpdateDownloader& d) {
    progress.clear();
    return await(d.download(info, [this](const DownloadProgress& p) { progress.push_back(p); }));
  }
  // Tied to the folder of 1.0.2, whatever info.version holds at the moment.
  QString part() const { return versionFolder(QStringLiteral("1.0.2")) + QStringLiteral("/pkg.zip.part"); }
  QString zip() const { return versionFolder(QStringLiteral("1.0.2")) + QStringLiteral("/pkg.zip"); }
  // Entries stand in order of arrival, so index 1 is the second attempt.
  QList<fakeapi::JournalEntry> gets() const { return server.requests(QStringLiteral("GET"), QStringLiteral("/pkg/*")); }

  QByteArray pkg;
  app::update::UpdateInfo info;
  std::vector<DownloadProgress> progress;
};

TEST_F(DownloaderTest, DownloadsVerifiesAndNamesThePackage) {
  UpdateDownloader d(downloaderOptions());
  const DownloadResult r = run(d);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.file, zip());
  EXPECT_EQ(updatetest::readAll(zip()), pkg);
  EXPECT_FALSE(QFileInfo::exists(part()));
  ASSERT_FALSE(progress.empty());
  // The first report comes at 0 bytes with the total already known. The extra parentheses keep the
  // macro from splitting the braces at the comma.
  EXPECT_EQ(progress.front(), (DownloadProgress{0, pkg.size()}));
  EXPECT_EQ(progress.back(), (DownloadProgress{pkg.size(), pkg.size()}));
  ASSERT_EQ(gets().size(), 1);
  EXPECT_FALSE(gets()[0].hasHeader("Range"));
  // With identity the body is the zip byte for byte. A compressed transfer would break the match
  // between byte counts, ranges and the size on disk.
  EXPECT_EQ(gets()[0].header("Accept-Encoding"), QByteArray("identity"));

  // A verified package already there: no request at all.
  server.clearJournal();
  const DownloadResult again = run(d);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(gets().size(), 0);
}

TEST_F(DownloaderTest, InterruptedDownloadResumesWithRange) {
  fakeapi::Fault cut;
  cut.cutAfterBytes = 100'000;
  // The fault applies once, so the second attempt gets through.
  cut.times = 1;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/pkg/1.0.2.zip"), cut);
  UpdateDownloader d(downloaderOptions());
  const DownloadResult first = run(d);
  ASSERT_FALSE(first.ok);
  // A lost connection can show up as a network error or as a body that ended early, so both texts
  // are accepted.
  EXPECT_TRUE(first.error == QStringLiteral("网络连接失败") || first.error.startsWith(QStringLiteral("下载不完整")))
      << first.error.toStdString();
  EXPECT_EQ(QFileInfo(part()).size(), 100'000);
  EXPECT_FALSE(QFileInfo::exists(zip()));

  const DownloadResult second = run(d);
  ASSERT_TRUE(second.ok) << second.error.toStdString();
  EXPECT_EQ(updatetest::readAll(zip()), pkg);
  const auto journal = gets();
  ASSERT_EQ(journal.size(), 2);
  // The part holds bytes 0 to 99'999, so the next one wanted is 100'000. The range is left open at
  // its end.
  EXPECT_EQ(journal[1].header("Range"), QByteArray("bytes=100000-"));
  EXPECT_EQ(journal[1].status, 206);
  // Progress counts the bytes already on disk, and the total is that of the whole package, not of
  // the remainder.
  EXPECT_EQ(progress.front(), (DownloadProgress{100'000, pkg.size()}));
}

TEST_F(DownloaderTest, StallTimesOutAndKeepsThePart) {
  fakeapi::Fault stall;
  stall.pauseAfterBytes = 50'000;
  stall.pauseMs = 6000;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/pkg/1.0.2.zip"), stall);
  auto o = downloaderOptions();
  // Well below the 6 seconds the server pauses, so the timeout is what ends the wait.
  o.chunkTimeoutMs = 1500;
  UpdateDownloader d(o);
  const DownloadResult r = run(d);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, QStringLiteral("网络超时"));
  EXPECT_EQ(QFileInfo(part()).size(), 50'000);

  fakeapi::Fault late;
  late.delayBeforeHeadersMs = 6000;
  // The stall has to go first, since the second half tests a delay before the headers instead of
  // one within the body.
  server.clearFaults();
  server.setFault(QStringLiteral("GET"), QStringLiteral("/pkg/1.0.2.zip"), late);
  o.headersTimeoutMs = 1500;
  UpdateDownloader d2(o);
  EXPECT_EQ(run(d2).error, QStringLiteral("网络超时"));
  // No new byte arrived, and the part of the first run is neither cut nor dropped.
  EXPECT_EQ(QFileInfo(part()).size(), 50'000);
}

TEST_F(DownloaderTest, BadPackagesAreNeverReadyAndTheirPartIsDeleted) {
  struct Case {
    const char* what;
    // The server sends served, while the announced hash is taken from declared. In the first two
    // rows they differ; in the others the hash is right and the contents have to be refused.
    QByteArray served;
    QByteArray declared;
  };
  const QByteArray noHost = updatetest::zipBytes(tmp.path(), {{"version.txt", "pkg_format=1\n1.0.2\n"}, {"x", "y"}});
  const QByteArray slip = [&] {
    auto e = goodEntries(QStringLiteral("1.0.2"));
    e.push_back({"../../outside", "x"});
    return updatetest::zipBytes(tmp.path(), e);
  }();
  const QByteArray link = [&] {
    auto e = goodEntries(QStringLiteral("1.0.2"));
    e.push_back({"data/link", "/etc/passwd", false, true});
    return updatetest::zipBytes(tmp.path(), e);
  }();
  const Case cases[] = {
      {"wrong hash", pkg, pkg + "x"},
      {"bytes changed in transit", QByteArray(pkg).replace(0, 4, "ABCD"), pkg},
      {"no host, hash right", noHost, noHost},
      {"zip-slip entry, hash right", slip, slip},
      {"symlink entry, hash right", link, link},
  };
  for (const Case& c : cases) {
    // Each row starts with no part and no package, so nothing left by the row before can be
    // resumed or reused.
    QDir(versionFolder(QStringLiteral("1.0.2"))).removeRecursively();
    server.putPackage(QStringLiteral("/pkg/1.0.2.zip"), c.served);
    info.sha256 = updatetest::sha256Hex(c.declared);
    UpdateDownloader d(downloaderOptions());
    const DownloadResult r = run(d);
    EXPECT_FALSE(r.ok) << c.what;
    // One text covers hash and content failures alike.
    EXPECT_EQ(r.error, QStringLiteral("校验失败")) << c.what;
    // Were the part kept, the next run would resume from bytes already known to be wrong.
    EXPECT_FALSE(QFileInfo::exists(part())) << c.what;
    EXPECT_FALSE(QFileInfo::exists(zip())) << c.what;
  }
}

TEST_F(DownloaderTest, ServerIgnoringRangeRewritesThePart) {
  updatetest::writeAll(part(), QByteArray(1000, 'g'));  // not the package's first bytes
  server.setPackageOptions(QStringLiteral("/pkg/1.0.2.zip"), {.ignoreRange = true});
  UpdateDownloader d(downloaderOptions());
  const DownloadResult r = run(d);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(updatetest::readAll(zip()), pkg);
  EXPECT_EQ(gets()[0].header("Range"), QByteArray("bytes=1000-"));
  // Status 200 means the body is the whole package. Appending it to the 1000 old bytes would give
  // a file 1000 bytes too long, so the part is written from the start and progress begins at 0
  // again.
  EXPECT_EQ(gets()[0].status, 200);
  EXPECT_EQ(progress.front(), (DownloadProgress{0, pkg.size()}));
}

TEST_F(DownloaderTest, CompletePartAnswered416IsDeleted) {
  // The part already has the full size, so the range asked for begins one past the last byte and
  // the server has nothing to send. Such a part is not taken for finished: the attempt fails and
  // deletes it.
  updatetest::writeAll(part(), pkg);
  UpdateDownloader d(downloaderOptions());
  const DownloadResult r = run(d);
  EXPECT_EQ(r.error, QStringLiteral("分片越界，需重下"));
  EXPECT_FALSE(QFileInfo::exists(part()));
  EXPECT_TRUE(run(d).ok);  // the next attempt starts from zero
  EXPECT_FALSE(gets().back().hasHeader("Range"));
}

TEST_F(DownloaderTest, RefusalsBeforeAnyRequest) {
  struct Case {
    const char* what;
    QString url;
    QString version;
    qint64 freeBytes;
    const char* error;
  };
  const QString good = server.baseUrl() + QStringLiteral("/pkg/1.0.2.zip");
  // Each row spoils one value. The free space of 1 << 40 bytes rules out the disk as the cause in
  // the first four rows, and 209'715'199 is one byte less than 200 MiB. The version ".." would
  // lead from the updates folder back to the data root.
  const Case cases[] = {
      {"blank url", QStringLiteral("  "), QStringLiteral("1.0.2"), qint64(1) << 40, "下载地址为空"},
      {"http url", QStringLiteral("http://127.0.0.1:1/pkg.zip"), QStringLiteral("1.0.2"), qint64(1) << 40, "下载失败"},
      {"blank version", good, QStringLiteral(" "), qint64(1) << 40, "无法创建下载目录"},
      {"dots only", good, QStringLiteral(".."), qint64(1) << 40, "无法创建下载目录"},
      {"disk one byte short", good, QStringLiteral("1.0.2"), 209'715'199, "磁盘空间不足"},
  };
  for (const Case& c : cases) {
    auto o = downloaderOptions();
    // Copies the number into the lambda, so the options do not depend on the loop variable.
    o.freeSpace = [free = c.freeBytes](const QString&) { return std::optional<qint64>(free); };
    UpdateDownloader d(o);
    info.url = c.url;
    info.version = c.version;
    EXPECT_EQ(run(d).error, QString::fromUtf8(c.error)) << c.what;
  }
  EXPECT_EQ(gets().size(), 0);
  // The version ".." never names the data root itself.
  EXPECT_FALSE(QFileInfo::exists(dataRoot + QStringLiteral("/pkg.zip.part")));

  // Exactly 200 MiB free is enough.
  auto o = downloaderOptions();
  o.freeSpace = [](const QString&) { return std::optional<qint64>(209'715'200); };
  UpdateDownloader d(o);
  // The rows above overwrote the url and the version, so both are set back before the run that has
  // to succeed.
  info.url = good;
  info.version = QStringLiteral("1.0.2");
  EXPECT_TRUE(run(d).ok);
}

TEST_F(DownloaderTest, StatusesAndWriteFailures) {
  info.url = server.baseUrl() + QStringLiteral("/pkg/none.zip");
  UpdateDownloader d(downloaderOptions());
  EXPECT_EQ(run(d).error, QStringLiteral("HTTP 404"));

  // The part cannot be written (a folder stands in its place).
  info.url = server.baseUrl() + QStringLiteral("/pkg/1.0.2.zip");
  // A folder under the part's name makes opening it for writing fail even for root, which a change
  // of file mode would not.
  QDir().mkpath(part());
  EXPECT_EQ(run(d).error, QStringLiteral("无法写入下载文件"));
  QDir(part()).removeRecursively();
}

// A part that can never become the package goes, so it cannot keep the disk full: a
// body beyond the announced size (or beyond the cap when none is announced), an
// announced size above the cap, a part that can no longer be written (the file system
// is full), and a part left over larger than any package.
TEST_F(DownloaderTest, PartsThatCannotBecomeThePackageAreDeleted) {
  // Larger than the test package, so in the rows using it the announced size passes and the
  // failure has another cause.
  constexpr qint64 kCap = 2 * 1024 * 1024;
  struct Case {
    const char* what;
    qint64 partBefore;     // bytes of an old part on disk (-1: none)
    bool endless;          // the body never ends
    qint64 cap;            // the downloader's package cap
    qint64 fileSizeLimit;  // the largest file the process may write (-1: no limit)
    const char* error;     // empty: the download succeeds
    qint64 mostReceived;   // the most bytes any progress report may show
  };
  const qint64 size = pkg.size();
  // The cap of size - 1 is one byte too small, so the announced size alone causes the refusal, and
  // not even the 100'000 bytes on disk may be reported. An endless body is stopped at the
  // announced size if there is one, else at the cap. The part of kCap + 1 bytes is dropped rather
  // than resumed, so that download succeeds from zero.
  const Case cases[] = {
      {"endless body, no size announced", -1, true, kCap, -1, "下载失败", kCap},
      {"endless body after the announced size", 100'000, true, kCap, -1, "下载失败", size},
      {"announced size above the cap", 100'000, false, size - 1, -1, "下载失败", 0},
      {"file system full", -1, false, kCap, 150'000, "无法写入下载文件", size},
      {"left-over part beyond the cap", kCap + 1, false, kCap, -1, "", size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(part());
    QFile::remove(zip());
    server.clearFaults();
    server.clearJournal();
    // The old part holds the package's real first bytes, so resuming from it would be valid. For
    // kCap + 1 bytes the package is too short, and the rest is filled with x.
    if (c.partBefore >= 0) updatetest::writeAll(part(), pkg.left(c.partBefore).leftJustified(c.partBefore, 'x'));
    if (c.endless) {
      fakeapi::Fault endless;
      endless.endlessChunked = true;
      server.setFault(QStringLiteral("GET"), QStringLiteral("/pkg/1.0.2.zip"), endless);
    }
    auto o = downloaderOptions();
    o.maxPackageBytes = c.cap;
    UpdateDownloader d(o);
    DownloadResult r;
    {
      // The block confines the limit to the download, away from the files the test itself writes
      // and reads.
      updatetest::FileSizeLimit limit(c.fileSizeLimit);
      r = run(d);
    }
    if (*c.error == 0) {
      ASSERT_TRUE(r.ok) << r.error.toStdString();
      EXPECT_EQ(updatetest::readAll(zip()), pkg);
      // One request without a Range header shows that the oversized part was gone before anything
      // was asked for.
      ASSERT_EQ(gets().size(), 1);
      EXPECT_FALSE(gets()[0].hasHeader("Range"));
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, QString::fromUtf8(c.error));
      EXPECT_FALSE(QFileInfo::exists(zip()));
    }
    // Holds for both outcomes: after a success the bytes are in pkg.zip, after a failure they are
    // deleted.
    EXPECT_FALSE(QFileInfo::exists(part()));
    // Looks at each report and not just the last, so a run that went past its limit before failing
    // is caught.
    for (const DownloadProgress& p : progress) EXPECT_LE(p.received, c.mostReceived);
  }
}

TEST_F(DownloaderTest, CancelKeepsThePart) {
  fakeapi::Fault stall;
  stall.pauseAfterBytes = 60'000;
  stall.pauseMs = 3000;
  server.setFault(QStringLiteral("GET"), QStringLiteral("/pkg/1.0.2.zip"), stall);
  UpdateDownloader d(downloaderOptions());
  // Cancels from inside the progress callback, while the download is running. The server pauses at
  // the same 60'000 bytes, so the size of the part is exact.
  auto f = d.download(info, [&d](const DownloadProgress& p) {
    if (p.received >= 60'000) d.cancel();
  });
  const DownloadResult r = await(f);
  EXPECT_FALSE(r.ok);
  // Still set after the download has ended, so a caller can tell a cancel from a failure.
  EXPECT_TRUE(d.cancelled());
  EXPECT_EQ(QFileInfo(part()).size(), 60'000);
}

TEST(DownloadTotals, Table) {
  struct Case {
    const char* range;
    const char* length;
    qint64 offset;
    int status;
    qint64 total;
  };
  // The number after the slash is the total; with * there it is offset plus length, 1000 + 4000 =
  // 5000. Status 200 brings the whole file, so the offset is not added and the total stays 4000. A
  // missing or unreadable length gives 0, which stands for unknown. Blanks around the number are
  // tolerated.
  const Case cases[] = {
      {"bytes 1000-4999/5000", "4000", 1000, 206, 5000},
      {"bytes 1000-4999/*", "4000", 1000, 206, 5000},
      {"", "4000", 0, 200, 4000},
      {"", "4000", 1000, 200, 4000},
      {"", "", 0, 200, 0},
      {"bytes */0", "x", 0, 206, 0},
      {"bytes 0-9/ 10 ", "", 0, 206, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UpdateDownloader::totalBytesFrom(c.range, c.length, c.offset, c.status), c.total) << c.range;

  // 1'572'864 is 1.5 times 1024 times 1024, so MB counts in steps of 1024. With a total of 0 the
  // text shows the received part alone and there is no fraction.
  EXPECT_EQ((DownloadProgress{1'572'864, 0}).text(), QStringLiteral("1.5 MB"));
  EXPECT_FALSE((DownloadProgress{10, 0}).fraction());
  EXPECT_EQ((DownloadProgress{1'572'864, 3'145'728}).text(), QStringLiteral("1.5 MB / 3.0 MB"));
  // 7 of 5 would be 1.4; the fraction is capped at 1.
  EXPECT_DOUBLE_EQ(*(DownloadProgress{7, 5}).fraction(), 1.0);
}

TEST(StaleVersions, OnlyOldDottedVersionsGo) {
  // Names that are not plain dotted numbers, such as tmp and 1.0.3-beta, are left alone, and so is
  // the current version given last.
  EXPECT_EQ(UpdateDownloader::pickStaleVersionDirs({QStringLiteral("1.0.2"), QStringLiteral("1.0.1"),
                                                    QStringLiteral("tmp"), QStringLiteral("1.0.3-beta")},
                                                   std::nullopt, QStringLiteral("1.0.2")),
            QStringList{QStringLiteral("1.0.1")});
  // The second argument names a version to keep besides the current one, so 1.0.1 stays although
  // it is older.
  EXPECT_TRUE(UpdateDownloader::pickStaleVersionDirs({QStringLiteral("1.0.1"), QStringLiteral("1.0.2")},
                                                     QStringLiteral("1.0.1"), QStringLiteral("1.0.2"))
                  .isEmpty());

  QTemporaryDir tmp;
  for (const char* n : {"1.0.1", "1.0.2", "tmp", "1.0.3-beta", "0.9"})
    QDir().mkpath(tmp.filePath(QStringLiteral("updates/") + QString::fromUtf8(n)));
  app::update::DownloaderOptions o;
  o.dataRoot = tmp.path();
  UpdateDownloader d(o);
  // The version to keep is taken from the package path, whose file need not exist. 0.9 is spared
  // although it is the oldest, so 1.0.1 alone goes and the count is 1.
  EXPECT_EQ(d.cleanupStaleVersions(tmp.filePath(QStringLiteral("updates/0.9/pkg.zip")), QStringLiteral("1.0.2")), 1);
  QStringList left = QDir(tmp.filePath(QStringLiteral("updates"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  left.sort();
  EXPECT_EQ(left, (QStringList{QStringLiteral("0.9"), QStringLiteral("1.0.2"), QStringLiteral("1.0.3-beta"),
                               QStringLiteral("tmp")}));
  // The blank and the slash each become an underscore, so a version text cannot add a folder
  // level.
  EXPECT_EQ(UpdateDownloader::folderNameOf(QStringLiteral("1.0.2 beta/x")), QStringLiteral("1.0.2_beta_x"));
}

// A link in the updates folder named like an old version goes itself; the folder it
// points to keeps every file.
TEST(StaleVersions, ALinkNamedLikeAVersionIsRemovedNeverFollowed) {
  QTemporaryDir tmp;
  const QString updates = tmp.filePath(QStringLiteral("updates"));
  ASSERT_TRUE(QDir().mkpath(updates + QStringLiteral("/1.0.2")));
  const QString mine = tmp.filePath(QStringLiteral("mine"));
  ASSERT_TRUE(QDir().mkpath(mine + QStringLiteral("/inner")));
  // Files at two depths, so a removal that went through the link would show at either.
  updatetest::writeAll(mine + QStringLiteral("/keep.txt"), "keep");
  updatetest::writeAll(mine + QStringLiteral("/inner/deep.txt"), "deep");
  // 1.0.1 is older than the current 1.0.2, so by its name the link is due for removal.
  ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(updates + "/1.0.1").constData()), 0);
  app::update::DownloaderOptions o;
  o.dataRoot = tmp.path();
  UpdateDownloader d(o);
  d.cleanupStaleVersions(QString(), QStringLiteral("1.0.2"));
  // isSymLink looks at the name itself and does not follow it to the folder.
  EXPECT_FALSE(QFileInfo(updates + QStringLiteral("/1.0.1")).isSymLink()) << "the link goes";
  EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/keep.txt")));
  EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/inner/deep.txt")));
  EXPECT_TRUE(QFileInfo::exists(updates + QStringLiteral("/1.0.2")));
}

// An "updates" folder that is there but cannot be looked at or read removes nothing and
// says why; one that is missing, or is no folder, is quietly left alone. An "updates"
// that is a link is no folder of ours: refused with a line, whatever it points to, and
// the version folders in its target stay.
TEST(StaleVersions, AnUpdatesFolderThatCannotBeReadRemovesNothingAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(const QString& root, const QString& updates)> arrange;
    mode_t rootMode;
    const char* call;  // the failing call in the line, empty: no line ("link": the link's line)
    int error;
  };
  // Puts in a folder that would be removed if updates could be read, so a count of 0 says
  // something.
  const auto oldVersion = [](const QString&, const QString& updates) {
    ASSERT_TRUE(QDir().mkpath(updates + QStringLiteral("/1.0.1")));
  };
  // The target is relative and is resolved from the data root: "updates" there is the link itself,
  // and "gone" is a name that does not exist.
  const auto link = [](const char* target) {
    return [target](const QString&, const QString& updates) {
      ASSERT_EQ(::symlink(target, QFile::encodeName(updates).constData()), 0);
    };
  };
  const Case cases[] = {
      {"folder that cannot be read",
       [&](const QString& r, const QString& u) {
         oldVersion(r, u);
         // Mode 0300 allows search but not reading, so the folder can be looked at with lstat and
         // the failure comes from opendir.
         ASSERT_EQ(::chmod(QFile::encodeName(u).constData(), 0300), 0);
       },
       0700, "opendir", EACCES},
      {"data root that cannot be searched", oldVersion, 0600, "lstat", EACCES},
      {"link to itself", link("updates"), 0700, "link", 0},
      {"no folder", [](const QString&, const QString&) {}, 0700, "", 0},
      {"a file", [](const QString&, const QString& u) { updatetest::writeAll(u, "x"); }, 0700, "", 0},
      {"link to nothing", link("gone"), 0700, "link", 0},
      {"link to a folder of old versions",
       [](const QString& r, const QString& u) {
         for (const char* v : {"0.6.0", "0.0.1"})
           ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/elsewhere/") + QLatin1String(v)));
         ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(u).constData()), 0);
       },
       0700, "link", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir tmp;
    const QString updates = tmp.filePath(QStringLiteral("updates"));
    c.arrange(tmp.path(), updates);
    // Set after arrange, which still has to create things in the root. Mode 0600 lacks the search
    // bit, so lstat on updates already fails.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), c.rootMode), 0);
    app::update::DownloaderOptions o;
    o.dataRoot = tmp.path();
    UpdateDownloader d(o);
    updatetest::StdoutCapture out;
    // Starts at -1, so a count that was never set cannot pass for 0.
    int removed = -1;
    {
      // Root ignores permission bits, so the EACCES rows need this guard to be active; without it
      // a run as root would read the folder and remove 1.0.1. The block limits it to the one call.
      testutil::ModesBindRoot modes;
      ASSERT_TRUE(modes.active());
      removed = d.cleanupStaleVersions(QString(), QStringLiteral("1.0.2"));
    }
    const QString printed = out.text();
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0700);
    ::chmod(QFile::encodeName(updates).constData(), 0700);
    // The modes are back by now, so the folders can be looked at here and deleted along with tmp.
    EXPECT_EQ(removed, 0);
    // Three outcomes: the line for a link, a line with the failing call, the path and the system's
    // error text, or nothing at all. strerror supplies the text, so the match does not depend on
    // its wording.
    const QString expected =
        QLatin1String(c.call) == QLatin1String("link")
            ? QStringLiteral("[update] 清理过期版本目录异常：%1 是链接，不是本程序的目录，不清理\n").arg(updates)
        : *c.call ? QStringLiteral("[update] 清理过期版本目录异常：%1 %2: %3\n")
                        .arg(QLatin1String(c.call), updates, QString::fromLocal8Bit(std::strerror(c.error)))
                  : QString();
    EXPECT_EQ(printed, expected);
    for (const char* v : {"0.6.0", "0.0.1"}) {
      const QString target = tmp.filePath(QStringLiteral("elsewhere/") + QLatin1String(v));
      // Just the last row makes elsewhere; the others skip this check.
      if (QFileInfo(tmp.filePath(QStringLiteral("elsewhere"))).exists())
        EXPECT_TRUE(QFileInfo(target).isDir()) << "kept in the link's target: " << v;
    }
    // isDir follows links, so the second test is needed to pass over the link to a real folder.
    // That leaves the two rows made by oldVersion.
    if (QFileInfo(updates).isDir() && !QFileInfo(updates).isSymLink())
      EXPECT_TRUE(QFileInfo::exists(updates + QStringLiteral("/1.0.1"))) << "nothing removed";
  }
}

}  // namespace
