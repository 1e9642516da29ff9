/*
 * Runs a sync cycle as a chain of futures: local changes are pushed, the server's records are
 * fetched from a cursor on or in full, old tombstones are cleared, and every few cycles a manifest
 * is compared. Fetched records stream into a PullInbox and are applied type by type in batches on
 * the database worker; rows written before their parent are settled at the end. The cursor moves
 * only after the whole apply succeeded, so a failed cycle meets the same records again. Because
 * the steps are asynchronous, continuations hold the engine by QPointer, and the login noted at
 * the start is compared again before requests, batches and cursor moves.
 */
#include "app/core/sync/sync_engine.h"

#include "app/core/api/api_client.h"
#include "app/core/api/token_store.h"
#include "app/core/foundation/prefs_keys.h"
#include "app/core/sync/pull_inbox.h"
#include "common/heap_trim.h"

#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace app::sync {

using namespace vorlenta::futures;

namespace {

// Runs fn(value) once `f` has succeeded; a failure of `f`, or an exception of fn, rejects p.
template <class T, class R, class Fn>
void onValue(QFuture<T> f, PromisePtr<R> p, Fn fn) {
  // fn runs inside the try, so a continuation may simply throw, as those below do when the engine
  // is gone. On success nothing is settled here: fn itself has to resolve p or hand it on.
  whenDone(f, [p, fn = std::move(fn)](QFuture<T> done) mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        takeResult(done);
        fn();
      } else {
        fn(moveResult(done));  // the only reader: the answer is moved, not copied
      }
    } catch (...) {
      reject(p, std::current_exception());
    }
  });
}

// Absent, null and a non-object container look the same to the caller. The pointer refers into
// obj, which has to outlive it.
const Json* memberOf(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// A list member of an answer: none counts as empty; anything else than a list fails.
Json listMember(const Json& obj, const char* key) {
  const Json* v = memberOf(obj, key);
  if (!v) return Json::array();
  if (!v->is_array()) throw SyncDataError(std::string("answer member \"") + key + "\" is not a list");
  // Returned as a copy, so the list does not depend on how long the answer lives.
  return *v;
}

// Must not throw, whatever the record holds in these two members, as it runs while a fault is
// being handled: a missing one shows as "-", one that is not a text is dumped as JSON. Each is cut
// to 80 characters to keep the log line short.
QString recordLabel(const Json& r) {
  if (!r.is_object()) return QStringLiteral("(not an object)");
  const auto text = [&](const char* k) {
    const auto it = r.find(k);
    if (it == r.end()) return QStringLiteral("-");
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : vorlenta::json::dump(*it)).left(80);
  };
  return QStringLiteral("type=%1 id=%2").arg(text("entity_type"), text("entity_id"));
}

// Filled on the database worker and handed back by value; the shared report is added to only in
// the continuation, after the batch is through.
struct ChunkResult {
  ApplyReport report;
  QStringList lines;
};

}  // namespace

// The rows of one answer's apply that were written without a parent of their own table
// (a doc group before its parent doc group): which parent each still waits for. Filled
// and read on the database worker, one job at a time.
struct SyncEngine::ParentWaits {
  // table and column are borrowed pointers that come from the entity type and its field, and are
  // used again in finishApply. Those definitions have to outlive the apply.
  struct Wait {
    const char* table;
    const char* column;
    QString parent;
  };
  // Holds the current state, while order may still name children that no longer wait; finishApply
  // passes over those.
  QHash<QString, Wait> byChild;
  std::vector<QString> order;  // children in the order they first waited

  // The last report on a child wins. If g2 first waits for g1 and a later record of g2 finds its
  // parent, the wait is removed. Should g2 wait once more, it stands twice in order, which does no
  // harm: once settled, its parent is no longer null and the second try changes nothing.
  void note(const SyncStore::ParentWait& w) {
    if (!w.reported) return;
    if (!w.parent) {
      byChild.remove(w.child);
      return;
    }
    if (!byChild.contains(w.child)) order.push_back(w.child);
    byChild.insert(w.child, Wait{w.table, w.column, *w.parent});
  }
};

namespace {

// One record in its own savepoint. A record that fails its own checks is counted and
// logged; any other error (full disk, I/O, locked, read only) leaves here and fails
// the whole apply: the chunk rolls back and the cursor stays.
void applyOne(db::Executor& x, SyncStore& store, const Json& r, bool skip, ChunkResult& out,
              SyncEngine::ParentWaits& waits) {
  try {
    SyncStore::ParentWait wait;
    // The wait is noted only after the savepoint has ended well, so a record that was rolled back
    // leaves none behind.
    const ApplyOutcome o = x.transaction([&] { return store.applyRecord(r, skip, &wait); });
    waits.note(wait);
    if (o == ApplyOutcome::Written) ++out.report.written;
    else ++out.report.skipped;
  } catch (const std::exception& e) {
    if (!isRecordFault(e)) throw;
    ++out.report.poisoned;
    out.lines << QStringLiteral("[sync] 跳过无法应用的记录 %1: %2").arg(recordLabel(r), QString::fromUtf8(e.what()));
  }
}

// `f`'s outcome, once the inbox's spool has been let go (whatever holds the inbox).
QFuture<void> discardAfter(QFuture<void> f, std::shared_ptr<PullInbox> inbox) {
  auto p = makePromise<void>();
  whenDone(f, [p, inbox](QFuture<void> done) {
    // Runs on success and on failure alike, and before the outcome is passed on, so whoever waits
    // for the future finds the spool already let go.
    inbox->discard();
    try {
      takeResult(done);
      resolve(p);
    } catch (...) {
      reject(p, std::current_exception());
    }
  });
  return p->future();
}

}  // namespace

// Decides whether one record is dropped or the whole apply fails. A constraint the record's values
// break or a JSON type error belongs to the record. Errors of the database itself must not be
// added here: the records they hit would be counted as skipped, the cursor would move past them,
// and the pull would not bring them again.
bool isRecordFault(const std::exception& e) {
  if (dynamic_cast<const SyncDataError*>(&e) || dynamic_cast<const nlohmann::json::exception*>(&e)) return true;
  if (const auto* d = dynamic_cast<const db::DbError*>(&e))
    return d->kind() == db::DbError::Kind::Constraint || d->kind() == db::DbError::Kind::InvalidData;
  return false;
}

SyncEngine::SyncEngine(SyncEngineDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = &vorlenta::Clock::system();
}

SyncEngine::~SyncEngine() = default;

int64_t SyncEngine::now() const { return deps_.clock->nowSeconds(); }

// 0 stands for no user, be it after the shutdown, without a token store or when nobody is logged
// in. The preference keys below are then built for 0.
int64_t SyncEngine::userIdNow() const {
  if (stopped_) return 0;  // the token store may be gone
  return deps_.tokens ? deps_.tokens->userId().value_or(0) : 0;
}

// The token store's login value goes along with the user id, so that a new login can be told apart
// even when the user is the same.
SyncEngine::LoginMark SyncEngine::loginNow() const {
  if (stopped_ || !deps_.tokens) return {userIdNow(), 0};
  return {userIdNow(), deps_.tokens->login()};
}

// Until sync() has noted a login there is nothing to compare, and only the shutdown check applies.
void SyncEngine::checkLogin() const {
  if (stopped_) throw SyncAbortedError("the sync was shut down");
  if (runLogin_ && *runLogin_ != loginNow()) throw SyncAbortedError("the login changed during the sync");
}

void SyncEngine::print(const QString& line) const {
  if (deps_.console) {
    deps_.console(line);
    return;
  }
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// before is the number of records counted as poisoned ahead of this batch, so it has to be called
// before the batch is added to the report. With a limit of 20, 18 before and 5 lines, the first 2
// are printed.
void SyncEngine::printSkips(const QStringList& lines, int64_t before) const {
  for (qsizetype i = 0; i < lines.size() && before + i < kLoggedSkips; ++i) print(lines[i]);
}

void SyncEngine::printSkipCount(const ApplyReport& report) const {
  if (report.poisoned > 0) print(QStringLiteral("[sync] 共跳过 %1 条无法应用的记录").arg(report.poisoned));
}

// --- cursor and offset ------------------------------------------------------------------

int64_t SyncEngine::offset() const {
  return deps_.prefs->getInt(QString::fromLatin1(prefs_keys::kServerTimeOffset)).value_or(0);
}

// Server time minus local time: with the server at 1000 and the local clock at 990 the offset is
// 10, and adding it to a local time gives the server's.
void SyncEngine::setOffset(int64_t serverTime) {
  deps_.prefs->setInt(QString::fromLatin1(prefs_keys::kServerTimeOffset), serverTime - now());
}

// Built from the user logged in at the moment of the call, so each account has its own cursor.
// This is why the login is checked right before the cursor is moved: otherwise one account's
// progress could land under another's key.
QString SyncEngine::lastSyncKey() const { return prefs_keys::lastSyncAtKey(userIdNow()); }
QString SyncEngine::syncCountKey() const { return prefs_keys::syncCountKey(userIdNow()); }

int64_t SyncEngine::lastSyncAt() const { return deps_.prefs->getInt(lastSyncKey()).value_or(0); }

void SyncEngine::setLastSyncAt(int64_t value) { deps_.prefs->setInt(lastSyncKey(), value); }

void SyncEngine::advanceCursor(const Json& records, int64_t floor) {
  if (!records.is_array() || records.empty()) return;
  int64_t m = 0;
  for (const Json& r : records) {
    const Json* s = memberOf(r, "server_updated_at");
    if (!s) continue;
    // A value that is not a number counts as none: it must not keep every later
    // cycle from moving on.
    if (const auto v = api::jsonTruncatedInt(*s); v && *v > m) m = *v;
  }
  // Stores one less than the newest time, so other records of that same second still lie after the
  // cursor. With a newest time of 500 and a floor of 400 it stores 499; with a floor of 499 it
  // stores nothing, so the cursor does not go back.
  if (m > 0 && m - 1 > floor) setLastSyncAt(m - 1);
}

// The cursor is in server time, so the local clock is shifted by the offset before the two are
// compared: a clock at 990, an offset of 10 and a cursor of 400 give an age of 600 seconds. A
// cursor below 1 means that no pull has set it yet.
bool SyncEngine::needsFullReconcile(int64_t cursor, int64_t nowSec, int64_t off) {
  return cursor < 1 || (nowSec + off) - cursor > kFullReconcileAfterSeconds;
}

bool SyncEngine::fullReconcileDue() const { return needsFullReconcile(lastSyncAt(), now(), offset()); }

// An answer without server_time leaves the stored offset as it is; one with a value that is not a
// number fails the step.
static void storeServerTime(SyncEngine& e, const Json& answer) {
  const Json* t = memberOf(answer, "server_time");
  if (!t) return;
  const auto v = api::jsonTruncatedInt(*t);
  if (!v) throw SyncDataError("answer member \"server_time\" is not a number");
  e.setOffset(*v);
}

// --- the run ------------------------------------------------------------------------------

QFuture<void> SyncEngine::sync() {
  // Noted once per run; the later checks compare the login of that moment with this one.
  runLogin_ = loginNow();
  QPointer<SyncEngine> self(this);
  // Wraps a step so that the engine is looked at when the step begins, not when the chain is
  // built: it may have been destroyed or shut down in between.
  auto guard = [self](std::function<QFuture<void>(SyncEngine&)> step) {
    return awaitStep<void>([self, step] {
      if (!self) return settledFuture<void>([] { throw SyncAbortedError("the sync engine is gone"); });
      // Shut down: the client, tokens and preferences may be gone with the owner.
      if (self->isShutDown()) return settledFuture<void>([] { throw SyncAbortedError("the sync was shut down"); });
      return step(*self);
    });
  };
  // The push comes first because applyRecord skips rows still pending; once marked as synced they
  // can take pulled values. Whether a full reconcile is due is decided inside the second step,
  // after the push's answer may have renewed the clock offset.
  return runSteps({
      guard([](SyncEngine& e) { return e.push(); }),
      guard([](SyncEngine& e) { return e.fullReconcileDue() ? e.fullReconcile() : e.pull(); }),
      guard([](SyncEngine& e) { return e.gcLocalTombstones(); }),
      guard([](SyncEngine& e) { return e.maybeLightweightReconcile(); }),
  });
}

// --- push ------------------------------------------------------------------------------------

QFuture<Json> SyncEngine::collectPending() {
  // Read here and passed by value, so the job on the database worker does not touch the
  // preferences.
  const int64_t off = offset();
  return deps_.db->run([off](db::Executor& x) { return SyncStore(x).collectPending(off); });
}

QFuture<void> SyncEngine::push() { return pushPass(0); }

// Pushes again until nothing is pending, which picks up changes made while a request was under
// way. The pass limit ends the loop when rows stay pending after an answer; reaching it counts as
// success, and what is left is still pending in the next cycle.
QFuture<void> SyncEngine::pushPass(int pass) {
  auto p = makePromise<void>();
  if (pass >= kPushPasses) {
    resolve(p);
    return p->future();
  }
  QPointer<SyncEngine> self(this);
  onValue(collectPending(), p, [self, p, pass](Json records) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    if (records.empty()) {
      resolve(p);
      return;
    }
    onValue(self->pushBatch(std::move(records)), p, [self, p, pass] {
      if (!self) throw SyncAbortedError("the sync engine is gone");
      forward(self->pushPass(pass + 1), p);
    });
  });
  return p->future();
}

QFuture<void> SyncEngine::pushBatch(Json records) {
  auto p = makePromise<void>();
  if (!records.is_array() || records.empty()) {
    resolve(p);
    return p->future();
  }
  if (!loginHolds(p)) return p->future();
  // Shared because byId below keeps pointers to its elements and the marking job uses them later
  // on the worker. The list must not be changed from here on.
  auto sent = std::make_shared<Json>(std::move(records));
  QPointer<SyncEngine> self(this);
  onValue(deps_.client->push(*sent), p, [self, p, sent](Json answer) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    storeServerTime(*self, answer);
    const Json results = listMember(answer, "results");
    // The records sent, by id; the last one wins like on the server.
    auto byId = std::make_shared<QHash<QString, const Json*>>();
    for (const Json& r : *sent) {
      if (const Json* id = memberOf(r, "entity_id"); id && id->is_string())
        byId->insert(QString::fromStdString(id->get<std::string>()), &r);
    }
    // The well-formed elements before the first malformed one are marked; the
    // malformed one then fails the push.
    QStringList ids;
    // Held back instead of thrown at once. With results a, b, one without an id, then c, the marks
    // of a and b are written first and the push fails afterwards; c is not marked.
    std::optional<SyncDataError> malformed;
    for (const Json& e : results) {
      const Json* id = memberOf(e, "entity_id");
      if (!e.is_object() || !id || !id->is_string()) {
        malformed = SyncDataError("push answer: a result without a text entity_id");
        break;
      }
      ids << QString::fromStdString(id->get<std::string>());  // accepted:false is marked as well
    }
    auto mark = self->deps_.db->run([sent, byId, ids](db::Executor& x) {
      QStringList purge;
      SyncStore store(x);
      for (const QString& id : ids) {
        const Json* rec = byId->value(id, nullptr);
        if (!rec) continue;  // not sent in this request: nothing to mark
        // Given the record as it was sent, not the row as it is now. Phrases to be purged are only
        // collected here, since their removal goes through deps_.data as jobs of its own.
        const MarkOutcome o = x.transaction([&] { return store.markSynced(*rec); });
        if (o == MarkOutcome::PurgePhrase) purge << id;
      }
      return purge;
    });
    onValue(mark, p, [self, p, malformed](QStringList purge) {
      if (!self) throw SyncAbortedError("the sync engine is gone");
      onValue(self->purgeAll(purge), p, [p, malformed] {
        if (malformed) throw *malformed;
        resolve(p);
      });
    });
  });
  return p->future();
}

// Takes one phrase at a time, calling itself with the rest. The first failure rejects the push and
// leaves the remaining ones unpurged; without a data access nothing is purged and the step
// succeeds.
QFuture<void> SyncEngine::purgeAll(QStringList ids) {
  if (ids.isEmpty() || !deps_.data) return settledFuture<void>([] {});
  auto p = makePromise<void>();
  const QString id = ids.takeFirst();
  QPointer<SyncEngine> self(this);
  onValue(deps_.data->purgePhrase(id), p, [self, p, ids] {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    forward(self->purgeAll(ids), p);
  });
  return p->future();
}

// --- apply ---------------------------------------------------------------------------------

// Applying an answer takes one database job per batch. The stores' views hear of it
// once, when the last batch is in (a ChangeHold over the whole apply), not once per
// batch; afterwards the heap the batches used is handed back to the system.
QFuture<ApplyReport> SyncEngine::heldApply(std::function<void(PromisePtr<ApplyReport>)> start) {
  // Two promises: start settles the inner one, and the caller sees the outer one, which is settled
  // only after the hold has been released.
  auto applied = makePromise<ApplyReport>();
  auto p = makePromise<ApplyReport>();
  auto hold = std::make_shared<db::ChangeHold>(db::holdChanges(deps_.db));
  whenDone(applied->future(), [p, hold](QFuture<ApplyReport> done) {
    // Comes before the outcome is looked at, so a failed apply releases the hold too; the batches
    // already committed then still reach the views.
    hold->release();
    vorlenta::memory::releaseFreedHeap();
    try {
      resolve(p, takeResult(done));
    } catch (...) {
      reject(p, std::current_exception());
    }
  });
  start(applied);
  return p->future();
}

QFuture<ApplyReport> SyncEngine::applyEntities(Json records, bool skipIfLocalTombstone) {
  return applyShared(std::make_shared<Json>(std::move(records)), skipIfLocalTombstone);
}

// order holds pointers into the list, so the list is captured along with it for as long as the
// apply runs.
QFuture<ApplyReport> SyncEngine::applyShared(std::shared_ptr<Json> list, bool skipIfLocalTombstone) {
  auto order = std::make_shared<std::vector<const Json*>>();
  auto report = std::make_shared<ApplyReport>();
  if (list->is_array()) {
    order->reserve(list->size());
    // Type by type, each walking the whole list: parents before children, and the
    // last of two records of one row wins.
    for (const EntityType& t : entityTypes()) {
      // This pass picks only the records of known types. Those it leaves out are counted in the
      // loop further down and do not reach applyRecord.
      for (const Json& r : *list) {
        const Json* type = memberOf(r, "entity_type");
        if (type && type->is_string() && type->get_ref<const std::string&>() == t.name) order->push_back(&r);
      }
    }
    for (const Json& r : *list) {
      if (!r.is_object()) {
        if (report->poisoned++ < kLoggedSkips) print(QStringLiteral("[sync] 跳过无法应用的记录 (not an object)"));
      } else if (const Json* type = memberOf(r, "entity_type"); !type || !type->is_string() ||
                                                                 !entityType(std::string_view(type->get_ref<const std::string&>()))) {
        ++report->skipped;  // a type outside the nine
      }
    }
  }
  return heldApply([this, list, order, skipIfLocalTombstone, report](PromisePtr<ApplyReport> p) {
    applyChunk(list, order, 0, skipIfLocalTombstone, report, std::make_shared<ParentWaits>(), p);
  });
}

// Applies one batch and calls itself with the next start until the list is used up. The login is
// checked before each batch; if it fails midway, the earlier batches stay committed and the future
// is rejected.
void SyncEngine::applyChunk(std::shared_ptr<Json> records, std::shared_ptr<std::vector<const Json*>> order,
                            size_t from, bool skip, std::shared_ptr<ApplyReport> report,
                            std::shared_ptr<ParentWaits> waits, PromisePtr<ApplyReport> p) {
  if (from >= order->size()) {
    finishApply(report, waits, p);
    return;
  }
  if (!loginHolds(p)) return;
  // Five records with a batch size of two would go as 0 to 2, 2 to 4 and 4 to 5.
  const size_t to = std::min(order->size(), from + size_t(kApplyChunk));
  // The job runs on the database worker and captures only shared or copied data, not the engine,
  // which may be destroyed in the meantime.
  auto job = deps_.db->run([records, order, from, to, skip, waits, reading = deps_.repeatReading](db::Executor& x) {
    ChunkResult out;
    SyncStore store(x, reading);
    // Each record is all or nothing (its own savepoint); the chunk commits once.
    x.transaction([&] {
      for (size_t i = from; i < to; ++i) applyOne(x, store, *(*order)[i], skip, out, *waits);
    });
    return out;
  });
  QPointer<SyncEngine> self(this);
  onValue(job, p, [self, records, order, to, skip, report, waits, p](ChunkResult r) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    // Before the counters are raised, as printSkips needs the count from ahead of this batch.
    self->printSkips(r.lines, report->poisoned);
    report->written += r.report.written;
    report->skipped += r.report.skipped;
    report->poisoned += r.report.poisoned;
    self->applyChunk(records, order, to, skip, report, waits, p);
  });
}

// Once every record of the answer is in, the rows that came before their parent get it,
// whatever the order and depth of the tree in the answer; then the apply ends.
void SyncEngine::finishApply(std::shared_ptr<ApplyReport> report, std::shared_ptr<ParentWaits> waits,
                             PromisePtr<ApplyReport> p) {
  // With nobody waiting, the apply ends without another database job.
  if (waits->byChild.isEmpty()) {
    printSkipCount(*report);
    resolve(p, *report);
    return;
  }
  if (!loginHolds(p)) return;
  auto job = deps_.db->run([waits](db::Executor& x) {
    SyncStore store(x);
    x.transaction([&] {
      // The order does not have to follow the tree, since a parent only needs to exist, not to be
      // settled itself. If c under b under a came as c, b, a, then c gets b first and b gets a
      // next.
      for (const QString& child : waits->order) {
        const auto it = waits->byChild.constFind(child);
        if (it == waits->byChild.constEnd()) continue;
        // The result is not needed: a child whose parent never came, or whose chain would close a
        // loop, keeps its null parent and the apply still succeeds.
        store.settleParentWait(it->table, it->column, child, it->parent);
      }
    });
  });
  QPointer<SyncEngine> self(this);
  onValue(job, p, [self, report, p] {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    self->printSkipCount(*report);
    resolve(p, *report);
  });
}

// --- pull ------------------------------------------------------------------------------------

std::shared_ptr<PullInbox> SyncEngine::makeInbox(bool collectIds) const {
  const auto& db = deps_.db;
  PullInboxOptions o;
  // The spool goes into the database's own folder. An in-memory database has none, so folder and
  // database stay empty in the options.
  if (db && !db->isInMemory()) {
    o.folder = QFileInfo(db->path()).absolutePath();
    o.database = db->path();
  }
  // Set only for a full reconcile, which later asks the inbox for the server's ids.
  o.collectIds = collectIds;
  o.freeSpace = deps_.freeSpace;
  o.minFreeBytes = deps_.minFreeSpoolBytes;
  // The inbox describes its first skipped records on the answer's worker as they come:
  // each line is handed to this thread to be printed (a few; the rest are only counted).
  auto context = std::shared_ptr<QObject>(new QObject, [](QObject* c) { c->deleteLater(); });
  // The queued call runs on the thread where context was created. context is freed by deleteLater
  // because the last copy of this function may be dropped on another thread. The engine is reached
  // through a QPointer, so a line that arrives after its end is passed over.
  o.log = [context, self = QPointer<const SyncEngine>(this)](const QString& line) {
    QMetaObject::invokeMethod(
        context.get(),
        [self, line] {
          if (self) self->print(line);
        },
        Qt::QueuedConnection);
  };
  return std::make_shared<PullInbox>(std::move(o));
}

void SyncEngine::takeAnswer(const Json& answer, PullInbox& inbox) {
  storeServerTime(*this, answer);
  // The list went to the inbox as it came; a list the stream did not see (its name
  // written with escapes) is filed here.
  const Json rest = listMember(answer, "entities");
  // Turned back into text, the form in which the inbox also takes the streamed records.
  for (const Json& r : rest) inbox.take(vorlenta::json::dump(r));
}

// Stores one less than the newest time, for the reason given at advanceCursor. The floor differs
// by caller: a pull passes the cursor it started from, so it cannot go back, while a full
// reconcile passes 0 and may set a lower cursor than the stored one.
void SyncEngine::advanceCursorTo(bool anyRecord, int64_t newest, int64_t floor) {
  if (!anyRecord) return;
  if (newest > 0 && newest - 1 > floor) setLastSyncAt(newest - 1);
}

QFuture<ApplyReport> SyncEngine::applyInbox(std::shared_ptr<PullInbox> inbox, bool skipIfLocalTombstone) {
  auto report = std::make_shared<ApplyReport>();
  // Starts from what the inbox refused while the answer came in, so the limit on printed lines and
  // the final count cover both stages.
  report->poisoned = inbox->poisoned();
  report->skipped = inbox->skipped();
  return heldApply([this, inbox, skipIfLocalTombstone, report](PromisePtr<ApplyReport> p) {
    applyInboxFrom(inbox, 0, skipIfLocalTombstone, report, std::make_shared<ParentWaits>(), p);
  });
}

// Works through the spool type by type in the order of entityTypes(), with the login checked
// before each batch. Past the last type the waiting children are settled.
void SyncEngine::applyInboxFrom(std::shared_ptr<PullInbox> inbox, size_t typeIndex, bool skip,
                                std::shared_ptr<ApplyReport> report, std::shared_ptr<ParentWaits> waits,
                                PromisePtr<ApplyReport> p) {
  if (typeIndex >= entityTypes().size()) {
    finishApply(report, waits, p);
    return;
  }
  if (!loginHolds(p)) return;
  struct InboxChunk {
    ChunkResult result;
    bool more = false;
  };
  // The spool is read on the database worker, one batch per job; each record is all or
  // nothing and the batch commits once.
  auto job = deps_.db->run([inbox, typeIndex, skip, waits, reading = deps_.repeatReading](db::Executor& x) {
    InboxChunk out;
    // Bounded by count and by bytes, so a few very large records cannot fill the memory as a full
    // batch.
    const std::vector<Json> batch = inbox->read(typeIndex, size_t(kApplyChunk), kApplyChunkBytes);
    out.more = !batch.empty();
    if (batch.empty()) return out;
    SyncStore store(x, reading);
    x.transaction([&] {
      for (const Json& r : batch) applyOne(x, store, r, skip, out.result, *waits);
    });
    return out;
  });
  QPointer<SyncEngine> self(this);
  onValue(job, p, [self, inbox, typeIndex, skip, report, waits, p](InboxChunk c) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    self->printSkips(c.result.lines, report->poisoned);
    report->written += c.result.report.written;
    report->skipped += c.result.report.skipped;
    report->poisoned += c.result.report.poisoned;
    // The type moves on only after a read came back empty. A type whose records fit into one batch
    // thus takes two jobs: one that applies them and one that finds nothing more.
    self->applyInboxFrom(inbox, c.more ? typeIndex : typeIndex + 1, skip, report, waits, p);
  });
}

QFuture<void> SyncEngine::pull() {
  auto p = makePromise<void>();
  std::shared_ptr<PullInbox> inbox;
  // These two can throw before any future exists; the catch turns that into a rejected future, so
  // the caller has one way to learn of failures.
  try {
    checkLogin();
    inbox = makeInbox(false);
  } catch (...) {
    reject(p, std::current_exception());
    return p->future();
  }
  // Read once, before the request: the same value is sent to the server and later serves as the
  // floor when the cursor moves.
  const int64_t c = lastSyncAt();
  QPointer<SyncEngine> self(this);
  // Captures the inbox and not the engine, so records can be filed while the answer is still
  // coming in, whatever becomes of the engine.
  auto take = [inbox](std::string&& record) { inbox->take(std::move(record)); };
  auto takeOversized = [inbox](std::string&& head, std::size_t length) { inbox->takeOversized(std::move(head), length); };
  onValue(deps_.client->pullStreamed(c, take, takeOversized), p, [self, p, c, inbox](Json answer) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    self->takeAnswer(answer, *inbox);
    onValue(self->applyInbox(inbox, false), p, [self, p, inbox, c](ApplyReport) {
      if (!self) throw SyncAbortedError("the sync engine is gone");
      // The apply took several jobs and the login may have changed since; without this check the
      // cursor could be stored for the wrong account.
      self->checkLogin();
      self->advanceCursorTo(inbox->records() > 0, inbox->newestServerTime(), c);
      resolve(p);
    });
  });
  return discardAfter(p->future(), inbox);
}

// --- reconcile -------------------------------------------------------------------------------

QFuture<void> SyncEngine::fullReconcile() {
  // Fetches everything the server holds, then works in two stages: live local rows the server did
  // not name are confirmed and tombstoned, and after that the records are applied. Both stages
  // read the same inbox, so the whole answer has to be filed before the first begins.
  auto p = makePromise<void>();
  std::shared_ptr<PullInbox> inbox;
  try {
    checkLogin();
    inbox = makeInbox(true);
  } catch (...) {
    reject(p, std::current_exception());
    return p->future();
  }
  QPointer<SyncEngine> self(this);
  auto take = [inbox](std::string&& record) { inbox->take(std::move(record)); };
  auto takeOversized = [inbox](std::string&& head, std::size_t length) { inbox->takeOversized(std::move(head), length); };
  onValue(deps_.client->pullAllStreamed(take, takeOversized), p, [self, p, inbox](Json answer) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    self->takeAnswer(answer, *inbox);
    // An element without a text id names no local row; it cannot shield one either.
    onValue(self->reconcileTypes(inbox, 0), p, [self, p, inbox] {
      if (!self) throw SyncAbortedError("the sync engine is gone");
      // true lets local tombstones stand, so a full answer does not bring back rows that were
      // deleted here.
      onValue(self->applyInbox(inbox, true), p, [self, p, inbox](ApplyReport) {
        if (!self) throw SyncAbortedError("the sync engine is gone");
        self->checkLogin();
        self->advanceCursorTo(inbox->records() > 0, inbox->newestServerTime(), 0);
        resolve(p);
      });
    });
  });
  return discardAfter(p->future(), inbox);
}

// Handles one type per call and goes on with the next only after its confirmation is through, so
// the requests go out one after another.
QFuture<void> SyncEngine::reconcileTypes(std::shared_ptr<PullInbox> inbox, size_t index) {
  if (index >= entityTypes().size()) return settledFuture<void>([] {});
  auto p = makePromise<void>();
  const EntityType* type = &entityTypes()[index];
  auto job = deps_.db->run([type, inbox](db::Executor& x) {
    return x.transaction([&] {
      // The server's ids stay in the spool: only those naming a live local row are
      // held in memory, so the set is bounded by the local data.
      SyncStore store(x);
      // Read in the same transaction as the candidates below, so both see one state of the table.
      // Example: with a and b live here and b and c named by the server, held is just b.
      const QSet<QString> live = store.liveIds(*type);
      QSet<QString> held;
      if (!live.isEmpty()) {
        inbox->forEachServerId([&](const QString& id) {
          if (live.contains(id)) held.insert(id);
        });
      }
      return store.reconcileCandidates(*type, held);
    });
  });
  QPointer<SyncEngine> self(this);
  onValue(job, p, [self, p, type, inbox, index](QStringList ids) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    onValue(self->confirmAndTombstone(QString::fromLatin1(type->name), ids), p, [self, p, inbox, index] {
      if (!self) throw SyncAbortedError("the sync engine is gone");
      forward(self->reconcileTypes(inbox, index + 1), p);
    });
  });
  return p->future();
}

// Nothing is deleted on the pull's word alone; the server is asked a second time about exactly
// these ids. A type name not known here ends without a request, which matters for names taken from
// a manifest answer.
QFuture<void> SyncEngine::confirmAndTombstone(const QString& typeName, const QStringList& ids) {
  auto p = makePromise<void>();
  const EntityType* type = entityType(typeName);
  if (ids.isEmpty() || !type) {
    resolve(p);
    return p->future();
  }
  if (!loginHolds(p)) return p->future();
  Json list = Json::array();
  for (const QString& id : ids) list.push_back(id.toStdString());
  QPointer<SyncEngine> self(this);
  const QSet<QString> asked(ids.begin(), ids.end());
  // whenDone and not onValue: a failed request has to reach the catch below, which prints it and
  // resolves p. The cycle goes on with nothing deleted, whereas a failure to write the tombstones
  // does reject p.
  whenDone(deps_.client->confirmDelete(list, typeName), [self, p, type, typeName, asked](QFuture<Json> done) {
    if (!self) {
      rejectWith(p, SyncAbortedError("the sync engine is gone"));
      return;
    }
    QStringList toTombstone;
    try {
      const Json answer = moveResult(done);
      const Json toDelete = listMember(answer, "to_delete");
      const Json unknown = listMember(answer, "unknown");
      const Json keep = listMember(answer, "keep");
      if (!keep.empty()) {
        self->print(QStringLiteral("[reconcile] ⚠️ 服务端有数据但本地判定为「云端没有」→ 跳过删除 (%1 条, type=%2) → "
                                   "可能存在拉取不全")
                        .arg(keep.size())
                        .arg(typeName));
      }
      // Both lists lead to a tombstone, and keep is only reported. Asked about a, b and c, an
      // answer with a in to_delete, b and x in unknown and c in keep tombstones a and b; x was not
      // asked about.
      for (const Json* l : {&toDelete, &unknown}) {
        for (const Json& id : *l) {
          const QString s = QString::fromStdString(vorlenta::json::textForm(id));
          // Only ids this request asked about: an answer never deletes anything else.
          if (asked.contains(s) && !toTombstone.contains(s)) toTombstone << s;
        }
      }
    } catch (...) {
      self->print(QStringLiteral("[reconcile] 二次确认失败，本轮跳过删除: ") + errorText(std::current_exception()));
      resolve(p);
      return;
    }
    if (toTombstone.isEmpty()) {
      resolve(p);
      return;
    }
    const int64_t nowSec = self->now();
    auto job = self->deps_.db->run([type, toTombstone, nowSec](db::Executor& x) {
      return x.transaction([&] { return SyncStore(x).writeReconcileTombstones(*type, toTombstone, nowSec); });
    });
    onValue(job, p, [p](QStringList) { resolve(p); });
  });
  return p->future();
}

// Sends a manifest of the local rows instead of fetching all records. Rows missing on the server
// go through the same confirmation as in a full reconcile, and any difference leads to a full
// reconcile afterwards. An empty manifest ends it without a request.
QFuture<void> SyncEngine::lightweightReconcile() {
  auto p = makePromise<void>();
  const int64_t off = offset();
  QPointer<SyncEngine> self(this);
  onValue(deps_.db->run([off](db::Executor& x) { return SyncStore(x).manifest(off); }), p, [self, p](Json entries) {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    if (entries.empty()) {
      resolve(p);
      return;
    }
    // Checked again here because the manifest was built in a database job, during which the login
    // may have changed.
    self->checkLogin();
    onValue(self->deps_.client->syncManifest(entries), p, [self, p](Json answer) {
      if (!self) throw SyncAbortedError("the sync engine is gone");
      const Json missingOnServer = listMember(answer, "missing_on_server");
      auto groups = std::make_shared<std::vector<std::pair<QString, QStringList>>>();
      bool any = false;
      for (const Json& e : missingOnServer) {
        if (!e.is_object()) throw SyncDataError("manifest answer: an entry is not an object");
        const Json* t = memberOf(e, "entity_type");
        const Json* i = memberOf(e, "entity_id");
        const QString type = t ? QString::fromStdString(vorlenta::json::textForm(*t)) : QString();
        const QString id = i ? QString::fromStdString(vorlenta::json::textForm(*i)) : QString();
        // An entry without a type or an id is passed over and does not count as a difference; one
        // that is not an object fails the whole comparison.
        if (type.isEmpty() || id.isEmpty()) continue;
        any = true;
        // Gathers the ids by type, in the order the types first appear, so that each type needs
        // one confirmation request.
        auto it = std::find_if(groups->begin(), groups->end(), [&](const auto& g) { return g.first == type; });
        if (it == groups->end()) groups->push_back({type, {id}});
        else it->second << id;
      }
      // Settled before the confirmation runs, so a full reconcile follows even if no row was
      // tombstoned.
      const bool differs =
          any || !listMember(answer, "missing_on_client").empty() || !listMember(answer, "outdated").empty();
      onValue(self->confirmGroups(groups, 0), p, [self, p, differs] {
        if (!self) throw SyncAbortedError("the sync engine is gone");
        if (differs) forward(self->fullReconcile(), p);
        else resolve(p);
      });
    });
  });
  return p->future();
}

// One group after the other, as in reconcileTypes; a group whose confirmation failed has resolved
// and does not stop the next.
QFuture<void> SyncEngine::confirmGroups(std::shared_ptr<std::vector<std::pair<QString, QStringList>>> groups,
                                        size_t index) {
  if (index >= groups->size()) return settledFuture<void>([] {});
  auto p = makePromise<void>();
  QPointer<SyncEngine> self(this);
  onValue(confirmAndTombstone((*groups)[index].first, (*groups)[index].second), p, [self, p, groups, index] {
    if (!self) throw SyncAbortedError("the sync engine is gone");
    forward(self->confirmGroups(groups, index + 1), p);
  });
  return p->future();
}

// With n at 3 and a stored count of 0, two cycles store 1 and 2; the third finds that 3 is not
// below 3, sets the count back to 0 and runs the comparison.
QFuture<void> SyncEngine::maybeLightweightReconcile() {
  auto p = makePromise<void>();
  QPointer<SyncEngine> self(this);
  // A failure is printed and p still resolves, so this step does not fail the sync. That includes
  // a full reconcile started from the comparison.
  auto fail = [self, p](std::exception_ptr e) {
    if (self) self->print(QStringLiteral("[reconcile] 轻量对账异常: ") + errorText(e));
    resolve(p);
  };
  try {
    int64_t n = deps_.reconcileEveryN ? deps_.reconcileEveryN() : 0;
    // A missing setting and any value below 1 fall back to the default.
    if (n < 1) n = kDefaultReconcileEveryN;
    const QString key = syncCountKey();
    const int64_t c = deps_.prefs->getInt(key).value_or(0);
    if (c + 1 < n) {
      deps_.prefs->setInt(key, c + 1);
      resolve(p);
      return p->future();
    }
    // Reset before the comparison starts, so one that fails is not tried again in the next cycle
    // but after another n.
    deps_.prefs->setInt(key, 0);
    whenDone(lightweightReconcile(), [p, fail](QFuture<void> done) {
      try {
        takeResult(done);
        resolve(p);
      } catch (...) {
        fail(std::current_exception());
      }
    });
  } catch (...) {
    fail(std::current_exception());
  }
  return p->future();
}

QFuture<void> SyncEngine::gcLocalTombstones() {
  // The plain local clock, without the server offset, as also handed to writeReconcileTombstones.
  // It is read here, so the job needs nothing of the engine.
  const int64_t nowSec = now();
  auto job = deps_.db->run([nowSec](db::Executor& x) {
    return x.transaction([&] { return SyncStore(x).gcLocalTombstones(nowSec); });
  });
  auto p = makePromise<void>();
  onValue(job, p, [p](int) { resolve(p); });
  return p->future();
}

}  // namespace app::sync
