// The update mode on real folders: the swap, the refused packages, the rollback when the
// new host does not run, and a kill of the updater at each step of the install.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>

#include "tools/updater/host_process.h"
#include "tools/updater/install.h"
#include "updater_test_env.h"

namespace {

using updtest::Entry;
using updtest::expectedManifest;
using updtest::manifestOf;
using updtest::packageEntries;

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    updtest::installTree(box.installDir, "1.0.1");
    box.fillDataRoot();
    dataBefore = manifestOf(box.dataRoot);
  }
  QStringList args(const QString& pkg, const QString& sha) const {
    return {"--update", "--silent", "--zip=" + pkg, "--sha256=" + sha, "--install-to=" + box.installDir};
  }
  updtest::Sandbox box;
  updtest::Manifest dataBefore;
};

TEST_F(UpdateInstall, ReplacesTheInstallationAndRestartsTheHost) {
  const pid_t oldHost = box.startInstalledHost();
  ASSERT_EQ(box.runningHosts("1.0.1"), QList<pid_t>{oldHost});
  // A program of the same name elsewhere is not this installation's host.
  updtest::installTree(box.outside + "/decoy", "0.0.9");
  QString spawnError;
  const pid_t decoy = updater::startDetached(box.outside + "/decoy/vorlenta", box.outside, &spawnError);
  ASSERT_GT(decoy, 0) << spawnError.toStdString();
  // The package in the app's download cache, beside a file that must stay.
  const QString cacheDir = box.dataRoot + "/updates/1.0.2";
  QDir().mkpath(cacheDir);
  QFile keep(box.dataRoot + "/updates/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  QString sha;
  const QString pkg = box.makePackage(cacheDir + "/pkg.zip", packageEntries("1.0.2"), &sha);

  const auto r = box.run(args(pkg, sha.toUpper()));
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
  EXPECT_TRUE(updtest::siblingsOf(box.installDir).isEmpty())
      << updtest::siblingsOf(box.installDir).join(',').toStdString();
  EXPECT_TRUE(box.runningHosts("1.0.1").isEmpty());
  EXPECT_EQ(box.settledHosts("1.0.2").size(), 1);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(box.installDir + "/vorlenta").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(QFileInfo::exists(pkg));
  EXPECT_FALSE(QFileInfo::exists(cacheDir));
  EXPECT_TRUE(QFileInfo::exists(box.dataRoot + "/updates/keep.txt"));
  EXPECT_TRUE(r.out.contains(QStringLiteral("🧹 已清理下载缓存")));
  EXPECT_TRUE(updtest::processAlive(decoy));
  ::kill(decoy, SIGKILL);
}

TEST_F(UpdateInstall, PackageOutsideTheCacheStays) {
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
  const auto r = box.run(args(pkg, sha));
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
  EXPECT_TRUE(QFileInfo::exists(pkg));
  EXPECT_EQ(manifestOf(box.dataRoot), dataBefore);
}

TEST_F(UpdateInstall, RefusedPackagesLeaveTheInstallationAndRestartTheOldHost) {
  auto with = [](std::vector<Entry> e, Entry extra) {
    e.push_back(std::move(extra));
    return e;
  };
  auto without = [](std::vector<Entry> e, const std::string& name) {
    std::erase_if(e, [&](const Entry& x) { return x.name == name; });
    return e;
  };
  auto replaced = [&](std::vector<Entry> e, Entry x) { return with(without(std::move(e), x.name), x); };
  const auto good = packageEntries("1.0.2");
  struct Case {
    const char* what;
    std::vector<Entry> entries;  // empty: `raw` is the package
    QByteArray raw;
    const char* errorPart;
  };
  QByteArray truncated;
  {
    const QString p = box.outside + "/whole.zip";
    updtest::writeZip(p, good);
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    truncated = f.readAll();
    truncated.truncate(truncated.size() / 2);
  }
  const std::vector<Case> cases = {
      {"no version.txt", without(good, "version.txt"), {}, "包内缺少 version.txt ✗（该包不完整或格式不符）"},
      {"wrong marker", replaced(good, {"version.txt", "pkg_format=2\nversion=1.0.2\n"}), {},
       "包格式不符（需要 pkg_format=1）✗ 请到官网下载完整安装包"},
      {"parent entry", with(good, {"../../evil", "x"}), {}, "zip 含非法路径：../../evil"},
      {"two dots inside a file name", with(good, {"data/notes..txt", "x"}), {}, "zip 含非法路径：data/notes..txt"},
      {"name starting with two dots", with(good, {"..foo", "x"}), {}, "zip 含非法路径：..foo"},
      {"absolute entry", with(good, {"/tmp/evil-updater-test", "x"}), {}, "zip 含非法路径：/tmp/evil-updater-test"},
      {"symlink entry", with(good, {"data/link", "/etc/passwd", false, true, 0777}), {}, "zip 含非法路径：data/link"},
      {"no host", without(good, "vorlenta"), {}, "vorlenta"},
      {"10 GB declared", {}, updtest::zipDeclaring10GB(), "包内容过大"},
      {"truncated", {}, truncated, "更新失败："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString pkg = box.outside + "/bad.zip";
    if (c.entries.empty()) {
      QFile f(pkg);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.raw);
    } else {
      updtest::writeZip(pkg, c.entries);
    }
    const auto r = box.run(args(pkg, updtest::fileSha256(pkg)));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("更新失败："))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.errorPart))) << r.err.toStdString();
    EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.1"));
    EXPECT_TRUE(updtest::siblingsOf(box.installDir).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(box.root() + "/evil"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/evil-updater-test"));
    // The app quit for the update: the installed version is started again.
    EXPECT_EQ(box.settledHosts("1.0.1").size(), 1);
    box.killHosts();
  }
  EXPECT_EQ(manifestOf(box.dataRoot), dataBefore);
}

TEST_F(UpdateInstall, WrongSha256IsRefusedBeforeAnythingChanges) {
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
  const QString wrong = QStringLiteral("DEADBEEF0123456789");
  const auto r = box.run(args(pkg, wrong));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.err, QStringLiteral("更新失败：sha256 不匹配（期望 DEADBEEF0123… 实际 %1…）\n").arg(sha.left(12)));
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.1"));

  const auto none = box.run({"--update", "--silent", "--zip=" + pkg, "--install-to=" + box.installDir});
  EXPECT_NE(none.exitCode, 0);
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.1"));
}

TEST_F(UpdateInstall, NewHostThatExitsAtOnceIsRolledBack) {
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2", "exit"), &sha);
  const auto r = box.run(args(pkg, sha));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("客户端启动失败，请到 "))) << r.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.1"));
  EXPECT_TRUE(updtest::siblingsOf(box.installDir).isEmpty());
  EXPECT_EQ(box.settledHosts("1.0.1").size(), 1);
  EXPECT_EQ(manifestOf(box.dataRoot), dataBefore);
}

// The lines "event <what> <pid>" the fake hosts wrote, and the start lines of `version`,
// in the order they were written.
QStringList hostEvents(const updtest::Sandbox& box) {
  QFile f(box.hostLog);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A host that is ended by force counts as gone once its whole process is: not once its
// program file no longer shows for it (that goes first, while the dying process still
// holds its port and socket), nor once its leader thread has ended while other threads
// run on. The fake host lets the same process live on for 2 s after SIGTERM, with its
// program replaced or with its main thread ended; the new version starts only after that.
TEST_F(UpdateInstall, ForcedEndWaitsForTheWholeProcess) {
  for (const char* mode : {"slowdeath", "leaderfirst"}) {
    SCOPED_TRACE(mode);
    updtest::installTree(box.installDir, "1.0.1", mode);
    const pid_t oldHost = box.startInstalledHost();
    ASSERT_EQ(box.runningHosts("1.0.1"), QList<pid_t>{oldHost});
    QString sha;
    const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
    const auto r = box.run(args(pkg, sha));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(box.settledHosts("1.0.2").size(), 1);
    const QStringList events = hostEvents(box);
    const qsizetype goneAt = events.indexOf(QStringLiteral("event gone %1").arg(oldHost));
    const qsizetype newAt = events.indexOf(QStringLiteral("1.0.2 %1").arg(box.settledHosts("1.0.2").value(0)));
    ASSERT_GE(goneAt, 0) << events.join('|').toStdString();
    EXPECT_LT(goneAt, newAt) << "the new version started while the old process lived: " << events.join('|').toStdString();
    box.killHosts();
    QFile::remove(box.hostLog);
  }
}

// A host of the installation that starts while the forced end waits for the first one
// is taken in at the next look: it gets SIGTERM and the rest of the wait, then SIGKILL,
// and no old host runs beside the new version.
TEST_F(UpdateInstall, AHostStartedDuringTheWaitIsEndedToo) {
  updtest::installTree(box.installDir, "1.0.1", "saving");
  qputenv("VRLNT_FAKE_HOST_SAVE_MS", "9000");
  const pid_t oldHost = box.startInstalledHost();
  ASSERT_EQ(box.runningHosts("1.0.1"), QList<pid_t>{oldHost});
  updtest::LateHost late(box, QStringLiteral("event quitting %1").arg(oldHost));
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
  QProcessEnvironment hooks;
  hooks.insert("VRLNT_UPDATER_TEST_STOP_STALL_MS", "1000");
  hooks.insert("VRLNT_UPDATER_TEST_STOP_CAP_MS", "20000");
  const auto r = box.run(args(pkg, sha), hooks);
  qunsetenv("VRLNT_FAKE_HOST_SAVE_MS");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_NE(late.pid(), 0) << "the second host was never started";
  const QStringList events = hostEvents(box);
  EXPECT_TRUE(events.contains(QStringLiteral("event saved %1").arg(oldHost))) << events.join('|').toStdString();
  EXPECT_FALSE(updtest::processAlive(late.pid())) << "an old host runs beside the new version";
  EXPECT_TRUE(box.runningHosts("1.0.1").isEmpty());
  EXPECT_EQ(box.settledHosts("1.0.2").size(), 1);
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
  box.killHosts();
}

// A host that is still saving when the wait for it ends is not cut off: while its quit
// goes on (it answers on its quit socket that it is quitting, and its count grows or it
// uses processor time, even a small share of a core) it gets time beyond the forced
// end's grace, up to the hard limit. A quit that makes no progress, or one that reaches
// the limit, is ended by force. Scaled: the grace is 6 s, the limit and the allowed stall
// come from the test switches.
TEST_F(UpdateInstall, ForcedEndGivesAQuitInProgressItsTimeUpToTheLimit) {
  struct Case {
    const char* what;
    const char* mode;
    const char* saveMs;  // after SIGTERM
    const char* capMs;
    const char* stallMs;
    bool saved;
  };
  const Case cases[] = {
      {"saving past the grace", "saving", "9000", "20000", "1000", true},
      {"saving past the hard limit", "saving", "30000", "9000", "1000", false},
      {"quit that makes no progress", "stalled", "9000", "20000", "1000", false},
      // Its count stays (its event loop is held by the save), and it gets about 4 % of a
      // core; the stall allowed is long enough for a few clock ticks of that.
      {"save starved of processor time", "starved", "9000", "20000", "3000", true},
      {"starved save past the hard limit", "starved", "30000", "9000", "3000", false},
      // Its socket closes when its save is done; its last exit steps still run to the end.
      {"last exit steps after the socket has gone", "closesfirst", "7000", "20000", "1000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    updtest::installTree(box.installDir, "1.0.1", c.mode);
    qputenv("VRLNT_FAKE_HOST_SAVE_MS", c.saveMs);
    const pid_t oldHost = box.startInstalledHost();
    qunsetenv("VRLNT_FAKE_HOST_SAVE_MS");
    ASSERT_EQ(box.runningHosts("1.0.1"), QList<pid_t>{oldHost});
    QString sha;
    const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
    QProcessEnvironment hooks;
    hooks.insert("VRLNT_UPDATER_TEST_STOP_STALL_MS", c.stallMs);
    hooks.insert("VRLNT_UPDATER_TEST_STOP_CAP_MS", c.capMs);
    const auto r = box.run(args(pkg, sha), hooks);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList events = hostEvents(box);
    EXPECT_TRUE(events.contains(QStringLiteral("event quitting %1").arg(oldHost))) << events.join('|').toStdString();
    EXPECT_EQ(events.contains(QStringLiteral("event saved %1").arg(oldHost)), c.saved)
        << events.join('|').toStdString() << r.out.toStdString();
    EXPECT_FALSE(updtest::processAlive(oldHost));
    EXPECT_EQ(box.settledHosts("1.0.2").size(), 1);
    EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
    box.killHosts();
    QFile::remove(box.hostLog);
  }
}

// The test switch for the start check of a new host shortens it at most: it can neither
// skip the check nor make it longer than an installed program's.
TEST(UpdaterTiming, StartCheckIsShortenedNeverSkipped) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 5000}, {"0", updater::kMinVerifyMs}, {"1", updater::kMinVerifyMs}, {"1000", 1000},
      {"2500", 2500},  {"600000", 5000},             {"-5", 5000},                 {"soon", 5000},
  };
  const QByteArray before = qgetenv("VRLNT_UPDATER_TEST_VERIFY_MS");
  for (const auto& [value, expected] : cases) {
    if (value)
      qputenv("VRLNT_UPDATER_TEST_VERIFY_MS", value);
    else
      qunsetenv("VRLNT_UPDATER_TEST_VERIFY_MS");
    EXPECT_EQ(updater::timingFromEnvironment().verifyMs, expected) << (value ? value : "(unset)");
  }
  if (before.isNull())
    qunsetenv("VRLNT_UPDATER_TEST_VERIFY_MS");
  else
    qputenv("VRLNT_UPDATER_TEST_VERIFY_MS", before);
}

// The grace period of the host can be shortened by a test, never taken away or made
// longer than an installed program's.
TEST(UpdaterTiming, HostGraceIsShortenedNeverSkipped) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 60000},     {"0", updater::kMinHostExitWaitMs}, {"1", updater::kMinHostExitWaitMs},
      {"3000", 3000},       {"15000", 15000},                   {"600000", 60000},
      {"-5", 60000},        {"soon", 60000},
  };
  const QByteArray before = qgetenv("VRLNT_UPDATER_TEST_HOST_WAIT_MS");
  for (const auto& [value, expected] : cases) {
    if (value)
      qputenv("VRLNT_UPDATER_TEST_HOST_WAIT_MS", value);
    else
      qunsetenv("VRLNT_UPDATER_TEST_HOST_WAIT_MS");
    EXPECT_EQ(updater::timingFromEnvironment().hostExitWaitMs, expected) << (value ? value : "(unset)");
  }
  if (before.isNull())
    qunsetenv("VRLNT_UPDATER_TEST_HOST_WAIT_MS");
  else
    qputenv("VRLNT_UPDATER_TEST_HOST_WAIT_MS", before);
}

// The limits of a forced end can be shortened by a test, never below the grace of
// SIGTERM or a minimal stall, nor made longer than an installed program's.
TEST(UpdaterTiming, ForcedEndLimitsAreShortenedNeverSkipped) {
  struct Case {
    const char* variable;
    int updater::StopTiming::*field;
    std::pair<const char*, int> values[4];
  };
  const Case cases[] = {
      {"VRLNT_UPDATER_TEST_STOP_STALL_MS", &updater::StopTiming::stallMs,
       {{nullptr, 10000}, {"0", updater::kMinStopStallMs}, {"1000", 1000}, {"600000", 10000}}},
      {"VRLNT_UPDATER_TEST_STOP_CAP_MS", &updater::StopTiming::capMs,
       {{nullptr, 120000}, {"0", updater::StopTiming::kGraceMs}, {"9000", 9000}, {"9999999", 120000}}},
  };
  for (const Case& c : cases) {
    const QByteArray before = qgetenv(c.variable);
    for (const auto& [value, expected] : c.values) {
      if (value)
        qputenv(c.variable, value);
      else
        qunsetenv(c.variable);
      EXPECT_EQ(updater::timingFromEnvironment().stop.*c.field, expected) << c.variable << "=" << (value ? value : "(unset)");
    }
    if (before.isNull())
      qunsetenv(c.variable);
    else
      qputenv(c.variable, before);
  }
}

// The marker is looked for anywhere in "version.txt", as plain text.
TEST(UpdaterPackageFormat, MarkerTable) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString ok;
  const QString missing = QStringLiteral("包内缺少 version.txt ✗（该包不完整或格式不符）");
  const QString wrong = QStringLiteral("包格式不符（需要 pkg_format=1）✗ 请到官网下载完整安装包");
  struct Case {
    const char* text;  // nullptr: no version.txt
    QString error;
  };
  const Case cases[] = {
      {"pkg_format=1\nversion=1.0.2\n", ok},
      {"version=1.0.2 pkg_format=1", ok},
      {"pkg_format=10\n", ok},
      {"xpkg_format=1x", ok},
      {"pkg_format=2\n", wrong},
      {"pkg_format = 1\n", wrong},
      {"PKG_FORMAT=1\n", wrong},
      {"", wrong},
      {nullptr, missing},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString dir = tmp.filePath(QString::number(++n));
    ASSERT_TRUE(QDir().mkpath(dir));
    if (c.text) {
      QFile f(dir + "/version.txt");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.text);
    }
    EXPECT_EQ(updater::checkPkgFormat(dir), c.error) << (c.text ? c.text : "(none)");
  }
  // A folder named version.txt is no file of that name.
  const QString dirNamed = tmp.filePath("folder");
  ASSERT_TRUE(QDir().mkpath(dirNamed + "/version.txt"));
  EXPECT_EQ(updater::checkPkgFormat(dirNamed), missing);
}

// The kill switch of the crash tests works only in a test run (an API address on this
// computer): an installed updater whose environment names a step installs to the end.
TEST_F(UpdateInstall, KillSwitchIsInertWithoutATestApi) {
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
  for (const char* api : {"", "https://api.example.invalid"}) {
    SCOPED_TRACE(api);
    QDir(box.installDir).removeRecursively();
    updtest::installTree(box.installDir, "1.0.1");
    QProcessEnvironment hook;
    hook.insert("VRLNT_UPDATER_TEST_KILL_AT", "after-first-rename");
    if (*api) hook.insert("VRLNT_API_BASE_URL", api);
    const auto r = box.run(args(pkg, sha), hook);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
    box.killHosts();
  }
}

TEST_F(UpdateInstall, FolderWithOtherFilesIsNotAnInstallation) {
  const QString foreign = box.root() + "/documents";
  QDir().mkpath(foreign);
  QFile f(foreign + "/thesis.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("mine");
  f.close();
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
  for (const QString& dir : {foreign, box.dataRoot, box.home}) {
    const auto r = box.run({"--update", "--silent", "--zip=" + pkg, "--sha256=" + sha, "--install-to=" + dir});
    EXPECT_NE(r.exitCode, 0) << dir.toStdString();
  }
  EXPECT_EQ(manifestOf(foreign).size(), 1u);
  EXPECT_EQ(manifestOf(box.dataRoot), dataBefore);
}

// A kill at each step, a later start that fails, then a complete run. Until a new host
// has passed its start check the rollback copy of the previous version stays (with the
// record that names it as the updater's own); a folder of the user's that is merely named
// like one is never taken for it, never restored and never deleted.
TEST_F(UpdateInstall, KilledAtEachStepThenRerunLeavesOneCompleteVersion) {
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
  const QString missing = box.outside + "/missing.zip";
  // Named like the newest rollback copy there could be.
  const QString userFolder = box.installDir + ".old-99999999999";
  const QString userFolderName = QFileInfo(userFolder).fileName();
  QDir().mkpath(userFolder);
  QFile mine(userFolder + "/mine.txt");
  ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
  mine.write("mine");
  mine.close();
  const auto userBefore = manifestOf(userFolder);
  struct Case {
    const char* step;
    const char* versionAfterRerun;
    bool rollbackCopyKept;
  };
  const Case cases[] = {
      {"after-extract", "1.0.1", false},
      {"after-first-rename", "1.0.1", false},
      {"after-second-rename", "1.0.2", true},
      {"before-host-start", "1.0.2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    QDir(box.installDir).removeRecursively();
    updtest::installTree(box.installDir, "1.0.1");
    QProcessEnvironment hook;
    hook.insert("VRLNT_UPDATER_TEST_KILL_AT", c.step);
    hook.insert("VRLNT_API_BASE_URL", "http://127.0.0.1:1");  // a test run's API address
    const auto killed = box.run(args(pkg, sha), hook);
    EXPECT_TRUE(killed.crashed);

    // Any later start puts the installation back together, even one that then fails.
    const auto rerun = box.run(args(missing, sha));
    EXPECT_NE(rerun.exitCode, 0);
    EXPECT_EQ(manifestOf(box.installDir), expectedManifest(c.versionAfterRerun));
    QStringList left = updtest::siblingsOf(box.installDir);
    EXPECT_TRUE(left.removeAll(userFolderName) == 1);
    if (c.rollbackCopyKept) {
      const QString record = QFileInfo(box.installDir).fileName() + ".rollback.json";
      EXPECT_TRUE(left.removeAll(record) == 1) << left.join(',').toStdString();
      ASSERT_EQ(left.size(), 1) << left.join(',').toStdString();
      EXPECT_EQ(manifestOf(QFileInfo(box.installDir).dir().filePath(left.first())), expectedManifest("1.0.1"));
    } else {
      EXPECT_TRUE(left.isEmpty()) << left.join(',').toStdString();
    }

    const auto again = box.run(args(pkg, sha));
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
    EXPECT_EQ(box.settledHosts("1.0.2").size(), 1);
    EXPECT_EQ(updtest::siblingsOf(box.installDir), QStringList{userFolderName});
    EXPECT_EQ(manifestOf(userFolder), userBefore);
    EXPECT_EQ(manifestOf(box.dataRoot), dataBefore);
    box.killHosts();
  }
}

TEST_F(UpdateInstall, PendingRecordNamesThePackage) {
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/pkg.zip", packageEntries("1.0.2"), &sha);
  const QString pendingDir = box.root() + "/pending";
  QDir().mkpath(pendingDir);
  QFile rec(pendingDir + "/pending-update.json");
  ASSERT_TRUE(rec.open(QIODevice::WriteOnly));
  rec.write(QStringLiteral(R"({"zip":"%1","installDir":"%2","version":"1.0.2","ts":1,"sha256":"%3"})")
                .arg(pkg, box.installDir, sha)
                .toUtf8());
  rec.close();
  const auto r = box.run({"--update", "--silent", "--from-pending=" + pendingDir});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(manifestOf(box.installDir), expectedManifest("1.0.2"));
  EXPECT_FALSE(QFileInfo::exists(pendingDir + "/pending-update.json"));
}

}  // namespace
