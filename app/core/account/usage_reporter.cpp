/*
 * Collects usage events in memory, mirrors the buffer to a preference and uploads it batch by
 * batch. report() and flush() both call load() first, so events left by an earlier run come before
 * new ones. onAppStart() has to run before durations can be recorded, because it sets the session
 * mark that reportSessionDelta() measures from and moves forward; onAppClose() clears it again.
 * The flushing flag keeps a single upload chain running at a time.
 */
#include "app/core/account/usage_reporter.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>

#include "app/core/account/usage_events.h"
#include "app/core/api/api_client.h"
#include "app/core/database/app_database.h"
#include "app/core/foundation/app_version.h"
#include "app/core/foundation/prefs_keys.h"
#include "common/futures.h"
#include "common/json.h"
#include "common/platform.h"

namespace app::account {

using namespace vorlenta::futures;
using api::Json;

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

class ForwardingSink : public UsageEventSink {
 public:
  explicit ForwardingSink(UsageReporter& reporter) : reporter_(&reporter) {}
  void report(const QString& eventType) override {
    if (reporter_) reporter_->report(eventType);
  }

 private:
  // Becomes null when the reporter is destroyed, so a module still holding the sink can go on
  // reporting without effect.
  QPointer<UsageReporter> reporter_;
};

}  // namespace

UsageReporter::UsageReporter(api::PreferenceStore& prefs, const vorlenta::Clock& clock, api::ApiClient* client,
                             QObject* parent)
    : QObject(parent), prefs_(prefs), clock_(clock), client_(client) {}

UsageReporter::~UsageReporter() = default;

api::ApiClient* UsageReporter::client() const { return client_; }

void UsageReporter::load() {
  if (loaded_) return;
  // Set before reading, so the stored text is read once even if it turns out to be unusable; the
  // next persist() then replaces it.
  loaded_ = true;
  const auto text = prefs_.getString(key(prefs_keys::kUsageBuffer));
  if (!text) return;
  const auto parsed = vorlenta::json::parse(text->toStdString());
  if (!parsed || !parsed->is_array()) return;
  std::vector<Json> stored;
  for (const Json& e : *parsed) {
    if (!e.is_object()) return;  // not a list of objects: the buffer stays as it is
    stored.push_back(e);
  }
  // A sent batch leaves the buffer by event id, so every event needs an id of its own:
  // one stored without an id (or with an id another event already has) gets a new one,
  // as the first member like a recorded event's; otherwise it would be sent again and
  // again.
  QSet<QString> seen;
  for (const Json& e : events_) {
    if (const Json* id = api::jsonMember(e, "event_id")) seen.insert(QString::fromStdString(vorlenta::json::textForm(*id)));
  }
  bool renamed = false;
  for (Json& e : stored) {
    const Json* id = api::jsonMember(e, "event_id");
    // An id that is not a string counts as missing. Stored ids A, A and none thus become A and two
    // fresh ones.
    const QString text = id && id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString();
    if (!text.isEmpty() && !seen.contains(text)) {
      seen.insert(text);
      continue;
    }
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    seen.insert(fresh);
    Json withId = Json::object();
    withId["event_id"] = fresh.toStdString();
    for (auto it = e.begin(); it != e.end(); ++it) {
      if (it.key() != "event_id") withId[it.key()] = std::move(it.value());
    }
    e = std::move(withId);
    renamed = true;
  }
  events_.insert(events_.end(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
  // Written back at once so that the new ids are still the same after a restart.
  if (renamed) persist();
}

void UsageReporter::persist() {
  Json all = Json::array();
  for (const Json& e : events_) all.push_back(e);
  (void)prefs_.setString(key(prefs_keys::kUsageBuffer), QString::fromStdString(vorlenta::json::dump(all)));
}

// Version, platform and time are taken when the event is recorded, not when it is sent, so an
// event that waits in the buffer across an app update still carries the version it happened in.
void UsageReporter::report(const QString& eventType, std::optional<Json> data) {
  load();
  Json e = Json::object();
  e["event_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  e["event_type"] = eventType.toStdString();
  e["event_data"] = data ? *data : Json(nullptr);
  e["client_version"] = AppVersion::value().toStdString();
  e["os_platform"] = vorlenta::platform::current().platformName;
  e["created_at"] = clock_.nowSeconds();
  events_.push_back(std::move(e));
  // Cuts from the front down to the limit, however large the excess: 501 events lose one, and a
  // loaded buffer of 520 plus a new event loses 21.
  if (events_.size() > size_t(kMaxEvents)) events_.erase(events_.begin(), events_.end() - kMaxEvents);
  persist();
}

// The future completes without an error even when a batch failed; what could not be sent is simply
// still in the buffer.
QFuture<void> UsageReporter::flush() {
  load();
  if (flushing_ || events_.empty()) return QtFuture::makeReadyFuture();
  flushing_ = true;
  auto p = makePromise<void>();
  QPointer<UsageReporter> self(this);
  auto sendNext = std::make_shared<std::function<void()>>();
  // The function refers to itself weakly, since a strong reference would form a cycle and never be
  // freed. The pending callback holds the strong one between batches.
  std::weak_ptr<std::function<void()>> weakNext = sendNext;
  *sendNext = [self, p, weakNext] {
    auto again = weakNext.lock();
    if (!self || !again) {
      resolve(p);
      return;
    }
    api::ApiClient* client = self->client();
    // The buffer is looked at again before each batch, so events recorded during an upload go out
    // in the same flush. Without a client they stay buffered.
    if (self->events_.empty() || !client) {
      self->flushing_ = false;
      resolve(p);
      return;
    }
    // 120 buffered events go out as 50, 50 and 20.
    const size_t n = std::min(self->events_.size(), size_t(kBatchSize));
    Json batch = Json::array();
    // The ids are remembered because the buffer can change while the request is under way.
    QSet<QString> ids;
    for (size_t i = 0; i < n; ++i) {
      batch.push_back(self->events_[i]);
      if (const Json* id = api::jsonMember(self->events_[i], "event_id"))
        ids.insert(QString::fromStdString(vorlenta::json::textForm(*id)));
    }
    whenDone(client->reportEvents(batch), [self, p, again, ids](QFuture<void> done) {
      if (!self) {
        resolve(p);
        return;
      }
      try {
        takeResult(done);
      } catch (...) {
        self->flushing_ = false;  // the events stay for the next flush
        resolve(p);
        return;
      }
      // Removing the first 50 by position could lose an unsent event: if the full buffer drops its
      // oldest during the upload, the 51st has moved into that range.
      std::erase_if(self->events_, [&](const Json& e) {
        const Json* id = api::jsonMember(e, "event_id");
        return id && ids.contains(QString::fromStdString(vorlenta::json::textForm(*id)));
      });
      // Saved after each accepted batch, so that a run ending midway does not send those events
      // again.
      self->persist();
      (*again)();
    });
  };
  (*sendNext)();
  // The chain keeps itself alive through its pending callback.
  return p->future() | vorlenta::futures::then([sendNext] {});
}

QFuture<void> UsageReporter::onAppStart() {
  closed_ = false;
  const QString start = key(prefs_keys::kSessionStart);
  // onAppClose() removes this value, so one found here was left by a run that did not get that
  // far, and its true end is unknown.
  if (prefs_.getInt(start).value_or(0) > 0) (void)prefs_.remove(start);
  // An absent flag counts as not installed. It is set before the event is recorded, and later
  // starts skip this block.
  if (prefs_.getBool(key(prefs_keys::kInstalled)) != true) {
    (void)prefs_.setBool(key(prefs_keys::kInstalled), true);
    report(QStringLiteral("install"));
  }
  const qint64 now = clock_.nowSeconds();
  (void)prefs_.setInt(start, now);
  sessionMark_ = now;
  return flush();
}

// Each call covers only the time since the last recorded one: with the mark at 1000, a call at
// 1060 records 60 seconds and one at 1090 records 30.
void UsageReporter::reportSessionDelta() {
  if (sessionMark_ == 0) return;
  const qint64 now = clock_.nowSeconds();
  const qint64 delta = now - sessionMark_;
  // The mark stays put when the clock went back, so nothing is recorded until the clock has passed
  // it again.
  if (delta <= 0) return;
  sessionMark_ = now;
  report(QStringLiteral("app_duration"), Json{{"seconds", delta}});
}

void UsageReporter::reportClientStats(const ClientCounts& counts) {
  if (counts.isEmpty()) return;
  report(QStringLiteral("client_stats"), Json{{"alarm", counts.value(QStringLiteral("alarm"), 0)},
                                              {"doc", counts.value(QStringLiteral("doc"), 0)},
                                              {"phrase", counts.value(QStringLiteral("phrase"), 0)}});
}

QFuture<void> UsageReporter::onAppClose() {
  if (closed_) return QtFuture::makeReadyFuture();
  closed_ = true;
  const QString start = key(prefs_keys::kSessionStart);
  if (prefs_.getInt(start).value_or(0) > 0) {
    reportSessionDelta();
    (void)prefs_.remove(start);
  }
  // With the mark at 0, a later reportSessionDelta() records nothing until the next onAppStart().
  sessionMark_ = 0;
  auto p = makePromise<void>();
  // Shared by the timer and the flush, whichever comes first; the later one must not complete the
  // promise a second time.
  auto settled = std::make_shared<bool>(false);
  auto finish = [p, settled] {
    if (*settled) return;
    *settled = true;
    resolve(p);
  };
  // Running out of time ends only the wait. Events not yet accepted are already in the preference
  // and can be sent by the next run.
  QTimer::singleShot(kCloseFlushWaitMs, this, finish);
  whenDone(flush(), [finish](QFuture<void>) { finish(); });
  return p->future();
}

QFuture<void> UsageReporter::statsTick(std::shared_ptr<db::AppDatabase> db) {
  reportSessionDelta();
  auto p = makePromise<void>();
  QPointer<UsageReporter> self(this);
  whenDone(localDataCounts(std::move(db)), [self, p](QFuture<ClientCounts> done) {
    if (!self) {
      resolve(p);
      return;
    }
    try {
      self->reportClientStats(takeResult(done));
    } catch (...) {
    }
    // Flushed only after the counts are recorded, so that both the duration and the counts are
    // part of this upload.
    whenDone(self->flush(), [p](QFuture<void>) { resolve(p); });
  });
  return p->future();
}

QFuture<ClientCounts> localDataCounts(std::shared_ptr<db::AppDatabase> db) {
  // Zeros rather than an empty map, which reportClientStats() would skip: without a database the
  // event is still recorded.
  const ClientCounts zeros{{QStringLiteral("alarm"), 0}, {QStringLiteral("doc"), 0}, {QStringLiteral("phrase"), 0}};
  if (!db) return QtFuture::makeReadyFuture(zeros);
  auto p = makePromise<ClientCounts>();
  whenDone(db->run([](db::Executor& x) {
             // Each table is counted under its own catch, so one failing query gives 0 and leaves
             // the other two counts intact. Rows marked as deleted are left out.
             auto count = [&x](const char* table) -> qint64 {
               try {
                 return x.selectValue<int64_t>(QStringLiteral("SELECT COUNT(*) AS c FROM ") + QLatin1String(table) +
                                               QStringLiteral(" WHERE deleted_at IS NULL"))
                     .value_or(0);
               } catch (...) {
                 return 0;
               }
             };
             return ClientCounts{{QStringLiteral("alarm"), count("tasks")},
                                 {QStringLiteral("doc"), count("documents")},
                                 {QStringLiteral("phrase"), count("phrases")}};
           }),
           [p, zeros](QFuture<ClientCounts> done) {
             try {
               resolve(p, takeResult(done));
             } catch (...) {
               // Reached when the database run itself fails, not a single count.
               resolve(p, zeros);
             }
           });
  return p->future();
}

std::shared_ptr<UsageEventSink> usageEventSink(UsageReporter& reporter) {
  return std::make_shared<ForwardingSink>(reporter);
}

}  // namespace app::account
