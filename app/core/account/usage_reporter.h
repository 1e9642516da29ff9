#pragma once
// UsageReporter: usage events (installation, time in the app, item counts, logins,
// items created) collected in a persisted buffer and uploaded in batches.
//
// Events are recorded at once into the buffer (at most 500, oldest dropped first),
// which is written whole to the preference "vorlenta_usage_buffer" after every change,
// and sent later in batches of 50 by flush(): at start-up (onAppStart), on every sync
// cycle of a logged-in user, on the app gate's statistics tick of a logged-out user
// (statsTick) and briefly at exit (onAppClose). A failed batch stops the flush and its
// events stay for the next one; a sent batch leaves the buffer by event id, so events
// recorded or dropped meanwhile never take the place of unsent ones. The statistics
// upload is anonymous for a guest: an answer 401 to it never logs anyone out.
//
// One per main engine, made by its start-up; GUI thread only. Nothing here throws to its
// callers; preference failures are ignored.

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/api/api_json.h"
#include "app/core/api/token_backends.h"
#include "common/clock.h"

namespace app::db {
class AppDatabase;
}
namespace app::api {
class ApiClient;
}
namespace app::account {

class UsageEventSink;

// Item counts of the "client_stats" event: "alarm", "doc", "phrase".
using ClientCounts = QMap<QString, qint64>;

class UsageReporter : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxEvents = 500;
  static constexpr int kBatchSize = 50;
  static constexpr int kCloseFlushWaitMs = 300;

  // `client`: the API client to send with; none: nothing is sent.
  UsageReporter(api::PreferenceStore& prefs, const vorlenta::Clock& clock, api::ApiClient* client = nullptr,
                QObject* parent = nullptr);
  ~UsageReporter() override;

  // Records one event; `data` is a JSON object, or none for null.
  void report(const QString& eventType, std::optional<api::Json> data = std::nullopt);
  // Uploads the buffer in batches; single-flight (a call during a flush returns at once).
  QFuture<void> flush();

  // Start of a run: a stale session start is dropped unreported, "install" recorded on
  // the first run ever, the session mark set, the buffer flushed.
  QFuture<void> onAppStart();
  // Records "app_duration" for the time since the session mark (nothing when the mark
  // is unset or the clock went back).
  void reportSessionDelta();
  // Records "client_stats" with the three counts (0 when missing); nothing for an empty map.
  void reportClientStats(const ClientCounts& counts);
  // Exit: final duration, session start removed, a flush waited for at most 300 ms.
  // Runs once per run.
  QFuture<void> onAppClose();

  // The app gate's statistics tick of a logged-out user: time in the app, the counts
  // of `db`, then a flush. (The public configuration's refresh is the gate's own call.)
  QFuture<void> statsTick(std::shared_ptr<db::AppDatabase> db);

  // The buffered events, oldest first.
  const std::vector<api::Json>& events() const { return events_; }
  bool flushing() const { return flushing_; }

 private:
  void load();
  void persist();
  api::ApiClient* client() const;

  api::PreferenceStore& prefs_;
  const vorlenta::Clock& clock_;
  api::ApiClient* client_;
  std::vector<api::Json> events_;
  bool loaded_ = false;
  bool flushing_ = false;
  bool closed_ = false;
  qint64 sessionMark_ = 0;
};

// {"alarm": live tasks, "doc": live documents, "phrase": live phrases} of `db`; a
// count that fails gives 0. Never fails.
QFuture<ClientCounts> localDataCounts(std::shared_ptr<db::AppDatabase> db);

// The reminders', documents' and phrases' event sink: forwards to `reporter` while it
// exists.
std::shared_ptr<UsageEventSink> usageEventSink(UsageReporter& reporter);

}  // namespace app::account
