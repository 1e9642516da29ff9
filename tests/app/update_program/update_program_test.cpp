// The real program updates itself end to end. It runs from an install folder of the
// test's own (a copy of dist/) against the fake API server over HTTPS, whose public
// configuration announces a newer version with its https address and sha256 (a package
// of this build's programs whose "version.txt" names that version). At start-up the
// update window offers it; its "更新" opens the check-update dialog, which downloads the
// package with its progress on screen; "立即更新" hands the package to the updater and
// the program quits. The updater replaces the install folder with the package and starts
// the program from it again; the reminder of the guest's database is still there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <csignal>
#include <algorithm>
#include <functional>
#include <list>
#include <unistd.h>

#include "app/core/database/open_database.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/widgets/theme/app_theme.h"
#include "common/build_version.h"
#include "common/package_check.h"
#include "fake_api_server.h"
#include "support/program_run.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "test_pki.h"

namespace {

using testprogram::windowGeometry;
using testprogram::xdotool;
using testutil::await;

// The version after `v`: its last number one higher ("1.0.1" → "1.0.2").
QString newerVersion(const QString& v) {
  QStringList parts = v.split('.');
  parts.last() = QString::number(parts.last().toInt() + 1);
  return parts.join('.');
}

// Writes the update package of version `version` made of the files of `dist` into `zipPath`
// (stored, with their Unix modes). Empty on success, else what went wrong.
QString writePackage(const QString& zipPath, const QString& dist, const QString& version) {
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return QStringLiteral("zip_open failed");
  std::list<QByteArray> keep;  // the buffers live until zip_close
  auto add = [&](const QString& name, const QByteArray& data, mode_t mode) {
    keep.push_back(data);
    zip_source_t* src = zip_source_buffer(za, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
    const zip_int64_t i = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (i < 0) return false;
    zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_STORE, 0);
    zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | mode) << 16);
    return true;
  };
  QString problem;
  if (!add("version.txt", ("pkg_format=1\nversion=" + version + "\n").toUtf8(), 0644)) problem = "version.txt";
  QDirIterator it(dist, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (problem.isEmpty() && it.hasNext()) {
    const QString path = it.next();
    const QString name = QDir(dist).relativeFilePath(path);
    const QFileInfo fi(path);
    if (fi.isDir()) {
      if (zip_dir_add(za, (name + "/").toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0) problem = name;
      continue;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      problem = QStringLiteral("cannot read ") + name;
      break;
    }
    const QByteArray data = f.readAll();
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    if (!add(name, data, st.st_mode & 0777)) problem = name;
  }
  if (zip_close(za) != 0 && problem.isEmpty()) problem = QStringLiteral("zip_close failed");
  return problem;
}

// The pids of the processes whose executable lies in `dir`.
QList<pid_t> processesRunningFrom(const QString& dir) {
  QList<pid_t> pids;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    const QString exe = QFileInfo("/proc/" + entry + "/exe").symLinkTarget();
    if (exe.startsWith(dir + "/")) pids << pid;
  }
  return pids;
}

// Ends what still runs from the test's install folder (the updater and the host it
// started) when the test ends, passed or not: the guard port stays free for the next.
struct InstallProcesses {
  QString dir;
  ~InstallProcesses() {
    for (pid_t pid : processesRunningFrom(dir)) ::kill(pid, SIGTERM);
    testutil::waitUntil([&] { return processesRunningFrom(dir).isEmpty(); }, 10000);
    for (pid_t pid : processesRunningFrom(dir)) ::kill(pid, SIGKILL);
  }
};

QImage grab(const QString& wid) { return QGuiApplication::primaryScreen()->grabWindow(wid.toULongLong()).toImage(); }

// The filled shapes of `img` below `top` in `colour` (within `tolerance`): boxes of rows
// that each hold a run of at least 40 such pixels (text of that colour has none), rows
// less than 20 pixels apart joined (the rows through a button's label have shorter runs).
bool near(QRgb c, const QColor& want, int tolerance) {
  return std::abs(qRed(c) - want.red()) <= tolerance && std::abs(qGreen(c) - want.green()) <= tolerance &&
         std::abs(qBlue(c) - want.blue()) <= tolerance;
}

// waitUntil for conditions that read the screen: `done` runs every 250 ms, the events
// in between (the fake server in this process serves the package meanwhile).
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer since;
  since.start();
  return testutil::waitUntil(
      [&] {
        if (since.elapsed() < 250) return false;
        since.restart();
        return done();
      },
      timeoutMs);
}

QList<QRect> solidBoxes(const QImage& input, const QColor& colour, int top = 0, int tolerance = 6) {
  const QImage img = input.convertToFormat(QImage::Format_RGB32);
  QList<QRect> boxes;
  for (int y = top; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    int run = 0;
    for (int x = 0; x <= img.width(); ++x) {
      if (x < img.width() && near(line[x], colour, tolerance)) {
        ++run;
        continue;
      }
      if (run >= 40) {
        const QRect r(x - run, y, run, 1);
        auto joined = std::find_if(boxes.begin(), boxes.end(),
                                   [&](const QRect& b) { return b.adjusted(0, 0, 0, 20).intersects(r); });
        if (joined != boxes.end()) *joined |= r;
        else boxes << r;
      }
      run = 0;
    }
  }
  return boxes;
}

// The filled button (the primary colour) of the window `wid` below `top`, with
// `inMiddle` that of a dialog in the middle of the window, or empty.
QRect filledButton(const QString& wid, int top = 0, bool inMiddle = true) {
  const QImage img = grab(wid);
  const QPoint middle(img.width() / 2, img.height() / 2);
  QRect best;
  // Tolerant enough for the lighter look under the pointer.
  for (const QRect& b : solidBoxes(img, app::widgets::AppTheme::light().scheme.primary, top, 24)) {
    const bool buttonLike = b.height() >= 24 && b.height() <= 48 && b.width() >= 40 && b.width() <= 260 &&
                            (!inMiddle || std::abs(b.center().x() - middle.x()) < img.width() / 4);
    if (buttonLike && (best.isEmpty() || (b.center() - middle).manhattanLength() <
                                             (best.center() - middle).manhattanLength()))
      best = b;
  }
  return best;
}

// The download's progress bar (filled in `colour`, at most 16 pixels high), or empty.
QRect progressFill(const QString& wid, const QColor& colour, int top) {
  for (const QRect& b : solidBoxes(grab(wid), colour, top))
    if (b.height() <= 16) return b;
  return {};
}

// The update record the program keeps in its preferences.
QJsonObject updateRecord(const QString& data) {
  QFile f(data + "/shared_preferences.json");
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString text = QJsonDocument::fromJson(f.readAll()).object().value("vl.vorlenta_update_state").toString();
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

TEST(UpdateProgram, ANewerPackageIsDownloadedInstalledAndTheProgramComesBackWithTheUserData) {
  if (const QString why = testprogram::cannotStart(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString install = tmp.path() + "/install";
  const QString data = tmp.path() + "/data";
  const QString dist = testBinaryDir() + "/dist";
  const QString version = newerVersion(QString::fromLatin1(vorlenta::kBuildVersion));
  InstallProcesses cleanup{install};

  // The install folder the updater may replace, and the newer package made of it.
  QProcess copy;
  copy.start("cp", {"-a", dist, install});
  ASSERT_TRUE(copy.waitForFinished(60000) && copy.exitCode() == 0) << copy.readAllStandardError().toStdString();
  // Without their debug sections the programs make a package small enough to download
  // in a few seconds.
  QProcess strip;
  strip.start("strip", {"--strip-debug", install + "/vorlenta", install + "/vorlenta-updater", install + "/data/libapp.so"});
  ASSERT_TRUE(strip.waitForFinished(60000) && strip.exitCode() == 0) << strip.readAllStandardError().toStdString();
  const QString zip = tmp.path() + "/package.zip";
  const QString problem = writePackage(zip, install, version);
  ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
  const QString unpackError = vorlenta::update::unpackZipFile(zip, tmp.path() + "/unpacked");
  ASSERT_TRUE(unpackError.isEmpty()) << unpackError.toStdString();
  {
    QFile mark(install + "/old-folder-only");  // in the folder, not in the package
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
  }
  const std::optional<QString> sha = vorlenta::update::sha256OfFile(zip);
  ASSERT_TRUE(sha.has_value());
  QByteArray package;
  {
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    package = f.readAll();
  }

  // The fake API server over HTTPS announces it; the download pauses halfway for a while
  // so that its progress is seen.
  QString error;
  const auto pki = fakeapi::makeTestPki(tmp.path() + "/pki", &error);
  ASSERT_TRUE(pki) << error.toStdString();
  fakeapi::FakeApiServer server;
  ASSERT_TRUE(server.listenTls(pki->serverCertificate, pki->serverKey));
  const QString packagePath = "/packages/vorlenta-" + version + ".zip";
  server.putPackage(packagePath, package);
  fakeapi::Fault pause;
  pause.pauseAfterBytes = package.size() / 2;
  pause.pauseMs = 4000;
  pause.times = 1;
  server.setFault("GET", packagePath, pause);
  server.setPublicConfig(
      "linux", fakeapi::Json{{"data",
                              {{"stats_interval_seconds", 1200},
                               {"announcements", fakeapi::Json::array()},
                               {"update",
                                {{"version", version.toStdString()},
                                 {"url", (server.baseUrl() + packagePath).toStdString()},
                                 {"sha256", sha->toStdString()},
                                 {"rollout", 100},
                                 {"changelog", "修复了一些问题"}}}}}});

  // The user's data: a reminder of the guest's database (due tomorrow), and updates
  // offered rather than fetched on their own.
  const QString tomorrow = QDate::currentDate().addDays(1).toString("yyyy-MM-dd");
  QString taskId;
  {
    auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
    ASSERT_FALSE(db->isInMemory());
    app::alarm::AlarmDao dao(db);
    app::alarm::NewTask t;
    t.categoryId = QStringLiteral("sys_default");
    t.title = QStringLiteral("交水费");
    t.repeatConfig = QStringLiteral(R"({"date":"%1","calendar":"solar"})").arg(tomorrow);
    t.alarmSound = QStringLiteral("none");
    taskId = await(dao.addTask(t)).id;
    await(dao.addReminder(taskId, QStringLiteral("09:30")));
    await(db->close());
  }
  {
    QFile prefs(data + "/shared_preferences.json");
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(R"({"vl.vorlenta_settings_auto_update": false})");
  }

  QProcess program;
  QProcessEnvironment env = testprogram::environment(tmp.path(), data);
  // The program's package check unpacks in a temporary folder of this test's own.
  ASSERT_TRUE(QDir().mkpath(tmp.path() + "/tmp"));
  env.insert("TMPDIR", tmp.path() + "/tmp");
  env.insert("VRLNT_API_BASE_URL", server.baseUrl());
  env.insert("VRLNT_TEST_CA_FILE", pki->caPemPath);
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  // What the program printed and asked the server, for a failure's message.
  QByteArray output;
  auto diagnostics = [&] {
    testutil::saveScreenScreenshot(QStringLiteral("program_update_failure"));
    output += program.readAll();
    QString text = QString::fromUtf8(output) + "\nrequests:";
    for (const auto& r : server.journal()) text += QStringLiteral("\n  %1 %2 → %3").arg(QString::fromLatin1(r.method), r.path).arg(r.status);
    QFile log(data + "/vorlenta_debug.log");
    if (log.open(QIODevice::ReadOnly)) text += "\ndebug log:\n" + QString::fromUtf8(log.readAll().right(4000));
    text += "\nwindows:";
    for (const QString& w : xdotool({"search", "--pid", QString::number(program.processId())}).split('\n'))
      text += "\n  " + w + " " + xdotool({"getwindowname", w});
    for (const QString& w : xdotool({"search", "--onlyvisible", "--name", "."}).split('\n'))
      text += "\n  visible " + w + " " + xdotool({"getwindowname", w});
    return text;
  };
  program.start(install + "/vorlenta", {});
  ASSERT_TRUE(program.waitForStarted(30000));

  // Offered: at start-up the update window asks (the program's window of its size); its filled
  // "更新" opens the check-update dialog over the main window, which starts the download.
  QString main;
  ASSERT_TRUE(testutil::waitUntil([&] { return !(main = testprogram::mainWindow()).isEmpty(); }))
      << "no main window";
  QString offer;
  ASSERT_TRUE(testutil::waitUntil(
      [&] {
        for (const QString& w : testprogram::programWindows(program.processId())) {
          const QRect r = windowGeometry(w);
          if (w != main && r.width() >= 300 && r.width() <= 600 && r.height() >= 150) offer = w;
        }
        return !offer.isEmpty();
      },
      30000))
      << "the update window did not offer the new version\n" << diagnostics().toStdString();
  QRect button;
  ASSERT_TRUE(waitFor([&] { return !(button = filledButton(offer, 0, false)).isEmpty(); }, 60000))
      << "the update window has no button\n" << diagnostics().toStdString();
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_update_offered")).isEmpty());
  testprogram::clickAt(windowGeometry(offer).topLeft() + button.center());

  // Downloaded with its progress shown: while the server pauses halfway, the dialog over
  // the main window shows a partly filled bar.
  const QColor accent = app::widgets::AppTheme::light().palette.accent;
  QRect bar;
  ASSERT_TRUE(waitFor(
      [&] {
        bar = progressFill(main, accent, 40);
        return bar.isValid();
      },
      15000))
      << "no download progress on screen\n" << diagnostics().toStdString();
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_update_downloading")).isEmpty());

  // Downloaded and checked: "立即更新" hands the package to the updater; the program quits.
  ASSERT_TRUE(waitFor([&] { return !(button = filledButton(main, 40)).isEmpty(); }, 60000))
      << "the dialog never offered to update now\n" << diagnostics().toStdString();
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_update_downloaded")).isEmpty());
  EXPECT_TRUE(updateRecord(data).value("ready").toBool()) << "the package is recorded as ready";
  EXPECT_GE(server.count("GET", packagePath), 1);
  const qint64 oldPid = program.processId();
  testprogram::clickAt(windowGeometry(main).topLeft() + button.center());
  ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not quit for the updater";

  // The updater installs the package and starts the new version from the same folder.
  QString back;
  ASSERT_TRUE(testutil::waitUntil(
      [&] {
        back = testprogram::mainWindow();
        return !back.isEmpty() && xdotool({"getwindowpid", back}).toLongLong() != oldPid;
      },
      90000))
      << "the program did not come back";
  const pid_t newPid = pid_t(xdotool({"getwindowpid", back}).toLongLong());
  EXPECT_EQ(QFileInfo("/proc/" + QString::number(newPid) + "/exe").symLinkTarget(), install + "/vorlenta");
  // The updater removes the previous folder once the program has run from the new one a
  // while.
  EXPECT_TRUE(testutil::waitUntil(
      [&] {
        return QDir(tmp.path()).entryList({"install.*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty() &&
               processesRunningFrom(install) == QList<pid_t>{newPid};
      },
      30000))
      << "the updater did not finish";
  // The install folder is the package's now: its "version.txt", none of the old folder's
  // own files.
  {
    QFile v(install + "/version.txt");
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_TRUE(v.readAll().contains(("version=" + version).toLatin1()));
  }
  EXPECT_FALSE(QFileInfo::exists(install + "/old-folder-only"));
  EXPECT_FALSE(testutil::saveScreenScreenshot(QStringLiteral("program_update_came_back")).isEmpty());

  ::kill(newPid, SIGTERM);
  ASSERT_TRUE(testutil::waitUntil([&] { return processesRunningFrom(install).isEmpty(); }));

  // The user's data is unchanged.
  auto db = app::db::openAppDatabaseSync(data + "/guest", std::nullopt);
  app::alarm::AlarmDao dao(db);
  const std::optional<app::db::Task> task = await(dao.getTask(taskId));
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(task->title, QStringLiteral("交水费"));
  EXPECT_FALSE(task->deletedAt.has_value());
  int reminders = 0;
  for (const app::db::Reminder& r : await(dao.getAllReminders()))
    if (r.taskId == taskId && r.time == QStringLiteral("09:30")) ++reminders;
  EXPECT_EQ(reminders, 1);
  await(db->close());
}

}  // namespace
