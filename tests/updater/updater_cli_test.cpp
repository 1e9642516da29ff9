// The updater's command line, its outputs without a mode, and its single instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <csignal>

#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "tools/updater/install.h"
#include "tools/updater/options.h"
#include "tools/updater/repair.h"
#include "updater_test_env.h"

namespace {

using updater::Options;
using updater::parseArgs;

// Parsing is checked alone here: nothing is run and no folder is needed. The rows fix the rules.
// The last mode flag wins, so "--update --version" gives "version" and the reverse order gives
// "update". A repeated "--zip=" keeps its last value, "--zip" without "=" sets nothing, and flags
// are case-sensitive, so "--UPDATE" does not displace "uninstall".
TEST(UpdaterArgs, Table) {
  struct Case {
    QStringList args;
    QString mode, zip, installTo, sha256, fromPending;
    bool silent;
  };
  // Comes back as fromPending only for a bare "--from-pending"; a value after "=" replaces it, and
  // without the flag the field stays empty.
  const QString def = QStringLiteral("/data/vorlenta");
  const Case cases[] = {
      {QStringList{}, "help", "", "", "", "", false},
      {QStringList{"--help", "-h"}, "help", "", "", "", "", false},
      {QStringList{"-v"}, "version", "", "", "", "", false},
      {QStringList{"--update", "--version"}, "version", "", "", "", "", false},
      {QStringList{"--version", "--update"}, "update", "", "", "", "", false},
      {QStringList{"--update", "--repair"}, "repair", "", "", "", "", false},
      {QStringList{"--update", "--zip", "--install-to"}, "update", "", "", "", "", false},
      {QStringList{"--update", "--zip=a", "--zip=b"}, "update", "b", "", "", "", false},
      {QStringList{"--update", "--zip=", "--install-to=/opt/x y", "--sha256=ABC"}, "update", "", "/opt/x y", "ABC", "",
       false},
      {QStringList{"--update", "--from-pending"}, "update", "", "", "", def, false},
      {QStringList{"--update", "--from-pending=/elsewhere"}, "update", "", "", "", "/elsewhere", false},
      {QStringList{"--silent", "--uninstall", "--UPDATE"}, "uninstall", "", "", "", "", true},
  };
  for (const Case& c : cases) {
    const Options o = parseArgs(c.args, def);
    // Names the failing row in the test output, since all rows share the same checks.
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(o.mode, c.mode) << what;
    EXPECT_EQ(o.zip, c.zip) << what;
    EXPECT_EQ(o.installTo, c.installTo) << what;
    EXPECT_EQ(o.sha256, c.sha256) << what;
    EXPECT_EQ(o.fromPending, c.fromPending) << what;
    EXPECT_EQ(o.silent, c.silent) << what;
  }
  EXPECT_TRUE(parseArgs({"--__relaunched"}, def).relaunched);
}

// An unknown flag alone falls back to the help text and still exits with 0. In the second run "-v"
// comes after "--update" and wins, so no update starts.
TEST(UpdaterArgs, HelpAndVersionRunNothing) {
  updtest::Sandbox box;
  const auto help = box.run({"--bogus"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("用法：\n  vorlenta-updater --update --zip=<路径>\n")));
  // Pins the length of the whole text, as the check above covers only its first two lines.
  EXPECT_EQ(help.out.count('\n'), 5);
  const auto version = box.run({"--update", "-v"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, updater::versionLine());
  // An updater at work keeps "vorlenta-updater.lock" in this folder, so an empty folder shows that
  // neither run got that far.
  EXPECT_TRUE(QDir(box.runtimeDir).isEmpty()) << "no lock taken";
}

// An empty result means the sums match, and letter case does not count. Otherwise the result is
// the message for the user.
TEST(UpdaterSha256, MismatchShowsTwelveCharacterPrefixes) {
  const QString actual = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(updater::sha256Mismatch(actual.toUpper(), actual).isEmpty());
  // The 16 characters given are cut to 12.
  EXPECT_EQ(updater::sha256Mismatch(QStringLiteral("ffffffffffffffff"), actual),
            QStringLiteral("sha256 不匹配（期望 ffffffffffff… 实际 0123456789ab…）"));
  // A sum shorter than 12 characters is shown whole, still followed by the ellipsis.
  EXPECT_EQ(updater::sha256Mismatch(QStringLiteral("abc"), actual),
            QStringLiteral("sha256 不匹配（期望 abc… 实际 0123456789ab…）"));
}

// The public configuration is read by a text scan, not as JSON: an "update" object that
// is not valid JSON by itself still gives its address and checksum.
TEST(UpdaterConfig, UpdateObjectIsFoundByTheTextScan) {
  struct Case {
    const char* body;
    const char* url;
    const char* sha;
  };
  const Case cases[] = {
      {R"({"update":{"url":"https://x/p.zip","sha256":"ab"}})", "https://x/p.zip", "ab"},
      {R"({"data":{"update":{"url":"https://x/q.zip","sha256":"cd"}}})", "https://x/q.zip", "cd"},
      // A text mentioning "update" before the real object does not mislead: its quotes
      // are escaped.
      {R"({"announcement":"\"update\": {\"url\":\"https://evil/p.zip\"}","update":{"url":"https://x/r.zip"}})",
       "https://x/r.zip", ""},
      {R"({"update":{"sha256":"ab"}})", "", "ab"},
      {R"({"update":{"version":"1.0.2"},"other":{"url":"https://x/o.zip"}})", "", ""},
      {R"({"update":"https://x/p.zip"})", "", ""},
      {R"({"stats_interval_seconds":60})", "", ""},
      // Trailing commas: found by the scan, escapes left as they stand.
      {R"({"data":{"update":{"url":"https://x/p.zip","sha256":"ef",},}})", "https://x/p.zip", "ef"},
      {R"({"update":{"url":"https:\/\/x\/p.zip",}})", R"(https:\/\/x\/p.zip)", ""},
      // Valid JSON: escapes undone, a value that is not a text is none.
      {R"({"update":{"url":"https:\/\/x\/p.zip","sha256":12}})", "https://x/p.zip", ""},
      {"not json", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const auto latest = updater::latestFromConfig(QByteArray(c.body));
    // QString compares null and empty as equal, so a row with "" accepts either for a field that
    // was not found.
    EXPECT_EQ(latest.url, QString::fromUtf8(c.url)) << c.body;
    EXPECT_EQ(latest.sha256, QString::fromUtf8(c.sha)) << c.body;
  }
}

// Checks the two text helpers directly, including on input that a JSON parser would reject.
TEST(UpdaterConfig, ExtractObjectAndJsonString) {
  struct ObjectCase {
    const char* text;
    const char* object;
  };
  const ObjectCase objects[] = {
      {R"(x "update": {"a":{"b":1}}, "c":{})", R"({"a":{"b":1}})"},
      // Braces inside strings count like all others.
      {R"("update":{"a":"}"}})", R"({"a":"})"},
      {R"("update":{"a":"{"})", ""},  // never closed
      {R"("update": 5)", ""},
      {R"(update:{"a":1})", ""},  // the key unquoted
      {R"("updates":{"a":1})", ""},
  };
  // The object ends where the brace count returns to zero. In the second row the brace inside the
  // string already closes it, so the result is cut short at {"a":"} and the rest is dropped.
  for (const ObjectCase& c : objects)
    EXPECT_EQ(updater::extractObject(QString::fromUtf8(c.text), "update"), QString::fromUtf8(c.object)) << c.text;

  struct StringCase {
    const char* object;
    const char* value;
  };
  // The rows with a trailing comma are not valid JSON. In the fourth, the value ends at the first
  // quote after its start, even an escaped one, which leaves a and a backslash.
  const StringCase strings[] = {
      {R"({"url":"https://x"})", "https://x"},
      {R"({"url":["https://x"]})", ""},
      {R"({"url":"https://x",})", "https://x"},
      {R"({"url" : "a\"b",})", R"(a\)"},  // escapes are not undone
      {R"({"url":,})", ""},  // no value: the scan finds no second quote
      {R"({"sha256":"ab",})", ""},
  };
  for (const StringCase& c : strings)
    EXPECT_EQ(updater::jsonString(QString::fromUtf8(c.object), "url"), QString::fromUtf8(c.value)) << c.object;
}

// The host must be running before the first updater starts: waiting for it is what keeps that
// updater busy, and its lock held, while the second one tries.
TEST(UpdaterSingleInstance, SecondUpdaterIsTurnedAway) {
  updtest::Sandbox box;
  updtest::installTree(box.installDir, "1.0.1");
  box.startInstalledHost();
  QString sha;
  const QString pkg = box.makePackage(box.outside + "/p.zip", updtest::packageEntries("1.0.2"), &sha);

  // The first updater waits (long) for the running host to end.
  QProcess first;
  QProcessEnvironment env = box.environment();
  // The longest wait the switch allows, as larger values are capped at 60 s. It has to outlast the
  // lock probe and the whole second run.
  env.insert("VRLNT_UPDATER_TEST_HOST_WAIT_MS", "60000");
  first.setProcessEnvironment(env);
  first.start(box.updaterExe,
              {"--update", "--silent", "--zip=" + pkg, "--sha256=" + sha, "--install-to=" + box.installDir});
  ASSERT_TRUE(first.waitForStarted());
  // Until the first one holds the lock.
  const QByteArray lockPath = QFile::encodeName(box.runtimeDir + "/vorlenta-updater.lock");
  // Looks every 20 ms, up to 1500 times, so for at least 30 s before giving up.
  bool held = false;
  for (int i = 0; i < 1500 && !held; ++i) {
    // Opened without O_CREAT, so the probe never makes the lock file itself; until the updater has
    // created it, the open fails and the loop goes on.
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
    // The lock is tried without blocking: a refusal means that another process has it. If the
    // probe gets the lock itself, closing the descriptor below gives it back.
    held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    if (!held) QThread::msleep(20);
  }
  ASSERT_TRUE(held);

  // Same arguments as the first run, so the lock is what makes the difference.
  const auto second =
      box.run({"--update", "--silent", "--zip=" + pkg, "--sha256=" + sha, "--install-to=" + box.installDir});
  EXPECT_NE(second.exitCode, 0);
  EXPECT_EQ(second.err, QStringLiteral("另一个更新程序正在运行，本次跳过（请稍后重试）\n"));
  // Still the old version: the second run changed nothing, and the first had not yet begun its
  // swap.
  EXPECT_EQ(updtest::manifestOf(box.installDir), updtest::expectedManifest("1.0.1"));

  // A killed updater leaves no lock behind.
  testutil::signalProcess(first, SIGKILL);
  // The kernel drops a flock when the last descriptor for it closes, which the death of the
  // process brings about. The third run must not start before that.
  first.waitForFinished();
  // SIGKILL leaves no chance to remove the lock file, so this run has to succeed even if the file
  // is still there: only a held lock counts.
  const auto third =
      box.run({"--update", "--silent", "--zip=" + pkg, "--sha256=" + sha, "--install-to=" + box.installDir});
  EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
  EXPECT_EQ(updtest::manifestOf(box.installDir), updtest::expectedManifest("1.0.2"));
}

}  // namespace

namespace {

// The boxes are built but never executed, so no modal loop waits for a click.
TEST(UpdaterBoxes, ErrorAndQuestion) {
  auto error = updater::makeErrorBox(QStringLiteral("另一个更新程序正在运行，本次跳过（请稍后重试）"));
  EXPECT_EQ(error->windowTitle(), QStringLiteral("栖木工作台 更新"));
  EXPECT_EQ(error->icon(), QMessageBox::Critical);
  // A box that was never shown has not been laid out to its content yet; this gives it its proper
  // size before the picture is taken.
  error->adjustSize();
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("updater_error_box"), *error).isEmpty());
  auto question = updater::makeQuestionBox(
      updater::kProductTitle, QStringLiteral("客户端启动失败。\n\n是否尝试修复？（将重新下载并重新安装）"));
  // Compares the whole set of buttons, so an extra one fails the test just as a missing one does.
  EXPECT_EQ(question->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  question->adjustSize();
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("updater_question_box"), *question).isEmpty());
}

}  // namespace
