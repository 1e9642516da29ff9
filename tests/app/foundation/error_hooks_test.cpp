// Error hooks into the debug log, and the app version.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

#include "app/core/foundation/app_version.h"
#include "app/core/foundation/error_hooks.h"
#include "foundation_test_util.h"

// Checks that Qt warnings, platform errors and exceptions from the root zone reach the debug log,
// and that the app version is kept only when it is a real one. The hooks act on the whole process,
// so the exception that ends a process is thrown in a helper, whose exit, log and error output are
// read afterwards.
TEST(ErrorHooks, ToolkitPlatformAndRootZoneErrorsAreLogged) {
  QTemporaryDir tmp;
  ftest::ScopedEnv env("VRLNT_DATA_DIR", tmp.path().toUtf8());
  const QString log = QDir(tmp.path()).filePath("vorlenta_debug.log");

  app::installConsoleErrorHandlers();
  app::installErrorLogHandlers();
  app::installErrorLogHandlers();  // a second call adds nothing

  qWarning("a widget complained");
  qDebug("plain debug output");
  // The log hook writes the error, and the answer comes from the console hook installed before it.
  EXPECT_TRUE(app::reportPlatformError("something escaped", "#0 frame"))
      << "the console hook below reports it handled";
  // The exception stops inside runInRootZone; if it came out, the test would fail here.
  app::runInRootZone([] { throw std::runtime_error("step failed"); });

  const QString text = QString::fromUtf8(ftest::readAll(log));
  EXPECT_EQ(text.count("[ERROR] QtWarningMsg: a widget complained"), 1) << text.toStdString();
  EXPECT_FALSE(text.contains("plain debug output"));
  EXPECT_EQ(text.count("[ERROR] PlatformDispatcher.onError: something escaped\n#0 frame\n"), 1);
  EXPECT_EQ(text.count("[ERROR] root zone error: std::runtime_error: step failed\n"), 1);
}

TEST(ErrorHooks, ExceptionEscapingAnEventHandlerIsLoggedBeforeTheProcessEnds) {
  QTemporaryDir tmp;
  QProcess helper;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VRLNT_DATA_DIR", tmp.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  helper.setProcessEnvironment(env);
  helper.start(FOUNDATION_HELPER, {"throw"});
  ASSERT_TRUE(helper.waitForFinished(20000));
  // The hook only records the exception and does not rescue the process.
  EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
  const QByteArray log = ftest::readAll(QDir(tmp.path()).filePath("vorlenta_debug.log"));
  EXPECT_TRUE(log.contains("[ERROR] PlatformDispatcher.onError: std::runtime_error: thrown from a timer\n"))
      << log.constData();
  EXPECT_TRUE(helper.readAllStandardError().contains("===== PLATFORM ERROR =====\nstd::runtime_error: thrown from a timer"));
}

TEST(AppVersionTest, KnownOnlyWithARealVersion) {
  // Must run before any init in this process, as the version is shared and the steps below build
  // on each other.
  EXPECT_EQ(app::AppVersion::value(), QString("0.0.0"));
  EXPECT_FALSE(app::AppVersion::known());
  app::AppVersion::init("  ");
  EXPECT_FALSE(app::AppVersion::known());
  app::AppVersion::init(" 1.0.1\n");
  EXPECT_EQ(app::AppVersion::value(), QString("1.0.1"));
  EXPECT_TRUE(app::AppVersion::known());
  app::AppVersion::init("");
  EXPECT_EQ(app::AppVersion::value(), QString("1.0.1")) << "an empty version keeps the known one";
}
