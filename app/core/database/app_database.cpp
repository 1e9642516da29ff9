/*
 * Runs the jobs of one database on one thread, in the order they were queued. The loop takes a
 * job, opens the connection if needed, runs the job or fails it with the opening's error, and then
 * announces the tables whose changes were committed. That step also queues the watched queries
 * which read one of those tables. The queue and the closing flag are shared under a mutex, while
 * the connection and the list of watches belong to the worker thread. Closing queues an empty job,
 * so earlier work still runs first.
 */
#include "app/core/database/app_database.h"

#include "app/core/database/connection.h"
#include "app/core/database/migration.h"
#include "app/core/database/open_database.h"

#include "common/atomic_file.h"
#include "common/clock.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace app::db {

namespace detail {

// A DbError keeps its kind; any other exception becomes Kind::Sqlite. The pointer must not be
// null, since rethrowing a null one is undefined.
DbError toDbError(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const DbError& d) {
    return d;
  } catch (const std::exception& x) {
    return DbError(DbError::Kind::Sqlite, QString::fromUtf8(x.what()));
  } catch (...) {
    return DbError(DbError::Kind::Sqlite, QStringLiteral("unknown error"));
  }
}

class Worker {
 public:
  Worker(AppDatabase* owner, QString path, std::optional<DatabaseKey> key, OpenOptions options)
      : owner_(owner), path_(std::move(path)), key_(std::move(key)), options_(options) {
    closePromise_.start();
    thread_ = std::thread([this] { loop(); });
  }

  ~Worker() {
    close();
    if (thread_.joinable()) thread_.join();
  }

  void enqueue(std::unique_ptr<Job> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closing_) {
        queue_.push_back(std::move(job));
        cv_.notify_one();
        return;
      }
    }
    // Reached only when closing: the job fails on the caller's thread, after the lock is released,
    // so its handlers may call back into this worker.
    job->fail(std::make_exception_ptr(DbError(DbError::Kind::Closed, QStringLiteral("the database is closed"))));
  }

  void addWatch(std::shared_ptr<WatchState> state) {
    state->queued = true;
    enqueue(std::make_unique<WatchJob>(this, std::move(state), true));
  }

  QFuture<void> close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closing_) {
      closing_ = true;
      queue_.push_back(nullptr);  // the close marker
      cv_.notify_one();
    }
    return closeFuture_;
  }

  bool closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closing_;
  }

  std::thread::id threadId() const { return thread_.get_id(); }

  void hold() { holds_.fetch_add(1); }
  // The last hold gone: a job of its own announces what was held back.
  void unhold() {
    // fetch_sub returns the count before the subtraction: with two holds the first release sees 2
    // and queues nothing, the second sees 1 and queues the job.
    if (holds_.fetch_sub(1) == 1) enqueue(std::make_unique<NoopJob>());
  }

  // The owner is being destroyed on this worker's own thread (its last reference went
  // away inside one of its jobs): the queue is finished without it, and the worker
  // deletes itself once the connection is closed, since it cannot join itself.
  void orphan() {
    owner_ = nullptr;
    deleteWhenDone_ = true;
    close();
  }

 private:
  struct NoopJob : Job {
    void run(Executor&) override {}
    void fail(std::exception_ptr) override {}
  };

  struct WatchJob : Job {
    WatchJob(Worker* w, std::shared_ptr<WatchState> s, bool first) : worker(w), state(std::move(s)), first(first) {}
    void run(Executor& x) override {
      state->queued = false;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->cancelled) return;
      }
      QSet<QString> reads;
      // The recorder points at a local set, so it must be reset before this function returns;
      // state->run catches the query's exceptions, so the reset is reached.
      worker->conn_.readRecorder = &reads;
      state->run(&x, nullptr, *state);
      worker->conn_.readRecorder = nullptr;
      // Replaced on every run, since a query may read other tables the next time.
      state->tables = std::move(reads);
      if (first) worker->watches_.push_back(state);
    }
    void fail(std::exception_ptr e) override {
      state->queued = false;
      state->run(nullptr, e, *state);
    }
    Worker* worker;
    std::shared_ptr<WatchState> state;
    bool first;
  };

  void loop() {
    for (;;) {
      std::unique_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!job) break;
      std::exception_ptr openError;
      try {
        ensureOpen();
      } catch (...) {
        openError = std::current_exception();
      }
      if (openError) {
        job->fail(openError);
      } else {
        job->run(executor_);
      }
      job.reset();  // may destroy the owner (see orphan())
      // Tested after the reset, because that may have set owner_ to null, and announceChanges
      // emits through it.
      if (owner_ && conn_.isOpen()) announceChanges();
    }
    watches_.clear();
    conn_.close();
    closePromise_.finish();
    if (deleteWhenDone_) {
      // Detached first: the destructor would otherwise try to join the thread it runs on.
      thread_.detach();
      delete this;
    }
  }

  void ensureOpen() {
    if (conn_.isOpen()) return;
    const bool first = !openTried_;
    openTried_ = true;
    try {
      openNow();
    } catch (const DbError& e) {
      if (!first || !mayMoveAside(e)) throw;
      setBrokenFileAside(path_, e, options_.clock ? *options_.clock : vorlenta::Clock::system());
      openNow();  // a new, empty database; a failure now goes to the job
    }
  }

  bool mayMoveAside(const DbError& e) const {
    if (key_ || !e.isBrokenFile()) return false;
    switch (options_.recoverBrokenFile) {
      case BrokenFileRecovery::Never: return false;
      case BrokenFileRecovery::Always: return true;
      case BrokenFileRecovery::WhenPlain: {
        const auto head = vorlenta::fileio::readPrefix(path_, 16);
        // The text has 15 characters and the literal's ending zero makes the 16th byte; a shorter
        // file does not match.
        return head && *head == QByteArray("SQLite format 3", 16);
      }
    }
    return false;
  }

  void openNow() {
    conn_.open(path_, key_ ? &*key_ : nullptr, options_.busyTimeoutMs);
    try {
      migrate(executor_);
      const vorlenta::Clock& clock = options_.clock ? *options_.clock : vorlenta::Clock::system();
      beforeOpen(executor_, clock.nowSeconds());
    } catch (...) {
      // Closed again so that isOpen() is false and the next job starts the opening from the
      // beginning, migration included.
      conn_.close();
      throw;
    }
    // The opening's own writes are nobody's news.
    conn_.takeCommitted();
    conn_.pending.clear();
  }

  void announceChanges() {
    QSet<QString> changed = conn_.takeCommitted();
    if (holds_.load() > 0) {
      heldBack_.unite(changed);
      return;
    }
    // If table A changes under a hold and B in the first job after it, a single signal names both.
    if (!heldBack_.isEmpty()) {
      changed.unite(heldBack_);
      heldBack_.clear();
    }
    if (changed.isEmpty()) return;
    QStringList names(changed.begin(), changed.end());
    std::sort(names.begin(), names.end());
    emit owner_->tablesChanged(names);

    std::vector<std::shared_ptr<WatchState>> rerun;
    auto it = watches_.begin();
    while (it != watches_.end()) {
      bool cancelled;
      {
        std::lock_guard<std::mutex> lock((*it)->mutex);
        cancelled = (*it)->cancelled;
      }
      if (cancelled) {
        it = watches_.erase(it);
        continue;
      }
      // exchange returns the old value, so a watch already waiting in the queue is not added
      // again: two commits before its turn cost one run. The flag is cleared when that run starts.
      if ((*it)->tables.intersects(changed) && !(*it)->queued.exchange(true)) rerun.push_back(*it);
      ++it;
    }
    if (rerun.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The close marker is already queued, and a job placed behind it would never run.
    if (closing_) return;
    for (auto& s : rerun) queue_.push_back(std::make_unique<WatchJob>(this, s, false));
    cv_.notify_one();
  }

  bool openTried_ = false;  // worker thread only
  AppDatabase* owner_;  // nullptr once orphaned
  bool deleteWhenDone_ = false;  // worker thread only
  const QString path_;
  const std::optional<DatabaseKey> key_;
  const OpenOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Job>> queue_;
  bool closing_ = false;
  QPromise<void> closePromise_;
  QFuture<void> closeFuture_ = closePromise_.future();

  // Worker thread only.
  Connection conn_;
  Executor executor_{conn_};
  std::vector<std::shared_ptr<WatchState>> watches_;
  QSet<QString> heldBack_;  // changed while held

  // Atomic because holds may be taken on other threads while the worker reads the count.
  std::atomic<int> holds_{0};
  std::thread thread_;
};

}  // namespace detail

AppDatabase::AppDatabase(const QString& path, const std::optional<DatabaseKey>& key, const OpenOptions& options)
    : path_(path), keyed_(key.has_value()), worker_(std::make_unique<detail::Worker>(this, path, key, options)) {}

AppDatabase::~AppDatabase() {
  // release() gives up ownership without deleting, since the orphaned worker deletes itself;
  // otherwise the reset below deletes it here and so waits for the thread.
  if (worker_ && isWorkerThread()) {
    worker_.release()->orphan();
    return;
  }
  worker_.reset();
}

void AppDatabase::enqueue(std::unique_ptr<detail::Job> job) { worker_->enqueue(std::move(job)); }

void AppDatabase::addWatch(std::shared_ptr<detail::WatchState> state) { worker_->addWatch(std::move(state)); }

void AppDatabase::hold() { worker_->hold(); }

void AppDatabase::unhold() { worker_->unhold(); }

ChangeHold::ChangeHold(std::shared_ptr<AppDatabase> db) : db_(std::move(db)) {
  if (db_) db_->hold();
}

void ChangeHold::release() {
  if (!db_) return;
  // The local copy keeps the database alive through unhold(), and db_ is left empty, so a second
  // release does nothing.
  const std::shared_ptr<AppDatabase> db = std::move(db_);
  db_.reset();
  db->unhold();
}

ChangeHold holdChanges(const std::shared_ptr<AppDatabase>& db) { return ChangeHold(db); }

QFuture<void> AppDatabase::close() { return worker_->close(); }

bool AppDatabase::isClosed() const { return worker_->closed(); }

bool AppDatabase::isWorkerThread() const { return std::this_thread::get_id() == worker_->threadId(); }

std::shared_ptr<AppDatabase> makeAppDatabase(const QString& path, const std::optional<DatabaseKey>& key,
                                             const OpenOptions& options) {
  // The constructor is private and open to this friend, which std::make_shared is not.
  return std::shared_ptr<AppDatabase>(new AppDatabase(path, key, options));
}

}  // namespace app::db
