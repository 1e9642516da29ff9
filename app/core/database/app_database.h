#pragma once
// AppDatabase: the typed local database of one account scope.
//
// One AppDatabase owns one SQLite/SQLCipher connection on its own worker thread. The
// connection is opened, keyed and brought to schema version 17 lazily, by the first
// job (see open_database.h for how to get one, and migration.h for what happens at
// opening). All statements of one database run in order on that worker; no call of
// this class blocks on database work except runSync() and the destructor.
//
// Using it from the GUI thread:
//
//   // a query: the function runs on the worker, the continuation on `this`'s thread
//   db->run([](Executor& x) { return x.selectRows<TasksTable>("\"status\" = ?", {0}); })
//        | futures::then(this, [this](std::vector<Task> tasks) { show(tasks); })
//        | futures::onFailed(this, [](const DbError& e) { app::dlog("[db] ... " + e.message()); });
//
//   // several writes that commit together or not at all
//   db->transaction([t](Executor& x) { x.insert(t); x.update(...); });
//
//   // a watched query: delivered at once and again after every committed change of a
//   // table the query read; stops when the handle or `this` goes away
//   watch_ = db->watch([](Executor& x) { return x.selectRows<MediaRefsTable>(); }, this,
//                      [this](const std::vector<MediaRef>& refs) { ... });
//
// Errors: a failed job completes its future with the DbError (also a failed opening:
// a wrong key, a file that is not a database, a schema from a newer program ...). A
// failed opening is retried by the next job. With OpenOptions::recoverBrokenFile the
// first opening moves a broken file aside and opens a new, empty database instead.
//
// tablesChanged() is emitted after every commit that changed rows, with the names of
// the changed tables; receivers in other threads get it queued. A ChangeHold
// (holdChanges) defers that news, and the re-runs of watched queries, for a series of
// jobs that belong together (applying a pulled answer batch by batch): when the last
// hold goes, everything changed meanwhile is announced once.

#include "app/core/database/executor.h"
#include "app/core/database/sql_value.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include "common/futures.h"

namespace vorlenta {
class Clock;
}

namespace app::db {

class AppDatabase;

// Defers the change news of one database while it lives (see holdChanges). Movable;
// release() ends it early. Keeps the database object alive until it ends.
class ChangeHold {
 public:
  ChangeHold() = default;
  explicit ChangeHold(std::shared_ptr<AppDatabase> db);
  ChangeHold(ChangeHold&& o) noexcept = default;
  ChangeHold& operator=(ChangeHold&& o) noexcept {
    if (this != &o) {
      release();
      db_ = std::move(o.db_);
    }
    return *this;
  }
  ChangeHold(const ChangeHold&) = delete;
  ChangeHold& operator=(const ChangeHold&) = delete;
  ~ChangeHold() { release(); }
  void release();
  bool active() const { return db_ != nullptr; }

 private:
  std::shared_ptr<AppDatabase> db_;
};

// Holds back tablesChanged and the re-runs of watched queries of `db` until the hold
// (and every other hold of `db`) has ended; then the tables changed meanwhile are
// announced once. Holds nest.
ChangeHold holdChanges(const std::shared_ptr<AppDatabase>& db);

// What the first open of a database without a key does with a file SQLite reports
// as not a database or corrupt (see setBrokenFileAside in open_database.h). A keyed
// open never moves its file: a wrong key reads the same as damage.
enum class BrokenFileRecovery {
  Never,      // the error goes to the job, as every later one does
  WhenPlain,  // moved aside only when it begins with SQLite's plain header: a file
              // without it may be encrypted and merely opened without its key
  Always,     // moved aside: a file that is never encrypted (the guest's)
};

struct OpenOptions {
  // The time source of the seeds' created_at/updated_at; nullptr: the system clock.
  const vorlenta::Clock* clock = nullptr;
  // How long a statement waits for another connection's lock before SQLITE_BUSY.
  int busyTimeoutMs = 3000;
  // A broken file at the first open: moved aside and a new database made in its place.
  BrokenFileRecovery recoverBrokenFile = BrokenFileRecovery::Never;
};

namespace detail {

struct Job {
  virtual ~Job() = default;
  virtual void run(Executor& x) = 0;
  virtual void fail(std::exception_ptr e) = 0;
};

// A watched query, shared by its handle (GUI side) and the worker.
struct WatchState {
  std::mutex mutex;       // held while cancelling and while posting a result
  bool cancelled = false;
  std::atomic<bool> queued{false};
  QSet<QString> tables;   // worker only: the tables the last run read
  QMetaObject::Connection contextConnection;  // handle side only: cancels on the context's end
  // Runs the query (x set) or reports `error` (x null); posts the outcome.
  std::function<void(Executor* x, std::exception_ptr error, WatchState&)> run;
  void cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
  }
};

class Worker;

DbError toDbError(std::exception_ptr e);

}  // namespace detail

// Keeps a watched query alive; cancels it when destroyed or cancel()ed.
class WatchHandle {
 public:
  WatchHandle() = default;
  explicit WatchHandle(std::shared_ptr<detail::WatchState> s) : state_(std::move(s)) {}
  WatchHandle(WatchHandle&&) noexcept = default;
  WatchHandle& operator=(WatchHandle&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~WatchHandle() { cancel(); }
  void cancel() {
    if (!state_) return;
    state_->cancel();
    QObject::disconnect(state_->contextConnection);
    state_.reset();
  }
  bool active() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::WatchState> state_;
};

class AppDatabase : public QObject {
  Q_OBJECT

 public:
  static constexpr int schemaVersion = 17;
  // The path of an in-memory database.
  static constexpr const char* kMemoryPath = ":memory:";

  // Closes the connection after the jobs already queued; waits for the worker. When
  // the last reference goes away on the worker itself (inside one of its jobs), it
  // does not wait: the worker finishes the queue and ends on its own.
  ~AppDatabase() override;

  const QString& path() const { return path_; }
  bool isInMemory() const { return path_ == QLatin1String(kMemoryPath); }
  bool isKeyed() const { return keyed_; }

  // Runs fn(Executor&) on the worker; the future carries its result or its DbError.
  template <class F>
  QFuture<std::invoke_result_t<F&, Executor&>> run(F fn);
  // Runs fn in one transaction (see Executor::transaction).
  template <class F>
  QFuture<std::invoke_result_t<F&, Executor&>> transaction(F fn);
  // Runs fn on the worker and waits for it (start-up code, tests, other threads).
  // Throws the DbError of the job. Refused on the worker itself.
  template <class F>
  std::invoke_result_t<F&, Executor&> runSync(F fn);

  // A watched query: `query` runs on the worker now and again after each committed
  // change of a table it read; each result is handed to onData(const R&) on the
  // thread of `context`. Errors go to onError when given. Stops when the handle is
  // cancelled or destroyed, or when `context` is destroyed.
  template <class F, class OnData>
  WatchHandle watch(F query, QObject* context, OnData onData,
                    std::function<void(const DbError&)> onError = {});

  // Closes the connection once the jobs already queued have run; later jobs fail
  // with DbError(Closed). The future finishes when the connection is closed.
  QFuture<void> close();
  bool isClosed() const;
  // True on this database's worker thread.
  bool isWorkerThread() const;

 signals:
  void tablesChanged(const QStringList& tables);

 private:
  friend std::shared_ptr<AppDatabase> makeAppDatabase(const QString& path,
                                                      const std::optional<DatabaseKey>& key,
                                                      const OpenOptions& options);
  friend class detail::Worker;
  friend class ChangeHold;
  void hold();
  void unhold();
  AppDatabase(const QString& path, const std::optional<DatabaseKey>& key, const OpenOptions& options);
  void enqueue(std::unique_ptr<detail::Job> job);
  void addWatch(std::shared_ptr<detail::WatchState> state);

  QString path_;
  bool keyed_ = false;
  std::unique_ptr<detail::Worker> worker_;
};

// Creates the database object; the file is opened by the first job.
std::shared_ptr<AppDatabase> makeAppDatabase(const QString& path, const std::optional<DatabaseKey>& key,
                                             const OpenOptions& options = {});

// --- templates ------------------------------------------------------------------------

template <class F>
QFuture<std::invoke_result_t<F&, Executor&>> AppDatabase::run(F fn) {
  using R = std::invoke_result_t<F&, Executor&>;
  struct FnJob : detail::Job {
    F fn;
    QPromise<R> promise;
    explicit FnJob(F f) : fn(std::move(f)) { promise.start(); }
    void run(Executor& x) override {
      try {
        if constexpr (std::is_void_v<R>) {
          fn(x);
        } else {
          promise.addResult(fn(x));
        }
      } catch (...) {
        promise.setException(std::make_exception_ptr(detail::toDbError(std::current_exception())));
      }
      promise.finish();
    }
    void fail(std::exception_ptr e) override {
      promise.setException(std::make_exception_ptr(detail::toDbError(e)));
      promise.finish();
    }
  };
  auto job = std::make_unique<FnJob>(std::move(fn));
  QFuture<R> future = job->promise.future();
  enqueue(std::move(job));
  return future;
}

template <class F>
QFuture<std::invoke_result_t<F&, Executor&>> AppDatabase::transaction(F fn) {
  return run([fn = std::move(fn)](Executor& x) mutable { return x.transaction([&] { return fn(x); }); });
}

template <class F>
std::invoke_result_t<F&, Executor&> AppDatabase::runSync(F fn) {
  using R = std::invoke_result_t<F&, Executor&>;
  if (isWorkerThread())
    throw DbError(DbError::Kind::Misuse, QStringLiteral("runSync called on the database worker"));
  struct SyncJob : detail::Job {
    F fn;
    std::promise<R> promise;
    explicit SyncJob(F f) : fn(std::move(f)) {}
    void run(Executor& x) override {
      try {
        if constexpr (std::is_void_v<R>) {
          fn(x);
          promise.set_value();
        } else {
          promise.set_value(fn(x));
        }
      } catch (...) {
        promise.set_exception(std::make_exception_ptr(detail::toDbError(std::current_exception())));
      }
    }
    void fail(std::exception_ptr e) override {
      promise.set_exception(std::make_exception_ptr(detail::toDbError(e)));
    }
  };
  auto job = std::make_unique<SyncJob>(std::move(fn));
  std::future<R> future = job->promise.get_future();
  enqueue(std::move(job));
  return future.get();
}

template <class F, class OnData>
WatchHandle AppDatabase::watch(F query, QObject* context, OnData onData,
                               std::function<void(const DbError&)> onError) {
  using R = std::invoke_result_t<F&, Executor&>;
  auto state = std::make_shared<detail::WatchState>();
  std::weak_ptr<detail::WatchState> weak = state;
  // A destroyed context cancels the watch, so the worker never posts to it afterwards.
  state->contextConnection = QObject::connect(context, &QObject::destroyed, [weak] {
    if (auto s = weak.lock()) s->cancel();
  });
  state->run = [query = std::move(query), context, onData = std::move(onData),
                onError = std::move(onError), weak](Executor* x, std::exception_ptr failure,
                                                    detail::WatchState& s) mutable {
    std::shared_ptr<R> result;
    std::optional<DbError> error;
    try {
      if (failure) std::rethrow_exception(failure);
      result = std::make_shared<R>(query(*x));
    } catch (...) {
      error = detail::toDbError(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.cancelled) return;
    if (result) {
      QMetaObject::invokeMethod(context, [weak, result, onData]() mutable {
        auto st = weak.lock();
        if (!st) return;
        {
          std::lock_guard<std::mutex> l(st->mutex);
          if (st->cancelled) return;
        }
        onData(*result);
      }, Qt::QueuedConnection);
    } else if (onError) {
      QMetaObject::invokeMethod(context, [weak, e = *error, onError]() {
        auto st = weak.lock();
        if (!st) return;
        {
          std::lock_guard<std::mutex> l(st->mutex);
          if (st->cancelled) return;
        }
        onError(e);
      }, Qt::QueuedConnection);
    }
  };
  addWatch(state);
  return WatchHandle(state);
}

}  // namespace app::db
