#pragma once
// SyncEngine: the row sync of one account database against the API server.
//
// One run (sync()): the push of pending rows (at most three passes, parents before
// children), then the incremental pull or, when the cursor is missing or older than
// 33 days on the server's clock, the full reconcile; then the clean-up of old local
// tombstones and the count towards the lightweight (manifest) reconcile. Database work
// runs on the database's worker (SyncStore); requests go through the ApiClient; the
// continuations run on the GUI thread. Lasting state (cursor, server-time offset,
// reconcile counter) lives in the preferences.
//
// Pull and pull-all answers are read as streams (ApiClient::pullStreamed): each record
// is parsed on a worker as it arrives and filed by type in a sealed spool beside the
// database (PullInbox); once the answer is complete, the records are applied type by
// type in batches of kApplyChunk (and at most about kApplyChunkBytes), each batch one job of the database worker. Memory is
// bounded by a batch (the full reconcile's server ids are spooled too) and the answer
// by the client's stream bounds and the disk's free space; the GUI thread only passes
// bytes on. The database's change news (tablesChanged, watched queries) is held back
// while an answer is applied and given once at its end, so views reload once per
// answer, not once per batch; the freed heap is then handed back to the system.
//
// Safety rules on top of the plain protocol:
// - Each pulled record is applied all or nothing (a savepoint of its own; a database
//   job commits a chunk of records at once). A record that fails its own checks (wrong
//   shape or types, a write its references make the database refuse) is skipped; the
//   first kLoggedSkips of an answer are described, the apply ends with the count of
//   all, and nothing is kept per skipped record. The cursor still moves. So is a record too long for the client's record
//   bound or nested too deeply to be read. Any other database error (full disk, I/O, locked,
//   read only) fails the pull or reconcile: the chunk rolls back and the cursor stays.
// - An acknowledged row is marked in step only while it still holds exactly what was
//   sent; a change made meanwhile stays pending.
// - A confirmed deletion tombstones only ids that were asked and are not pending.
// - A run stops before any request once the stored login is no longer the one it
//   started with (logout, another account), so nothing of one account reaches another.
// - A doc group that comes before its parent doc group in an answer is written without
//   it first and gets it once the whole answer is in (any order, any depth), unless it
//   was changed here meanwhile or the link would make a loop.
//
// Names: the private steps of the protocol drop their leading underscore
// (collectPending, pushBatch, markSynced, setOffset, advanceCursor, ...).

#include "app/core/api/token_backends.h"
#include "app/core/database/app_database.h"
#include "app/core/sync/sync_data_access.h"
#include "app/core/sync/sync_store.h"
#include "common/clock.h"
#include "common/futures.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace app::api {
class ApiClient;
class TokenStore;
}  // namespace app::api

namespace app::sync {

class PullInbox;

// The run stopped because the stored login changed under it.
class SyncAbortedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether an error of applying one record is the record's own fault (skipped) rather
// than the database's (fails the apply).
bool isRecordFault(const std::exception& e);

struct ApplyReport {
  int64_t written = 0;
  int64_t skipped = 0;   // by the gate or of an unknown type
  int64_t poisoned = 0;  // could not be applied: skipped (the first kLoggedSkips described)
};

struct SyncEngineDeps {
  std::shared_ptr<db::AppDatabase> db;
  api::ApiClient* client = nullptr;
  api::PreferenceStore* prefs = nullptr;
  api::TokenStore* tokens = nullptr;           // the user id of the cursor keys and the login guard
  const vorlenta::Clock* clock = nullptr;      // nullptr: the system clock
  // The configured period of the lightweight reconcile ("reconcile_every_n"); a value
  // below 1 (or no function) gives 72.
  std::function<int64_t()> reconcileEveryN;
  // The modules' data of `db`: a phrase carrying the removal marker is purged through
  // it once the server has it. nullptr: such a phrase stays as it is.
  std::shared_ptr<SyncDataAccess> data;
  // How the reminders read a repeat rule (a pulled task's reminders keep their fire
  // state while their rule reads the same). nullptr: the rule's text as stored.
  db::RepeatReading repeatReading = nullptr;
  // Console lines ("[reconcile] ...", "[sync] ..."). nullptr: standard output.
  std::function<void(const QString&)> console;
  // Free bytes of the file system holding a pull's spool (beside the database); a pull
  // stops once fewer than minFreeSpoolBytes are left. nullptr: the file system's answer.
  std::function<qint64(const QString& folder)> freeSpace;
  qint64 minFreeSpoolBytes = qint64(256) * 1024 * 1024;
};

class SyncEngine : public QObject {
  Q_OBJECT

 public:
  static constexpr int64_t kFullReconcileAfterSeconds = 2'851'200;  // 33 days
  static constexpr int64_t kDefaultReconcileEveryN = 72;
  static constexpr int kPushPasses = 3;
  static constexpr int kApplyChunk = 400;  // records per database job
  // A job of a streamed answer also ends after the record that brings its text to this
  // size: a batch of large documents stays small in memory.
  static constexpr size_t kApplyChunkBytes = 8 * 1024 * 1024;
  // Of the records an answer skips, only this many are described on the console (with
  // their type and id); the answer's apply ends with the count of all.
  static constexpr int64_t kLoggedSkips = 20;

  explicit SyncEngine(SyncEngineDeps deps, QObject* parent = nullptr);
  ~SyncEngine() override;

  const std::shared_ptr<db::AppDatabase>& database() const { return deps_.db; }

  // The row sync; fails with the first error of its steps.
  QFuture<void> sync();
  // The owner goes with the client, tokens and database: the next step of a running
  // sync throws SyncAbortedError instead of reaching them.
  void shutDown() { stopped_ = true; }
  bool isShutDown() const { return stopped_; }

  QFuture<void> push();
  QFuture<Json> collectPending();
  QFuture<void> pushBatch(Json records);
  QFuture<void> pull();
  QFuture<void> fullReconcile();
  QFuture<void> lightweightReconcile();
  // Never fails; failures are printed.
  QFuture<void> maybeLightweightReconcile();
  QFuture<void> confirmAndTombstone(const QString& type, const QStringList& ids);
  QFuture<void> gcLocalTombstones();
  // Applies the records in type order, each in its own transaction.
  QFuture<ApplyReport> applyEntities(Json records, bool skipIfLocalTombstone);

  // --- cursor and offset --------------------------------------------------------------
  int64_t offset() const;
  void setOffset(int64_t serverTime);
  QString lastSyncKey() const;
  int64_t lastSyncAt() const;
  void setLastSyncAt(int64_t value);
  QString syncCountKey() const;
  // Moves the cursor to the newest server_updated_at − 1 when that lies above `floor`.
  void advanceCursor(const Json& records, int64_t floor);
  static bool needsFullReconcile(int64_t cursor, int64_t now, int64_t offset);
  // Whether the next sync() takes the full reconcile.
  bool fullReconcileDue() const;

  // The rows of one apply that wait for a parent of their own table (sync_engine.cpp).
  struct ParentWaits;

  // The stored login as the run's guard sees it: the user id and the token store's
  // login number (a logout or a new login changes it, a token renewal does not).
  struct LoginMark {
    int64_t userId = 0;
    quint64 login = 0;
    friend bool operator==(const LoginMark&, const LoginMark&) = default;
  };
  LoginMark loginNow() const;

 private:
  int64_t now() const;
  int64_t userIdNow() const;
  void checkLogin() const;  // throws SyncAbortedError
  // checkLogin for a step that answers through `p`: false (and `p` failed) when the
  // login has ended.
  template <class T>
  bool loginHolds(const vorlenta::futures::PromisePtr<T>& p) const {
    try {
      checkLogin();
      return true;
    } catch (...) {
      vorlenta::futures::reject(p, std::current_exception());
      return false;
    }
  }
  bool stopped_ = false;
  void print(const QString& line) const;
  // The lines of skipped records while fewer than kLoggedSkips were described before
  // them (`before`: how many records of the answer were skipped before these).
  void printSkips(const QStringList& lines, int64_t before) const;
  // The count line at the end of an answer's apply, when it skipped any record.
  void printSkipCount(const ApplyReport& report) const;
  QFuture<void> pushPass(int pass);
  QFuture<ApplyReport> applyShared(std::shared_ptr<Json> records, bool skipIfLocalTombstone);
  // Runs `start` with the promise of an apply, holding the database's change news until
  // that promise is settled.
  QFuture<ApplyReport> heldApply(std::function<void(vorlenta::futures::PromisePtr<ApplyReport>)> start);
  QFuture<void> purgeAll(QStringList ids);
  QFuture<void> reconcileTypes(std::shared_ptr<PullInbox> inbox, size_t index);
  QFuture<void> confirmGroups(std::shared_ptr<std::vector<std::pair<QString, QStringList>>> groups, size_t index);
  // Applies the records of a streamed answer, type by type in batches of kApplyChunk.
  QFuture<ApplyReport> applyInbox(std::shared_ptr<PullInbox> inbox, bool skipIfLocalTombstone);
  void applyInboxFrom(std::shared_ptr<PullInbox> inbox, size_t typeIndex, bool skip,
                      std::shared_ptr<ApplyReport> report, std::shared_ptr<ParentWaits> waits,
                      vorlenta::futures::PromisePtr<ApplyReport> p);
  // Settles the parents the answer's rows waited for, then answers the report.
  void finishApply(std::shared_ptr<ApplyReport> report, std::shared_ptr<ParentWaits> waits,
                   vorlenta::futures::PromisePtr<ApplyReport> p);
  // Takes a streamed answer's rest (server time, a non-streamed "entities").
  void takeAnswer(const Json& answer, PullInbox& inbox);
  std::shared_ptr<PullInbox> makeInbox(bool collectIds) const;
  void advanceCursorTo(bool anyRecord, int64_t newest, int64_t floor);
  void applyChunk(std::shared_ptr<Json> records, std::shared_ptr<std::vector<const Json*>> order, size_t from,
                  bool skip, std::shared_ptr<ApplyReport> report, std::shared_ptr<ParentWaits> waits,
                  vorlenta::futures::PromisePtr<ApplyReport> p);

  SyncEngineDeps deps_;
  std::optional<LoginMark> runLogin_;  // the login a run started with
};

}  // namespace app::sync
