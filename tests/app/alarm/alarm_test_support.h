#pragma once
// Shared pieces of the reminder tests: waiting for futures on the event loop, local
// moments, an in-memory database with a DAO, and fakes of the media stores, the usage
// events and the reminder-window bridge.

#include "app/core/database/open_database.h"
#include "app/core/foundation/debug_log.h"
#include "app/modules/alarm/data/alarm_dao.h"
#include "app/modules/alarm/services/reminder_window_opener.h"
#include "app/modules/alarm/data/usage_events.h"
#include "common/clock.h"
#include "support/qt_test_util.h"

#include <QDateTime>
#include <QFile>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace alarm_test {

// Waits (serving the event loop) until the future is done; answers its result and
// rethrows its failure.
template <class T>
T await(QFuture<T> f, int timeoutMs = 120000) {
  const bool done = testutil::waitUntil([&] { return f.isFinished(); }, timeoutMs);
  if (!done) throw std::runtime_error("future did not finish");
  if constexpr (std::is_void_v<T>) {
    f.waitForFinished();
  } else {
    return f.result();
  }
}

// A local moment from "yyyy-MM-dd HH:mm[:ss]".
inline QDateTime local(const char* text) {
  const QString t = QString::fromLatin1(text);
  for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
    const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
    if (dt.isValid()) return dt;
  }
  ADD_FAILURE() << "bad moment " << text;
  return {};
}
inline int64_t localSec(const char* text) { return local(text).toSecsSinceEpoch(); }

// Epoch seconds as local "yyyy-MM-dd HH:mm:ss", or "none".
inline std::string localText(const std::optional<int64_t>& seconds) {
  if (!seconds) return "none";
  return QDateTime::fromSecsSinceEpoch(*seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

class TzScope {
 public:
  explicit TzScope(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzScope() {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
};

class FakeUsage : public app::account::UsageEventSink {
 public:
  void report(const QString& eventType) override { events << eventType; }
  QStringList events;
};

// Images "exist" when listed in `images`; a copy gets "copy-<n>-of-<ref>". `onCopy`
// runs before each copy (a pull landing while the pictures are copied).
class FakeMedia : public app::alarm::AlarmMediaOps {
 public:
  QFuture<std::optional<QString>> copyImage(const QString& ref) override {
    if (onCopy) onCopy();
    copied << ref;
    if (!images.contains(ref)) return QtFuture::makeReadyFuture(std::optional<QString>());
    const QString copy = QStringLiteral("copy-%1-of-%2").arg(++counter).arg(ref);
    images.insert(copy);
    return QtFuture::makeReadyFuture(std::optional<QString>(copy));
  }
  void queueDelete(const app::alarm::MediaFiles& files) override {
    if (onDelete) onDelete();
    for (const auto& f : files) deleted.push_back(f);
  }
  std::function<void()> onDelete;
  std::function<void()> onCopy;
  QSet<QString> images;
  QStringList copied;
  app::alarm::MediaFiles deleted;
  int counter = 0;
};

class FakeOpener : public app::alarm::ReminderWindowOpener {
 public:
  struct Opened {
    QString taskId;
    QString reminderId;
    std::optional<int64_t> firedAt;  // the reminder's fire time as it was read
  };
  QFuture<int> open(const app::db::Task& task, const app::db::Reminder& reminder) override {
    opened.push_back(Opened{task.id, reminder.id, reminder.nextFireAt});
    return QtFuture::makeReadyFuture(int(opened.size()));
  }
  std::vector<Opened> opened;
};

// The debug log's lines that contain `part`, while the test's data root is in force.
class LogInTempRoot {
 public:
  LogInTempRoot() : before_(qgetenv("VRLNT_DATA_DIR")), had_(qEnvironmentVariableIsSet("VRLNT_DATA_DIR")) {
    qputenv("VRLNT_DATA_DIR", dir_.path().toUtf8());
  }
  ~LogInTempRoot() {
    if (had_)
      qputenv("VRLNT_DATA_DIR", before_);
    else
      qunsetenv("VRLNT_DATA_DIR");
  }
  int linesWith(const char* part) const {
    QFile f(dir_.filePath(QString::fromLatin1(app::kDebugLogFileName)));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return int(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).filter(QString::fromUtf8(part)).size());
  }

 private:
  QTemporaryDir dir_;
  QByteArray before_;
  bool had_;
};

// An in-memory database with a DAO on a manual clock, fake media and usage events.
class DaoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.setLocal(local("2025-03-10 07:00:00"));
    app::db::OpenOptions options;
    options.clock = &clock;
    db = app::db::openInMemoryDatabase(options);
    usage = std::make_shared<FakeUsage>();
    media = std::make_shared<FakeMedia>();
    dao = std::make_shared<app::alarm::AlarmDao>(db, app::alarm::AlarmDaoServices{&clock, usage, media});
  }
  void TearDown() override {
    dao.reset();
    testutil::drainEvents();
    db.reset();
  }

  // Runs fn(AlarmStore&) on the worker and waits.
  template <class F>
  auto sync(F fn) {
    const vorlenta::Clock* c = &clock;
    return db->runSync([fn = std::move(fn), c](app::db::Executor& x) mutable {
      app::alarm::AlarmStore store(x, *c);
      return fn(store);
    });
  }

  app::db::Task addTask(const QString& title, int64_t repeatType = 0, const QString& config = QStringLiteral("{}"),
                        const QString& category = QStringLiteral("sys_default")) {
    app::alarm::NewTask t;
    t.categoryId = category;
    t.title = title;
    t.repeatType = repeatType;
    t.repeatConfig = config;
    return await(dao->addTask(t));
  }
  app::db::Task task(const QString& id) { return *await(dao->getTask(id)); }
  app::db::Reminder reminder(const QString& id) { return *await(dao->getReminder(id)); }

  vorlenta::ManualClock clock;
  std::shared_ptr<app::db::AppDatabase> db;
  std::shared_ptr<FakeUsage> usage;
  std::shared_ptr<FakeMedia> media;
  std::shared_ptr<app::alarm::AlarmDao> dao;
};

}  // namespace alarm_test
