/*
 * Gives callers an asynchronous face for the synchronous DocStore. Each operation is handed to the
 * database as a lambda that captures its arguments by value, and the answer comes back through a
 * future or, for watched queries, a callback. Continuations then do what does not belong in the
 * store: turn a gone target into an exception or false, count usage, and hand picture files to the
 * media service. Copying runs in three steps, reading the source, cloning its pictures, then
 * inserting, so the insert checks again that the source still exists. Files are queued for
 * deletion only after the store has answered.
 */
#include "app/modules/docs/data/document_dao.h"

#include "app/core/foundation/debug_log.h"
#include "app/core/foundation/error_hooks.h"
#include "common/futures.h"

#include <QList>
#include <QPromise>

namespace app::docs {

using db::DocCategory;
using db::DocGroup;
using db::Document;

namespace {

// The failure of a write whose target is gone.
[[noreturn]] void throwGone(DocWrite outcome) {
  // Any other outcome, even written or skipped, falls through to the group message, so call this
  // only with one of the two gone outcomes.
  if (outcome == DocWrite::categoryGone) throw DocArgumentError(kMissingCategoryMessage);
  throw DocArgumentError(kMissingGroupMessage);
}

// Whether a move was written; a gone category fails, a gone group or a skipped row
// answers false.
bool moved(DocWrite outcome) {
  // groupGone and skipped both come out as false, so a caller of a move cannot tell a vanished
  // group from a row that was not there to move.
  if (outcome == DocWrite::categoryGone) throwGone(outcome);
  return outcome == DocWrite::written;
}

// Unwraps the row of an insert or throws the reason it is absent. The outcome is looked at only
// when there is no row, so the store has to set it then: an empty result still carrying the
// default outcome would be thrown as a missing group.
template <class Row>
Row inserted(DocInserted<Row> r) {
  if (!r.row) throwGone(r.outcome);
  return std::move(*r.row);
}

}  // namespace

// A null clock falls back to the system clock. The clock is kept as a plain pointer and is also
// copied into watch queries and detailWrite, so a clock passed in must outlive those as well as
// this object. The usage and media services may both be null, and every use tests for that.
DocumentDao::DocumentDao(std::shared_ptr<db::AppDatabase> db, DocumentDaoServices services, QObject* parent)
    : QObject(parent),
      db_(std::move(db)),
      clock_(services.clock ? services.clock : &vorlenta::Clock::system()),
      usage_(std::move(services.usage)),
      media_(std::move(services.media)) {}

DocumentDao::~DocumentDao() = default;

// Swallows and logs every exception. It is called from continuations of inserts that have already
// been written, and an exception escaping here would make such an insert look failed to the
// caller.
void DocumentDao::report(const char* eventType) {
  if (!usage_) return;
  try {
    usage_->report(QString::fromUtf8(eventType));
  } catch (...) {
    dlog(QStringLiteral("[docs] usage report failed: ") + errorText(std::current_exception()));
  }
}

// Shared body of the watch methods. The query lambda takes the clock pointer rather than this, so
// running it on the worker touches no member of the DAO, and each run builds its own DocStore over
// the executor it is given. A failing query is only logged: onData is not called for it, so the
// receiver keeps what it last got.
template <class Rows, class Query>
db::WatchHandle DocumentDao::watchRows(Query query, QObject* context, OnRows<Rows> onData) {
  const vorlenta::Clock* clock = clock_;
  return db_->watch(
      [query = std::move(query), clock](db::Executor& x) {
        DocStore store(x, *clock);
        return query(store);
      },
      context, [onData = std::move(onData)](const Rows& rows) { onData(rows); },
      [](const db::DbError& e) { dlog(QStringLiteral("[docs] watched query failed: ") + e.message()); });
}

// --- reads -----------------------------------------------------------------------------

db::WatchHandle DocumentDao::watchDocCategories(QObject* context, OnRows<std::vector<DocCategory>> onData) {
  return watchRows<std::vector<DocCategory>>([](DocStore& s) { return s.categories(); }, context, std::move(onData));
}
QFuture<std::vector<DocCategory>> DocumentDao::getDocCategories() {
  return run([](DocStore& s) { return s.categories(); });
}
db::WatchHandle DocumentDao::watchDocGroups(QObject* context, OnRows<std::vector<DocGroup>> onData) {
  return watchRows<std::vector<DocGroup>>([](DocStore& s) { return s.liveGroups(); }, context, std::move(onData));
}
db::WatchHandle DocumentDao::watchDocuments(QObject* context, OnRows<std::vector<Document>> onData) {
  return watchRows<std::vector<Document>>([](DocStore& s) { return s.liveDocuments(); }, context, std::move(onData));
}
db::WatchHandle DocumentDao::watchTrashedDocuments(QObject* context, OnRows<std::vector<Document>> onData) {
  return watchRows<std::vector<Document>>([](DocStore& s) { return s.trashedDocuments(); }, context,
                                          std::move(onData));
}
QFuture<std::optional<db::DocumentDetail>> DocumentDao::getDetail(const QString& docId) {
  return run([docId](DocStore& s) { return s.getDetail(docId); });
}
db::WatchHandle DocumentDao::watchDetail(const QString& docId, QObject* context,
                                         OnRows<std::optional<db::DocumentDetail>> onData) {
  return watchRows<std::optional<db::DocumentDetail>>([docId](DocStore& s) { return s.getDetail(docId); }, context,
                                                      std::move(onData));
}
QFuture<std::optional<DocGroup>> DocumentDao::getDocGroupByName(const QString& categoryId) {
  return run([categoryId](DocStore& s) { return s.getDocGroupByName(categoryId); });
}
QFuture<std::optional<Document>> DocumentDao::getDocument(const QString& id) {
  return run([id](DocStore& s) { return s.getDocument(id); });
}

// --- categories --------------------------------------------------------------------------

QFuture<DocCategory> DocumentDao::addDocCategory(const QString& name, const std::optional<QString>& icon) {
  // The usage event is sent from the continuation, once the store has answered with the new row.
  return run([name, icon](DocStore& s) { return s.addDocCategory(name, icon); }) | vorlenta::futures::then(this, [this](DocCategory c) {
    report(kUsageDocCategoryCreate);
    return c;
  });
}
QFuture<void> DocumentDao::updateDocCategory(const QString& id, const std::optional<QString>& name,
                                             const std::optional<QString>& icon, bool clearIcon) {
  // The parameters are references that may be gone by the time the worker runs the lambda, so they
  // are captured by copy. The other operations here do the same.
  return run([=](DocStore& s) { s.updateDocCategory(id, name, icon, clearIcon); });
}
QFuture<void> DocumentDao::moveDocCategory(const QString& id, int delta) {
  return run([=](DocStore& s) { s.moveDocCategory(id, delta); });
}
QFuture<void> DocumentDao::reorderDocCategories(const QStringList& ids) {
  return run([=](DocStore& s) { s.reorderDocCategories(ids); });
}
QFuture<void> DocumentDao::deleteDocCategory(const QString& id) {
  return run([=](DocStore& s) { s.deleteDocCategory(id); });
}

// Clones the pictures of the given bodies, keyed by source document id, and answers the bodies
// with the new references. Pictures are copied per document: if A shows p and q and B shows p,
// three copies start, and A and B each get their own p. Should the copy of q fail, A ends up with
// the new p and the old q, and newRefs lists only the new p for A.
QFuture<DocumentDao::Cloned> DocumentDao::cloneBodies(QHash<QString, QString> bodies) {
  struct Job {
    QString docId;
    QString ref;
  };
  auto jobs = std::make_shared<std::vector<Job>>();
  QList<QFuture<std::optional<QString>>> copies;
  if (media_) {
    for (auto it = bodies.constBegin(); it != bodies.constEnd(); ++it) {
      for (const QString& ref : deltaImageRefs(it.value())) {
        try {
          // The future is appended first and its job second, so a copyImage that throws adds
          // neither. This keeps copies[i] and jobs[i] about the same picture, which the
          // continuation relies on when it looks jobs up by index.
          copies << media_->copyImage(ref);
          jobs->push_back(Job{it.key(), ref});
        } catch (...) {
          dlog(QStringLiteral("[docs] copying picture %1 failed: %2").arg(ref, errorText(std::current_exception())));
        }
      }
    }
  }
  // Reached with no media service, with no pictures in the bodies, or when no copy could be
  // started. The bodies go on unchanged and there is nothing to drop later.
  if (copies.isEmpty()) return QtFuture::makeReadyFuture(Cloned{bodies, {}});
  return vorlenta::futures::whenAll(copies.begin(), copies.end())
      | vorlenta::futures::then(this, [jobs, bodies](QList<QFuture<std::optional<QString>>> done) {
        QHash<QString, QHash<QString, QString>> maps;
        Cloned out;
        for (qsizetype i = 0; i < done.size(); ++i) {
          const Job& job = (*jobs)[size_t(i)];
          try {
            // A failed copy has no result, and waitForFinished then rethrows its exception so that
            // the catch below logs it. A copy that finished with an empty optional adds no
            // mapping, so its old reference stays too, without a log line.
            if (done[i].resultCount() > 0) {
              if (auto newRef = done[i].result()) {
                maps[job.docId].insert(job.ref, *newRef);
                out.newRefs[job.docId] << *newRef;
              }
            } else {
              done[i].waitForFinished();
            }
          } catch (...) {
            // The copy keeps the old reference, shared with the source.
            dlog(QStringLiteral("[docs] copying picture %1 failed: %2")
                     .arg(job.ref, errorText(std::current_exception())));
          }
        }
        // Every body is passed on, also one without a new reference: it gets an empty map and
        // keeps its text. Callers can therefore look up any id they put in.
        for (auto it = bodies.constBegin(); it != bodies.constEnd(); ++it)
          out.bodies.insert(it.key(), replaceDeltaImageRefs(it.value(), maps.value(it.key())));
        return out;
      });
}

// Releases the pictures cloned for a copy that was not inserted. newRefs holds only references
// answered by copyImage, so a source reference that stayed in a body after a failed copy is not
// queued, and the source keeps its file.
void DocumentDao::dropCloned(const Cloned& cloned) {
  DocMediaFiles files;
  for (const QStringList& refs : cloned.newRefs)
    for (const QString& ref : refs) files.push_back(DocMediaFile{DocMediaFile::Store::image, ref});
  if (media_ && !files.empty()) media_->queueDelete(files);
}

QFuture<DocCategory> DocumentDao::duplicateDocCategory(const QString& id) {
  return run([id](DocStore& s) -> std::optional<DocCategoryCopySource> {
           // Catches both a missing row and a deletion mark before the read, so both reach the
           // caller as the same DocArgumentError thrown in the continuation.
           if (!s.isLiveCategory(id)) return std::nullopt;
           return s.readCategoryCopy(id);
         })
      | vorlenta::futures::then(this,
            [this](std::optional<DocCategoryCopySource> found) {
              if (!found) throw DocArgumentError(kMissingCategoryMessage);
              const DocCategoryCopySource src = std::move(*found);
              QHash<QString, QString> bodies;
              // A document without a detail row gets no entry, so it has no pictures to clone or
              // to register later.
              for (const auto& d : src.docs)
                if (d.detail) bodies.insert(d.doc.id, d.detail->detail);
              // The inner chain yields a future inside a future. The unwrap calls flatten it, so
              // the caller's future finishes with the inserted category and not when the cloning
              // has merely begun.
              return cloneBodies(bodies)
                  | vorlenta::futures::then(this,
                        [this, src](Cloned cloned) {
                          // The store fills this list through a plain pointer on the worker.
                          // Shared ownership keeps it alive across both lambdas, and it is read
                          // only after the insert has answered.
                          auto copied = std::make_shared<QStringList>();
                          return run([src, cloned, copied](DocStore& s) {
                                   return s.insertCategoryCopy(src, cloned.bodies, copied.get());
                                 })
                              | vorlenta::futures::then(this, [this, src, cloned, copied](std::optional<DocCategory> c) {
                                if (!c) {
                                  // Deleted while its pictures were copied.
                                  dropCloned(cloned);
                                  throw DocArgumentError(kMissingCategoryMessage);
                                }
                                // The copies' pictures are registered so that the sync uploads them.
                                if (media_) {
                                  // Pairs copied ids with source documents by position, so
                                  // insertCategoryCopy must append the ids in the order of
                                  // src.docs. With sources a, b and copied ids x, y, the pictures
                                  // in a's rewritten body are registered for x and those of b for
                                  // y. The second bound stops at the shorter list.
                                  for (qsizetype i = 0; i < copied->size() && i < qsizetype(src.docs.size()); ++i) {
                                    const QString& srcId = src.docs[size_t(i)].doc.id;
                                    // Read from the rewritten body, so an old reference kept after
                                    // a failed copy is registered for the new document as well.
                                    const QStringList refs = deltaImageRefs(cloned.bodies.value(srcId));
                                    if (!refs.isEmpty()) media_->registerCopyMedia(copied->at(i), refs);
                                  }
                                }
                                return *c;
                              });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

// --- groups --------------------------------------------------------------------------------

QFuture<DocGroup> DocumentDao::addDocGroup(const QString& categoryId, const QString& name,
                                           const std::optional<QString>& parentId) {
  return run([=](DocStore& s) { return s.addDocGroup(categoryId, name, parentId); })
      | vorlenta::futures::then(this, [this](DocInserted<DocGroup> r) {
        // Throws when the parent or category is gone, before the report, so only groups that were
        // really inserted are counted.
        DocGroup g = inserted(std::move(r));
        report(kUsageDocGroupCreate);
        return g;
      });
}
QFuture<DocGroup> DocumentDao::addDocGroupAt(const QString& categoryId, const QString& name,
                                             const std::optional<QString>& beforeGroupId,
                                             const std::optional<QString>& parentId, bool doReport) {
  return run([=](DocStore& s) { return s.addDocGroupAt(categoryId, name, beforeGroupId, parentId); })
      | vorlenta::futures::then(this, [this, doReport](DocInserted<DocGroup> r) {
        DocGroup g = inserted(std::move(r));
        // With doReport false the group is inserted just the same and only the usage event is left
        // out.
        if (doReport) report(kUsageDocGroupCreate);
        return g;
      });
}
QFuture<void> DocumentDao::updateDocGroup(const QString& id, const QString& name) {
  return run([=](DocStore& s) { s.updateDocGroup(id, name); });
}
QFuture<void> DocumentDao::moveDocGroup(const QString& id, int delta) {
  return run([=](DocStore& s) { s.moveDocGroup(id, delta); });
}
QFuture<bool> DocumentDao::moveDocGroupTo(const QString& id, const std::optional<QString>& targetCategoryId,
                                          const std::optional<QString>& parentId) {
  return run([=](DocStore& s) { return s.moveDocGroupTo(id, targetCategoryId, parentId); })
      | vorlenta::futures::then(this, [](DocWrite w) { return moved(w); });
}
QFuture<void> DocumentDao::deleteDocGroup(const QString& id, bool deleteDocs,
                                          const std::optional<QString>& moveToGroupId) {
  return run([=](DocStore& s) { s.deleteDocGroup(id, deleteDocs, moveToGroupId); });
}

// --- documents -------------------------------------------------------------------------------

QFuture<Document> DocumentDao::addDocument(const NewDocument& doc) {
  return run([doc](DocStore& s) { return s.addDocument(doc); })
      | vorlenta::futures::then(this, [this](DocInserted<Document> r) {
        Document d = inserted(std::move(r));
        report(kUsageDocCreate);
        return d;
      });
}
// The store's outcome is dropped here: if the target category or group is gone, the other changes
// are written and the future still succeeds. Use moveDocument where the caller has to know whether
// the move took place.
QFuture<void> DocumentDao::updateDocument(const QString& id, const DocumentChanges& changes) {
  return run([=](DocStore& s) { s.updateDocument(id, changes); });
}
QFuture<bool> DocumentDao::moveDocument(const QString& id, const DocumentChanges& changes) {
  return run([=](DocStore& s) { return s.moveDocument(id, changes); })
      | vorlenta::futures::then(this, [](DocWrite w) { return moved(w); });
}
QFuture<void> DocumentDao::trashDocument(const QString& id) {
  return run([=](DocStore& s) { s.trashDocument(id); });
}
QFuture<void> DocumentDao::restoreDocument(const QString& id) {
  return run([=](DocStore& s) { s.restoreDocument(id); });
}
QFuture<bool> DocumentDao::restoreTrashedDocument(const QString& id) {
  return run([=](DocStore& s) { return s.restoreTrashedDocument(id); });
}
QFuture<void> DocumentDao::toggleDocPin(const QString& id, bool pinned) {
  return run([=](DocStore& s) { s.toggleDocPin(id, pinned); });
}
QFuture<bool> DocumentDao::moveUngroupedDocuments(const QString& categoryId,
                                                  const std::optional<QString>& targetCategoryId,
                                                  const std::optional<QString>& targetGroupId) {
  return run([=](DocStore& s) { return s.moveUngroupedDocuments(categoryId, targetCategoryId, targetGroupId); })
      | vorlenta::futures::then(this, [](DocWrite w) { return moved(w); });
}
QFuture<void> DocumentDao::saveDetail(const QString& docId, const QString& attachmentsJson, const QString& bodyJson) {
  return run([=](DocStore& s) { s.saveDetail(docId, attachmentsJson, bodyJson); });
}
// Returns the write without running it, for a caller that has an executor of its own. The strings
// and the clock pointer are captured, not this, so the function stays usable after the DAO is gone
// as long as the clock lives.
std::function<void(db::Executor&)> DocumentDao::detailWrite(const QString& docId, const QString& attachmentsJson,
                                                            const QString& bodyJson) const {
  const vorlenta::Clock* clock = clock_;
  return [=](db::Executor& x) { DocStore(x, *clock).saveDetail(docId, attachmentsJson, bodyJson); };
}

// Follows the same read, clone and insert steps as duplicateDocCategory, but a source that is
// gone, before or during the cloning, ends in a normal finish without a copy and not in an error.
QFuture<void> DocumentDao::duplicateDocument(const QString& id) {
  return run([id](DocStore& s) { return s.readCopySource(id); })
      | vorlenta::futures::then(this,
            [this](std::optional<DocCopySource> src) -> QFuture<void> {
              if (!src) return QtFuture::makeReadyFuture();
              QHash<QString, QString> bodies;
              if (src->detail) bodies.insert(src->doc.id, src->detail->detail);
              return cloneBodies(bodies)
                  | vorlenta::futures::then(this,
                        [this, src = *src](Cloned cloned) {
                          // Empty when the source has no detail row. The store then writes no
                          // detail for the copy, and no pictures are registered below.
                          const QString body = cloned.bodies.value(src.doc.id);
                          return run([src, body](DocStore& s) { return s.duplicateDocument(src, body); })
                              | vorlenta::futures::then(this, [this, body, cloned](std::optional<Document> copy) {
                                if (!copy) {
                                  // The source was erased or its category deleted meanwhile.
                                  dropCloned(cloned);
                                  return;
                                }
                                const QStringList refs = deltaImageRefs(body);
                                if (media_ && !refs.isEmpty()) media_->registerCopyMedia(copy->id, refs);
                              });
                        })
                  | vorlenta::futures::unwrap();
            })
      | vorlenta::futures::unwrap();
}

QFuture<void> DocumentDao::permanentlyDeleteDocument(const QString& id) {
  return run([id](DocStore& s) { return s.permanentlyDeleteDocument(id); }) | vorlenta::futures::then(this, [this](DocMediaFiles files) {
    // Waits for the store's answer because files removed before the commit could not be brought
    // back if the transaction rolled back.
    if (media_ && !files.empty()) media_->queueDelete(files);
  });
}

QFuture<bool> DocumentDao::purgeTrashedDocument(const QString& id) {
  return run([id](DocStore& s) { return s.purgeTrashedDocument(id); })
      | vorlenta::futures::then(this, [this](std::optional<DocMediaFiles> files) {
        // None means the document was not purged. An empty list is different: the document was
        // erased but released no local files, which still answers true.
        if (!files) return false;
        if (media_ && !files->empty()) media_->queueDelete(*files);
        return true;
      });
}

QFuture<int> DocumentDao::purgeTrashedDocuments() {
  return run([](DocStore& s) {
           std::pair<int, DocMediaFiles> out{0, {}};
           const QStringList ids = s.trashedDocumentIds();
           for (const QString& id : ids) {
             // The state is checked again for each id, and a document no longer in the trash is
             // neither erased nor counted. With three ids, the second skipped and the others
             // releasing two files and none, the result is a count of 2 and one queued list of two
             // files.
             const auto files = s.purgeTrashedDocument(id);
             if (!files) continue;
             out.second.insert(out.second.end(), files->begin(), files->end());
             ++out.first;
           }
           return out;
         })
      | vorlenta::futures::then(this, [this](std::pair<int, DocMediaFiles> out) {
        if (media_ && !out.second.empty()) media_->queueDelete(out.second);
        return out.first;
      });
}

}  // namespace app::docs
