#pragma once
// DocumentDao: the documents module's data-access object over one AppDatabase. The
// module's screens write document categories, groups, documents and bodies only
// through it; it also erases a document together with its pictures and attachments.
//
// Every operation is asynchronous: its database work runs on the database's worker
// (see DocStore for what each one does) and the returned future finishes when that
// work is done, with the job's db::DbError on failure. Call it on the GUI thread; the
// follow-ups on the GUI thread (usage events, picture copies, deleting files, media
// registration of copies) run before the future finishes.
//
// Streams (watch*) deliver the current rows at once and again after every committed
// change of the tables they read, until the handle or the context goes away.

#include "app/core/account/usage_events.h"
#include "app/core/database/app_database.h"
#include "app/core/database/write_refused.h"
#include "app/modules/docs/data/doc_store.h"
#include "common/clock.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace app::docs {

// What the DAO needs of the media stores and the media bookkeeping of the sync.
class DocMediaOps {
 public:
  virtual ~DocMediaOps() = default;
  // Stores a copy of the picture `ref` under a new reference and answers it; none when
  // the picture cannot be read. The future may fail.
  virtual QFuture<std::optional<QString>> copyImage(const QString& ref) = 0;
  // Deletes these local files (a missing file is no error); must not block.
  virtual void queueDelete(const DocMediaFiles& files) = 0;
  // Registers the pictures of a new copy for upload (entity type "document").
  virtual QFuture<void> registerCopyMedia(const QString& docId, const QStringList& imageRefs) = 0;
};

// The argument error of a write whose category ("文档分类不存在") or group ("分组不存在")
// is gone.
class DocArgumentError : public db::WriteRefused {
 public:
  using db::WriteRefused::WriteRefused;
};

struct DocumentDaoServices {
  const vorlenta::Clock* clock = nullptr;          // nullptr: the system clock
  std::shared_ptr<account::UsageEventSink> usage;  // nullptr: events are dropped
  std::shared_ptr<DocMediaOps> media;              // nullptr: copies share picture refs, no file is deleted
};

inline constexpr const char* kUsageDocCategoryCreate = "doc_category_create";
inline constexpr const char* kUsageDocGroupCreate = "doc_group_create";
inline constexpr const char* kUsageDocCreate = "doc_create";

class DocumentDao : public QObject {
  Q_OBJECT

 public:
  explicit DocumentDao(std::shared_ptr<db::AppDatabase> db, DocumentDaoServices services = {},
                       QObject* parent = nullptr);
  ~DocumentDao() override;

  const std::shared_ptr<db::AppDatabase>& database() const { return db_; }
  const vorlenta::Clock& clock() const { return *clock_; }

  template <class Rows>
  using OnRows = std::function<void(const Rows&)>;

  // --- reads -------------------------------------------------------------------------
  db::WatchHandle watchDocCategories(QObject* context, OnRows<std::vector<db::DocCategory>> onData);
  QFuture<std::vector<db::DocCategory>> getDocCategories();
  db::WatchHandle watchDocGroups(QObject* context, OnRows<std::vector<db::DocGroup>> onData);
  db::WatchHandle watchDocuments(QObject* context, OnRows<std::vector<db::Document>> onData);
  db::WatchHandle watchTrashedDocuments(QObject* context, OnRows<std::vector<db::Document>> onData);
  QFuture<std::optional<db::DocumentDetail>> getDetail(const QString& docId);
  // The document's detail row (none without one), at once and after every change of the
  // detail table.
  db::WatchHandle watchDetail(const QString& docId, QObject* context, OnRows<std::optional<db::DocumentDetail>> onData);
  QFuture<std::optional<db::DocGroup>> getDocGroupByName(const QString& categoryId);
  QFuture<std::optional<db::Document>> getDocument(const QString& id);

  // --- categories --------------------------------------------------------------------
  QFuture<db::DocCategory> addDocCategory(const QString& name, const std::optional<QString>& icon = std::nullopt);
  QFuture<void> updateDocCategory(const QString& id, const std::optional<QString>& name,
                                  const std::optional<QString>& icon, bool clearIcon = false);
  QFuture<void> moveDocCategory(const QString& id, int delta);
  QFuture<void> reorderDocCategories(const QStringList& ids);
  // Fails with DocArgumentError("文档分类不存在") when the category does not exist or
  // is deleted before the copy is written; the copy's cloned pictures are then deleted.
  QFuture<db::DocCategory> duplicateDocCategory(const QString& id);
  QFuture<void> deleteDocCategory(const QString& id);

  // --- groups ------------------------------------------------------------------------
  // The adds fail with DocArgumentError when the category ("文档分类不存在") or the
  // parent is gone; under a parent the group goes into the parent's category.
  QFuture<db::DocGroup> addDocGroup(const QString& categoryId, const QString& name,
                                    const std::optional<QString>& parentId = std::nullopt);
  QFuture<db::DocGroup> addDocGroupAt(const QString& categoryId, const QString& name,
                                      const std::optional<QString>& beforeGroupId = std::nullopt,
                                      const std::optional<QString>& parentId = std::nullopt, bool report = true);
  QFuture<void> updateDocGroup(const QString& id, const QString& name);
  QFuture<void> moveDocGroup(const QString& id, int delta);
  // Answers whether the group moved: not when it is absent or deleted, the move would
  // make it its own ancestor, or the parent is gone. Fails with
  // DocArgumentError("文档分类不存在") when the category is gone.
  QFuture<bool> moveDocGroupTo(const QString& id, const std::optional<QString>& targetCategoryId,
                               const std::optional<QString>& parentId = std::nullopt);
  QFuture<void> deleteDocGroup(const QString& id, bool deleteDocs = false,
                               const std::optional<QString>& moveToGroupId = std::nullopt);

  // --- documents ---------------------------------------------------------------------
  // Fails with DocArgumentError when the category ("文档分类不存在") or group is gone.
  QFuture<db::Document> addDocument(const NewDocument& doc);
  // A category or group that is gone is left out of the write (the other changes are
  // written); the future does not fail for it.
  QFuture<void> updateDocument(const QString& id, const DocumentChanges& changes);
  // The move of a document that is not erased (updateDocument's category and group
  // changes); answers whether it moved: not when the document is absent or erased or
  // the group is gone. Fails with DocArgumentError("文档分类不存在") when the category is
  // gone.
  QFuture<bool> moveDocument(const QString& id, const DocumentChanges& changes);
  QFuture<void> trashDocument(const QString& id);
  // Any state back to live.
  QFuture<void> restoreDocument(const QString& id);
  // "恢复" in the trash: only a document still in the trash; answers whether it was.
  QFuture<bool> restoreTrashedDocument(const QString& id);
  QFuture<void> toggleDocPin(const QString& id, bool pinned);
  // A copy of the document as it is stored when the copy is written; nothing (and the
  // cloned pictures deleted) when it is erased or its category is gone by then.
  QFuture<void> duplicateDocument(const QString& id);
  // Answers whether the documents moved: not when the target group is gone. Fails with
  // DocArgumentError("文档分类不存在") when the target category is gone.
  QFuture<bool> moveUngroupedDocuments(const QString& categoryId,
                                       const std::optional<QString>& targetCategoryId = std::nullopt,
                                       const std::optional<QString>& targetGroupId = std::nullopt);
  QFuture<void> saveDetail(const QString& docId, const QString& attachmentsJson, const QString& bodyJson);
  // The same write as a step of a transaction run elsewhere (with the media rows).
  std::function<void(db::Executor&)> detailWrite(const QString& docId, const QString& attachmentsJson,
                                                 const QString& bodyJson) const;
  // Erases the document in any state.
  QFuture<void> permanentlyDeleteDocument(const QString& id);
  // "彻底删除" in the trash: erases the document only while it is still in the trash
  // (checked in the erasing transaction); answers whether it was.
  QFuture<bool> purgeTrashedDocument(const QString& id);
  // Erases the documents still in the trash one per transaction; answers how many.
  QFuture<int> purgeTrashedDocuments();

  // Runs fn(DocStore&) on the worker.
  template <class F>
  auto run(F fn) {
    const vorlenta::Clock* clock = clock_;
    return db_->run([fn = std::move(fn), clock](db::Executor& x) mutable {
      DocStore store(x, *clock);
      return fn(store);
    });
  }

 private:
  template <class Rows, class Query>
  db::WatchHandle watchRows(Query query, QObject* context, OnRows<Rows> onData);
  void report(const char* eventType);
  // Clones the pictures of the bodies (source doc id → body); answers the new bodies
  // and the new references.
  struct Cloned {
    QHash<QString, QString> bodies;
    QHash<QString, QStringList> newRefs;  // source doc id → its copy's new picture refs
  };
  QFuture<Cloned> cloneBodies(QHash<QString, QString> bodies);
  // Deletes the pictures cloned for a copy that was not written.
  void dropCloned(const Cloned& cloned);

  std::shared_ptr<db::AppDatabase> db_;
  const vorlenta::Clock* clock_;
  std::shared_ptr<account::UsageEventSink> usage_;
  std::shared_ptr<DocMediaOps> media_;
};

}  // namespace app::docs
