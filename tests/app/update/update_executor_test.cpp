// The hand-over to the updater: its arguments, the pending-update record, refusals.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include "app/core/update/update_executor.h"
#include "common/clock.h"
#include "update_test_env.h"

namespace {

using app::update::ExecutorOptions;
using app::update::UpdateExecutor;
using updatetest::await;

// Runs UpdateExecutor::run against a temporary installation and checks what it hands to the
// updater, what it records on disk and when it declines. The fixture builds the folders and the
// package, and options() supplies the settings, in which a test replaces the write probe, the
// process start or the task with lambdas that count or answer as needed. With a writable
// installation the updater starts directly and no record appears; otherwise a record is written
// and the task is tried before a direct start. Bad input has to be turned down ahead of all of
// these steps.
const QString kSha = QStringLiteral("ab").repeated(32);

class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The blanks in this path, the data root and the package path would show up as extra arguments
    // if the command line were ever joined and split again.
    installDir = tmp.filePath(QStringLiteral("opt/vor lenta"));
    dataRoot = tmp.filePath(QStringLiteral("data root"));
    QDir().mkpath(installDir);
    QDir().mkpath(dataRoot);
    package = tmp.filePath(QStringLiteral("my updates/1.0.2/pkg.zip"));
    updatetest::writeAll(package, "zip");
  }

  // A stand-in updater that writes each argument on its own line to `argsFile`.
  void installFakeUpdater() {
    const QString updater = QDir(installDir).filePath(QStringLiteral("vorlenta-updater"));
    updatetest::writeAll(updater, QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"") +
                                      argsFile().toUtf8() + ".tmp\" && mv \"" + argsFile().toUtf8() + ".tmp\" \"" +
                                      argsFile().toUtf8() + "\"\n");
    QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString argsFile() const { return tmp.filePath(QStringLiteral("args.txt")); }

  // Leaves canWrite, startDetached and runTask at their defaults, so a test that doesn't replace
  // them works on the real folders and processes. The clock pointer refers to the fixture's
  // member, so the options must not be used after the fixture is gone.
  ExecutorOptions options() {
    ExecutorOptions o;
    o.installDir = installDir;
    o.dataRoot = dataRoot;
    o.runningVersion = [] { return QStringLiteral("1.0.1"); };
    o.settleMs = 10;
    o.clock = &clock;
    return o;
  }
  QString record() const { return QDir(dataRoot).filePath(QStringLiteral("pending-update.json")); }

  QTemporaryDir tmp;
  QString installDir;
  QString dataRoot;
  QString package;
  // Fixed milliseconds since the epoch, which reappear unchanged as "ts" in the pending record.
  vorlenta::ManualClock clock{1'700'000'123'456};
};

TEST_F(ExecutorTest, StartsTheUpdaterWithFourArgumentsBlanksKept) {
  installFakeUpdater();
  // The hash goes in as upper case and is expected in lower case below, so run has to normalise
  // it.
  ASSERT_TRUE(await(UpdateExecutor::run(package, kSha.toUpper(), options())));
  // The updater is detached, so run can finish before the script has written anything.
  ASSERT_TRUE(testutil::waitUntil([&] { return QFileInfo::exists(argsFile()); }));
  // Splitting at line ends keeps blanks inside an argument; the empty part after the last newline
  // is dropped.
  const QStringList args = QString::fromUtf8(updatetest::readAll(argsFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(args, (QStringList{QStringLiteral("--update"), QStringLiteral("--zip=") + package,
                               QStringLiteral("--install-to=") + installDir, QStringLiteral("--sha256=") + kSha}));
  EXPECT_FALSE(QFileInfo::exists(record()));
  // No probe file is left behind.
  EXPECT_EQ(QDir(installDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vorlenta-updater")});
}

TEST_F(ExecutorTest, RefusalsStartNothingAndWriteNothing) {
  struct Case {
    const char* what;
    QString package;
    QString sha;
    bool updater;
  };
  const Case cases[] = {
      {"blank path", QStringLiteral("  "), kSha, true},
      {"missing package", tmp.filePath(QStringLiteral("none.zip")), kSha, true},
      {"no sha256", package, QString(), true},
      {"short sha256", package, kSha.left(63), true},
      {"no updater", package, kSha, false},
  };
  for (const Case& c : cases) {
    // Removes the script left by the previous case, so c.updater alone decides whether an updater
    // exists.
    QFile::remove(QDir(installDir).filePath(QStringLiteral("vorlenta-updater")));
    if (c.updater) installFakeUpdater();
    int starts = 0;
    int probes = 0;
    auto o = options();
    // The comma operator counts the call and still yields true. Together with the task's exit code
    // 0 below, this makes every later step succeed, so a missed refusal shows up as a true result.
    o.startDetached = [&](const QString&, const QStringList&, const QString&) { return ++starts, true; };
    o.canWrite = [&](const QString&) { return ++probes, false; };
    o.runTask = [&]() { return std::optional<app::update::TaskRun>(app::update::TaskRun{0, {}}); };
    EXPECT_FALSE(await(UpdateExecutor::run(c.package, c.sha, o))) << c.what;
    EXPECT_EQ(starts, 0) << c.what;
    // Zero probes shows that the input checks come before the folders are tested for writing.
    EXPECT_EQ(probes, 0) << c.what;
    EXPECT_FALSE(QFileInfo::exists(record())) << c.what;
  }
}

TEST_F(ExecutorTest, UnwritableInstallationWritesThePendingRecord) {
  installFakeUpdater();
  struct Case {
    std::optional<int> taskExit;  // none: no task on this system
    bool directStart;
  };
  // Exit code 0 means the task took over and nothing is started directly. Exit code 1 and a
  // missing task both fall back to a direct start.
  const Case cases[] = {{0, false}, {1, true}, {std::nullopt, true}};
  for (const Case& c : cases) {
    // Without this, a record from the previous case could satisfy the check at the end of the
    // loop.
    QFile::remove(record());
    QStringList started;
    int tasks = 0;
    auto o = options();
    o.canWrite = [this](const QString& folder) { return folder == installDir; };  // the parent is protected
    o.startDetached = [&](const QString& program, const QStringList& args, const QString&) {
      started = QStringList{program} + args;
      return true;
    };
    o.runTask = [&]() -> std::optional<app::update::TaskRun> {
      ++tasks;
      if (!c.taskExit) return std::nullopt;
      return app::update::TaskRun{*c.taskExit, QStringLiteral("denied")};
    };
    EXPECT_TRUE(await(UpdateExecutor::run(package, kSha, o)));
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(!started.isEmpty(), c.directStart);
    // Five entries are the program followed by its four arguments.
    if (c.directStart) EXPECT_EQ(started.size(), 5);
    // The comparison is byte for byte, so key order, the lack of spaces and the unquoted "ts"
    // number all matter. The record is expected in all three cases, including those that also
    // start the updater directly.
    EXPECT_EQ(updatetest::readAll(record()),
              QByteArray("{\"zip\":\"") + package.toUtf8() + "\",\"installDir\":\"" + installDir.toUtf8() +
                  "\",\"version\":\"1.0.1\",\"ts\":1700000123456,\"sha256\":\"" + kSha.toUtf8() + "\"}");
  }
}

TEST_F(ExecutorTest, UpdaterThatCannotStartIsAFailure) {
  installFakeUpdater();
  auto o = options();
  o.startDetached = [](const QString&, const QStringList&, const QString&) { return false; };
  // A start that reports false must come back as a false result, not as an exception, which await
  // would let escape.
  EXPECT_FALSE(await(UpdateExecutor::run(package, kSha, o)));
}

TEST(ExecutorProbe, WritableFolderLeavesNoProbe) {
  QTemporaryDir tmp;
  EXPECT_TRUE(UpdateExecutor::canWriteDir(tmp.path()));
  // Hidden entries are listed too, so a probe file with a leading dot would also be noticed.
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_FALSE(UpdateExecutor::canWriteDir(tmp.filePath(QStringLiteral("missing"))));
}

}  // namespace
